// The signal tester: trade rules on hand-computed bars, figures, signal reading, bar checks
// and the look-ahead rule.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "formula/GS.h"
#include "formula/SignalTester.h"

namespace corvane {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Six bars: opens 10..15, closes half a point above.
const std::vector<double> kOpen = {10, 11, 12, 13, 14, 15};
const std::vector<double> kClose = {10.5, 11.5, 12.5, 13.5, 14.5, 15.5};

// Signals per bar: "L" enter long, "l" exit long, "S" enter short, "s" exit short.
TradeSignals Signals(const std::vector<std::string>& bars) {
    TradeSignals t;
    const char letters[kSignalKinds] = {'L', 'l', 'S', 's'};
    for (int k = 0; k < kSignalKinds; ++k) {
        auto& v = t.on[static_cast<std::size_t>(k)];
        v.assign(bars.size(), 0);
        for (std::size_t b = 0; b < bars.size(); ++b)
            if (bars[b].find(letters[k]) != std::string::npos) v[b] = 1;
        t.defined[static_cast<std::size_t>(k)] = true;
    }
    return t;
}

// "long 2-4 2" per trade (side, entry and exit bar, profit, "open" when still open), joined
// with "; ".
std::string Describe(const std::vector<Trade>& trades) {
    std::string s;
    for (const Trade& t : trades) {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%s%s %d-%d %g%s", s.empty() ? "" : "; ",
                      t.side == TradeSide::Long ? "long" : "short", t.entryBar, t.exitBar, t.profit,
                      t.open ? " open" : "");
        s += buffer;
    }
    return s;
}

struct RuleCase {
    const char* name;
    std::vector<std::string> signals;  // one entry per bar of kOpen/kClose
    BacktestSettings settings;
    const char* trades;
    double netProfit;
};

BacktestSettings Costs(double cost, double lots = 1, double unitSize = 1) {
    BacktestSettings s;
    s.cost = cost;
    s.lots = lots;
    s.unitSize = unitSize;
    return s;
}

class SignalRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SignalRules, TradesAsComputedByHand) {
    const RuleCase& c = GetParam();
    const BacktestResult r = RunBacktest(kOpen, kClose, Signals(c.signals), c.settings);
    EXPECT_EQ(Describe(r.trades), c.trades);
    EXPECT_DOUBLE_EQ(r.figures.netProfit, c.netProfit);
    ASSERT_EQ(r.equity.size(), kOpen.size());
    EXPECT_DOUBLE_EQ(r.equity.back(), c.settings.capital + c.netProfit);
}

INSTANTIATE_TEST_SUITE_P(
    SignalTester, SignalRules,
    ::testing::Values(
        // Signal on bar 1 fills at the open of bar 2 (12); exit signal on 3 fills at 14.
        RuleCase{"LongOnly", {"", "L", "", "l", "", ""}, {}, "long 2-4 2", 2},
        // Long from 11, reversed at 13 by the short entry; the short is open at the end,
        // valued at the last close 15.5.
        RuleCase{
            "Reversal", {"L", "", "S", "", "", ""}, {}, "long 1-3 2; short 3-5 -2.5 open", -0.5},
        // 0.25 per side, two sides, 2 lots of 10 units: (14 - 12 - 0.5) * 20.
        RuleCase{"Cost", {"", "L", "", "l", "", ""}, Costs(0.25, 2, 10), "long 2-4 30", 30},
        // A reversal pays both sides of each trade; the open short pays its entry only.
        RuleCase{"CostOnReversal",
                 {"L", "", "S", "", "", ""},
                 Costs(0.5),
                 "long 1-3 1; short 3-5 -3 open",
                 -2},
        RuleCase{"OpenAtEnd", {"", "", "", "L", "", ""}, Costs(0.1), "long 4-5 1.4 open", 1.4},
        RuleCase{"NoSignal", {"", "", "", "", "", ""}, {}, "", 0},
        // Nothing fills after the last bar.
        RuleCase{"SignalOnLastBar", {"", "", "", "", "", "L"}, {}, "", 0},
        // An entry while in the same position changes nothing.
        RuleCase{"RepeatedEntry", {"L", "L", "L", "l", "", ""}, {}, "long 1-4 3", 3},
        // An exit closes only its own side.
        RuleCase{"ExitOfOtherSide", {"L", "s", "", "", "", ""}, {}, "long 1-5 4.5 open", 4.5},
        RuleCase{"ExitWhileFlat", {"l", "s", "", "", "", ""}, {}, "", 0},
        // Exit and entry of the same side on one bar: out, and not back in.
        RuleCase{"NoReentryOfSideJustLeft", {"L", "", "lL", "", "", ""}, {}, "long 1-3 2", 2},
        RuleCase{"NoReentryShort", {"S", "", "sS", "", "", ""}, {}, "short 1-3 -2", -2},
        // Exit of one side and entry of the other on one bar reverse.
        RuleCase{"ExitAndOppositeEntryReverse",
                 {"L", "", "lS", "", "", ""},
                 {},
                 "long 1-3 2; short 3-5 -2.5 open",
                 -0.5},
        // Flat, with exit and entry of one side together: nothing was left, so it enters.
        RuleCase{
            "EntryWithOwnExitWhileFlat", {"", "lL", "", "", "", ""}, {}, "long 2-5 3.5 open", 3.5},
        // Entries of both sides cancel: no entry, an open position stays.
        RuleCase{"BothEntriesWhileFlat", {"LS", "", "", "", "", ""}, {}, "", 0},
        RuleCase{"BothEntriesWhileLong", {"L", "", "LS", "", "", ""}, {}, "long 1-5 4.5 open", 4.5},
        // Long exits and both entries: the long entry is the side just left, the short one
        // reverses.
        RuleCase{"ExitWithBothEntries",
                 {"L", "", "lLS", "", "", ""},
                 {},
                 "long 1-3 2; short 3-5 -2.5 open",
                 -0.5}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(SignalTester, FillsAtTheNextOpenNeverAtTheSignalBar) {
    // Closes far from the opens: a fill at the signal bar's close would show at once.
    const std::vector<double> open = {10, 20, 30, 40};
    const std::vector<double> close = {100, 200, 300, 400};
    const BacktestResult r = RunBacktest(open, close, Signals({"L", "l", "", ""}), {});
    ASSERT_EQ(r.trades.size(), 1u);
    EXPECT_EQ(r.trades[0].entryPrice, 20);
    EXPECT_EQ(r.trades[0].exitPrice, 30);
    // Equity at each close: flat, long from 20 valued at 200, closed at 30.
    EXPECT_EQ(r.equity, (std::vector<double>{0, 180, 10, 10}));
}

TEST(SignalTester, LaterBarsNeverChangeEarlierDecisions) {
    // The same history up to bar 9, then two different futures.
    std::vector<double> open, close;
    std::vector<std::string> marks;
    for (int i = 0; i < 20; ++i) {
        open.push_back(100 + (i * 7) % 11);
        close.push_back(100 + (i * 5) % 13);
        marks.push_back(i % 4 == 0 ? "L" : i % 4 == 2 ? "S" : "");
    }
    const BacktestResult a = RunBacktest(open, close, Signals(marks), {});
    for (int i = 10; i < 20; ++i) {
        open[static_cast<std::size_t>(i)] += 50;
        close[static_cast<std::size_t>(i)] -= 30;
        marks[static_cast<std::size_t>(i)] = i % 3 ? "l" : "S";
    }
    const BacktestResult b = RunBacktest(open, close, Signals(marks), {});
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(a.equity[i], b.equity[i]) << i;
    std::vector<Trade> closedA, closedB;
    for (const Trade& t : a.trades)
        if (!t.open && t.exitBar < 10) closedA.push_back(t);
    for (const Trade& t : b.trades)
        if (!t.open && t.exitBar < 10) closedB.push_back(t);
    EXPECT_EQ(Describe(closedA), Describe(closedB));
    EXPECT_FALSE(closedA.empty());
}

// The equity at every close is the capital, the profit of the trades closed by then and the
// open position valued at that close, whatever the gaps between the signals (the tester
// passes over bars without a signal several at a time).
TEST(SignalTester, EveryBarsEquityIsTheClosedTradesAndTheOpenPosition) {
    std::vector<double> open, close;
    std::vector<std::string> marks;
    // Gaps shorter, as long as and longer than eight bars; every kind also right after another.
    const int gaps[] = {1, 2, 7, 8, 9, 15, 16, 17, 3, 1, 24, 5, 1, 1, 1, 1, 9, 1, 20};
    const char* signals[] = {"L", "S", "s", "L", "l", "S", "L", "LS", "s", "S",
                             "l", "L", "S", "s", "L", "l", "S", "L",  "s"};
    int bar = 0;
    for (std::size_t k = 0; k < std::size(gaps); ++k) {
        bar += gaps[k];
        marks.resize(static_cast<std::size_t>(bar) + 1);
        marks.back() = signals[k];
    }
    marks.resize(marks.size() + 6);  // bars after the last signal
    for (std::size_t i = 0; i < marks.size(); ++i) {
        open.push_back(100 + static_cast<double>((i * 7) % 11) / 4);
        close.push_back(100 + static_cast<double>((i * 5) % 13) / 4);
    }
    // The trades bar by bar: every signal decides at the next bar's open.
    const TradeSignals flags = Signals(marks);
    std::string expected;
    int holding = 0, entry = 0;
    for (std::size_t b = 1; b < marks.size(); ++b) {
        auto on = [&](int kind) { return flags.on[static_cast<std::size_t>(kind)][b - 1] != 0; };
        const BarDecision d =
            DecideBar(holding, on(kEnterLong), on(kExitLong), on(kEnterShort), on(kExitShort));
        if (d.exit && holding != 0)
            expected += (holding > 0 ? "long " : "short ") + std::to_string(entry) + "-" +
                        std::to_string(b) + "; ";
        if (d.enter != 0) entry = static_cast<int>(b);
        holding = d.HoldingAfter(holding);
    }
    for (const BacktestSettings& settings : {BacktestSettings{}, Costs(0.25, 2, 10)}) {
        const BacktestResult r = RunBacktest(open, close, flags, settings);
        ASSERT_EQ(r.equity.size(), open.size());
        std::string made;
        for (const Trade& t : r.trades)
            if (!t.open)
                made += (t.side == TradeSide::Long ? "long " : "short ") +
                        std::to_string(t.entryBar) + "-" + std::to_string(t.exitBar) + "; ";
        EXPECT_EQ(made, expected);
        ASSERT_GE(r.trades.size(), 6u);
        const double scale = settings.lots * settings.unitSize;
        for (std::size_t b = 0; b < open.size(); ++b) {
            double value = settings.capital;
            for (const Trade& t : r.trades)
                if (!t.open && t.exitBar <= static_cast<int>(b)) value += t.profit;
            for (const Trade& t : r.trades)
                if (t.entryBar <= static_cast<int>(b) &&
                    (t.open || t.exitBar > static_cast<int>(b)))
                    value += ((close[b] - t.entryPrice) * (t.side == TradeSide::Long ? 1 : -1) -
                              settings.cost) *
                             scale;
            EXPECT_NEAR(r.equity[b], value, 1e-9) << "bar " << b << ", cost " << settings.cost;
        }
    }
}

// ---- Figures ----

TEST(SignalTester, Figures) {
    std::vector<Trade> trades(5);
    const double profits[] = {3, -1, 2, -4, 0};
    for (std::size_t i = 0; i < trades.size(); ++i) trades[i].profit = profits[i];
    // Equity over the bars with capital 10: peak 15, trough 9 (fall 6, 40%).
    const std::vector<double> equity = {10, 13, 12, 15, 11, 9, 10};
    const BacktestFigures f = ComputeFigures(trades, equity, 10);
    EXPECT_DOUBLE_EQ(f.netProfit, 0);
    EXPECT_DOUBLE_EQ(f.grossProfit, 5);
    EXPECT_DOUBLE_EQ(f.grossLoss, -5);
    EXPECT_EQ(f.trades, 5);
    EXPECT_EQ(f.wins, 2);
    EXPECT_EQ(f.losses, 2);
    EXPECT_DOUBLE_EQ(f.winRate, 40);
    EXPECT_DOUBLE_EQ(f.averageWin, 2.5);
    EXPECT_DOUBLE_EQ(f.averageLoss, -2.5);
    EXPECT_DOUBLE_EQ(f.profitFactor, 1);
    EXPECT_DOUBLE_EQ(f.largestWin, 3);
    EXPECT_DOUBLE_EQ(f.largestLoss, -4);
    EXPECT_DOUBLE_EQ(f.maxDrawdown, 6);
    EXPECT_DOUBLE_EQ(f.maxDrawdownPercent, 40);
}

TEST(SignalTester, DrawdownPercentBelongsToTheLargestFall) {
    // Two episodes from capital 100: 100 -> 50 (fall 50, half the peak), then 1000 -> 800
    // (fall 200, a fifth of the peak). The percent is that of the largest fall, not the
    // largest percentage fall.
    const BacktestFigures f = ComputeFigures({}, {100, 50, 1000, 800, 900}, 100);
    EXPECT_DOUBLE_EQ(f.maxDrawdown, 200);
    EXPECT_DOUBLE_EQ(f.maxDrawdownPercent, 20);
    // Equal falls: the first one counts.
    const BacktestFigures g = ComputeFigures({}, {100, 50, 400, 350}, 100);
    EXPECT_DOUBLE_EQ(g.maxDrawdown, 50);
    EXPECT_DOUBLE_EQ(g.maxDrawdownPercent, 50);
    // A fall below a non-positive peak before a larger fall from a positive one: defined.
    const BacktestFigures h = ComputeFigures({}, {0, -1, 10, 5}, 0);
    EXPECT_DOUBLE_EQ(h.maxDrawdown, 5);
    EXPECT_DOUBLE_EQ(h.maxDrawdownPercent, 50);
}

TEST(SignalTester, FiguresThatAreNotDefined) {
    const BacktestFigures none = ComputeFigures({}, {0, 0, 0}, 0);
    EXPECT_EQ(none.trades, 0);
    EXPECT_TRUE(std::isnan(none.winRate));
    EXPECT_TRUE(std::isnan(none.averageWin));
    EXPECT_TRUE(std::isnan(none.averageLoss));
    EXPECT_TRUE(std::isnan(none.profitFactor));
    EXPECT_TRUE(std::isnan(none.largestWin));
    EXPECT_EQ(none.maxDrawdown, 0);
    EXPECT_EQ(none.maxDrawdownPercent, 0);

    std::vector<Trade> wins(2);
    wins[0].profit = 1;
    wins[1].profit = 2;
    const BacktestFigures w = ComputeFigures(wins, {0, 1, 3}, 0);
    EXPECT_TRUE(std::isinf(w.profitFactor));
    EXPECT_EQ(FigureText(w.profitFactor), "inf");
    EXPECT_EQ(FigureText(w.averageLoss), "n/a");

    // Without capital, a fall below a peak of zero has no percent.
    const BacktestFigures d = ComputeFigures({}, {0, -2, 1, 0.5}, 0);
    EXPECT_DOUBLE_EQ(d.maxDrawdown, 2);
    EXPECT_TRUE(std::isnan(d.maxDrawdownPercent));
}

// The windows show amounts to the cent of the account currency, ratios to two decimals,
// prices at the product's digits and "—" for a figure without a value; the files and the
// printed figures (the default format) keep every digit.
TEST(SignalTester, FiguresAsTheWindowsShowThem) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    enum Kind { Money, Ratio, Price };
    const struct {
        const char* why;
        bool shown;  // the windows' format, else the default
        double unitSize;
        int digits;
        Kind kind;
        double value;
        const char* text;
    } cases[] = {
        {"a win rate", true, 100000, 5, Ratio, 20.96774194, "20.97"},
        {"a profit factor", true, 100000, 5, Ratio, 0.226640159, "0.23"},
        {"a profit factor without losses", true, 100000, 5, Ratio, inf, "\u2014"},
        {"a win rate without trades", true, 100000, 5, Ratio, nan, "\u2014"},
        {"an amount", true, 100000, 5, Money, -15560, "-15560.00"},
        {"an amount to the cent", true, 100000, 5, Money, 1234.5678, "1234.57"},
        {"a loss below a cent", true, 100000, 5, Money, -0.004, "0.00"},
        {"a profit in price units", true, 1, 5, Money, 0.00123, "0.00123"},
        {"price units of a two-digit product", true, 1, 1, Money, 12.5, "12.50"},
        {"an amount beyond fifteen digits", true, 100000, 5, Money, -2e300, "-2e+300"},
        {"a price", true, 100000, 4, Price, 1.3195, "1.3195"},
        {"a price of a product without digits", true, 100000, -1, Price, 1.31951234, "1.31951234"},
        {"an amount in a file", false, 100000, 5, Money, 20.96774194, "20.96774194"},
        {"infinity in a file", false, 100000, 5, Ratio, inf, "inf"},
        {"no value in a file", false, 100000, 5, Ratio, nan, "n/a"},
    };
    for (const auto& c : cases) {
        BacktestSettings settings;
        settings.unitSize = c.unitSize;
        const FigureFormat format =
            c.shown ? FigureFormat::Shown(settings, c.digits) : FigureFormat{};
        const QString text = c.kind == Money   ? format.Money(c.value)
                             : c.kind == Ratio ? format.Ratio(c.value)
                                               : format.Price(c.value);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.why;
    }
    // The figure rows of the default format are those of FigureText.
    std::vector<Trade> wins(3);
    wins[0].profit = 1;
    wins[1].profit = 2;
    wins[2].profit = 3.3333333333;
    const BacktestFigures f = ComputeFigures(wins, {0, 1, 3, 6.3333333333}, 0);
    const auto files = FigureRows(f);
    EXPECT_EQ(files[9].second, QStringLiteral("inf"));
    EXPECT_EQ(files[6].second, QStringLiteral("100"));
    EXPECT_EQ(files[7].second, FigureText(f.averageWin));
    BacktestSettings money;
    money.unitSize = 100000;
    const auto shown = FigureRows(f, FigureFormat::Shown(money, 5));
    EXPECT_EQ(shown[9].second, QStringLiteral("\u2014"));
    EXPECT_EQ(shown[7].second, QStringLiteral("2.11"));
    EXPECT_EQ(shown[6].second, QStringLiteral("100.00"));
}

// ---- Signals from a program ----

TEST(SignalTester, ReadsSeriesAndConstantOutputs) {
    TGS gs;
    const double close[] = {1, 2, 3, 4, 5};
    gs.AddSeries("close", close, 5);
    gs.AddSeries("exitshort", close, 5);  // a bar column is not a signal
    ASSERT_TRUE(gs.SetProgram("ENTERLONG:C>3;EXITLONG:=C=2;ENTERSHORT:0;X:SQRT(C-3);"));
    TradeSignals s = ReadSignals(gs, 5);
    EXPECT_TRUE(s.Any());
    EXPECT_EQ(s.on[kEnterLong], (std::vector<char>{0, 0, 0, 1, 1}));
    EXPECT_EQ(s.on[kExitLong], (std::vector<char>{0, 1, 0, 0, 0}));
    EXPECT_TRUE(s.defined[kEnterShort]);
    EXPECT_EQ(s.on[kEnterShort], (std::vector<char>(5, 0)));
    EXPECT_FALSE(s.defined[kExitShort]);

    EXPECT_EQ(s.incompleteBars, 0);

    // NaN is no signal, and leading NaN bars are counted; a constant signal is on at every
    // bar.
    ASSERT_TRUE(gs.SetProgram("ENTERLONG:SQRT(C-3);EXITLONG:1;"));
    s = ReadSignals(gs, 5);
    EXPECT_EQ(s.on[kEnterLong], (std::vector<char>{0, 0, 0, 1, 1}));
    EXPECT_EQ(s.on[kExitLong], (std::vector<char>(5, 1)));
    EXPECT_EQ(s.incompleteBars, 2);
    ASSERT_TRUE(gs.SetProgram("ENTERLONG:SQRT(C-2);EXITLONG:SQRT(C-4);"));
    EXPECT_EQ(ReadSignals(gs, 5).incompleteBars, 3);  // the latest output counts

    TGS other;
    other.AddSeries("close", close, 5);
    ASSERT_TRUE(other.SetProgram("M:MA(C,2);"));
    EXPECT_FALSE(ReadSignals(other, 5).Any());
}

// Every kind of value at every place of series of every length up to a dozen bars (the
// reading goes several bars at a time and ends bar by bar): a signal is any value but zero
// and a missing one.
TEST(SignalTester, EveryKindOfValueIsReadAtEveryBar) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        char signal;
    } kinds[] = {{0.0, 0},  {-0.0, 0}, {1.0, 1},  {-2.5, 1},
                 {kNaN, 0}, {inf, 1},  {-inf, 1}, {std::numeric_limits<double>::denorm_min(), 1}};
    constexpr int kKinds = sizeof kinds / sizeof kinds[0];
    for (int n = 1; n <= 12; ++n)
        for (int shift = 0; shift < kKinds; ++shift) {
            std::vector<double> close(static_cast<std::size_t>(n), 1), x(close.size());
            std::vector<char> expected(close.size());
            for (int i = 0; i < n; ++i) {
                const auto& k = kinds[(i * 3 + shift) % kKinds];
                x[static_cast<std::size_t>(i)] = k.value;
                expected[static_cast<std::size_t>(i)] = k.signal;
            }
            TGS gs;
            gs.AddSeries("close", close.data(), n);
            gs.AddSeries("x", x.data(), n);
            ASSERT_TRUE(gs.SetProgram("ENTERLONG:X;"));
            EXPECT_EQ(ReadSignals(gs, n).on[kEnterLong], expected) << n << " bars, shift " << shift;
        }
}

// ---- Bars ----

BarTable Table(const QStringList& names, const std::vector<std::vector<double>>& columns) {
    BarTable t;
    t.names = names;
    t.columns = columns;
    return t;
}

struct BarCase {
    const char* name;
    BarTable bars;
    const char* problem;  // part of the message; empty when the bars are fine
};

class BarChecks : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarChecks, Problem) {
    const QString problem = CheckBacktestBars(GetParam().bars);
    if (*GetParam().problem == 0)
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    else
        EXPECT_TRUE(problem.contains(QLatin1String(GetParam().problem))) << problem.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    SignalTester, BarChecks,
    ::testing::Values(
        BarCase{"Fine",
                Table({"date", "time", "open", "close"},
                      {{20120102, 20120102}, {930, 1000}, {1, 2}, {1, 2}}),
                ""},
        BarCase{"NoDateOrTime", Table({"open", "close"}, {{2, 1}, {1, 2}}), ""},
        BarCase{"NoBars", Table({"open", "close"}, {{}, {}}), "no bars"},
        BarCase{"NoColumns", BarTable{}, "no bars"},
        BarCase{"NoOpen", Table({"close"}, {{1}}), "no open column"},
        BarCase{"NoClose", Table({"open"}, {{1}}), "no close column"},
        BarCase{"NaN", Table({"open", "close"}, {{1, kNaN}, {1, 2}}),
                "bar 1: open is not a finite"},
        BarCase{"Infinite", Table({"open", "close", "vol"}, {{1}, {1}, {HUGE_VAL}}), "bar 0: vol"},
        BarCase{"DatesBackwards",
                Table({"date", "open", "close"}, {{20120103, 20120102}, {1, 1}, {1, 1}}),
                "out of time order: bar 1 (2012-01-02) is not later than bar 0 (2012-01-03)"},
        BarCase{"SameTime",
                Table({"date", "time", "open", "close"},
                      {{20120102, 20120102}, {930, 930}, {1, 1}, {1, 1}}),
                "out of time order"},
        BarCase{"TimeBackwardsSameDay",
                Table({"time", "open", "close"}, {{1000, 930}, {1, 1}, {1, 1}}), "bar 1 (09:30)"}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

TEST(SignalTester, BarTimeTexts) {
    const BarTable t = Table({"date", "time"}, {{20120105, 123}, {1030, 2461}});
    EXPECT_EQ(BarTimeText(t, 0), "2012-01-05 10:30");
    EXPECT_EQ(BarTimeText(t, 1), "123 2461");
    EXPECT_EQ(BarTimeText(Table({"close"}, {{1}}), 0), "0");
}

// ---- Look-ahead ----

struct LookAheadCase {
    const char* name;
    const char* program;
    bool looksAhead;
};

class LookAhead : public ::testing::TestWithParam<LookAheadCase> {};

TEST_P(LookAhead, FoundByRunningOverShorterHistories) {
    // 60 bars of a zigzag so that crossings happen often.
    BarTable bars;
    bars.names = {"open", "close"};
    bars.columns.resize(2);
    for (int i = 0; i < 60; ++i) {
        const double c = 100 + 10 * std::sin(i * 0.7) + i * 0.1;
        bars.columns[0].push_back(c - 0.5);
        bars.columns[1].push_back(c);
    }
    TGS gs;
    bars.LoadInto(gs, bars.BarCount());
    ASSERT_TRUE(gs.SetProgram(QLatin1String(GetParam().program)));
    const TradeSignals s = ReadSignals(gs, bars.BarCount());
    ASSERT_TRUE(s.Any());
    const BacktestResult r = RunBacktest(bars.columns[0], bars.columns[1], s, {});
    ASSERT_FALSE(r.trades.empty());
    int kind = -1;
    const int bar = FindLookAhead(QLatin1String(GetParam().program), bars, s, r, kind);
    if (GetParam().looksAhead) {
        EXPECT_GE(bar, 0);
        EXPECT_GE(kind, 0);
    } else {
        EXPECT_EQ(bar, -1) << "kind " << kind;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SignalTester, LookAhead,
    ::testing::Values(
        LookAheadCase{"Crossover",
                      "ENTERLONG:CROSS(MA(C,3),MA(C,8));ENTERSHORT:CROSS(MA(C,8),MA(C,3));", false},
        LookAheadCase{"PastOnly", "ENTERLONG:C>REF(C,1);EXITLONG:C<REF(C,2);", false},
        LookAheadCase{"NextClose", "ENTERLONG:REF(C,-1)>C;EXITLONG:REF(C,-1)<C;", true},
        LookAheadCase{"CentredAverage", "ENTERLONG:CROSS(C,XMA(C,9));EXITLONG:CROSS(XMA(C,9),C);",
                      true},
        LookAheadCase{"LastValue", "K:=CONST(C);ENTERLONG:C<K-8;EXITLONG:C>K;", true},
        LookAheadCase{"BackSet", "ENTERLONG:BACKSET(CROSS(C,MA(C,5)),2);EXITLONG:CROSS(MA(C,5),C);",
                      true}),
    [](const ::testing::TestParamInfo<LookAheadCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace corvane
