// One-click trading against the dealing simulator: off until the user confirms, kept per
// account; while on, the chart's buttons and the quote list's keys send a market order at once
// (no window), one per click, with the lots beside the buttons, and the status line shows the
// outcome; lots the order window would refuse send nothing; a window closed while its order is
// out hears nothing more.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "Await.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/MessageBoxes.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "server/SimHost.h"
#include "session/AppDM.h"
#include "ui/dialogs/TradeBaseDlg.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/OneClickTrading.h"

namespace corvane {
namespace {

const QString kPractice = QStringLiteral("80001001");

class OneClickTradingTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(test::StartSimulator(sim, folder, 0, fixture.dist, error))
            << error.toStdString();
        test::InstallLanguageFiles();
        TAppDM& dm = fixture.Make();
        QString message;
        ASSERT_TRUE(test::LogInWithTexts(dm, kPractice, message)) << message.toStdString();
        window = std::make_unique<TfrmExplorer>(dm);
        window->resize(1280, 800);
        window->show();
        previous = SetMessageHandler([this](const MessageRequest& r) {
            shown << r.text;
            return r.buttons == MessageButtons::YesNo
                       ? (answerYes ? MessageButton::Yes : MessageButton::No)
                       : MessageButton::Ok;
        });
        // A window that opens is noted and closed, so that nothing waits for a person.
        QObject::connect(&modalWatch, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modals << modal->objectName();
                modal->close();
            }
        });
        modalWatch.start(10);
    }
    void TearDown() override {
        modalWatch.stop();
        SetMessageHandler(previous);
        window.reset();
        fixture.dm.reset();
        sim.Stop();
    }
    TAppDM& dm() { return *fixture.dm; }
    // EURUSD positions of a side.
    QStringList Positions(int itype) {
        QStringList ids;
        std::lock_guard<std::recursive_mutex> guard(dm().Positions().Mutex());
        for (int i = 0; i < dm().Positions().Count(); ++i) {
            const TCustBillItem* b = dm().Positions().At(i);
            if (b->Symbol == QLatin1String("EURUSD") && b->itype == itype) ids << b->BillId;
        }
        return ids;
    }
    const TCustBillItem* Position(const QString& id) {
        TCustBillItem* bill = nullptr;
        return dm().Positions().FindBill(id, bill) ? bill : nullptr;
    }

    QTemporaryDir folder;
    TSimHost sim;
    test::TDataModuleFixture fixture;
    std::unique_ptr<TfrmExplorer> window;
    MessageHandler previous;
    QStringList shown;
    QStringList modals;
    QTimer modalWatch;
    bool answerYes = true;
};

// Off at first; turning it on asks, and a "no" leaves it off; the choice is the account's
// (a new window of the account has it, another account does not); turning it off asks
// nothing.
TEST_F(OneClickTradingTest, TurningItOnAsksAndIsKeptPerAccount) {
    auto* action = window->findChild<QAction*>(QStringLiteral("actOneClick"));
    auto* lots = window->findChild<QComboBox*>(QStringLiteral("cmbOneClickLots"));
    auto* line = window->findChild<QLabel*>(QStringLiteral("lblOneClick"));
    ASSERT_TRUE(action && lots && line);
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(lots->isVisible());
    EXPECT_FALSE(line->isVisible());
    answerYes = false;
    action->trigger();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_FALSE(window->OneClick()->On());
    EXPECT_FALSE(action->isChecked());
    answerYes = true;
    action->trigger();
    EXPECT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.back().contains(QStringLiteral("一键交易"))) << shown.back().toStdString();
    EXPECT_TRUE(window->OneClick()->On());
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(lots->isVisible());
    // While it is on, a line above the status line says so.
    EXPECT_TRUE(line->isVisible());
    EXPECT_FALSE(line->text().isEmpty());
    {
        TfrmExplorer again(dm());
        EXPECT_TRUE(again.OneClick()->On());
    }
    dm().Customer().CustId = QStringLiteral("80001002");
    {
        TfrmExplorer other(dm());
        EXPECT_FALSE(other.OneClick()->On());
    }
    dm().Customer().CustId = kPractice;
    action->trigger();
    EXPECT_FALSE(window->OneClick()->On());
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(shown.size(), 2);
    TfrmExplorer later(dm());
    EXPECT_FALSE(later.OneClick()->On());
}

// While it is on, the chart's buy button and the quote list's Ctrl+S send at once with the
// lots beside the buttons: no window opens, each click opens exactly one position, and the
// status line shows what was sent and then its outcome. Lots the list does not offer are
// refused on the spot.
TEST_F(OneClickTradingTest, ButtonsAndKeysSendAMarketOrderAtOnce) {
    ASSERT_TRUE(window->OneClick()->SetOn(true));
    auto* lots = window->findChild<QComboBox*>(QStringLiteral("cmbOneClickLots"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("lblOneClick"));
    ASSERT_TRUE(lots && status && lots->count() > 2);
    lots->setCurrentIndex(2);
    const int units = LotsToQty(lots->currentText(), dm().Customer().GetLotFactor());
    ASSERT_GT(units, 0);
    window->SetActiveSymbol(QStringLiteral("EURUSD"));
    window->SetSelectedSymbol(QStringLiteral("EURUSD"));
    struct Way {
        const char* name;
        int itype;
        std::function<void()> press;
    };
    const Way ways[] = {
        {"the chart's buy button", 1,
         [&] { window->findChild<QPushButton*>(QStringLiteral("btnBuy"))->click(); }},
        {"Ctrl+S on the quote list", 0,
         [&] {
             window->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
             auto* grid = window->findChild<TKvRateGrid*>();
             grid->setFocus();
             QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const QStringList before = Positions(way.itype);
        status->clear();
        way.press();
        const QString sent = status->text();
        EXPECT_FALSE(sent.isEmpty());
        ASSERT_TRUE(test::RunUntil([&] { return status->text() != sent; })) << sent.toStdString();
        QStringList added;
        ASSERT_TRUE(test::RunUntil([&] {
            added.clear();
            for (const QString& id : Positions(way.itype))
                if (!before.contains(id)) added << id;
            return !added.isEmpty();
        }));
        ASSERT_EQ(added.size(), 1);
        EXPECT_EQ(Position(added.front())->Qty, units);
        EXPECT_TRUE(status->text().contains(added.front())) << status->text().toStdString();
    }
    EXPECT_TRUE(modals.isEmpty()) << modals.join(u' ').toStdString();
    // The outcome shows whole in its own line above the status line, also on a window 1024
    // pixels wide, where the account figures fill the status line.
    window->resize(1024, 700);
    QCoreApplication::processEvents();
    auto* statusLine = window->findChild<QWidget*>(QStringLiteral("pnStatus"));
    ASSERT_NE(statusLine, nullptr);
    EXPECT_EQ(window->width(), 1024);
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()),
              status->contentsRect().width())
        << status->text().toStdString();
    EXPECT_LE(status->mapTo(window.get(), QPoint(0, status->height())).y(),
              statusLine->mapTo(window.get(), QPoint(0, 0)).y());

    const QStringList before = Positions(1);
    lots->setEditText(QStringLiteral("1.55"));
    EXPECT_FALSE(window->OneClick()->Send(QStringLiteral("EURUSD"), false));
    EXPECT_TRUE(status->text().contains(QStringLiteral("手数"))) << status->text().toStdString();
    EXPECT_EQ(Positions(1), before);
}

// The main window closes while a one-click order is out: the order is done by the server,
// the account learns of it, and nothing is shown anywhere.
TEST_F(OneClickTradingTest, AWindowClosedWhileItsOrderIsOutHearsNothing) {
    ASSERT_TRUE(window->OneClick()->SetOn(true));
    shown.clear();  // the confirmation
    const QStringList before = Positions(1);
    ASSERT_TRUE(window->OneClick()->Send(QStringLiteral("EURUSD"), false));
    window.reset();
    ASSERT_TRUE(test::RunUntil([&] { return Positions(1).size() > before.size(); }));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u' ').toStdString();
    EXPECT_TRUE(modals.isEmpty());
}

}  // namespace
}  // namespace corvane
