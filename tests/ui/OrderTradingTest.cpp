// Trading through the real order windows, opened by the main window's routes, against the
// dealing simulator: open a position with stop-loss and take-profit, close half of it, change
// its stop, place, change and delete a pending limit order; the lists and the account follow.
// Also the server's refusals, a request that is never answered, and a window that is gone
// before its answer.

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

#include "Await.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "net/IPClientTrading.h"
#include "server/SimHost.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/FloatSpinEdit.h"
#include "ui/dialogs/OrderNewDlg.h"
#include "ui/dialogs/OrderSellDlg.h"
#include "ui/dialogs/TradeBaseDlg.h"
#include "ui/main/Explorer.h"

using corvane::ttAll;

namespace corvane {
namespace {

constexpr int kAnswerWait = 15000;

using test::Child;

QString Page(const QWidget* dialog) {
    return Child<QTabWidget>(dialog, "PageControl1")->currentWidget()->objectName();
}

bool WaitForPage(const QWidget* dialog, const char* page, int ms = kAnswerWait) {
    return test::WaitFor([&] { return Page(dialog) == QLatin1String(page); }, ms);
}

using test::InModal;

// Selects the entry of a lots list that reads as that many lots (however it is written).
void ChooseLots(const QWidget* dialog, const char* list, double lots) {
    QComboBox* box = Child<QComboBox>(dialog, list);
    for (int i = 0; i < box->count(); ++i) {
        long double value = 0;
        if (ParseLots(box->itemText(i), value) && std::fabs(double(value) - lots) < 1e-9) {
            box->setCurrentIndex(i);
            return;
        }
    }
    ADD_FAILURE() << "no entry of " << lots << " lots";
}

class OrderTradingTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(test::StartSimulator(sim, folder, 0, fixture.dist, error))
            << error.toStdString();
        test::InstallLanguageFiles();
        TAppDM& dm = fixture.Make();
        QString message;
        ASSERT_TRUE(test::LogInWithTexts(dm, QStringLiteral("80001001"), message))
            << message.toStdString();
        window = std::make_unique<TfrmExplorer>(dm);
    }
    void TearDown() override {
        window.reset();
        fixture.dm.reset();
        sim.Stop();
    }
    TAppDM& dm() { return *fixture.dm; }
    int Count(TCustBills& list) {
        std::lock_guard<std::recursive_mutex> guard(list.Mutex());
        return list.Count();
    }
    // The bill of a list that is not among the known ids.
    QString NewBill(TCustBills& list, const QStringList& known) {
        std::lock_guard<std::recursive_mutex> guard(list.Mutex());
        for (int i = 0; i < list.Count(); ++i)
            if (!known.contains(list.At(i)->BillId)) return list.At(i)->BillId;
        return QString();
    }
    QStringList Ids(TCustBills& list) {
        std::lock_guard<std::recursive_mutex> guard(list.Mutex());
        QStringList ids;
        for (int i = 0; i < list.Count(); ++i) ids << list.At(i)->BillId;
        return ids;
    }
    TCustBillItem* Bill(TCustBills& list, const QString& id) {
        TCustBillItem* bill = nullptr;
        return list.FindBill(id, bill) ? bill : nullptr;
    }
    TProductItem& EurUsd() { return *dm().Products().ItemBySymbol(u"EURUSD"); }
    // The server handles the requests of a connection in order: once it has answered a query
    // sent now, it has handled every order sent before.
    void ServerHasHandledWhatWasSent() {
        const test::TOutcome read =
            test::Await(dm().Trading().LoadBills(dm().Customer().CustId, 1));
        EXPECT_TRUE(read.Ok) << read.Message.toStdString();
    }

    QTemporaryDir folder;
    TSimHost sim;
    test::TDataModuleFixture fixture;
    std::unique_ptr<TfrmExplorer> window;
};

TEST_F(OrderTradingTest, OpenCloseModifyAndPendingOrdersThroughTheWindows) {
    TProductItem& p = EurUsd();
    const QStringList positionsBefore = Ids(dm().Positions());
    const QStringList pendingBefore = Ids(dm().PendingOrders());
    const double marginBefore = dm().Customer().usedMrg;

    // 1. Market buy of 1 lot with stop-loss and take-profit 50 pips away.
    const double ask = p.Ask;
    EXPECT_TRUE(InModal([&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy); },
                        [&](QDialog* d) {
                            Child<QAbstractButton>(d, "chbStop")->setChecked(true);
                            Child<QAbstractButton>(d, "chbLimit")->setChecked(true);
                            Child<TFloatSpinEdit>(d, "edtStop")->SetValue(0.0050);
                            Child<TFloatSpinEdit>(d, "edtLimit")->SetValue(0.0050);
                            Child<QPushButton>(d, "AdvGlowButton2")->click();
                            ASSERT_TRUE(WaitForPage(d, "tbsOK"))
                                << Child<QLabel>(d, "Label27")->text().toStdString();
                            EXPECT_TRUE(Child<QLabel>(d, "Label26")
                                            ->text()
                                            .contains(QStringLiteral("买入 1.00 欧元/美元")));
                            Child<QPushButton>(d, "AdvGlowButton7")->click();
                            EXPECT_EQ(d->result(), QDialog::Accepted);
                        }));
    ASSERT_TRUE(test::WaitFor([&] { return !NewBill(dm().Positions(), positionsBefore).isEmpty(); },
                              kAnswerWait));
    const QString id = NewBill(dm().Positions(), positionsBefore);
    {
        const TCustBillItem* b = Bill(dm().Positions(), id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->itype, 1);
        EXPECT_EQ(b->Amount, 100000);
        EXPECT_DOUBLE_EQ(b->Stop, RoundTo(ask - 0.0050, 4));
        EXPECT_DOUBLE_EQ(b->Limit, RoundTo(ask + 0.0050, 4));
    }
    EXPECT_TRUE(
        test::WaitFor([&] { return dm().Customer().usedMrg > marginBefore + 1; }, kAnswerWait));
    const double marginOpen = dm().Customer().usedMrg;

    // 2. Close half of it.
    EXPECT_TRUE(InModal(
        [&] { window->ShowCloseOrder(id); },
        [&](QDialog* d) {
            QComboBox* qty = Child<QComboBox>(d, "cmbQty");
            EXPECT_EQ(qty->currentText(), QStringLiteral("1.0"));
            qty->setCurrentIndex(qty->findText(QStringLiteral("0.5")));
            Child<QPushButton>(d, "btnSubmit")->click();
            ASSERT_TRUE(WaitForPage(d, "tbsOK"))
                << Child<QLabel>(d, "Label26")->text().toStdString();
            EXPECT_TRUE(Child<QLabel>(d, "Label15")->text().contains(QStringLiteral("平仓 0.50")));
            Child<QPushButton>(d, "AdvGlowButton1")->click();
        }));
    EXPECT_TRUE(test::WaitFor(
        [&] {
            const TCustBillItem* b = Bill(dm().Positions(), id);
            return b && b->RemainingAmount() == 50000;
        },
        kAnswerWait));
    EXPECT_TRUE(
        test::WaitFor([&] { return dm().Customer().usedMrg < marginOpen - 1; }, kAnswerWait));

    // 3. Move its stop-loss to the nearest allowed price.
    const double newStop = RoundTo(p.Bid - p.StopPips * p.dUnit - 0.0005, 4);
    EXPECT_TRUE(InModal([&] { window->ShowStopLimit(id); },
                        [&](QDialog* d) {
                            EXPECT_EQ(Page(d), QStringLiteral("TabSheet2"));
                            Child<TFloatSpinEdit>(d, "edtStop")->SetValue(newStop);
                            Child<QPushButton>(d, "btnSubmit2")->click();
                            EXPECT_TRUE(test::RunUntil([&] { return !d->isVisible(); }));
                            EXPECT_EQ(d->result(), QDialog::Accepted);
                        }));
    EXPECT_TRUE(test::WaitFor(
        [&] {
            const TCustBillItem* b = Bill(dm().Positions(), id);
            return b && std::fabs(b->Stop - newStop) < 1e-9;
        },
        kAnswerWait));

    // 4. A sell limit 50 pips above its limit price.
    double price = 0;
    EXPECT_TRUE(InModal(
        [&] { window->ShowPendingOrder(QStringLiteral("EURUSD")); },
        [&](QDialog* d) {
            Child<QComboBox>(d, "cmbBS2")->setCurrentIndex(TfrmOrderNewDlg::SellLimit);
            TFloatSpinEdit* field = Child<TFloatSpinEdit>(d, "edtStopLimit");
            price = RoundTo(field->Value() + 0.0050, 4);
            field->SetValue(price);
            Child<QPushButton>(d, "AdvGlowButton4")->click();
            ASSERT_TRUE(WaitForPage(d, "tbsOK"))
                << Child<QLabel>(d, "Label27")->text().toStdString();
            EXPECT_TRUE(Child<QLabel>(d, "Label26")->text().contains(QStringLiteral("委托订单")));
            Child<QPushButton>(d, "AdvGlowButton7")->click();
        }));
    ASSERT_TRUE(test::WaitFor(
        [&] { return !NewBill(dm().PendingOrders(), pendingBefore).isEmpty(); }, kAnswerWait));
    const QString pendingId = NewBill(dm().PendingOrders(), pendingBefore);
    {
        const TCustBillItem* b = Bill(dm().PendingOrders(), pendingId);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->stype, QStringLiteral("EL"));
        EXPECT_EQ(b->itype, 0);
        EXPECT_DOUBLE_EQ(b->OpenPrice, price);
    }

    // 5. Give it a stop-loss and a take-profit.
    const double pendStop = RoundTo(price + 0.0020, 4), pendLimit = RoundTo(price - 0.0030, 4);
    EXPECT_TRUE(InModal([&] { window->ShowPendView(pendingId); },
                        [&](QDialog* d) {
                            Child<TFloatSpinEdit>(d, "edtStop2")->SetValue(pendStop);
                            Child<TFloatSpinEdit>(d, "edtLimit2")->SetValue(pendLimit);
                            Child<QPushButton>(d, "btnSubmit6")->click();
                            EXPECT_TRUE(test::RunUntil([&] { return !d->isVisible(); }));
                            EXPECT_EQ(d->result(), QDialog::Accepted);
                        }));
    EXPECT_TRUE(test::WaitFor(
        [&] {
            const TCustBillItem* b = Bill(dm().PendingOrders(), pendingId);
            return b && std::fabs(b->Stop - pendStop) < 1e-9 &&
                   std::fabs(b->Limit - pendLimit) < 1e-9;
        },
        kAnswerWait));

    // 6. Delete it.
    EXPECT_TRUE(InModal([&] { window->ShowPendView(pendingId); },
                        [&](QDialog* d) {
                            Child<QPushButton>(d, "btnSubmit2")->click();
                            EXPECT_TRUE(test::RunUntil([&] { return !d->isVisible(); }));
                            EXPECT_EQ(d->result(), QDialog::Accepted);
                        }));
    EXPECT_TRUE(test::WaitFor([&] { return !Bill(dm().PendingOrders(), pendingId); }, kAnswerWait));
    EXPECT_EQ(Ids(dm().PendingOrders()), pendingBefore);
}

// Every product the account trades, bought at the window's 1.0 lot and half of it closed in
// the close window: the simulator books what the window sends, so the lots shown back
// (AmountToLots, the grids' and the windows' unit) are the lots chosen, for gold (lots of 100)
// and silver (lots of 5,000) as for currencies.
TEST_F(OrderTradingTest, EveryProductIsBookedAndShownAtTheLotsChosen) {
    std::vector<std::pair<QString, QString>> products;  // symbol, display name
    for (int i = 0; i < dm().Products().Count(); ++i)
        products.emplace_back(dm().Products().At(i)->Symbol, dm().Products().At(i)->sName);
    ASSERT_EQ(products.size(), 11u);
    for (const auto& [symbol, name] : products) {
        const std::string what = symbol.toStdString();
        const QStringList before = Ids(dm().Positions());
        EXPECT_TRUE(InModal(
            [&] { window->ShowMarketOrder(symbol, ttBuy); },
            [&](QDialog* d) {
                EXPECT_EQ(Child<QComboBox>(d, "cmbQty")->currentText(), QStringLiteral("1.0"))
                    << what;
                Child<QPushButton>(d, "AdvGlowButton2")->click();
                ASSERT_TRUE(WaitForPage(d, "tbsOK"))
                    << what << " " << Child<QLabel>(d, "Label27")->text().toStdString();
                EXPECT_TRUE(Child<QLabel>(d, "Label26")
                                ->text()
                                .contains(QStringLiteral("买入 1.00 ") + name))
                    << what;
                Child<QPushButton>(d, "AdvGlowButton7")->click();
            }))
            << what;
        ASSERT_TRUE(test::WaitFor([&] { return !NewBill(dm().Positions(), before).isEmpty(); },
                                  kAnswerWait))
            << what;
        const QString id = NewBill(dm().Positions(), before);
        const TProductItem& p = *dm().Products().ItemBySymbol(symbol);
        {
            const TCustBillItem* b = Bill(dm().Positions(), id);
            ASSERT_NE(b, nullptr) << what;
            EXPECT_EQ(b->Amount, p.DAmount) << what;
            EXPECT_DOUBLE_EQ(dm().Products().AmountToLots(symbol, b->Amount), 1.0) << what;
        }

        EXPECT_TRUE(InModal(
            [&] { window->ShowCloseOrder(id); },
            [&](QDialog* d) {
                QComboBox* qty = Child<QComboBox>(d, "cmbQty");
                EXPECT_EQ(qty->currentText(), QStringLiteral("1.0")) << what;
                qty->setCurrentIndex(qty->findText(QStringLiteral("0.5")));
                Child<QPushButton>(d, "btnSubmit")->click();
                ASSERT_TRUE(WaitForPage(d, "tbsOK"))
                    << what << " " << Child<QLabel>(d, "Label26")->text().toStdString();
                EXPECT_TRUE(
                    Child<QLabel>(d, "Label15")->text().contains(QStringLiteral("平仓 0.50")))
                    << what << " " << Child<QLabel>(d, "Label15")->text().toStdString();
                Child<QPushButton>(d, "AdvGlowButton1")->click();
            }))
            << what;
        EXPECT_TRUE(test::WaitFor(
            [&] {
                const TCustBillItem* b = Bill(dm().Positions(), id);
                return b && dm().Products().AmountToLots(symbol, b->RemainingAmount()) == 0.5;
            },
            kAnswerWait))
            << what;
    }
}

TEST_F(OrderTradingTest, RefusalsAndAnUnansweredRequestAreShownInTheWindow) {
    TSYSResources& texts = dm().SYSResources();
    const QString stopped = texts.GetResByNo(QString(), 30001, QStringLiteral("?"));
    const QString margin = texts.GetResByNo(QString(), 30008, QStringLiteral("?"));
    const QString unknown =
        texts.GetRes(QString(), QStringLiteral("ChangeOutcomeUnknown"), QStringLiteral("?"));
    ASSERT_NE(stopped, QStringLiteral("?"));

    const QString invalid = texts.GetResByNo(QString(), 30007, QStringLiteral("?"));
    // 100 lots pass the quantity limit but not the margin; 200 lots pass neither.
    dm().Company().QtyList = QStringLiteral("1;10;1000;2000");
    const int positions = Count(dm().Positions());
    struct Case {
        const char* name;
        const char* before;  // operator command before, and its undo after
        const char* after;
        const char* lots;
        QString text;
    } cases[] = {{"trading stopped", "trading off", "trading on", "1.0", stopped},
                 {"not enough margin", "", "", "100", margin},
                 {"invalid quantity", "", "", "200", invalid}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.before) sim.Command(QString::fromLatin1(c.before));
        EXPECT_TRUE(InModal([&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttAll); },
                            [&](QDialog* d) {
                                QComboBox* qty = Child<QComboBox>(d, "cmbQty");
                                qty->setCurrentIndex(qty->findText(QLatin1String(c.lots)));
                                Child<QPushButton>(d, "AdvGlowButton1")->click();
                                ASSERT_TRUE(WaitForPage(d, "tbsFailed"));
                                EXPECT_EQ(Child<QLabel>(d, "Label27")->text(), c.text);
                                // Back on the market page with the inputs kept.
                                Child<QPushButton>(d, "AdvGlowButton8")->click();
                                EXPECT_EQ(Page(d), QStringLiteral("TabSheet1"));
                                EXPECT_EQ(qty->currentText(), QLatin1String(c.lots));
                            }));
        if (*c.after) sim.Command(QString::fromLatin1(c.after));
    }
    EXPECT_EQ(Count(dm().Positions()), positions);

    // A modification that is never answered, and the account cannot be read back either: its
    // outcome is unknown (not failed), and the window stays.
    sim.Command(QStringLiteral("pause"));
    const QString seeded = Ids(dm().PendingOrders()).value(0);
    ASSERT_FALSE(seeded.isEmpty());
    EXPECT_TRUE(InModal([&] { window->ShowPendView(seeded); },
                        [&](QDialog* d) {
                            test::MessageBoxRecorder boxes;
                            Child<QPushButton>(d, "btnSubmit6")->click();
                            test::RunUntil([&] { return !boxes.Shown().empty(); });
                            ASSERT_EQ(boxes.Shown().size(), 1u);
                            EXPECT_EQ(boxes.Shown()[0].text, unknown);
                            EXPECT_TRUE(d->isVisible());
                        }));
    sim.Command(QStringLiteral("resume"));
}

TEST_F(OrderTradingTest, WaitingPageOnlyClosesThroughItsQuestion) {
    sim.Command(QStringLiteral("pause"));
    EXPECT_TRUE(InModal([&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttAll); },
                        [&](QDialog* d) {
                            Child<QPushButton>(d, "AdvGlowButton2")->click();
                            EXPECT_EQ(Page(d), QStringLiteral("tbsWaiting"));
                            d->reject();  // Escape and the close box do nothing
                            d->close();
                            EXPECT_TRUE(d->isVisible());
                            test::MessageBoxRecorder boxes;
                            boxes.Answer(MessageButton::No);
                            boxes.Answer(MessageButton::Yes);
                            Child<QPushButton>(d, "AdvGlowButton6")->click();
                            EXPECT_TRUE(d->isVisible());
                            Child<QPushButton>(d, "AdvGlowButton6")->click();
                            EXPECT_FALSE(d->isVisible());
                            EXPECT_EQ(d->result(), QDialog::Rejected);
                            ASSERT_EQ(boxes.Shown().size(), 2u);
                            EXPECT_TRUE(
                                boxes.Shown()[0].text.contains(QStringLiteral("无法取消您的操作")));
                        }));
    sim.Command(QStringLiteral("resume"));
}

TEST_F(OrderTradingTest, AWindowGoneBeforeItsAnswerIsNotTouchedAndTheAccountFollows) {
    const QStringList before = Ids(dm().Positions());
    const double margin = dm().Customer().usedMrg;
    auto* dialog = new TfrmOrderNewDlg(nullptr, dm());
    dialog->PrepareMarket(QStringLiteral("EURUSD"));
    Child<QPushButton>(dialog, "AdvGlowButton2")->click();
    EXPECT_EQ(Page(dialog), QStringLiteral("tbsWaiting"));
    delete dialog;  // before the answer arrives
    EXPECT_TRUE(
        test::WaitFor([&] { return !NewBill(dm().Positions(), before).isEmpty(); }, kAnswerWait));
    EXPECT_TRUE(test::WaitFor([&] { return dm().Customer().usedMrg > margin + 1; }, kAnswerWait));
}

// Every order window against the simulator, with the answer coming before the request
// time-out, after it (held by the server), never, or belonging to another window: how many
// requests left, which page the window shows and what it says.
TEST_F(OrderTradingTest, EachWindowShowsOnlyTheOutcomeOfItsOwnRequest) {
    TClientTrading& t = dm().Trading();
    t.RequestTimeout = 1500;
    t.Channel().Timeout = 1500;
    TSYSResources& texts = dm().SYSResources();
    const QString stillUnknown =
        texts.GetRes(QString(), QStringLiteral("OrderOutcomeStillUnknown"), QStringLiteral("?"));
    // An order not found in the account is looked for again for this long, then said so.
    t.OrderLookUpTime = 3000;
    const QString notFound =
        texts.GetRes(QString(), QStringLiteral("OrderNotFound"), QStringLiteral("?"));
    ASSERT_NE(stillUnknown, QStringLiteral("?"));
    // A position of 1 lot to close.
    auto openOne = [&]() -> QString {
        const QStringList before = Ids(dm().Positions());
        InModal([&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy); },
                [&](QDialog* d) {
                    Child<QPushButton>(d, "AdvGlowButton2")->click();
                    EXPECT_TRUE(WaitForPage(d, "tbsOK"));
                    Child<QPushButton>(d, "AdvGlowButton7")->click();
                });
        test::WaitFor([&] { return !NewBill(dm().Positions(), before).isEmpty(); }, kAnswerWait);
        return NewBill(dm().Positions(), before);
    };
    enum Window { Market, Pending, Close };
    enum Timing { Before, AfterTimeOut, Never, NotExecuted };
    const struct Case {
        const char* name;
        Window window;
        Timing timing;
        const char* page;  // page once the outcome is known
        QString text;      // its text contains this
        int newPositions;  // positions a market order adds
    } cases[] = {
        {"market, answer in time", Market, Before, "tbsOK", QStringLiteral("买入 1.00"), 1},
        {"market, answer after the time-out", Market, AfterTimeOut, "tbsOK",
         QStringLiteral("买入 1.00"), 1},
        {"market, dropped and not found", Market, NotExecuted, "tbsFailed", notFound, 0},
        {"pending, answer after the time-out", Pending, AfterTimeOut, "tbsOK",
         QStringLiteral("委托订单"), 0},
        {"close, answer in time", Close, Before, "tbsOK", QStringLiteral("平仓 1.00"), 0},
        {"close, answer after the time-out", Close, AfterTimeOut, "tbsOK",
         QStringLiteral("平仓 1.00"), 0},
        // Last: the order this drops stays awaited by the session while the connection lasts.
        {"market, never answered", Market, Never, "tbsFailed", stillUnknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString position = c.window == Close ? openOne() : QString();
        const QStringList positionsBefore = Ids(dm().Positions());
        const QStringList pendingBefore = Ids(dm().PendingOrders());
        const int sentBefore = t.OrdersSent();
        if (c.timing == AfterTimeOut) sim.Command(QStringLiteral("hold 3"));
        if (c.timing == Never || c.timing == NotExecuted) sim.Command(QStringLiteral("pause"));
        auto route = [&] {
            if (c.window == Market) window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy);
            if (c.window == Pending) window->ShowPendingOrder(QStringLiteral("EURUSD"));
            if (c.window == Close) window->ShowCloseOrder(position);
        };
        EXPECT_TRUE(InModal(route, [&](QDialog* d) {
            const char* submit = c.window == Market    ? "AdvGlowButton2"
                                 : c.window == Pending ? "AdvGlowButton4"
                                                       : "btnSubmit";
            QPushButton* button = Child<QPushButton>(d, submit);
            button->click();
            button->click();  // a second click sends nothing
            EXPECT_EQ(Page(d), QStringLiteral("tbsWaiting"));
            EXPECT_FALSE(button->isEnabled());
            if (c.timing == NotExecuted) {
                // The server drops the order while paused, then answers again.
                test::WaitFor([] { return false; }, 500);
                sim.Command(QStringLiteral("resume"));
            }
            const char* ok = c.window == Close ? "AdvGlowButton1" : "AdvGlowButton7";
            const char* failed = c.window == Close ? "AdvGlowButton2" : "AdvGlowButton8";
            const char* okText = c.window == Close ? "Label15" : "Label26";
            const char* failedText = c.window == Close ? "Label26" : "Label27";
            ASSERT_TRUE(WaitForPage(d, c.page, 20000)) << Page(d).toStdString();
            const bool success = QLatin1String(c.page) == QLatin1String("tbsOK");
            const QString shown = Child<QLabel>(d, success ? okText : failedText)->text();
            EXPECT_TRUE(shown.contains(c.text)) << shown.toStdString();
            EXPECT_EQ(t.OrdersSent(), sentBefore + 1);
            if (c.timing == AfterTimeOut) {
                // The held answer arrives later: still one order, the page stays.
                sim.Command(QStringLiteral("hold 0"));
                test::WaitFor([&] { return t.AwaitedReplies() == 0; }, 5000);
                EXPECT_EQ(Page(d), QLatin1String(c.page));
            }
            if (c.window == Market && success) {
                EXPECT_TRUE(test::WaitFor(
                    [&] { return !NewBill(dm().Positions(), positionsBefore).isEmpty(); }));
                EXPECT_TRUE(shown.contains(NewBill(dm().Positions(), positionsBefore)))
                    << shown.toStdString();
            }
            if (c.timing == Never || c.timing == NotExecuted) {
                // The outcome is unknown (or the order was not found): the page offers no way
                // back to the entry page; the user looks at the account first.
                sim.Command(QStringLiteral("resume"));
                Child<QPushButton>(d, failed)->click();
                EXPECT_FALSE(d->isVisible());
            } else if (!success) {
                Child<QPushButton>(d, failed)->click();
                EXPECT_EQ(Page(d), QStringLiteral("TabSheet1"));
                EXPECT_TRUE(button->isEnabled());
            } else {
                Child<QPushButton>(d, ok)->click();
            }
        }));
        sim.Command(QStringLiteral("hold 0"));
        sim.Command(QStringLiteral("resume"));
        test::WaitFor([&] { return t.AwaitedReplies() == 0; }, 3000);
        if (c.window == Market) {
            EXPECT_TRUE(test::WaitFor([&] {
                return Count(dm().Positions()) ==
                       static_cast<int>(positionsBefore.size()) + c.newPositions;
            }));
        }
        if (c.window == Pending) {
            EXPECT_TRUE(test::WaitFor([&] {
                return Count(dm().PendingOrders()) == static_cast<int>(pendingBefore.size()) + 1;
            }));
        }
        if (c.window == Close) {
            EXPECT_TRUE(test::WaitFor([&] { return !Bill(dm().Positions(), position); }));
        }
    }
}

// The reproduction: the answer to an order whose window was closed arrives while another
// order window is open; that window shows nothing of it, the account shows the order.
TEST_F(OrderTradingTest, AStrayAnswerNeverShowsInAnotherWindow) {
    TClientTrading& t = dm().Trading();
    const QStringList before = Ids(dm().Positions());
    const int strays = t.StrayReplies();
    sim.Command(QStringLiteral("hold 2"));
    EXPECT_TRUE(InModal([&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy); },
                        [&](QDialog* d) {
                            Child<QPushButton>(d, "AdvGlowButton2")->click();
                            test::MessageBoxRecorder boxes;
                            boxes.Answer(MessageButton::Yes);
                            Child<QPushButton>(d, "AdvGlowButton6")->click();
                            EXPECT_FALSE(d->isVisible());
                        }));
    const QString first = Ids(dm().Positions()).value(0);
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow ? "close window" : "new order window");
        auto route = [&] {
            if (closeWindow)
                window->ShowCloseOrder(first);
            else
                window->ShowMarketOrder(QStringLiteral("EURUSD"), ttSell);
        };
        EXPECT_TRUE(InModal(route, [&](QDialog* d) {
            const int expected = closeWindow ? strays + 1 : strays;
            test::WaitFor([&] { return t.StrayReplies() > expected; }, closeWindow ? 500 : 5000);
            EXPECT_EQ(Page(d), QStringLiteral("TabSheet1"));
            EXPECT_TRUE(Child<QLabel>(d, closeWindow ? "Label15" : "Label26")->text().isEmpty());
        }));
    }
    sim.Command(QStringLiteral("hold 0"));
    EXPECT_EQ(t.StrayReplies(), strays + 1);
    // The account has the order (reloaded from the server).
    EXPECT_TRUE(
        test::WaitFor([&] { return !NewBill(dm().Positions(), before).isEmpty(); }, kAnswerWait));
}

// An earlier window's answer arrives while a second window waits for its own order: a
// refusal (trading was off for the first order) or the success of another size. The server
// answers in order, so the first answer is the first order's: it is logged as belonging to
// no window, and the second window shows its own order, number and lots.
TEST_F(OrderTradingTest, AnEarlierWindowsAnswerNeverLandsInTheNextWindow) {
    TClientTrading& t = dm().Trading();
    // The answers are late but well within the request time: no look-up interferes.
    t.RequestTimeout = 60000;
    t.Channel().Timeout = 60000;
    const struct {
        const char* name;
        bool firstRefused;
        int newPositions;
    } cases[] = {
        {"refusal of an order whose window was closed", true, 1},
        {"success of a larger order whose window was closed", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = Ids(dm().Positions());
        const int strays = t.StrayReplies();
        sim.Command(QStringLiteral("hold 3"));
        if (c.firstRefused) sim.Command(QStringLiteral("trading off"));
        EXPECT_TRUE(InModal([&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy); },
                            [&](QDialog* d) {
                                ChooseLots(d, "cmbQty", 1.0);
                                Child<QPushButton>(d, "AdvGlowButton2")->click();
                                test::MessageBoxRecorder boxes;
                                boxes.Answer(MessageButton::Yes);
                                Child<QPushButton>(d, "AdvGlowButton6")->click();
                                EXPECT_FALSE(d->isVisible());
                            }));
        // Trading comes back only after the server has refused the first order.
        ServerHasHandledWhatWasSent();
        if (c.firstRefused) sim.Command(QStringLiteral("trading on"));
        QString shown;
        EXPECT_TRUE(InModal([&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy); },
                            [&](QDialog* d) {
                                ChooseLots(d, "cmbQty", 0.5);
                                Child<QPushButton>(d, "AdvGlowButton2")->click();
                                EXPECT_TRUE(WaitForPage(d, "tbsOK", kAnswerWait))
                                    << Page(d).toStdString();
                                shown = Child<QLabel>(d, "Label26")->text();
                                Child<QPushButton>(d, "AdvGlowButton7")->click();
                            }));
        sim.Command(QStringLiteral("hold 0"));
        EXPECT_EQ(t.StrayReplies(), strays + 1);
        ASSERT_TRUE(
            test::WaitFor([&] { return Count(dm().Positions()) == before.size() + c.newPositions; },
                          kAnswerWait));
        // The second window names its own order: the new position of 0.5 lots.
        QString own;
        {
            TCustBills& list = dm().Positions();
            std::lock_guard<std::recursive_mutex> guard(list.Mutex());
            for (int i = 0; i < list.Count(); ++i)
                if (!before.contains(list.At(i)->BillId) && list.At(i)->Amount == 50000)
                    own = list.At(i)->BillId;
        }
        ASSERT_FALSE(own.isEmpty());
        EXPECT_TRUE(shown.contains(own)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("0.50"))) << shown.toStdString();
    }
}

// A market order's answer is late; meanwhile a pending order of the same product, side and
// size fills. The look-up does not take that position for the order (it was a pending order
// already when the request left): the window goes on waiting and shows the order's own
// answer, the refusal.
TEST_F(OrderTradingTest, TheLookUpDoesNotClaimAPendingOrderThatFilledMeanwhile) {
    TClientTrading& t = dm().Trading();
    TProductItem& p = EurUsd();
    // A buy stop of 1 lot some way above the market.
    TCustBillItem stop;
    stop.Symbol = p.Symbol;
    stop.CustId = dm().Customer().CustId;
    stop.itype = 1;
    stop.stype = QStringLiteral("ES");
    stop.UnitSize = 10000;
    stop.Qty = 10;
    stop.Amount = 100000;
    stop.dUnit = p.dUnit;
    stop.Leverage = dm().Customer().Leverage;
    stop.OpenPrice = RoundTo(p.Ask + 0.0030, p.Digit);
    stop.Price = p.Ask;
    const QStringList pendingBefore = Ids(dm().PendingOrders());
    const test::TOutcome placed = test::Await(t.SubmitOpenOrder(stop));
    ASSERT_TRUE(placed.Ok) << placed.Message.toStdString();
    ASSERT_TRUE(test::WaitFor(
        [&] { return !NewBill(dm().PendingOrders(), pendingBefore).isEmpty(); }, kAnswerWait));
    const QString filled = NewBill(dm().PendingOrders(), pendingBefore);

    t.RequestTimeout = 1000;
    t.Channel().Timeout = 1000;
    sim.Command(QStringLiteral("trading off"));
    sim.Command(QStringLiteral("hold 4"));
    QString failedText;
    EXPECT_TRUE(InModal(
        [&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy); },
        [&](QDialog* d) {
            ChooseLots(d, "cmbQty", 1.0);
            Child<QPushButton>(d, "AdvGlowButton2")->click();
            // The market passes the stop: the pending order becomes a position.
            // The server has refused the order once it answers a request sent after it.
            ServerHasHandledWhatWasSent();
            sim.Command(QStringLiteral("trading on"));
            sim.Command(
                QStringLiteral("quote EURUSD %1").arg(stop.OpenPrice + 0.0010, 0, 'f', p.Digit));
            EXPECT_TRUE(test::WaitFor([&] { return Bill(dm().Positions(), filled) != nullptr; },
                                      kAnswerWait));
            EXPECT_TRUE(WaitForPage(d, "tbsFailed", kAnswerWait)) << Page(d).toStdString();
            failedText = Child<QLabel>(d, "Label27")->text();
            Child<QPushButton>(d, "AdvGlowButton8")->click();
            d->reject();
        }));
    sim.Command(QStringLiteral("hold 0"));
    sim.Command(QStringLiteral("trading on"));
    const QString refusal = dm().SYSResources().GetResByNo(QString(), 30001, QStringLiteral("?"));
    EXPECT_EQ(failedText, refusal);
}

// The channel has to connect first: the waiting page is up before the order may leave, and a
// window closed meanwhile (its button, or the window deleted) sends nothing; the session then
// routes the next window's answer to that window.
TEST_F(OrderTradingTest, AWindowClosedWhileTheChannelConnectsSendsNothing) {
    TClientTrading& t = dm().Trading();
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "window deleted" : "waiting page's button");
        const int positions = Count(dm().Positions());
        const int sent = t.OrdersSent();
        const int strays = t.StrayReplies();
        t.SetActive(false);
        ASSERT_FALSE(t.IsConnected());
        test::MessageBoxRecorder boxes;
        if (deleted) {
            auto* dialog = new TfrmOrderNewDlg(nullptr, dm());
            dialog->PrepareMarket(QStringLiteral("EURUSD"));
            Child<QPushButton>(dialog, "AdvGlowButton2")->click();
            EXPECT_EQ(Page(dialog), QStringLiteral("tbsWaiting"));
            delete dialog;
        } else {
            EXPECT_TRUE(InModal([&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy); },
                                [&](QDialog* d) {
                                    Child<QPushButton>(d, "AdvGlowButton2")->click();
                                    EXPECT_EQ(Page(d), QStringLiteral("tbsWaiting"));
                                    Child<QPushButton>(d, "AdvGlowButton6")->click();
                                    EXPECT_FALSE(d->isVisible());
                                }));
        }
        // The submission ends once the connection is there (and sends nothing).
        test::AwaitSessionRequests(t);
        ASSERT_TRUE(test::RunUntil([&] { return t.IsConnected(); }));
        EXPECT_EQ(t.OrdersSent(), sent);
        EXPECT_TRUE(boxes.Shown().empty());
        // The next window gets its own answer.
        const QStringList before = Ids(dm().Positions());
        EXPECT_TRUE(InModal([&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy); },
                            [&](QDialog* d) {
                                Child<QPushButton>(d, "AdvGlowButton2")->click();
                                ASSERT_TRUE(WaitForPage(d, "tbsOK"));
                                const QString own = NewBill(dm().Positions(), before);
                                EXPECT_FALSE(own.isEmpty());
                                EXPECT_TRUE(Child<QLabel>(d, "Label26")->text().contains(own));
                                Child<QPushButton>(d, "AdvGlowButton7")->click();
                            }));
        EXPECT_EQ(t.OrdersSent(), sent + 1);
        EXPECT_EQ(Count(dm().Positions()), positions + 1);
        EXPECT_EQ(t.StrayReplies(), strays);
    }
}

// A close window whose answer is late is deleted while its look-up asks for the position's
// closed trades: nothing happens after (no message, no crash), the late answer is the
// session's to log and the account follows; the next window gets its own answer.
TEST_F(OrderTradingTest, AWindowDeletedWhileItsLookUpIsOutIsNotTouched) {
    TClientTrading& t = dm().Trading();
    t.RequestTimeout = 1000;
    t.Channel().Timeout = 1000;
    const QString position = Ids(dm().Positions()).value(0);
    ASSERT_FALSE(position.isEmpty());
    const int strays = t.StrayReplies();
    sim.Command(QStringLiteral("hold 8"));
    test::MessageBoxRecorder boxes;
    QPointer<TfrmOrderSellDlg> dialog = new TfrmOrderSellDlg(nullptr, dm());
    ASSERT_TRUE(dialog->PrepareClose(position));
    // The look-up's requests: both lists, then the closed trades (the third), which the
    // server is kept from answering.
    struct Watch : QObject {
        QPointer<TfrmOrderSellDlg> dialog;
        TSimHost* sim = nullptr;
        int seen = 0;
        QPointer<QObject> third;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::ChildAdded || !dialog ||
                dialog->WaitPhase() != TfrmTradeBaseDlg::TWaitPhase::Checking)
                return false;
            if (++seen == 3) {
                sim->Command(QStringLiteral("pause"));
                third = static_cast<QChildEvent*>(e)->child();
            }
            return false;
        }
    } watch;
    watch.dialog = dialog;
    watch.sim = &sim;
    t.installEventFilter(&watch);
    Child<QPushButton>(dialog.data(), "btnSubmit")->click();
    ASSERT_TRUE(test::RunUntil([&] { return watch.third != nullptr; }));
    t.removeEventFilter(&watch);
    auto* query = qobject_cast<TSessionRequest*>(watch.third.data());
    ASSERT_NE(query, nullptr);
    bool ended = false;
    QObject::connect(query, &TSessionRequest::finished, query, [&] { ended = true; });
    delete dialog.data();
    EXPECT_TRUE(test::RunUntil([&] { return ended; }));
    sim.Command(QStringLiteral("resume"));
    EXPECT_TRUE(boxes.Shown().empty());
    // The late answer belongs to no window; the account reloaded shows the close.
    EXPECT_TRUE(test::RunUntil([&] { return t.StrayReplies() == strays + 1; }));
    EXPECT_TRUE(test::RunUntil([&] { return !Bill(dm().Positions(), position); }));
    sim.Command(QStringLiteral("hold 0"));
    const QStringList before = Ids(dm().Positions());
    EXPECT_TRUE(InModal(
        [&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy); },
        [&](QDialog* d) {
            Child<QPushButton>(d, "AdvGlowButton2")->click();
            ASSERT_TRUE(WaitForPage(d, "tbsOK"));
            EXPECT_TRUE(
                Child<QLabel>(d, "Label26")->text().contains(NewBill(dm().Positions(), before)));
            Child<QPushButton>(d, "AdvGlowButton7")->click();
        }));
    EXPECT_EQ(t.StrayReplies(), strays + 1);
    EXPECT_TRUE(boxes.Shown().empty());
}

// While a modification or deletion waits for its answer, every button that could send is off
// and a second click sends nothing.
TEST_F(OrderTradingTest, OneClickSendsOneRequestWhileTheAnswerIsAwaited) {
    TClientTrading& t = dm().Trading();
    t.RequestTimeout = 1000;
    t.Channel().Timeout = 1000;
    const QString pending = Ids(dm().PendingOrders()).value(0);
    const QString position = Ids(dm().Positions()).value(0);
    ASSERT_FALSE(pending.isEmpty());
    ASSERT_FALSE(position.isEmpty());
    const struct {
        const char* name;
        bool pendingWindow;
        const char* click;
        std::vector<const char*> off;  // buttons that must be off during the wait
    } cases[] = {
        {"pending, modify", true, "btnSubmit6", {"btnSubmit6", "btnSubmit2", "btnCancel2"}},
        {"pending, delete", true, "btnSubmit2", {"btnSubmit6", "btnSubmit2", "btnCancel2"}},
        {"position, modify", false, "btnSubmit2", {"btnSubmit2", "btnCancel2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.Command(QStringLiteral("pause"));
        auto route = [&] {
            if (c.pendingWindow)
                window->ShowPendView(pending);
            else
                window->ShowStopLimit(position);
        };
        EXPECT_TRUE(InModal(route, [&](QDialog* d) {
            if (!c.pendingWindow) Child<TFloatSpinEdit>(d, "edtStop")->SetValue(0.5);
            test::MessageBoxRecorder boxes;  // the time-out's message
            Child<QPushButton>(d, c.click)->click();
            EXPECT_EQ(t.Channel().SlotsInUse(), 1);
            std::vector<bool> enabled;
            for (const char* name : c.off)
                enabled.push_back(Child<QPushButton>(d, name)->isEnabled());
            EXPECT_EQ(enabled, std::vector<bool>(c.off.size(), false));
            // A second click, on any of them, sends nothing.
            for (const char* name : c.off) Child<QPushButton>(d, name)->click();
            EXPECT_EQ(t.Channel().SlotsInUse(), 1);
            EXPECT_TRUE(test::RunUntil([&] { return !boxes.Shown().empty(); }));
            EXPECT_EQ(boxes.Shown().size(), 1u);
            // The answer is known (it failed): the buttons are back.
            for (const char* name : c.off) EXPECT_TRUE(Child<QPushButton>(d, name)->isEnabled());
        }));
        sim.Command(QStringLiteral("resume"));
    }
}

TEST_F(OrderTradingTest, RoutesOpenOnlyWhatMayBeTraded) {
    // Unknown products and bills open nothing.
    EXPECT_FALSE(
        InModal([&] { window->ShowMarketOrder(QStringLiteral("NOPE"), ttAll); }, [](QDialog*) {}));
    EXPECT_FALSE(InModal([&] { window->ShowCloseOrder(QStringLiteral("NOPE")); }, [](QDialog*) {}));
    EXPECT_FALSE(InModal([&] { window->ShowStopLimit(QStringLiteral("NOPE")); }, [](QDialog*) {}));
    EXPECT_FALSE(InModal([&] { window->ShowPendView(QStringLiteral("NOPE")); }, [](QDialog*) {}));
    // A pending order's id is no position.
    const QString pending = Ids(dm().PendingOrders()).value(0);
    EXPECT_FALSE(InModal([&] { window->ShowCloseOrder(pending); }, [](QDialog*) {}));

    // The close action takes the first position when nothing is selected; the modify action
    // opens the pending window for a selected pending order.
    const QString first = Ids(dm().Positions()).value(0);
    QString title;
    EXPECT_TRUE(
        InModal([&] { window->findChild<QAction*>(QStringLiteral("actTrade_Close"))->trigger(); },
                [&](QDialog* d) { title = d->windowTitle(); }));
    EXPECT_TRUE(title.endsWith(first)) << title.toStdString();
    window->SetSelectedBill(pending);
    EXPECT_TRUE(InModal(
        [&] { window->findChild<QAction*>(QStringLiteral("actTrade_StopLimitDel"))->trigger(); },
        [&](QDialog* d) { title = d->windowTitle(); }));
    EXPECT_TRUE(title.endsWith(pending)) << title.toStdString();
    window->SetSelectedSymbol(QStringLiteral("EURUSD"));
    EXPECT_TRUE(
        InModal([&] { window->findChild<QAction*>(QStringLiteral("actTradePend_New"))->trigger(); },
                [&](QDialog* d) { EXPECT_EQ(Page(d), QStringLiteral("TabSheet2")); }));

    // An account that may not trade: the six actions are off and the routes open nothing.
    dm().Customer().bCanTrade = 0;
    window->UpdateTradeActions();
    for (QAction* a : {window->findChild<QAction*>(QStringLiteral("actTrade_New")),
                       window->findChild<QAction*>(QStringLiteral("actTradePend_New")),
                       window->findChild<QAction*>(QStringLiteral("actTrade_Close")),
                       window->findChild<QAction*>(QStringLiteral("actTrade_StopLimitDel")),
                       window->findChild<QAction*>(QStringLiteral("actTrade_Sell")),
                       window->findChild<QAction*>(QStringLiteral("actTrade_Buy"))})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(InModal([&] { window->ShowMarketOrder(QStringLiteral("EURUSD"), ttBuy); },
                         [](QDialog*) {}));
    // "DisablePendBill" turns the pending-order action off.
    dm().Customer().bCanTrade = 1;
    TSYSParams& params = dm().SYSParams();
    TSYSParamItem* param = nullptr;
    for (int i = 0; i < params.Count() && !param; ++i)
        if (params.At(i)->ParamId == QLatin1String("DisablePendBill")) param = params.At(i);
    if (!param) param = params.AddItem();
    param->ParamId = QStringLiteral("DisablePendBill");
    param->ParamValue = QStringLiteral("1");
    param->State = 1;
    window->UpdateTradeActions();
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("actTrade_New"))->isEnabled());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("actTradePend_New"))->isEnabled());
    EXPECT_FALSE(
        InModal([&] { window->ShowPendingOrder(QStringLiteral("EURUSD")); }, [](QDialog*) {}));
}

}  // namespace
}  // namespace corvane
