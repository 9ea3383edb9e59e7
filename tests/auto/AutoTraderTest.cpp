// The automated trading of a chart against the dealing simulator: the signals of completed
// bars make the tester's trades as orders through the session, each limit refuses with a line
// of the journal, the master switch stops everything, an order whose answer is lost with the
// connection is found in the account and not sent again, and a restart knows the positions the
// automation opened.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <map>

#include "Await.h"
#include "SessionTestSupport.h"
#include "SimTestOptions.h"
#include "SyncSession.h"
#include "TestSupport.h"
#include "auto/AutoTrader.h"
#include "chart/ChartDataContainer.h"
#include "core/UserFiles.h"
#include "formula/GS.h"
#include "model/CustBills.h"
#include "net/SecretStore.h"
#include "net/SoftDistribution.h"
#include "net/TickContainer.h"
#include "server/SimHost.h"
#include "session/AppDM.h"

namespace corvane {
namespace {

const QString kPractice = QStringLiteral("80001001");  // password: the account number
const QString kChart = QStringLiteral("EURUSD,1");
// The signals come from bar columns of the test, so each bar's signal is what a case says.
const QString kProgram =
    QStringLiteral("ENTERLONG: EL;\nEXITLONG: XL;\nENTERSHORT: ES;\nEXITSHORT: XS;\n");
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bars from a text of one code per bar: "L" enter long, "S" enter short, "x" exit long,
// "y" exit short, "." nothing, "?" no complete signal yet; codes of one bar are joined by "+".
BarTable Bars(const QStringList& codes) {
    BarTable t;
    t.names = {QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("open"),
               QStringLiteral("high"), QStringLiteral("low"),  QStringLiteral("close"),
               QStringLiteral("el"),   QStringLiteral("xl"),   QStringLiteral("es"),
               QStringLiteral("xs")};
    t.columns.resize(static_cast<std::size_t>(t.names.size()));
    for (int i = 0; i < codes.size(); ++i) {
        const QString& c = codes.at(i);
        const bool unknown = c == QLatin1String("?");
        auto flag = [&](const char* code) {
            return unknown ? kNaN : (c.split(u'+').contains(QLatin1String(code)) ? 1.0 : 0.0);
        };
        const double price = 1.1 + i * 0.0001;
        const double row[] = {20261214, 900.0 + i, price,     price,     price,
                              price,    flag("L"), flag("x"), flag("S"), flag("y")};
        for (std::size_t k = 0; k < t.columns.size(); ++k) t.columns[k].push_back(row[k]);
    }
    return t;
}

BarTable Cut(const BarTable& all, int count) {
    BarTable t = all;
    for (auto& c : t.columns) c.resize(static_cast<std::size_t>(count));
    return t;
}

class AutoTraderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSecretStoreForTesting(&secrets);
        test::ResetProgramState();
        TSimOptions options = test::TestOptions(folder.path());
        options.NewsPort = options.ControlPort = -1;
        options.HistoryDays = 2;
        AdjustOptions(options);
        QString error;
        ASSERT_TRUE(sim.Start(options, error)) << error.toStdString();
        TSoftDistribution dist;
        const QString local = QStringLiteral("127.0.0.1");
        dist.TradeHost = dist.TradeHostB = dist.DataHost = dist.DataHost2 = local;
        dist.TradePort = sim.TradePort();
        dist.TickPort = sim.QuotePort();
        dist.DataPort = sim.ChartPort();
        dm = std::make_unique<TAppDM>(std::make_unique<TSoftDistribution>(dist));
        QString message;
        int server = 0, line = 0;
        ASSERT_TRUE(test::Sync(*dm).Login(kPractice, kPractice, message, server, line, 0))
            << message.toStdString();
        ASSERT_TRUE(test::Sync(*dm).LoadAccountData(message)) << message.toStdString();
        ASSERT_TRUE(dm->Trading().SubscribePushes());
        // The account's own position from the seed is not the automation's.
        seedPositions = dm->Positions().Count();
        trader = NewTrader();
    }
    void TearDown() override {
        trader.reset();
        dm.reset();
        sim.Stop();
        test::ResetProgramState();
        SetSecretStoreForTesting(nullptr);
    }
    virtual void AdjustOptions(TSimOptions&) {}
    std::unique_ptr<TAutoTrader> NewTrader() {
        auto t = std::make_unique<TAutoTrader>(*dm);
        t->Folder = folder.path();
        t->Now = [this] { return now; };
        t->SetAccount(kPractice);
        t->Limits = TAutoLimits{1, 5, 100, 1e9};
        t->SetMaster(true);
        return t;
    }
    bool Start(TAutoTrader& t, double lots = 0.1) {
        QString why;
        const bool ok =
            t.Start(kChart, {QStringLiteral("EURUSD"), QStringLiteral("T"), kProgram, lots}, why);
        EXPECT_TRUE(why.isEmpty() || !ok) << why.toStdString();
        return ok;
    }
    // Hands over the completed bars one after the other, each once the chart's orders of the
    // bar before are answered; the bar numbers at which orders were sent, with their actions.
    std::vector<std::pair<int, QString>> Run(TAutoTrader& t, const BarTable& all, int from = 1) {
        std::vector<std::pair<int, QString>> sent;
        for (int n = from; n <= all.BarCount(); ++n) {
            const std::size_t before = t.Journal().size();
            t.BarsCompleted(kChart, Cut(all, n));
            EXPECT_TRUE(test::RunUntil([&] { return !t.Busy(kChart); }));
            for (std::size_t i = before; i < t.Journal().size(); ++i)
                if (t.Journal()[i].outcome == QStringLiteral("已发送"))
                    sent.emplace_back(n, t.Journal()[i].action);  // fills at bar n
        }
        return sent;
    }
    int Orders() const { return dm->Trading().OrdersSent(); }
    static bool HasOutcome(const TAutoTrader& t, const QString& start) {
        for (const TAutoJournalLine& l : t.Journal())
            if (l.outcome.startsWith(start)) return true;
        return false;
    }
    // Closes the positions the automation holds, outside it, and waits until it knows and the
    // answers to the closes have come. The answer to an order and the account's news of it
    // come in either order: a position may reach the account after the automation, and a
    // close's answer after the account's news, which a following case would otherwise find
    // still awaited.
    void CloseItsPositions(TAutoTrader& t) {
        const int awaited = dm->Trading().AwaitedReplies();
        const std::vector<TAutoPosition> held = t.Positions();
        ASSERT_TRUE(test::RunUntil([&] {
            TCustBillItem* b = nullptr;
            for (const TAutoPosition& p : held)
                if (!dm->Positions().FindBill(p.bill, b)) return false;
            return true;
        }));
        for (const TAutoPosition& p : held) {
            TCustBillItem* b = nullptr;
            ASSERT_TRUE(dm->Positions().FindBill(p.bill, b));
            TCustBillItem close = *b;
            close.stype = QStringLiteral("CT");
            close.itype = b->itype == 0 ? 1 : 0;
            close.RefBillId = b->BillId;
            close.BillId.clear();
            test::Await(dm->Trading().SubmitCloseOrder(close));
        }
        ASSERT_TRUE(test::RunUntil(
            [&] { return t.Positions().empty() && dm->Trading().AwaitedReplies() <= awaited; }));
    }
    QString LastOutcome(const TAutoTrader& t) const {
        return t.Journal().empty() ? QString() : t.Journal().back().outcome;
    }

    TMemorySecretStore secrets;
    QTemporaryDir folder;
    TSimHost sim;
    std::unique_ptr<TAppDM> dm;
    std::unique_ptr<TAutoTrader> trader;
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 30));
    int seedPositions = 0;
};

// Signal sequences: the orders sent are the tester's trades, at the same bars.
TEST_F(AutoTraderTest, SignalsMakeTheTestersTrades) {
    struct Case {
        const char* name;
        QStringList codes;
        QStringList actions;  // in order
        int holding;          // positions of the automation at the end
    };
    const std::vector<Case> cases = {
        {"entry then exit", {".", "L", ".", "x", "."}, {"开多", "平仓"}, 0},
        {"reversal", {"L", ".", "S", "."}, {"开多", "平仓", "开空"}, 1},
        {"exit and opposite entry on one bar reverse",
         {"S", "y+L", "."},
         {"开空", "平仓", "开多"},
         1},
        {"incomplete bars trade nothing", {"?", "?", "L", "."}, {"开多"}, 1},
        {"entries of both sides cancel", {"L+S", ".", "."}, {}, 0},
        {"entry of the side held adds nothing", {"L", "L", "L"}, {"开多"}, 1},
        {"exit of the other side does nothing", {"L", "y", "."}, {"开多"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trader = NewTrader();
        // Whatever a case before left open is closed first.
        ASSERT_NO_FATAL_FAILURE(CloseItsPositions(*trader));
        ASSERT_TRUE(Start(*trader));
        const BarTable bars = Bars(c.codes);
        const auto sent = Run(*trader, bars);
        QStringList actions;
        for (const auto& s : sent) actions << s.second;
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(static_cast<int>(trader->Positions().size()), c.holding);

        // The tester over the same bars: every entry and exit at a bar where an order went.
        TGS engine;
        bars.LoadInto(engine, bars.BarCount());
        ASSERT_TRUE(engine.SetProgram(kProgram));
        const BacktestResult r =
            RunBacktest(*bars.Column(QStringLiteral("open")), *bars.Column(QStringLiteral("close")),
                        ReadSignals(engine, bars.BarCount()), {});
        std::vector<int> testerBars, liveBars;
        for (const Trade& t : r.trades) {
            testerBars.push_back(t.entryBar);
            if (!t.open) testerBars.push_back(t.exitBar);
        }
        std::sort(testerBars.begin(), testerBars.end());
        // Bar n of the run is the first bar after n completed bars: bar index n.
        for (const auto& s : sent) liveBars.push_back(s.first);
        EXPECT_EQ(liveBars, testerBars);
    }
}

// Each limit refuses the order with its line in the journal; the loss of the day stops the
// automation.
TEST_F(AutoTraderTest, LimitsRefuseWithAJournalLine) {
    struct Case {
        const char* name;
        std::function<void(TAutoLimits&)> limit;
        double realisedToday;
        const char* outcome;  // the start of the journal's outcome
        bool stops;
    };
    const std::vector<Case> cases = {
        {"lots per order", [](TAutoLimits& l) { l.maxLots = 0.05; }, 0,
         "拒绝: 超过每笔订单的手数上限", false},
        {"open positions", [](TAutoLimits& l) { l.maxPositions = 0; }, 0, "拒绝: 超过持仓数上限",
         false},
        {"orders per hour", [](TAutoLimits& l) { l.maxOrdersPerHour = 0; }, 0,
         "拒绝: 超过每小时订单数上限", false},
        {"loss of the day", [](TAutoLimits& l) { l.maxDailyLoss = 100; }, -250,
         "当日亏损 250.00 达到上限 100.00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trader.reset();
        QFile store(folder.filePath(QStringLiteral("autotrade-%1.json").arg(kPractice)));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write(QJsonDocument(QJsonObject{{"day", now.date().toString(Qt::ISODate)},
                                              {"realised", c.realisedToday}})
                        .toJson());
        store.close();
        trader = NewTrader();
        ASSERT_TRUE(Start(*trader));
        c.limit(trader->Limits);
        const int before = Orders();
        Run(*trader, Bars({"L", "."}));
        EXPECT_EQ(Orders(), before);
        EXPECT_TRUE(trader->Positions().empty());
        EXPECT_TRUE(HasOutcome(*trader, QString::fromUtf8(c.outcome)))
            << LastOutcome(*trader).toStdString();
        EXPECT_EQ(trader->Trading(kChart), !c.stops);
    }
    // The journal file holds the same lines, owner-only.
    QFile journal(trader->JournalPath());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray text = journal.readAll();
    EXPECT_TRUE(text.startsWith("time,chart,bar,signal,action,order,outcome\n"));
    EXPECT_TRUE(text.contains("ENTERLONG"));
    EXPECT_EQ(journal.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

// The master switch: off at every start; turning it off stops every chart at once.
TEST_F(AutoTraderTest, MasterSwitchStopsEverything) {
    TAutoTrader fresh(*dm);
    fresh.Folder = folder.path();
    fresh.SetAccount(kPractice);
    EXPECT_FALSE(fresh.Master());
    QString why;
    EXPECT_FALSE(
        fresh.Start(kChart, {QStringLiteral("EURUSD"), QStringLiteral("T"), kProgram, 0.1}, why));
    EXPECT_FALSE(why.isEmpty());

    ASSERT_TRUE(Start(*trader));
    trader->SetMaster(false);
    EXPECT_FALSE(trader->Trading(kChart));
    const int before = Orders();
    Run(*trader, Bars({"L", "."}));
    EXPECT_EQ(Orders(), before);
}

// The connection is lost while an order is on its way: the automation pauses, finds the
// outcome in the account once the session is back, and never sends that entry again.
TEST_F(AutoTraderTest, LostConnectionDuringAnOrderSendsNoSecondOrder) {
    for (const bool executed : {true, false}) {
        SCOPED_TRACE(executed ? "the server opened it" : "the server refused it");
        trader = NewTrader();
        ASSERT_TRUE(Start(*trader));
        const int positionsBefore = static_cast<int>(trader->Positions().size());
        sim.Command(executed ? QStringLiteral("trading on") : QStringLiteral("trading off"));
        const int before = Orders();
        const int stray = dm->Trading().StrayReplies();
        trader->BarsCompleted(kChart, Cut(Bars({"L", ".", "L"}), 1));
        ASSERT_EQ(Orders(), before + 1);
        Q_EMIT dm->Trading().OnConnectionLost();
        EXPECT_TRUE(trader->Paused());
        // The answer comes but belongs to nobody now.
        ASSERT_TRUE(test::RunUntil([&] { return dm->Trading().StrayReplies() > stray; }));
        // Bars while paused send nothing.
        trader->BarsCompleted(kChart, Cut(Bars({"L", ".", "L"}), 2));
        Q_EMIT dm->Trading().OnConnectionRestored();
        ASSERT_TRUE(test::RunUntil([&] { return !trader->Paused(); }));
        EXPECT_EQ(static_cast<int>(trader->Positions().size()),
                  positionsBefore + (executed ? 1 : 0));
        EXPECT_EQ(LastOutcome(*trader), QStringLiteral("连接恢复，已核对账户"));
        EXPECT_TRUE(HasOutcome(*trader, executed ? QStringLiteral("连接恢复后在账户中找到")
                                                 : QStringLiteral("连接恢复后未在账户中找到")));
        sim.Command(QStringLiteral("trading on"));
        // The next bar with the same entry: held already (or a new signal after a refusal).
        Run(*trader, Bars({"L", ".", "L"}), 3);
        EXPECT_EQ(Orders(), before + (executed ? 1 : 2));
        trader->Stop(kChart);
        ASSERT_NO_FATAL_FAILURE(CloseItsPositions(*trader));
    }
}

// The answer to an order does not come while the connection stays up: after the request
// time-out the automation looks for the order in the account as the order windows do. Found,
// it is taken over; not found in the look-up time, it is written off (the session forgets it)
// and not sent again. Either way the chart is free again for the next bar.
TEST_F(AutoTraderTest, AnAnswerThatNeverComesIsLookedForInTheAccount) {
    TClientTrading& t = dm->Trading();
    t.RequestTimeout = 300;
    t.Channel().Timeout = 500;
    const struct Case {
        const char* name;
        QStringList commands;  // for the simulator before the order
        bool silent;           // the server answers nothing until the account was unreadable
        bool found;
        // How long the order is looked for: an order that is not in the account is not found
        // however long it is looked for; one that is must be found on a slow machine too.
        int lookUpMs;
    } cases[] = {
        // The refusal is held far beyond the test: nothing of the order is in the account.
        {"refused, the answer held", {"trading off", "hold 3600"}, false, false, 1000},
        {"the server silent for a while", {"trading off", "hold 3600", "pause"}, true, false, 1000},
        // Last: the answer held stays awaited by the session (it may still come).
        {"done, the answer held", {"hold 3600"}, false, true, test::kAwaitLimitMs / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.OrderLookUpTime = c.lookUpMs;
        trader = NewTrader();
        ASSERT_TRUE(Start(*trader));
        for (const QString& command : c.commands) sim.Command(command);
        const int positionsBefore = static_cast<int>(trader->Positions().size());
        const int awaitedBefore = t.AwaitedReplies();
        const int before = Orders();
        // The entry, then on the next bar: an exit of the position found, or the same entry
        // again after one that was written off.
        const BarTable bars = Bars(c.found ? QStringList{"L", "x"} : QStringList{"L", "L"});
        trader->BarsCompleted(kChart, Cut(bars, 1));
        ASSERT_EQ(Orders(), before + 1);
        EXPECT_TRUE(trader->Busy(kChart));
        if (c.silent) {
            // The account cannot be read either: the chart still waits for the outcome.
            ASSERT_TRUE(test::RunUntil(
                [&] { return HasOutcome(*trader, QStringLiteral("账户无法读取，继续查找")); }));
            EXPECT_TRUE(trader->Busy(kChart));
            sim.Command(QStringLiteral("resume"));
        }
        ASSERT_TRUE(test::RunUntil([&] { return !trader->Busy(kChart); }))
            << LastOutcome(*trader).toStdString();
        EXPECT_TRUE(HasOutcome(*trader, QStringLiteral("未按时收到应答，正在账户中查找")));
        EXPECT_EQ(Orders(), before + 1);
        if (c.found) {
            EXPECT_TRUE(HasOutcome(*trader, QStringLiteral("未收到应答，在账户中找到，已接管")))
                << LastOutcome(*trader).toStdString();
            ASSERT_EQ(static_cast<int>(trader->Positions().size()), positionsBefore + 1);
            TCustBillItem* b = nullptr;
            EXPECT_TRUE(dm->Positions().FindBill(trader->Positions().back().bill, b));
        } else {
            EXPECT_EQ(LastOutcome(*trader), QStringLiteral("未在账户中找到，不再发送"));
            EXPECT_EQ(static_cast<int>(trader->Positions().size()), positionsBefore);
            EXPECT_EQ(t.AwaitedReplies(), awaitedBefore);
        }
        sim.Command(QStringLiteral("hold 0"));
        sim.Command(QStringLiteral("trading on"));
        // The next bar trades: the chart is free.
        const auto sent = Run(*trader, bars, 2);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.front().second, c.found ? QStringLiteral("平仓") : QStringLiteral("开多"));
        EXPECT_EQ(Orders(), before + 2);
        trader->Stop(kChart);
        CloseItsPositions(*trader);
    }
}

// A restart reads the positions the automation opened from the account's file: an exit
// closes them; one closed meanwhile outside the automation is reported and forgotten.
TEST_F(AutoTraderTest, RestartKnowsItsPositions) {
    for (const bool closedMeanwhile : {false, true}) {
        SCOPED_TRACE(closedMeanwhile ? "closed meanwhile" : "still open");
        trader = NewTrader();
        ASSERT_TRUE(Start(*trader));
        Run(*trader, Bars({"L", "."}));
        ASSERT_EQ(trader->Positions().size(), 1u);
        const QString bill = trader->Positions().front().bill;
        trader.reset();
        if (closedMeanwhile) {
            TCustBillItem* b = nullptr;
            ASSERT_TRUE(dm->Positions().FindBill(bill, b));
            TCustBillItem close = *b;
            close.stype = QStringLiteral("CT");
            close.itype = 0;
            close.RefBillId = bill;
            close.BillId.clear();
            test::Await(dm->Trading().SubmitCloseOrder(close));
            ASSERT_TRUE(test::RunUntil([&] {
                TCustBillItem* x = nullptr;
                return !dm->Positions().FindBill(bill, x);
            }));
        }
        trader = NewTrader();
        if (closedMeanwhile) {
            EXPECT_TRUE(trader->Positions().empty());
            EXPECT_TRUE(HasOutcome(*trader, QStringLiteral("已在自动交易之外平仓")));
            continue;
        }
        ASSERT_EQ(trader->Positions().size(), 1u);
        EXPECT_EQ(trader->Positions().front().bill, bill);
        ASSERT_TRUE(Start(*trader));
        const int before = Orders();
        // The held long: another entry adds nothing, the exit closes the bill.
        const auto sent = Run(*trader, Bars({"L", "x", "."}));
        EXPECT_EQ(Orders(), before + 1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.front().second, QStringLiteral("平仓"));
        EXPECT_TRUE(test::RunUntil([&] { return trader->Positions().empty(); }));
    }
}

// The limits and each chart's settings are kept in the account's file: a restart reads them
// back (the dialog shows them) but starts nothing by itself. Limits the file holds damaged
// keep their values.
TEST_F(AutoTraderTest, SettingsAndLimitsAreKeptPerAccountButNothingRestarts) {
    trader->SetLimits(TAutoLimits{0.5, 3, 20, 500});
    ASSERT_TRUE(Start(*trader, 0.3));
    trader.reset();
    TAutoTrader again(*dm);
    again.Folder = folder.path();
    again.SetAccount(kPractice);
    EXPECT_FALSE(again.Master());
    EXPECT_FALSE(again.Trading(kChart));
    EXPECT_EQ(again.Limits.maxLots, 0.5);
    EXPECT_EQ(again.Limits.maxPositions, 3);
    EXPECT_EQ(again.Limits.maxOrdersPerHour, 20);
    EXPECT_EQ(again.Limits.maxDailyLoss, 500);
    const TAutoSettings* last = again.LastSettings(kChart);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->indicator, QStringLiteral("T"));
    EXPECT_EQ(last->symbol, QStringLiteral("EURUSD"));
    EXPECT_EQ(last->lots, 0.3);
    EXPECT_EQ(again.LastSettings(QStringLiteral("USDJPY,5")), nullptr);
    again.SetAccount(QString());

    QFile store(folder.filePath(QStringLiteral("autotrade-%1.json").arg(kPractice)));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
    store.write(R"({"limits": {"maxLots": -2, "maxPositions": "x", "maxOrdersPerHour": 7,
                   "maxDailyLoss": 1e300}, "charts": {"EURUSD,1": {"lots": -1}}})");
    store.close();
    TAutoTrader damaged(*dm);
    damaged.Folder = folder.path();
    damaged.SetAccount(kPractice);
    const TAutoLimits defaults;
    EXPECT_EQ(damaged.Limits.maxLots, defaults.maxLots);
    EXPECT_EQ(damaged.Limits.maxPositions, defaults.maxPositions);
    EXPECT_EQ(damaged.Limits.maxOrdersPerHour, 7);
    EXPECT_EQ(damaged.Limits.maxDailyLoss, defaults.maxDailyLoss);
    ASSERT_NE(damaged.LastSettings(kChart), nullptr);
    EXPECT_EQ(damaged.LastSettings(kChart)->lots, 0.1);
}

// A recorded market played by the simulator's replay: an MA crossover trades a chart of M1 bars
// built from the ticks as the chart builds them, and the orders it sent are the signal tester's
// trades over those same bars: the same entries and exits at the same bars.
class AutoReplayTest : public AutoTraderTest {
protected:
    void AdjustOptions(TSimOptions& options) override {
        options.ReplayFiles = {test::TestDataPath("auto/eurusd-ticks.csv")};
        options.ReplaySpeed = 50;
    }
};

// The bars of a chart as the signal tester and the automation read them.
BarTable TableOf(const TChartDataContainer& bars, int count) {
    BarTable t;
    t.names = {QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("open"),
               QStringLiteral("high"), QStringLiteral("low"),  QStringLiteral("close")};
    t.columns.resize(6);
    for (int i = 0; i < count; ++i) {
        const TChartData* b = bars.Bar(i);
        const QDateTime at = QDateTime::fromSecsSinceEpoch(b->time, Qt::UTC);
        const double row[] = {
            double(at.date().year() * 10000 + at.date().month() * 100 + at.date().day()),
            double(at.time().hour() * 100 + at.time().minute()),
            b->open,
            b->high,
            b->low,
            b->close};
        for (std::size_t k = 0; k < 6; ++k) t.columns[k].push_back(row[k]);
    }
    return t;
}

TEST_F(AutoReplayTest, LiveTradesAreTheTestersTrades) {
    const QString program =
        QStringLiteral("ENTERLONG:CROSS(MA(C,3),MA(C,8));ENTERSHORT:CROSS(MA(C,8),MA(C,3));");
    trader->Limits = TAutoLimits{1, 5, 100000, 1e9};
    QString why;
    ASSERT_TRUE(
        trader->Start(kChart, {QStringLiteral("EURUSD"), QStringLiteral("MA"), program, 0.1}, why))
        << why.toStdString();

    // The chart's bars from the replayed ticks. The client stamps a tick with its own clock, so
    // at the replay's speed the bars would be shorter than a minute: the test's clock gives
    // every tick ten seconds, so six ticks make an M1 bar whatever the machine's speed. A tick
    // waits while the chart's order is out (the market stands still for the automation).
    TChartDataContainer chart;
    chart.Symbol = QStringLiteral("EURUSD");
    chart.SetPeriod(1);
    const std::uint32_t start = 1797238800;  // 2026-12-14 09:00:00
    std::uint32_t stamped = 0;
    QObject::connect(&chart, &TChartDataContainer::OnBarUpdate, &chart,
                     [&](TChartDataContainer*, const TTickRecord&, bool isNew, const TChartData&) {
                         if (isNew && chart.BarCount() >= 2)
                             trader->BarsCompleted(kChart, TableOf(chart, chart.BarCount() - 1));
                     });
    std::deque<TTickRecord> waiting;
    // The recording from its start, once the client takes the quotes.
    sim.Command(QStringLiteral("replay pause"));
    const auto feed = dm->Ticks().Subscribe([&](const TTickRecord& tick) {
        if (tick.Symbol() == QLatin1String("EURUSD")) waiting.push_back(tick);
    });
    dm->StartTickStream(true);
    ASSERT_TRUE(test::RunUntil(
        [&] { return sim.Command(QStringLiteral("status")).contains(u"quote clients 1"); }));
    sim.Command(QStringLiteral("replay seek 2026-12-14 09:00:00"));
    sim.Command(QStringLiteral("replay resume"));
    auto drain = [&] {
        while (!waiting.empty() && !trader->Busy(kChart)) {
            TTickRecord tick = waiting.front();
            waiting.pop_front();
            tick.time = start + 10 * stamped++;
            if (chart.BarCount() == 0) {
                TChartData bar;
                bar.time = bars::BarStart(tick.time, 1);
                bar.open = bar.high = bar.low = bar.close = tick.bid;
                chart.SetBars({bar});
            } else {
                chart.UpdateTick(tick);
            }
        }
    };
    ASSERT_TRUE(test::RunUntil(
        [&] {
            drain();
            return waiting.empty() && !trader->Busy(kChart) &&
                   sim.Command(QStringLiteral("replay status")).startsWith(u"replay finished");
        },
        120000));
    drain();
    // The last tick may still be on its way: the bars are what the chart built from what came.
    const int n = chart.BarCount();
    ASSERT_GT(n, 20) << stamped << " ticks";

    // The orders the automation sent: the bar each fills at (the one after the bar decided).
    const BarTable all = TableOf(chart, n);
    std::map<QString, int> barIndex;
    for (int i = 0; i < n; ++i) barIndex[BarTimeText(all, i)] = i;
    QStringList live, tester;
    for (const TAutoJournalLine& l : trader->Journal()) {
        if (l.outcome != QStringLiteral("已发送")) continue;
        const auto at = barIndex.find(l.bar);
        live << QStringLiteral("%1 %2")
                    .arg(at == barIndex.end() ? -1 : at->second + 1)
                    .arg(l.action == QStringLiteral("平仓")   ? QStringLiteral("exit")
                         : l.action == QStringLiteral("开多") ? QStringLiteral("enter long")
                                                              : QStringLiteral("enter short"));
    }
    TGS engine;
    all.LoadInto(engine, n);
    ASSERT_TRUE(engine.SetProgram(program));
    const BacktestResult r =
        RunBacktest(*all.Column(QStringLiteral("open")), *all.Column(QStringLiteral("close")),
                    ReadSignals(engine, n), {});
    for (const Trade& t : r.trades) {
        tester << QStringLiteral("%1 %2")
                      .arg(t.entryBar)
                      .arg(t.side == TradeSide::Long ? QStringLiteral("enter long")
                                                     : QStringLiteral("enter short"));
        if (!t.open) tester << QStringLiteral("%1 exit").arg(t.exitBar);
    }
    // Exits before entries at one bar, as both send them.
    auto order = [](QStringList list) {
        std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
            const int x = a.section(u' ', 0, 0).toInt(), y = b.section(u' ', 0, 0).toInt();
            if (x != y) return x < y;
            return a.endsWith(u"exit") && !b.endsWith(u"exit");
        });
        return list;
    };
    live = order(live);
    tester = order(tester);
    EXPECT_GE(tester.size(), 4) << "too few crossings to compare";
    EXPECT_EQ(live, tester) << "bars " << n << "\nlive:   " << live.join(u", ").toStdString()
                            << "\ntester: " << tester.join(u", ").toStdString();
    trader->Stop(kChart);
}

}  // namespace
}  // namespace corvane
