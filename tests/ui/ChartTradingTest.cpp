// Trading from the chart against the dealing simulator: the order lines follow the account,
// a dropped line is checked as the order windows check it, confirmed and sent as one modify
// request, a refused drop says why and sends nothing, Esc cancels a drag, and a stop line
// dragged with the mouse reaches the server.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Await.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "auto/AutoTrader.h"
#include "chart/GP.h"
#include "chart/KvChartXMng.h"
#include "chart/StockChart.h"
#include "chart/TradeLines.h"
#include "core/MessageBoxes.h"
#include "core/Utils.h"
#include "formula/Indicators.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "model/TradeChecks.h"
#include "net/TickContainer.h"
#include "server/SimHost.h"
#include "session/ClientTrading.h"
#include "ui/main/AlertsTab.h"
#include "ui/main/AutoTradingUi.h"
#include "ui/main/ChartTrading.h"
#include "ui/main/Explorer.h"
#include "ui/main/PriceAlertWatch.h"

namespace corvane {
namespace {

constexpr int kAnswerWait = 15000;
const QString kPractice = QStringLiteral("80001001");

class ChartTradingTest : public ::testing::Test {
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
        window->resize(1400, 900);
        window->show();
        trading = window->findChild<TChartTrading*>(QStringLiteral("ChartTrading"));
        ASSERT_NE(trading, nullptr);
        // Every question is answered by the test and remembered.
        previous = SetMessageHandler([this](const MessageRequest& r) {
            shown << r.text;
            if (r.buttons == MessageButtons::YesNo && whileAsking) whileAsking();
            return r.buttons == MessageButtons::YesNo
                       ? (answerYes ? MessageButton::Yes : MessageButton::No)
                       : MessageButton::Ok;
        });
    }
    void TearDown() override {
        SetMessageHandler(previous);
        window.reset();
        fixture.dm.reset();
        sim.Stop();
    }
    TAppDM& dm() { return *fixture.dm; }
    TProductItem& EurUsd() { return *dm().Products().ItemBySymbol(u"EURUSD"); }
    TCustBillItem* Bill(TCustBills& list, const QString& id) {
        TCustBillItem* bill = nullptr;
        return list.FindBill(id, bill) ? bill : nullptr;
    }
    QString Open(TCustBills& list, const TCustBillItem& order) {
        QStringList known;
        {
            std::lock_guard<std::recursive_mutex> guard(list.Mutex());
            for (int i = 0; i < list.Count(); ++i) known << list.At(i)->BillId;
        }
        const test::TOutcome sent = test::Await(dm().Trading().SubmitOpenOrder(order));
        EXPECT_TRUE(sent.Ok) << sent.Message.toStdString();
        QString id;
        test::WaitFor(
            [&] {
                std::lock_guard<std::recursive_mutex> guard(list.Mutex());
                for (int i = 0; i < list.Count(); ++i)
                    if (!known.contains(list.At(i)->BillId)) id = list.At(i)->BillId;
                return !id.isEmpty();
            },
            kAnswerWait);
        return id;
    }
    // One lot of EURUSD of the practice account: itype 1 buys, 0 sells.
    static TCustBillItem Order(int itype, const char* stype, double price = 0) {
        TCustBillItem order;
        order.CustId = kPractice;
        order.Symbol = QStringLiteral("EURUSD");
        order.itype = itype;
        order.stype = QString::fromLatin1(stype);
        order.Qty = 1;
        order.UnitSize = 10000;  // lot factor 0.1 x a lot of 100000, as the order window sends it
        order.Amount = 10000;
        order.OpenPrice = price;
        return order;
    }
    QString OpenBuy() { return Open(dm().Positions(), Order(1, "MO")); }
    // A sell limit well above the market.
    QString OpenSellLimit(double price) {
        return Open(dm().PendingOrders(), Order(0, "EL", price));
    }
    static const TChartLine* Find(const std::vector<TChartLine>& lines, TChartLine::Kind kind,
                                  const QString& id) {
        for (const TChartLine& l : lines)
            if (l.kind == kind && l.id == id) return &l;
        return nullptr;
    }

    QTemporaryDir folder;
    TSimHost sim;
    test::TDataModuleFixture fixture;
    std::unique_ptr<TfrmExplorer> window;
    TChartTrading* trading = nullptr;
    MessageHandler previous;
    QStringList shown;
    bool answerYes = true;
    std::function<void()> whileAsking;  // runs while a question is open
};

TEST_F(ChartTradingTest, DropsAreCheckedLikeTheOrderWindowsAndSendOneRequest) {
    TProductItem& p = EurUsd();
    const double u = std::pow(10.0, -p.Digit);
    const QString position = OpenBuy();
    ASSERT_FALSE(position.isEmpty());
    const double bid = p.Bid, ask = p.Ask;
    const QString pending = OpenSellLimit(RoundTo(bid + 200 * u, p.Digit));
    ASSERT_FALSE(pending.isEmpty());

    // The lines of the product: the position, the pending order; no stops yet.
    std::vector<TChartLine> lines = trading->LinesOf(QStringLiteral("EURUSD"));
    ASSERT_NE(Find(lines, TChartLine::Position, position), nullptr);
    EXPECT_FALSE(Find(lines, TChartLine::Position, position)->draggable);
    ASSERT_NE(Find(lines, TChartLine::Pending, pending), nullptr);
    EXPECT_TRUE(Find(lines, TChartLine::Pending, pending)->draggable);
    EXPECT_EQ(Find(lines, TChartLine::Stop, position), nullptr);

    const TPriceBound stopBound = PositionStopBound(p, false, true);
    const TPriceBound hangBound = PendingPriceBound(p, true, false);
    struct Case {
        const char* what;
        TChartLine::Kind kind;
        QString id;
        double price;
        bool sent;
        QString message;  // the start of the refusal
    };
    const Case cases[] = {
        {"stop above the allowed band", TChartLine::Stop, position, stopBound.price + u, false,
         QStringLiteral("止损价不在允许范围内（<= ")},
        {"stop inside the band", TChartLine::Stop, position, stopBound.price - 5 * u, true, {}},
        {"take-profit on the wrong side", TChartLine::Limit, position, bid - 50 * u, false,
         QStringLiteral("止盈价不在允许范围内（>= ")},
        {"pending price past the market", TChartLine::Pending, pending, bid - 10 * u, false,
         QStringLiteral("挂单价不在允许范围内（>= ")},
        {"pending price on the right side",
         TChartLine::Pending,
         pending,
         hangBound.price + 50 * u,
         true,
         {}},
    };
    (void)ask;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TChartLine line;
        line.kind = c.kind;
        line.id = c.id;
        TCustBillItem request;
        QString refusal;
        EXPECT_EQ(trading->PrepareMove(line, c.price, request, refusal), c.sent);
        if (!c.sent) {
            EXPECT_TRUE(refusal.startsWith(c.message)) << refusal.toStdString();
        }
        // A refused drop shows why and changes nothing at the server.
        if (!c.sent) {
            shown.clear();
            const double stopBefore = Bill(dm().Positions(), position)->Stop;
            EXPECT_FALSE(trading->MoveLine(line, c.price));
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown.first(), refusal);
            EXPECT_EQ(Bill(dm().Positions(), position)->Stop, stopBefore);
        }
    }

    // The accepted drops: the question, then the request; the server's push moves the lines.
    const double stop = RoundTo(stopBound.price - 5 * u, p.Digit);
    shown.clear();
    answerYes = false;
    TChartLine stopLine;
    stopLine.kind = TChartLine::Stop;
    stopLine.id = position;
    EXPECT_FALSE(trading->MoveLine(stopLine, stop));
    ASSERT_EQ(shown.size(), 1);  // asked, answered no: nothing sent
    EXPECT_EQ(Bill(dm().Positions(), position)->Stop, 0);
    answerYes = true;
    EXPECT_TRUE(trading->MoveLine(stopLine, stop));
    EXPECT_TRUE(test::WaitFor(
        [&] { return RoundTo(Bill(dm().Positions(), position)->Stop, p.Digit) == stop; },
        kAnswerWait));
    lines = trading->LinesOf(QStringLiteral("EURUSD"));
    ASSERT_NE(Find(lines, TChartLine::Stop, position), nullptr);
    EXPECT_DOUBLE_EQ(Find(lines, TChartLine::Stop, position)->price, stop);

    TChartLine pendLine;
    pendLine.kind = TChartLine::Pending;
    pendLine.id = pending;
    const double price = RoundTo(hangBound.price + 50 * u, p.Digit);
    EXPECT_TRUE(trading->MoveLine(pendLine, price));
    EXPECT_TRUE(test::WaitFor(
        [&] {
            const TCustBillItem* b = Bill(dm().PendingOrders(), pending);
            return b && RoundTo(b->OpenPrice, p.Digit) == price;
        },
        kAnswerWait));

    // An account that may not trade sees the lines but cannot move them.
    dm().Customer().bCanTrade = 0;
    lines = trading->LinesOf(QStringLiteral("EURUSD"));
    ASSERT_NE(Find(lines, TChartLine::Stop, position), nullptr);
    EXPECT_FALSE(Find(lines, TChartLine::Stop, position)->draggable);
    EXPECT_FALSE(Find(lines, TChartLine::Pending, pending)->draggable);
    shown.clear();
    EXPECT_FALSE(trading->MoveLine(stopLine, RoundTo(stop - 5 * u, p.Digit)));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(RoundTo(Bill(dm().Positions(), position)->Stop, p.Digit), stop);
}

// The position's take-profit is changed (from another window, pushed by the server) while
// the question about its dragged stop is open: the request sent after "yes" is built from the
// position as it stands then, so the new take-profit stays.
TEST_F(ChartTradingTest, TheRequestAfterTheQuestionKeepsWhatChangedMeanwhile) {
    TProductItem& p = EurUsd();
    const double u = std::pow(10.0, -p.Digit);
    const QString position = OpenBuy();
    ASSERT_FALSE(position.isEmpty());
    const double stop = RoundTo(PositionStopBound(p, false, true).price - 5 * u, p.Digit);
    const double limit = RoundTo(PositionStopBound(p, false, false).price + 50 * u, p.Digit);
    whileAsking = [&] {
        TCustBillItem change;
        Bill(dm().Positions(), position)->AssignTo(change);
        change.Limit = limit;
        const test::TOutcome changed = test::Await(dm().Trading().ModifyOrder(change));
        EXPECT_TRUE(changed.Ok) << changed.Message.toStdString();
        EXPECT_TRUE(test::WaitFor(
            [&] { return RoundTo(Bill(dm().Positions(), position)->Limit, p.Digit) == limit; },
            kAnswerWait));
    };
    TChartLine stopLine;
    stopLine.kind = TChartLine::Stop;
    stopLine.id = position;
    EXPECT_TRUE(trading->MoveLine(stopLine, stop));
    whileAsking = nullptr;
    EXPECT_TRUE(test::WaitFor(
        [&] { return RoundTo(Bill(dm().Positions(), position)->Stop, p.Digit) == stop; },
        kAnswerWait));
    EXPECT_EQ(RoundTo(Bill(dm().Positions(), position)->Limit, p.Digit), limit);
}

// A chart closed while the modify request of a line dropped on it is out: its outcome (no
// answer here) is told to nobody, while a chart that stays tells it; the next drop is taken
// again and reaches the server.
TEST_F(ChartTradingTest, AChartClosedWhileItsDropIsOutTellsNothing) {
    TProductItem& p = EurUsd();
    const double u = std::pow(10.0, -p.Digit);
    const QString position = OpenBuy();
    ASSERT_FALSE(position.isEmpty());
    TClientTrading& t = dm().Trading();
    t.RequestTimeout = 1000;
    t.Channel().Timeout = 1000;
    TKvChartXMng* charts = window->ChartManager();
    // Another product's chart, so that the EURUSD tab may be closed.
    for (int i = 0; i < dm().Products().Count() && charts->count() < 2; ++i)
        if (dm().Products().At(i)->Symbol != p.Symbol)
            window->OpenProductChart(dm().Products().At(i)->Symbol);
    TChartLine stopLine;
    stopLine.kind = TChartLine::Stop;
    stopLine.id = position;
    const double stop = RoundTo(PositionStopBound(p, false, true).price - 5 * u, p.Digit);
    for (const bool closeChart : {false, true}) {
        SCOPED_TRACE(closeChart ? "chart closed" : "chart kept");
        window->OpenProductChart(QStringLiteral("EURUSD"));
        const QPointer<TfrmStockChart> chart = charts->ActiveChart();
        ASSERT_FALSE(chart.isNull());
        ASSERT_EQ(chart->Symbol(), p.Symbol);
        shown.clear();
        sim.Command(QStringLiteral("pause"));
        EXPECT_TRUE(trading->MoveLine(stopLine, stop, chart));
        EXPECT_TRUE(trading->Busy());
        if (closeChart) {
            ASSERT_TRUE(charts->CloseTab(charts->currentIndex()));
            ASSERT_TRUE(test::RunUntil([&] { return chart.isNull(); }));
        }
        ASSERT_TRUE(test::RunUntil([&] { return !trading->Busy(); }));
        sim.Command(QStringLiteral("resume"));
        // The question, and the outcome only where the chart is still there.
        EXPECT_EQ(shown.size(), closeChart ? 1 : 2);
    }
    EXPECT_EQ(Bill(dm().Positions(), position)->Stop, 0);
    EXPECT_TRUE(trading->MoveLine(stopLine, stop));
    EXPECT_TRUE(test::WaitFor(
        [&] { return RoundTo(Bill(dm().Positions(), position)->Stop, p.Digit) == stop; },
        kAnswerWait));
}

// A tick revalues the positions of its product, and the lines of that product's charts show
// the new profit at once; the charts of other products keep theirs.
TEST_F(ChartTradingTest, APositionLineShowsTheProfitOfEveryTickOfItsProduct) {
    const QString position = OpenBuy();
    ASSERT_FALSE(position.isEmpty());
    TKvChartXMng* charts = window->ChartManager();
    const TProductItem& p = EurUsd();
    TfrmStockChart* chart =
        charts->OpenChart(QStringLiteral("EURUSD"), p.Symbol, 1, p.Digit, p.DSymbol);
    ASSERT_NE(chart, nullptr);
    const TProductItem* yen = dm().Products().ItemBySymbol(u"USDJPY");
    ASSERT_NE(yen, nullptr);
    TfrmStockChart* other =
        charts->OpenChart(QStringLiteral("USDJPY"), yen->Symbol, 1, yen->Digit, yen->DSymbol);
    ASSERT_NE(other, nullptr);
    const std::size_t otherLines = other->TradeLines->Lines().size();
    auto label = [&] {
        const TChartLine* line = Find(chart->TradeLines->Lines(), TChartLine::Position, position);
        return line ? line->label : QString();
    };
    auto profitText = [&] {
        return FormatAmount(2, false, QString(), Bill(dm().Positions(), position)->MTMpl);
    };
    // Ticks far from the market, one above the other (the simulator's own ticks may come in
    // between, so each is checked as soon as it is handled).
    for (const double move : {0.0150, -0.0150, 0.0073}) {
        SCOPED_TRACE(move);
        TTickRecord tick{};
        tick.SetSymbol(QStringLiteral("EURUSD"));
        tick.bid = p.Bid + move;
        tick.ask = p.Ask + move;
        tick.high = tick.low = tick.bid;
        tick.time = static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch());
        dm().Ticks().ProcessTick(tick);
        EXPECT_TRUE(label().contains(profitText())) << label().toStdString();
        EXPECT_EQ(other->TradeLines->Lines().size(), otherLines);
    }
}

TEST_F(ChartTradingTest, AStopLineDraggedWithTheMouseReachesTheServerAndEscCancels) {
    TProductItem& p = EurUsd();
    const QString position = OpenBuy();
    ASSERT_FALSE(position.isEmpty());
    window->OpenProductChart(QStringLiteral("EURUSD"));
    TfrmStockChart* chart = window->ChartManager()->ActiveChart();
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return chart->Loaded(); }, kAnswerWait));
    // The opened chart shows the position at once.
    EXPECT_NE(Find(chart->TradeLines->Lines(), TChartLine::Position, position), nullptr);
    TGP* gp = chart->Chart;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            gp->repaint();
            return !gp->PricePlotRect().isEmpty();
        },
        kAnswerWait));
    const QRect plot = gp->PricePlotRect();
    // A stop inside the allowed band and inside the visible price range.
    const TPriceBound bound = PositionStopBound(p, false, true);
    const double u = std::pow(10.0, -p.Digit);
    const double first =
        RoundTo(std::min(bound.price - 2 * u, gp->PriceAtY(plot.bottom() - 60)), p.Digit);
    ASSERT_GT(first, gp->PriceAtY(plot.bottom() - 2));
    TCustBillItem request;
    QString refusal;
    TChartLine line;
    line.kind = TChartLine::Stop;
    line.id = position;
    ASSERT_TRUE(trading->PrepareMove(line, first, request, refusal)) << refusal.toStdString();
    const test::TOutcome changed = test::Await(dm().Trading().ModifyOrder(request));
    ASSERT_TRUE(changed.Ok) << changed.Message.toStdString();
    ASSERT_TRUE(test::WaitFor(
        [&] { return RoundTo(Bill(dm().Positions(), position)->Stop, p.Digit) == first; },
        kAnswerWait));
    TTradeLines* lines = chart->TradeLines;
    ASSERT_NE(Find(lines->Lines(), TChartLine::Stop, position), nullptr);

    const int x = plot.left() + plot.width() / 2;
    const int y = int(std::lround(gp->YOfPrice(first)));
    // Esc during a drag: the line goes back, nothing is asked or sent.
    shown.clear();
    QTest::mousePress(gp, Qt::LeftButton, {}, QPoint(x, y));
    ASSERT_TRUE(lines->Dragging());
    QTest::mouseMove(gp, QPoint(x, y + 20));
    EXPECT_NE(lines->DragPrice(), first);
    EXPECT_TRUE(lines->DragText().contains(QLatin1Char('-')));  // points below the stop
    QTest::keyClick(gp, Qt::Key_Escape);
    EXPECT_FALSE(lines->Dragging());
    QTest::mouseRelease(gp, Qt::LeftButton, {}, QPoint(x, y + 20));
    EXPECT_TRUE(shown.isEmpty());

    // A real drag down by 20 rows: asked, sent, and the server holds the new stop.
    QTest::mousePress(gp, Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseMove(gp, QPoint(x, y + 20));
    const double dropped = lines->DragPrice();
    QTest::mouseRelease(gp, Qt::LeftButton, {}, QPoint(x, y + 20));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(QString::number(dropped, 'f', p.Digit)));
    EXPECT_TRUE(test::WaitFor(
        [&] { return RoundTo(Bill(dm().Positions(), position)->Stop, p.Digit) == dropped; },
        kAnswerWait));
    EXPECT_NE(dropped, first);
    // The chart's line follows the push.
    EXPECT_TRUE(test::WaitFor(
        [&] {
            const TChartLine* l = Find(lines->Lines(), TChartLine::Stop, position);
            return l && l->price == RoundTo(dropped, p.Digit);
        },
        kAnswerWait));
    // A double-click on the position's line opens its close window.
    const TCustBillItem* b = Bill(dm().Positions(), position);
    ASSERT_NE(b, nullptr);
    const int row = int(std::lround(gp->YOfPrice(b->OpenPrice)));
    ASSERT_GE(row, plot.top());
    ASSERT_LE(row, plot.bottom());
    QString opened;
    EXPECT_TRUE(test::InModal([&] { QTest::mouseDClick(gp, Qt::LeftButton, {}, QPoint(x, row)); },
                              [&](QDialog* d) {
                                  opened = d->windowTitle();
                                  d->reject();
                              }));
    EXPECT_TRUE(opened.contains(position)) << opened.toStdString();
}

TEST_F(ChartTradingTest,
       AnAlertBelowThePriceTriggersOnceWhenTheQuoteCrossesItAndAgainAfterRearming) {
    // The idle step (two seconds after opening) starts the quotes.
    QTest::qWait(2300);
    TPriceAlertWatch* watch = window->PriceAlerts();
    ASSERT_NE(watch, nullptr);
    QStringList notes;
    int beeps = 0;
    watch->Notify = [&](const QString& title, const QString& body) {
        notes << title + u'|' + body;
    };
    watch->Beep = [&] { ++beeps; };
    TPriceAlerts& alerts = watch->Alerts();
    alerts.SetFile(folder.filePath(QStringLiteral("alerts-test.json")));
    TProductItem& p = EurUsd();
    const double u = std::pow(10.0, -p.Digit);
    const double start = RoundTo(p.Bid, p.Digit);
    auto quote = [&](double bid) {
        sim.Command(QStringLiteral("quote EURUSD %1").arg(bid, 0, 'f', p.Digit));
        return test::WaitFor([&] { return RoundTo(p.Bid, p.Digit) == RoundTo(bid, p.Digit); },
                             kAnswerWait);
    };
    TPriceAlert alert;
    alert.Symbol = QStringLiteral("EURUSD");
    alert.Above = false;
    alert.Price = RoundTo(start - 20 * u, p.Digit);
    alert.Sound = true;
    alert.Note = QStringLiteral("support");
    const QString id = alerts.Add(alert);
    ASSERT_FALSE(id.isEmpty());
    // A dashed line on the product's charts.
    const std::vector<TChartLine> lines = trading->LinesOf(QStringLiteral("EURUSD"));
    const TChartLine* line = Find(lines, TChartLine::Alert, id);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->dashed);
    EXPECT_TRUE(line->draggable);

    ASSERT_TRUE(quote(start + u));
    ASSERT_TRUE(quote(start - 30 * u));
    ASSERT_TRUE(test::WaitFor([&] { return notes.size() == 1; }, kAnswerWait));
    EXPECT_TRUE(notes.first().contains(QStringLiteral("support"))) << notes.first().toStdString();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(alerts.Find(id)->Triggered);
    // Further crossings do nothing until the alert is re-armed.
    ASSERT_TRUE(quote(start + u));
    ASSERT_TRUE(quote(start - 30 * u));
    QTest::qWait(200);
    EXPECT_EQ(notes.size(), 1);
    // The tab shows it triggered; re-armed there, the next crossing tells again.
    TAlertsTab* tab = window->AlertsTab();
    ASSERT_NE(tab, nullptr);
    tab->SelectId(id);
    ASSERT_EQ(tab->SelectedId(), id);
    EXPECT_TRUE(tab->RearmSelected());
    EXPECT_FALSE(alerts.Find(id)->Triggered);
    ASSERT_TRUE(quote(start));
    ASSERT_TRUE(quote(start - 25 * u));
    ASSERT_TRUE(test::WaitFor([&] { return notes.size() == 2; }, kAnswerWait));
    QTest::qWait(200);
    EXPECT_EQ(notes.size(), 2);

    // Dragging the alert's line moves it and arms it again, without a question, also for an
    // account that may not trade.
    dm().Customer().bCanTrade = 0;
    shown.clear();
    TChartLine alertLine;
    alertLine.kind = TChartLine::Alert;
    alertLine.id = id;
    const double moved = RoundTo(start - 50 * u, p.Digit);
    EXPECT_TRUE(trading->MoveLine(alertLine, moved));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_DOUBLE_EQ(alerts.Find(id)->Price, moved);
    EXPECT_FALSE(alerts.Find(id)->Triggered);
}

// The chart's pop-up offers "自动交易…" over a pane with a signal indicator; its dialog starts
// the automation with the settings filled in, the chart's tab shows the mark and the tab
// "自动交易" the journal's line. Opened again, the dialog shows the settings it started with.
TEST_F(ChartTradingTest, ThePopUpStartsTheAutomationOfTheChart) {
    auto* charts = window->findChild<TKvChartXMng*>();
    ASSERT_NE(charts, nullptr);
    TIndicator* cross = charts->Indicators().Add(
        QStringLiteral("MACROSS"),
        QStringLiteral("ENTERLONG:CROSS(MA(C,3),MA(C,8));ENTERSHORT:CROSS(MA(C,8),MA(C,3));"));
    cross->MainWin = true;
    const TProductItem& p = EurUsd();
    TfrmStockChart* chart =
        charts->OpenChart(QStringLiteral("EURUSD"), p.Symbol, 1, p.Digit, p.DSymbol);
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(chart->Chart->AddIndicator(QStringLiteral("MACROSS")));
    TAutoTradingUi* autoTrading = window->AutoTrading();
    ASSERT_NE(autoTrading, nullptr);
    autoTrading->MasterAction()->trigger();  // a practice account: no question
    ASSERT_TRUE(autoTrading->Engine().Master());

    // The menu as it opens over the price pane.
    chart->Chart->TriggerMenu(QString(), 0);
    Q_EMIT chart->Chart->PopupMenu()->aboutToShow();
    QAction* item =
        chart->Chart->PopupMenu()->findChild<QAction*>(QStringLiteral("mnuAutoTrading"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->text(), QStringLiteral("自动交易…"));

    struct Shown {
        QString indicator, note;
        double lots = 0;
    } shown;
    auto fill = [&](QDialog& d, double lots) {
        auto* indicator = d.findChild<QComboBox*>(QStringLiteral("cmbIndicator"));
        auto* lotsEdit = d.findChild<QDoubleSpinBox*>(QStringLiteral("edtLots"));
        auto* note = d.findChild<QLabel*>(QStringLiteral("lblRunsWhileOpen"));
        EXPECT_TRUE(indicator && lotsEdit && note);
        if (!indicator || !lotsEdit || !note) return false;
        shown = {indicator->currentText(), note->text(), lotsEdit->value()};
        indicator->setCurrentText(QStringLiteral("MACROSS"));
        lotsEdit->setValue(lots);
        d.findChild<QDoubleSpinBox*>(QStringLiteral("edtMaxLots"))->setValue(1);
        d.findChild<QDoubleSpinBox*>(QStringLiteral("edtMaxPositions"))->setValue(2);
        d.findChild<QDoubleSpinBox*>(QStringLiteral("edtOrdersPerHour"))->setValue(30);
        d.findChild<QDoubleSpinBox*>(QStringLiteral("edtDailyLoss"))->setValue(250);
        return true;
    };
    autoTrading->DialogRunner = [&](QDialog& d) { return fill(d, 0.2); };
    item->trigger();
    const QString key = TAutoTradingUi::ChartKey(*chart);
    ASSERT_TRUE(autoTrading->Engine().Trading(key));
    EXPECT_TRUE(shown.note.contains(QStringLiteral("只在本程序运行时")))
        << shown.note.toStdString();
    EXPECT_EQ(autoTrading->Engine().Limits.maxPositions, 2);
    EXPECT_EQ(autoTrading->Engine().Limits.maxDailyLoss, 250);

    // The chart's tab carries the mark; the journal tab the line of the start.
    QString tab;
    for (int i = 0; i < charts->count(); ++i)
        if (charts->Sheet(i) && charts->Sheet(i)->Chart() == chart) tab = charts->tabText(i);
    EXPECT_TRUE(tab.endsWith(QStringLiteral(" [自动交易]"))) << tab.toStdString();
    QTableWidget* journal = autoTrading->JournalGrid();
    ASSERT_GT(journal->rowCount(), 0);
    const int last = journal->rowCount() - 1;
    EXPECT_EQ(journal->item(last, 1)->text(), key);
    EXPECT_EQ(journal->item(last, 4)->text(), QStringLiteral("开始自动交易"));
    EXPECT_EQ(journal->item(last, 6)->text(), QStringLiteral("MACROSS, 0.2"));

    // Stopped from its dialog: the mark goes; opened again, the dialog shows the last settings.
    autoTrading->DialogRunner = [&](QDialog& d) {
        d.findChild<QPushButton*>(QStringLiteral("btnStop"))->click();
        return false;
    };
    item->trigger();
    EXPECT_FALSE(autoTrading->Engine().Trading(key));
    for (int i = 0; i < charts->count(); ++i)
        if (charts->Sheet(i) && charts->Sheet(i)->Chart() == chart) {
            EXPECT_FALSE(charts->tabText(i).contains(QStringLiteral("[自动交易]")));
        }
    autoTrading->DialogRunner = [&](QDialog& d) { return fill(d, 0.2) && false; };
    item->trigger();
    EXPECT_EQ(shown.indicator, QStringLiteral("MACROSS"));
    EXPECT_EQ(shown.lots, 0.2);
    EXPECT_FALSE(autoTrading->Engine().Trading(key));
    autoTrading->MasterAction()->trigger();
}

}  // namespace
}  // namespace corvane
