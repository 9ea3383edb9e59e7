// The trading screen against the dealing simulator: after login the quote list, the tiles,
// the positions grid, the account grid and the status line show the simulator's prices and
// figures, and a position that opens or closes reaches the grids and the account at once.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "Await.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "server/SimHost.h"
#include "session/ClientTrading.h"
#include "ui/main/AccountWindows.h"
#include "ui/main/BroadcastDlg.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvAccountInfoGrid.h"
#include "ui/main/KvHistOrderGrid.h"
#include "ui/main/KvOrderGridS.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/KvRatePanel.h"

namespace corvane {
namespace {

// Used as both user name and password at login, and as the simulator's account key.
const QString kPractice = QStringLiteral("80001001");
const QString kLocal = QStringLiteral("127.0.0.1");

class TradingScreenTest : public ::testing::Test {
protected:
    // The simulator must run before the data module is made; login and loading of account data
    // must both succeed before the window is built.
    void Start(double tickRate) {
        test::InstallLanguageFiles();
        QString error;
        ASSERT_TRUE(test::StartSimulator(sim, folder, tickRate, fixture.dist, error))
            << error.toStdString();
        fixture.dist.SoftName = QStringLiteral("Corvane");
        fixture.dist.TradeHostName = QStringLiteral("Practice");
        TAppDM& dm = fixture.Make();
        const test::TOutcome login = test::Await(dm.Login(kPractice, kPractice, 0, 0));
        ASSERT_TRUE(login.Ok) << login.Message.toStdString();
        const test::TOutcome load = test::Await(dm.LoadAccountData());
        ASSERT_TRUE(load.Ok) << load.Message.toStdString();
        window = std::make_unique<TfrmExplorer>(dm);
        window->show();
        // The idle step (two seconds after opening) starts quotes and pushes.
        QTest::qWait(2300);
    }
    // The window was built on the data module, so it is destroyed first; the simulator stops only
    // after the client side is gone.
    void TearDown() override {
        window.reset();
        fixture.dm.reset();
        sim.Stop();
    }
    TAppDM& dm() { return *fixture.dm; }
    // Searches the window recursively by object name; gives null if no child has that name and
    // type.
    template <class T>
    T* Child(const char* name) {
        return window->findChild<T*>(QLatin1String(name));
    }

    // Members are destroyed in reverse order, so the folder holding the simulator's database
    // outlives the simulator.
    QTemporaryDir folder;
    TSimHost sim;
    test::TDataModuleFixture fixture;
    std::unique_ptr<TfrmExplorer> window;
};

TEST_F(TradingScreenTest, QuotesPositionsAndAccountShowTheSimulatorsPrices) {
    // 200 ticks per second, so prices keep moving until the stream is paused.
    Start(200);
    auto* list = Child<TKvRateGrid>("KvRateGrid");
    auto* tiles = Child<TKvRatePanel>("KvRatePanel");
    auto* positions = Child<TKvOrderGridS>("KvOrderGridS");
    ASSERT_TRUE(list && tiles && positions);
    // One list row per product, and one position row per open position.
    ASSERT_EQ(list->DataRowCount(), dm().Products().Count());
    ASSERT_GT(dm().Positions().Count(), 0);
    ASSERT_EQ(positions->DataRowCount(), dm().Positions().Count());

    // Wait until a held product has ticked, then compare what is shown with the model.
    const QString held = dm().Positions().At(0)->Symbol;
    int row = -1;
    // Finds the list row of the first held product; if a symbol appears twice, the last row wins.
    for (int i = 0; i < list->DataRowCount(); ++i)
        if (list->Rows()[static_cast<std::size_t>(i)].Symbol == held) row = i;
    ASSERT_GE(row, 0);
    // Column 2 turns non-empty once a price for that product has arrived; up to 15 seconds are
    // allowed.
    ASSERT_TRUE(test::WaitFor([&] { return !list->GetDataCell(2, row).isEmpty(); }, 15000));
    // Stop the stream so that the model and the views hold still.
    sim.Command(QStringLiteral("pause"));
    // Gives ticks already on their way time to land before model and views are compared.
    QTest::qWait(300);
    const TProductItem* product = dm().Products().ItemBySymbol(held);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(list->GetDataCell(2, row), FormatPrice(product->Digit, false, {}, product->Bid));
    EXPECT_EQ(double(tiles->TileOf(held)->Tick().bid), product->Bid);
    const TCustBillItem& bill = *dm().Positions().At(0);
    EXPECT_NE(bill.ClosePrice, 0);
    // Row 0 of the positions grid is expected to show Positions().At(0).
    EXPECT_EQ(positions->GetDataCell(5, 0), FormatPrice(product->Digit, true, {}, bill.ClosePrice));
    EXPECT_EQ(positions->GetDataCell(9, 0), FormatAmount(2, false, {}, bill.MTMpl));
    const TCustomerItem& customer = dm().Customer();
    auto* account = Child<TKvAccountInfoGrid>("KvAccountInfoGrid");
    EXPECT_EQ(account->GetDataCell(1, 2), FormatAmount(2, false, {}, customer.Equity));
    EXPECT_TRUE(Child<QLabel>("lblAccountInfo")
                    ->text()
                    .contains(FormatAmount(2, false, {}, customer.Equity)));
    // The sell and buy buttons follow the first product.
    const TProductItem& first = *dm().Products().At(0);
    EXPECT_TRUE(Child<QPushButton>("btnSell")->text().endsWith(
        FormatPrice(first.Digit, false, {}, first.Bid)));
}

TEST_F(TradingScreenTest, APositionThatOpensOrClosesMovesTheGridsAndTheAccountWithoutATick) {
    // Ticks off, so only the orders below can change positions and margin.
    Start(0);
    auto* positions = Child<TKvOrderGridS>("KvOrderGridS");
    auto* account = Child<TKvAccountInfoGrid>("KvAccountInfoGrid");
    const int before = dm().Positions().Count();
    const double marginBefore = dm().Customer().usedMrg;
    // Kept as text so the displayed margin can be checked to change.
    const QString marginText = account->GetDataCell(1, 5);

    TCustBillItem order;
    order.CustId = kPractice;
    order.Symbol = dm().Products().At(0)->Symbol;
    order.itype = 1;
    order.stype = QStringLiteral("MO");
    order.Qty = 1;
    // The unit size comes from the customer for the first product's DAmount; one unit is ordered.
    order.UnitSize = dm().Customer().ProductUnitSize(dm().Products().At(0)->DAmount);
    order.Amount = order.UnitSize;
    const test::TOutcome opening = test::Await(dm().Trading().SubmitOpenOrder(order));
    ASSERT_TRUE(opening.Ok) << opening.Message.toStdString();
    // Waits up to 8 seconds for the new position's row.
    ASSERT_TRUE(test::WaitFor([&] { return positions->DataRowCount() == before + 1; }, 8000));
    EXPECT_GT(dm().Customer().usedMrg, marginBefore);
    EXPECT_NE(account->GetDataCell(1, 5), marginText);
    EXPECT_TRUE(Child<QLabel>("lblAccountInfo")
                    ->text()
                    .contains(FormatAmount(2, false, {}, dm().Customer().usedMrg)));

    // Close the new position: it leaves the grid and the margin drops back.
    TCustBillItem* opened = nullptr;
    // Picks a position with quantity 1 and the order's symbol whose grid row shows the same bill
    // id; if several match, the last one wins.
    for (int i = 0; i < dm().Positions().Count(); ++i)
        if (positions->BillIdAt(i) == dm().Positions().At(i)->BillId &&
            dm().Positions().At(i)->Qty == 1 && dm().Positions().At(i)->Symbol == order.Symbol)
            opened = dm().Positions().At(i);
    ASSERT_NE(opened, nullptr);
    TCustBillItem close = *opened;
    close.stype = QStringLiteral("CT");
    const test::TOutcome closing = test::Await(dm().Trading().SubmitCloseOrder(close));
    ASSERT_TRUE(closing.Ok) << closing.Message.toStdString();
    ASSERT_TRUE(test::WaitFor([&] { return positions->DataRowCount() == before; }, 8000));
    // Within half a cent, the smallest step the account shows with two decimals.
    EXPECT_NEAR(dm().Customer().usedMrg, marginBefore, 0.005);
    EXPECT_EQ(account->GetDataCell(1, 5), FormatAmount(2, false, {}, marginBefore));
}

// The practice account holds one buy of 100,000 EURUSD opened at 1.0830 with 1,085 of
// margin. With a balance of 1,300 the margin call comes below a bid of 1.0797 (risk rate
// under 90%) and the forced close at 1.0775 (70%).
TEST_F(TradingScreenTest, AnAccountInMarginTroubleIsWarnedThenClosedByForce) {
    // Ticks off, so only the quote commands below move EURUSD.
    Start(0);
    auto* positions = Child<TKvOrderGridS>("KvOrderGridS");
    auto* history = Child<TKvHistOrderGrid>("KvHistOrderGrid");
    ASSERT_TRUE(positions && history);
    ASSERT_EQ(dm().Positions().Count(), 1);
    const QString billId = dm().Positions().At(0)->BillId;
    // Lowers the simulator's balance for the account and pushes it to the client, which puts it
    // near its margin limits.
    sim.Run([](TSimServer& s) {
        TSimAccount* account = s.Engine().FindAccount(kPractice);
        account->Customer.Balance = 1300;
        s.Engine().PushAccount(*account);
    });
    TfrmBroadcastDlg* broadcast = window->AccountWindows()->Broadcast();
    auto shows = [&](const char* text) {
        return broadcast->isVisible() && test::Child<QPlainTextEdit>(broadcast, "memContent")
                                             ->toPlainText()
                                             .contains(QLatin1String(text));
    };

    sim.Command(QStringLiteral("quote EURUSD 1.0800"));  // 93%: nothing yet
    // The client must hold the new balance before the quote is judged, or the warning could come
    // from the old figures.
    ASSERT_TRUE(test::WaitFor([&] { return dm().Customer().Balance == 1300; }, 8000));
    QTest::qWait(300);
    EXPECT_FALSE(broadcast->isVisible());

    // The loss is (1.0830 − 1.0796) × 100,000 = 340, leaving (1,300 − 340) / 1,085 = 88.5%.
    sim.Command(QStringLiteral("quote EURUSD 1.0796"));  // 88.5%
    ASSERT_TRUE(test::WaitFor([&] { return shows("The risk rate of account 80001001"); }, 8000));
    EXPECT_TRUE(test::Child<QLineEdit>(broadcast, "edtSubject")
                    ->text()
                    .contains(QLatin1String("Margin call")));
    EXPECT_EQ(positions->DataRowCount(), 1);

    // The loss is now (1.0830 − 1.0774) × 100,000 = 560, leaving (1,300 − 560) / 1,085 = 68.2%,
    // below the close-out level.
    sim.Command(QStringLiteral("quote EURUSD 1.0774"));  // 68.2%
    ASSERT_TRUE(test::WaitFor([&] { return shows("these positions were closed"); }, 8000));
    EXPECT_TRUE(
        test::Child<QPlainTextEdit>(broadcast, "memContent")->toPlainText().contains(billId));
    EXPECT_TRUE(test::Child<QLineEdit>(broadcast, "edtSubject")
                    ->text()
                    .contains(QLatin1String("Forced close")));
    // The closed position must leave the positions grid and reach the history grid.
    ASSERT_TRUE(test::WaitFor([&] { return positions->DataRowCount() == 0; }, 8000));
    ASSERT_TRUE(test::WaitFor([&] { return history->DataRowCount() >= 1; }, 8000));
    bool forced = false;
    // True if any history row carries the position's bill id with the forced close state.
    for (int i = 0; i < dm().Historys().Count(); ++i)
        forced |= dm().Historys().At(i)->OPENBILLID == billId &&
                  dm().Historys().At(i)->STATE == TDealingEngine::kForcedCloseState;
    EXPECT_TRUE(forced);
    // The loss is booked: 1,300 - 560.
    ASSERT_TRUE(test::WaitFor([&] { return dm().Customer().Balance == 740; }, 8000));
    // With no position left, no margin stays in use.
    EXPECT_EQ(dm().Customer().usedMrg, 0);
}

}  // namespace
}  // namespace corvane
