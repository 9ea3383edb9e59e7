// Bar series: period boundaries, history answers, ticks, the request record and the
// simulator's chart-data endpoint.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QtEndian>

#include <cstring>
#include <memory>

#include "Await.h"
#include "FramedServer.h"
#include "TestSupport.h"
#include "chart/ChartDataContainer.h"
#include "chart/ChartTestSupport.h"
#include "core/Utils.h"
#include "net/IPClientBase.h"

namespace corvane {
namespace {

using test::At;

// ---- Period boundaries ----

struct BoundaryCase {
    const char* name;
    int period;
    const char* bar;    // start of the last bar
    const char* tick;   // time of the tick
    bool continues;     // the tick extends the bar
    const char* start;  // start of the bar the tick opens on its own
};

class BarBoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};

// Each case checks two functions against one row of the table. ContinuesBar is given the last
// bar's start, a tick time and a period in minutes. BarStart gives the start of the bar that the
// tick would open. The table sets these rules: a daily bar runs on until 05:59:59 of the next day
// and breaks at 06:00, yet a next-day tick still starts at midnight. Weekly bars begin on Sunday
// and monthly bars on the 1st. For periods 10 and 120 no tick ever continues a bar, and BarStart
// returns the tick's own time unchanged.
TEST_P(BarBoundaryTest, ContinuesAndStarts) {
    const BoundaryCase& c = GetParam();
    EXPECT_EQ(bars::ContinuesBar(At(c.bar), At(c.tick), c.period), c.continues);
    // The streamed text prints the computed start as ISO time, so a failing row shows a readable
    // date rather than raw seconds since the epoch.
    EXPECT_EQ(bars::BarStart(At(c.tick), c.period), At(c.start))
        << QDateTime::fromSecsSinceEpoch(bars::BarStart(At(c.tick), c.period), Qt::UTC)
               .toString(Qt::ISODate)
               .toStdString();
}

// 2024-03-03 and 2024-03-10 are Sundays; 2024-03-09 is a Saturday.
const BoundaryCase kBoundaries[] = {
    {"M1_same_minute", 1, "2024-03-05 10:07", "2024-03-05 10:07:59", true, "2024-03-05 10:07"},
    {"M1_next_minute", 1, "2024-03-05 10:07", "2024-03-05 10:08:00", false, "2024-03-05 10:08"},
    {"M5_rounds_down", 5, "2024-03-05 10:05", "2024-03-05 10:09:59", true, "2024-03-05 10:05"},
    {"M5_next", 5, "2024-03-05 10:05", "2024-03-05 10:10:00", false, "2024-03-05 10:10"},
    {"M15_same_minute_next_hour", 15, "2024-03-05 10:00", "2024-03-05 11:00:30", false,
     "2024-03-05 11:00"},
    {"M15_next_day_same_clock", 15, "2024-03-05 10:00", "2024-03-06 10:01", false,
     "2024-03-06 10:00"},
    {"M30_second_half", 30, "2024-03-05 10:30", "2024-03-05 10:59:59", true, "2024-03-05 10:30"},
    {"H1_same_hour", 60, "2024-03-05 10:00", "2024-03-05 10:59:59", true, "2024-03-05 10:00"},
    {"H1_next_hour", 60, "2024-03-05 10:00", "2024-03-05 11:00", false, "2024-03-05 11:00"},
    {"H4_0359", 240, "2024-03-05 00:00", "2024-03-05 03:59", true, "2024-03-05 00:00"},
    {"H4_0400", 240, "2024-03-05 00:00", "2024-03-05 04:00", false, "2024-03-05 04:00"},
    {"H4_2359", 240, "2024-03-05 20:00", "2024-03-05 23:59", true, "2024-03-05 20:00"},
    {"D1_same_day", 1440, "2024-03-05 00:00", "2024-03-05 23:59", true, "2024-03-05 00:00"},
    {"D1_next_day_0300", 1440, "2024-03-05 00:00", "2024-03-06 03:00", true, "2024-03-06 00:00"},
    {"D1_next_day_0559", 1440, "2024-03-05 00:00", "2024-03-06 05:59:59", true, "2024-03-06 00:00"},
    {"D1_next_day_0600", 1440, "2024-03-05 00:00", "2024-03-06 06:00", false, "2024-03-06 00:00"},
    {"D1_two_days_later", 1440, "2024-03-05 00:00", "2024-03-07 01:00", false, "2024-03-07 00:00"},
    {"D1_before_bar", 1440, "2024-03-05 00:00", "2024-03-04 23:00", false, "2024-03-04 00:00"},
    {"W1_saturday", 10080, "2024-03-03 00:00", "2024-03-09 23:59", true, "2024-03-03 00:00"},
    {"W1_sunday", 10080, "2024-03-03 00:00", "2024-03-10 00:00", false, "2024-03-10 00:00"},
    {"W1_origin_sunday", 10080, "2012-03-04 00:00", "2012-03-10 12:00", true, "2012-03-04 00:00"},
    {"W1_before_origin", 10080, "2012-02-26 00:00", "2012-03-03 12:00", true, "2012-02-26 00:00"},
    {"W1_1970", 10080, "1970-01-04 00:00", "1970-01-08 00:00", true, "1970-01-04 00:00"},
    {"MN_same_month", 43200, "2024-02-01 00:00", "2024-02-29 23:59", true, "2024-02-01 00:00"},
    {"MN_next_month", 43200, "2024-02-01 00:00", "2024-03-01 00:00", false, "2024-03-01 00:00"},
    {"MN_same_month_other_year", 43200, "2023-02-01 00:00", "2024-02-10 00:00", false,
     "2024-02-01 00:00"},
    {"M10_never_continues", 10, "2024-03-05 10:00", "2024-03-05 10:00:01", false,
     "2024-03-05 10:00:01"},
    {"M120_never_continues", 120, "2024-03-05 10:00", "2024-03-05 10:00", false,
     "2024-03-05 10:00"},
};

// The name generator turns each row's name into the test's suffix. gtest allows only letters,
// digits and underscores in such names, which is why the row names are written like
// M1_same_minute.
INSTANTIATE_TEST_SUITE_P(Periods, BarBoundaryTest, ::testing::ValuesIn(kBoundaries),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Bars built from tick sequences ----

struct TickRun {
    // This name becomes the instance's suffix, so it must be a valid gtest parameter name.
    const char* name;
    int period;
    // Each entry is a tick time and a bid. The first tick seeds the history and is not fed through
    // UpdateTick.
    std::vector<std::pair<const char*, double>> ticks;  // time, bid
    // Expected bars: start, open, high, low, close.
    std::vector<std::tuple<const char*, double, double, double, double>> bars;
};

// The fixture holds no state, and each TickRun builds its own container.
class TickSequenceTest : public ::testing::TestWithParam<TickRun> {};

TEST_P(TickSequenceTest, BuildsBars) {
    const TickRun& run = GetParam();
    TChartDataContainer c;
    c.Symbol = "EURUSD";
    c.SetPeriod(run.period);
    // History holds one bar at the first tick's bar start with the first tick's price.
    TChartData seed;
    // A seed bar is needed because a container without bars ignores ticks (see
    // TicksAreIgnoredWithoutHistoryOrForOtherSymbols). Its start comes from BarStart, so the first
    // tick lands inside it.
    seed.time = bars::BarStart(At(run.ticks.front().first), run.period);
    seed.open = seed.high = seed.low = seed.close = run.ticks.front().second;
    c.SetBars({seed});
    // Feeding starts at index 1 because tick 0 already made up the seed bar.
    for (std::size_t i = 1; i < run.ticks.size(); ++i)
        c.UpdateTick(test::Tick("EURUSD", run.ticks[i].second, At(run.ticks[i].first)));
    ASSERT_EQ(c.BarCount(), static_cast<int>(run.bars.size()));
    for (int i = 0; i < c.BarCount(); ++i) {
        const auto& [start, o, h, l, cl] = run.bars[static_cast<std::size_t>(i)];
        // The trace tags any failure inside this iteration with the bar index.
        SCOPED_TRACE(i);
        EXPECT_EQ(c.Bar(i)->time, At(start));
        EXPECT_DOUBLE_EQ(c.Bar(i)->open, o);
        EXPECT_DOUBLE_EQ(c.Bar(i)->high, h);
        EXPECT_DOUBLE_EQ(c.Bar(i)->low, l);
        EXPECT_DOUBLE_EQ(c.Bar(i)->close, cl);
    }
}

// Trace of the M5 run: the seed is 10:00 at 1.10. The 1.12 and 1.09 ticks extend that bar, giving
// high 1.12, low 1.09 and close 1.09. The 10:05 tick opens a new bar at 1.11, and 1.10 lowers its
// low and close. In D1_runs_to_0600, next-day ticks at 03:00 and 05:59 still belong to the 03-05
// bar. In older_tick_ignored, the 09:59 tick falls before the 10:00 bar and changes nothing.
const TickRun kTickRuns[] = {
    {"M5",
     5,
     {{"2024-03-05 10:01", 1.10},
      {"2024-03-05 10:03", 1.12},
      {"2024-03-05 10:04:59", 1.09},
      {"2024-03-05 10:05", 1.11},
      {"2024-03-05 10:06", 1.10}},
     {{"2024-03-05 10:00", 1.10, 1.12, 1.09, 1.09}, {"2024-03-05 10:05", 1.11, 1.11, 1.10, 1.10}}},
    {"H4",
     240,
     {{"2024-03-05 01:00", 2.0}, {"2024-03-05 03:59", 2.5}, {"2024-03-05 04:00", 2.4}},
     {{"2024-03-05 00:00", 2.0, 2.5, 2.0, 2.5}, {"2024-03-05 04:00", 2.4, 2.4, 2.4, 2.4}}},
    {"D1_runs_to_0600",
     1440,
     {{"2024-03-05 09:00", 100},
      {"2024-03-06 03:00", 104},
      {"2024-03-06 05:59", 98},
      {"2024-03-06 06:00", 99},
      {"2024-03-06 23:00", 101}},
     {{"2024-03-05 00:00", 100, 104, 98, 98}, {"2024-03-06 00:00", 99, 101, 99, 101}}},
    {"W1_saturday_then_sunday",
     10080,
     {{"2024-03-04 09:00", 5}, {"2024-03-09 22:00", 6}, {"2024-03-10 00:30", 4}},
     {{"2024-03-03 00:00", 5, 6, 5, 6}, {"2024-03-10 00:00", 4, 4, 4, 4}}},
    {"MN",
     43200,
     {{"2024-01-15 09:00", 10}, {"2024-01-31 23:59", 9}, {"2024-02-01 00:00", 11}},
     {{"2024-01-01 00:00", 10, 10, 9, 9}, {"2024-02-01 00:00", 11, 11, 11, 11}}},
    {"M10_every_tick_a_bar",
     10,
     {{"2024-03-05 10:01", 1}, {"2024-03-05 10:01", 2}, {"2024-03-05 10:02", 3}},
     {{"2024-03-05 10:01", 1, 1, 1, 1},
      {"2024-03-05 10:01", 2, 2, 2, 2},
      {"2024-03-05 10:02", 3, 3, 3, 3}}},
    {"older_tick_ignored",
     60,
     {{"2024-03-05 10:30", 1.5}, {"2024-03-05 09:59", 9.0}, {"2024-03-05 10:40", 1.4}},
     {{"2024-03-05 10:00", 1.5, 1.5, 1.4, 1.4}}},
};

INSTANTIATE_TEST_SUITE_P(Periods, TickSequenceTest, ::testing::ValuesIn(kTickRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Ticks against a container ----

class ContainerTest : public ::testing::Test {
protected:
    // Every test of this fixture starts from an H1 EURUSD request. The history cutoff is pinned to
    // 2020-01-01 00:00, so answers do not depend on today's date. The
    // older_than_five_years_skipped case shows that records before that instant are dropped and a
    // record at it is kept.
    ContainerTest() {
        c.Symbol = "EURUSD";
        // The empty braces value-initialise the record, so every field that is not set below is
        // zero.
        TChartRequestRecord r{};
        r.SetSymbol("EURUSD");
        r.Period = 60;
        // Tests build answers from c.Request(), so this request is what decides whether an
        // answer's symbol and period match.
        c.SetRequest(r);
        c.CutoffClock = [] { return At("2020-01-01 00:00"); };
    }
    TChartDataContainer c;
};

// The updates spy is connected before any bars exist. A count of zero afterwards therefore also
// proves that the tick ignored before SetBars emitted nothing.
TEST_F(ContainerTest, TicksAreIgnoredWithoutHistoryOrForOtherSymbols) {
    QSignalSpy updates(&c, &TChartDataContainer::OnBarUpdate);
    c.UpdateTick(test::Tick("EURUSD", 1.1, At("2024-03-05 10:00")));
    EXPECT_EQ(c.BarCount(), 0);
    c.SetBars({test::Bar("2024-03-05 10:00", 1, 1, 1, 1)});
    c.UpdateTick(test::Tick("GBPUSD", 2.0, At("2024-03-05 10:10")));
    // A zero bid is dropped like a tick for another symbol.
    c.UpdateTick(test::Tick("EURUSD", 0.0, At("2024-03-05 10:10")));
    EXPECT_EQ(updates.count(), 0);
    // The symbol is compared without regard to case, so a lowercase tick still updates the bar.
    c.UpdateTick(test::Tick("eurusd", 1.2, At("2024-03-05 10:10")));
    ASSERT_EQ(updates.count(), 1);
    // Argument 2 of OnBarUpdate is the new-bar flag. A 10:10 tick falls inside the 10:00 H1 bar,
    // so the flag is false.
    EXPECT_FALSE(updates.at(0).at(2).toBool());
    EXPECT_DOUBLE_EQ(c.LastBar()->high, 1.2);
}

// A stored low of zero counts as unset, so the first tick's bid becomes the low instead of the
// zero being kept. The high stays at 1.3 because 1.25 is below it. The fourth argument of
// test::Tick is the ask, which lands in the bar's ask field.
TEST_F(ContainerTest, BarWithZeroLowTakesTheBid) {
    c.SetBars({test::Bar("2024-03-05 10:00", 1.0, 1.3, 0.0, 1.1)});
    c.UpdateTick(test::Tick("EURUSD", 1.25, At("2024-03-05 10:20"), 1.26));
    EXPECT_DOUBLE_EQ(c.LastBar()->low, 1.25);
    EXPECT_DOUBLE_EQ(c.LastBar()->high, 1.3);
    EXPECT_DOUBLE_EQ(c.LastBar()->close, 1.25);
    EXPECT_DOUBLE_EQ(c.LastBar()->bid, 1.25);
    EXPECT_DOUBLE_EQ(c.LastBar()->ask, 1.26);
}

// On H1, a tick at 11:15 after a 10:00 bar opens a bar stamped 11:00. Argument 3 of the event is
// the new bar itself, opened at the tick's bid.
TEST_F(ContainerTest, NewBarEventCarriesTheBar) {
    c.SetBars({test::Bar("2024-03-05 10:00", 1, 1, 1, 1)});
    QSignalSpy updates(&c, &TChartDataContainer::OnBarUpdate);
    c.UpdateTick(test::Tick("EURUSD", 1.5, At("2024-03-05 11:15"), 1.6));
    ASSERT_EQ(updates.count(), 1);
    EXPECT_TRUE(updates.at(0).at(2).toBool());
    const auto bar = updates.at(0).at(3).value<TChartData>();
    EXPECT_EQ(bar.time, At("2024-03-05 11:00"));
    EXPECT_DOUBLE_EQ(bar.open, 1.5);
    EXPECT_DOUBLE_EQ(bar.extra, 0);
    EXPECT_EQ(c.BarCount(), 2);
}

// The answer's records come out of time order, and the container sorts them. The 08:00 record ends
// up first and the 10:00 record last.
TEST_F(ContainerTest, HistoryThenTicks) {
    QSignalSpy loaded(&c, &TChartDataContainer::OnDataLoaded);
    const QByteArray answer =
        test::Answer(c.Request(), {test::Record("2024-03-05 09:00", 1.0, 1.2, 0.9, 1.1),
                                   test::Record("2024-03-05 08:00", 0.8, 1.0, 0.7, 1.0),
                                   test::Record("2024-03-05 10:00", 1.1, 1.3, 1.0, 1.2)});
    c.ReceiveAnswer(answer.constData(), int(answer.size()));
    ASSERT_EQ(loaded.count(), 1);
    ASSERT_EQ(c.BarCount(), 3);
    EXPECT_EQ(c.Bar(0)->time, At("2024-03-05 08:00"));
    EXPECT_EQ(c.Bar(2)->time, At("2024-03-05 10:00"));
    // Indexes at or beyond BarCount, and negative indexes, give nullptr rather than a bar.
    EXPECT_EQ(c.Bar(3), nullptr);
    EXPECT_EQ(c.Bar(-1), nullptr);
    // 10:59 is still inside the 10:00 bar and only raises its high. 11:00 opens the fourth bar.
    // The 09:30 tick after that is older than the last bar, so the older bar's high of 1.2 stays
    // unchanged.
    c.UpdateTick(test::Tick("EURUSD", 1.35, At("2024-03-05 10:59")));
    EXPECT_EQ(c.BarCount(), 3);
    EXPECT_DOUBLE_EQ(c.LastBar()->high, 1.35);
    c.UpdateTick(test::Tick("EURUSD", 1.30, At("2024-03-05 11:00")));
    EXPECT_EQ(c.BarCount(), 4);
    // A tick from before the last bar changes nothing.
    c.UpdateTick(test::Tick("EURUSD", 5.0, At("2024-03-05 09:30")));
    EXPECT_EQ(c.BarCount(), 4);
    EXPECT_DOUBLE_EQ(c.Bar(1)->high, 1.2);
    EXPECT_DOUBLE_EQ(c.LastBar()->high, 1.30);
}

// ---- History answers, good and bad ----

struct AnswerCase {
    const char* name;
    // Each case builds its bytes from the fixture's own request, so it can alter just one field,
    // or cut or damage the bytes.
    std::function<QByteArray(const TChartRequestRecord&)> make;
    bool replaces;  // the old bars are replaced
    int bars;       // bar count afterwards
};

// The fixture combines the EURUSD H1 container with a parameter interface, so each AnswerCase runs
// on the prepared container.
class AnswerTest : public ContainerTest, public ::testing::WithParamInterface<AnswerCase> {};

// The container starts with one bar closing at 7. A refused answer must leave that bar in place
// and emit no OnDataLoaded. An accepted answer replaces it, even with zero bars.
TEST_P(AnswerTest, KeepsOrReplaces) {
    c.SetBars({test::Bar("2024-01-01 00:00", 7, 7, 7, 7)});
    QSignalSpy loaded(&c, &TChartDataContainer::OnDataLoaded);
    const QByteArray bytes = GetParam().make(c.Request());
    c.ReceiveAnswer(bytes.constData(), int(bytes.size()));
    EXPECT_EQ(loaded.count(), GetParam().replaces ? 1 : 0);
    EXPECT_EQ(c.BarCount(), GetParam().bars);
    if (!GetParam().replaces) {
        EXPECT_DOUBLE_EQ(c.Bar(0)->close, 7);
    }
    // Strictly rising times prove that accepted bars are both sorted and free of repeats.
    for (int i = 1; i < c.BarCount(); ++i) EXPECT_LT(c.Bar(i - 1)->time, c.Bar(i)->time);
}

using test::Answer;
using test::Record;

const AnswerCase kAnswers[] = {
    {"empty", [](auto&) { return QByteArray(); }, false, 1},
    {"short_header", [](auto& r) { return Answer(r, {}).left(147); }, false, 1},
    {"other_period",
     [](auto& r) {
         // Same symbol but an H4 period: the answer is refused and the old bar is kept.
         auto other = r;
         other.Period = 240;
         return Answer(other, {Record("2024-03-05 08:00", 1, 1, 1, 1)});
     },
     false, 1},
    {"other_symbol",
     [](auto& r) {
         auto other = r;
         other.SetSymbol("GBPUSD");
         return Answer(other, {Record("2024-03-05 08:00", 1, 1, 1, 1)});
     },
     false, 1},
    {"symbol_case_differs",
     [](auto& r) {
         // Only the symbol's case differs, and this answer is accepted, just like ticks whose
         // symbol differs only in case.
         auto other = r;
         other.SetSymbol("eurusd");
         return Answer(other, {Record("2024-03-05 08:00", 1, 1, 1, 1)});
     },
     true, 1},
    {"no_records", [](auto& r) { return Answer(r, {}); }, true, 0},
    {"partial_last_record",
     [](auto& r) {
         // Cutting 5 bytes leaves the second record incomplete. Only the first, whole record is
         // read, and the answer still replaces the old bar.
         return Answer(r, {Record("2024-03-05 08:00", 1, 1, 1, 1),
                           Record("2024-03-05 09:00", 1, 1, 1, 1)})
             .chopped(5);
     },
     true, 1},
    {"zero_prices_skipped",
     [](auto& r) {
         // The record whose low is zero is skipped, while the good 09:00 record is loaded.
         return Answer(
             r, {Record("2024-03-05 08:00", 1, 1, 0, 1), Record("2024-03-05 09:00", 1, 1, 1, 1)});
     },
     true, 1},
    {"only_bad_records",
     [](auto& r) {
         // Every record here is bad: all zeros, a high of 0.5 below a low of 2, and a negative
         // open. With nothing valid left, the answer is treated as refused and the old bar stays.
         // An answer with no records at all does replace it.
         return Answer(
             r, {Record("2024-03-05 08:00", 0, 0, 0, 0), Record("2024-03-05 09:00", 1, 0.5, 2, 1),
                 Record("2024-03-05 10:00", -1, 1, 1, 1)});
     },
     false, 1},
    {"not_finite_prices_skipped",
     [](auto& r) {
         // A NaN open and an infinite high are each enough to skip their record, leaving the 10:00
         // record.
         return Answer(r, {Record("2024-03-05 08:00", std::nan(""), 1, 1, 1),
                           Record("2024-03-05 09:00", 1, HUGE_VAL, 1, 1),
                           Record("2024-03-05 10:00", 1, 1, 1, 1)});
     },
     true, 1},
    {"time_goes_backwards_sorted",
     [](auto& r) {
         // Records given as 10:00, 08:00, 09:00 are kept in full and stored in time order.
         return Answer(
             r, {Record("2024-03-05 10:00", 1, 1, 1, 1), Record("2024-03-05 08:00", 1, 1, 1, 1),
                 Record("2024-03-05 09:00", 1, 1, 1, 1)});
     },
     true, 3},
    {"repeated_time_kept_once",
     [](auto& r) {
         // Two records share one time, and only a single bar survives.
         return Answer(
             r, {Record("2024-03-05 08:00", 1, 1, 1, 1), Record("2024-03-05 08:00", 2, 2, 2, 2)});
     },
     true, 1},
    {"older_than_five_years_skipped",
     [](auto& r) {
         // The first record lies one hour before the pinned cutoff and is dropped; the record
         // exactly at the cutoff is kept.
         return Answer(
             r, {Record("2019-12-31 23:00", 1, 1, 1, 1), Record("2020-01-01 00:00", 1, 1, 1, 1)});
     },
     true, 1},
};

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// 88,000 bytes over 2000 records makes each record 44 bytes. Chopping one byte leaves the last
// record incomplete. Reading stops at the last whole record, giving 1999 bars, the newest at 1998
// hours after the start.
TEST_F(ContainerTest, LargeAnswerIsReadToTheLastWholeRecord) {
    std::vector<TChartBarRecord> records;
    for (int i = 0; i < 2000; ++i)  // 88,000 bytes of records
        records.push_back(Record("2024-01-01 00:00", 1, 2, 0.5, 1.5));
    for (int i = 0; i < 2000; ++i) records[std::size_t(i)].Time += std::uint32_t(i) * 3600;
    const QByteArray bytes = Answer(c.Request(), records).chopped(1);
    c.ReceiveAnswer(bytes.constData(), int(bytes.size()));
    ASSERT_EQ(c.BarCount(), 1999);
    EXPECT_EQ(c.LastBar()->time, At("2024-01-01 00:00") + 1998u * 3600u);
}

// An answer with more bars than kept: the newest are kept (whatever the order and repeats of
// the records), the rest is logged, and the first tick that opens a bar afterwards takes only
// the oldest one away.
TEST_F(ContainerTest, LongAnswerKeepsItsNewestBarsAndTicksNeverCutBelowThem) {
    // The 50,000 bars and the log text below give kMaxBars as 20,000.
    const std::size_t total = TChartDataContainer::kMaxBars * 5 / 2;  // 50,000 bars
    std::vector<TChartBarRecord> records;
    for (std::size_t i = 0; i < total; ++i) {
        // Interleaved from both ends, so no run of the answer is in time order.
        const std::size_t k = i % 2 ? i / 2 : total - 1 - i / 2;
        records.push_back(Record("2024-01-01 00:00", 1, 2, 0.5, 1.5));
        records.back().Time += std::uint32_t(k) * 60;
        // The close encodes k, so a bar taken from the wrong record would show up as a wrong
        // close.
        records.back().Close = 1.0 + double(k) / 1e6;
    }
    // The newest bar again, later in the answer: the later record wins.
    records.push_back(records[0]);
    records.back().Close = 1.75;
    test::ClearLog();
    // The period is set before Answer(c.Request(), ...), so the answer is built from the M1
    // request. That matches the 60-second spacing of the records.
    c.SetPeriod(1);
    const QByteArray answer = Answer(c.Request(), records);
    c.ReceiveAnswer(answer.constData(), int(answer.size()));
    const int kept = int(TChartDataContainer::kMaxBars);
    ASSERT_EQ(c.BarCount(), kept);
    const std::uint32_t start = At("2024-01-01 00:00");
    // The newest 20,000 of 50,000 minutes are kept, so the first kept bar is 30,000 minutes after
    // the start.
    EXPECT_EQ(c.Bar(0)->time, start + std::uint32_t(total - kept) * 60);
    EXPECT_EQ(c.LastBar()->time, start + std::uint32_t(total - 1) * 60);
    EXPECT_DOUBLE_EQ(c.LastBar()->close, 1.75);
    // Consecutive kept bars sit exactly one minute apart, so no gap or repeat survives the
    // interleaving.
    for (int i = 1; i < c.BarCount(); ++i) ASSERT_EQ(c.Bar(i)->time, c.Bar(i - 1)->time + 60);
    EXPECT_TRUE(test::ReadLog().contains("30000 older bars left out, the newest 20000 kept"))
        << test::ReadLog().toStdString();

    // A tick one minute after the last bar opens a new bar. The count stays at the limit and only
    // the oldest bar goes, so Bar(0) moves on to minute 30,001.
    c.UpdateTick(test::Tick("EURUSD", 1.6, c.LastBar()->time + 60));
    EXPECT_EQ(c.BarCount(), kept);
    EXPECT_EQ(c.Bar(0)->time, start + std::uint32_t(total - kept + 1) * 60);
}

// The answer's bars are decoded with bounded memory: never more than twice the kept bars.
TEST(ChartHistoryTest, DecodingHoldsAtMostTwiceTheKeptBars) {
    TChartRequestRecord r{};
    r.SetSymbol("EURUSD");
    r.Period = 1;
    std::vector<TChartBarRecord> records(10000, test::Record("2024-01-01 00:00", 1, 2, 0.5, 1.5));
    for (std::size_t i = 0; i < records.size(); ++i) records[i].Time += std::uint32_t(i) * 60;
    const QByteArray bytes = test::Answer(r, records);
    // With 100 as the last argument, the result holds the newest 100 of the 10,000 records.
    const THistoryAnswer a =
        TChartDataContainer::DecodeHistory(bytes.constData(), bytes.size(), r, 0, 100);
    ASSERT_EQ(a.status, THistoryAnswer::Loaded);
    ASSERT_EQ(a.Bars.size(), 100u);
    // A capacity of at most 200 shows that the decoder never grew its buffer towards all 10,000
    // records.
    EXPECT_LE(a.Bars.capacity(), 200u);
    EXPECT_EQ(a.Bars.back().time, records.back().Time);
}

// A compressed answer that expands beyond the largest answer is dropped with a log line.
TEST_F(ContainerTest, AnswerExpandingBeyondTheLimitIsDroppedAndLogged) {
    // The answer is a header followed by kMaxAnswerBytes zero bytes, which compresses to far below
    // the limit. It is delivered through Client().ReceiveMessage, so it goes through decompression
    // before the history is read.
    c.SetBars({test::Bar("2024-01-01 00:00", 7, 7, 7, 7)});
    QSignalSpy loaded(&c, &TChartDataContainer::OnDataLoaded);
    QByteArray huge = Answer(c.Request(), {});
    huge.append(QByteArray(TChartDataContainer::kMaxAnswerBytes, '\0'));
    CompressStream(huge);
    // This confirms that the compressed bytes on their own are within the limit. The drop must
    // therefore come from the expanded size.
    ASSERT_LT(huge.size(), TChartDataContainer::kMaxAnswerBytes);
    test::ClearLog();
    c.Client().ReceiveMessage(huge);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(c.BarCount(), 1);
    EXPECT_TRUE(test::ReadLog().contains("larger than")) << test::ReadLog().toStdString();
}

TEST_F(ContainerTest, RepeatedSymbolTicksAreBounded) {
    // At period 10 each tick opens a new bar, so kMaxBars+50 ticks one second apart would exceed
    // the limit if bars were never trimmed.
    c.SetPeriod(10);  // every tick makes a bar
    c.SetBars({test::Bar("2024-01-01 00:00", 1, 1, 1, 1)});
    for (std::uint32_t i = 0; i < TChartDataContainer::kMaxBars + 50; ++i)
        c.UpdateTick(test::Tick("EURUSD", 1.0, At("2024-01-01 00:00") + i));
    EXPECT_EQ(c.BarCount(), int(TChartDataContainer::kMaxBars));
}

// ---- The request message ----

TEST(ChartRequestTest, MessageMatchesHandMadeBytes) {
    TChartRequestRecord r;
    // memset zeroes the whole record, padding included, so the built message can match the
    // hand-made bytes.
    std::memset(&r, 0, sizeof r);
    // The symbol is longer than the field and is cut to 11 characters plus the terminating zero,
    // as the Symbol() check at the end confirms.
    r.SetSymbol("XAUUSD_LONGNAME");
    r.Period = 240;
    r.Digits = 2;
    r.TimeZone = -5;
    // A nonzero pattern in Zero96 would show up in the message if that field were written. The
    // expected bytes leave all of it zero.
    r.Zero96 = 0x1122334455667788;  // never sent
    QByteArray expected(152, '\0');
    expected[0] = 100;
    const char symbol[] = "XAUUSD_LONG";  // 11 characters and the terminating zero
    std::memcpy(expected.data() + 4 + 68, symbol, 11);
    expected[4 + 80] = char(240);
    expected[4 + 84] = 2;
    // The four 0xFF bytes, with the first then set to 0xFB, spell -5 as a 32-bit little-endian
    // two's-complement value, matching TimeZone.
    for (int i = 0; i < 4; ++i) expected[4 + 88 + i] = char(0xFF);
    expected[4 + 88] = char(0xFB);
    // Comparing hex strings makes a mismatch readable in the failure output.
    EXPECT_EQ(TChartDataContainer::BuildRequestMessage(r).toHex().toStdString(),
              expected.toHex().toStdString());
    EXPECT_EQ(r.Symbol(), "XAUUSD_LONG");
}

// Without a server the request is started, tried on kConnectAttempts connection attempts
// one after the other, and then reported as failed; nothing is loaded.
TEST(ChartRequestTest, NoConnectionSendsNothing) {
    TChartDataContainer c;
    c.Host = "127.0.0.1";
    // No server listens on this port. The 500 ms connect timeout keeps the total of
    // kConnectAttempts failures short.
    c.Port = test::UnusedPort();
    c.Client().ConnectTimeoutMs = 500;
    int attempts = 0;
    QObject::connect(&c.Client(), &TIPClientBase::ConnectFinished, &c, [&](bool connected) {
        EXPECT_FALSE(connected);
        ++attempts;
    });
    QSignalSpy failed(&c, &TChartDataContainer::OnRequestFailed);
    // RequestHistory returns true because it only starts the attempt. The failure arrives later
    // through OnRequestFailed.
    EXPECT_TRUE(c.RequestHistory());
    EXPECT_TRUE(c.Connecting());
    EXPECT_EQ(failed.count(), 0);  // never from inside the call
    ASSERT_TRUE(test::RunUntil([&] { return failed.count() > 0; }));
    EXPECT_EQ(attempts, TChartDataContainer::kConnectAttempts);
    EXPECT_FALSE(c.Connecting());
    EXPECT_FALSE(c.Loading());
    EXPECT_EQ(c.BarCount(), 0);
    // A later request starts over.
    EXPECT_TRUE(c.RequestHistory());
    ASSERT_TRUE(test::RunUntil([&] { return failed.count() > 1; }));
    // The count doubles, so the second request gets a full, fresh set of attempts rather than
    // whatever was left over.
    EXPECT_EQ(attempts, 2 * TChartDataContainer::kConnectAttempts);
}

// The request is written once the connection is made, once; a request made while the
// connection is awaited replaces the earlier one, and one made while connected goes at once.
TEST(ChartRequestTest, TheRequestIsWrittenOnceConnected) {
    test::TFramedServer server;
    ASSERT_TRUE(server.Listening());
    TChartDataContainer c;
    c.Host = "127.0.0.1";
    c.Port = server.Port();
    TChartRequestRecord m30{};
    m30.SetSymbol("EURUSD");
    m30.Period = 30;
    TChartRequestRecord h1 = m30;
    h1.Period = 60;
    QSignalSpy failed(&c, &TChartDataContainer::OnRequestFailed);
    c.SetRequest(m30);
    ASSERT_TRUE(c.RequestHistory());
    // Both requests are made before the connection exists. The second replaces the first, so only
    // h1 may reach the server.
    c.SetRequest(h1);
    ASSERT_TRUE(c.RequestHistory());
    EXPECT_TRUE(c.Loading());
    // Nothing is written from inside RequestHistory. The write waits until the connection is made.
    EXPECT_TRUE(server.Received.empty());
    ASSERT_TRUE(test::RunUntil([&] { return !server.Received.empty(); }));
    EXPECT_EQ(server.Received.front(), TChartDataContainer::BuildRequestMessage(h1));
    EXPECT_FALSE(c.Connecting());
    EXPECT_EQ(server.Connections, 1);

    // Now that the connection is open, the new request goes out on it straight away. The server
    // still counts a single connection.
    c.SetRequest(m30);
    ASSERT_TRUE(c.RequestHistory());
    ASSERT_TRUE(test::RunUntil([&] { return server.Received.size() > 1; }));
    EXPECT_EQ(server.Received.size(), 2u);
    EXPECT_EQ(server.Received.back(), TChartDataContainer::BuildRequestMessage(m30));
    EXPECT_EQ(server.Connections, 1);
    EXPECT_EQ(failed.count(), 0);
}

// A container destroyed while its connection is awaited, or while its request waits for
// the answer, hears nothing more: the attempt and the answer end with it, and its signals
// stay silent while another container goes on working.
TEST(ChartRequestTest, DestroyedWhileItsRequestIsOutIsQuiet) {
    // In the false case, the container dies while its connection is still being made. In the true
    // case, it dies after its request was written, and the server then sends an answer to the
    // closed client.
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        test::TFramedServer server;
        ASSERT_TRUE(server.Listening());
        TChartRequestRecord request{};
        request.SetSymbol("EURUSD");
        request.Period = 30;
        auto c = std::make_unique<TChartDataContainer>();
        c->Host = "127.0.0.1";
        c->Port = server.Port();
        c->SetRequest(request);
        int heard = 0;
        // The witness is the receiver context for the connections, so the lambdas stay connected
        // after c is destroyed. Any late emission would therefore still be counted.
        QObject witness;
        for (auto signal :
             {&TChartDataContainer::OnRequestFailed, &TChartDataContainer::OnDataLoaded,
              &TChartDataContainer::OnDataRefused})
            QObject::connect(c.get(), signal, &witness, [&] { ++heard; });
        ASSERT_TRUE(c->RequestHistory());
        if (connected) {
            ASSERT_TRUE(test::RunUntil([&] { return !server.Received.empty(); }));
            c.reset();
            server.Send(test::Answer(request, {test::Record("2024-03-05 08:30", 1, 1, 1, 1)}));
        } else {
            c.reset();
        }
        // A second container's full round trip keeps the event loop running long enough for any
        // leftover attempt or answer of the destroyed one to arrive.
        TChartDataContainer other;
        other.Host = "127.0.0.1";
        other.Port = server.Port();
        other.SetRequest(request);
        ASSERT_TRUE(other.RequestHistory());
        const std::size_t before = server.Received.size();
        ASSERT_TRUE(test::RunUntil([&] { return server.Received.size() > before; }));
        EXPECT_EQ(heard, 0);
    }
}

// An answer that does not come in time is asked for again, each time later (up to the
// longest delay), until one comes; the retries then stop. A request asked again while a retry
// is scheduled goes at once.
TEST(ChartRequestTest, ALostAnswerIsAskedForAgainEachTimeLater) {
    test::TFramedServer server;
    ASSERT_TRUE(server.Listening());
    TChartDataContainer c;
    c.Host = "127.0.0.1";
    c.Port = server.Port();
    // These tiny times make every request time out almost at once. The retry delay starts at 1 ms
    // and may grow only to 4 ms.
    c.AnswerTimeoutMs = 1;
    c.RetryDelayMs = 1;
    c.MaxRetryDelayMs = 4;
    TChartRequestRecord request{};
    request.SetSymbol("USDJPY");
    request.Period = 1440;
    c.SetRequest(request);
    std::vector<int> delays;
    QObject::connect(&c, &TChartDataContainer::OnRequestTimedOut, &c,
                     [&](TChartDataContainer*, int retryInMs) {
                         delays.push_back(retryInMs);
                         // The request after the fourth time-out is answered: it waits long
                         // enough for that, however slow the machine.
                         if (delays.size() == 4) c.AnswerTimeoutMs = 600000;
                     });
    QSignalSpy loaded(&c, &TChartDataContainer::OnDataLoaded);
    QSignalSpy repeated(&c, &TChartDataContainer::OnRequestRepeated);
    // The server answers only the fifth request, so the first four time out and are retried.
    server.OnMessage = [&](QTcpSocket* client, const QByteArray&) {
        if (server.Received.size() == 5)
            server.Send(test::Answer(request, {test::Record("2024-03-05 00:00", 1, 2, 1, 1)}),
                        client);
    };
    ASSERT_TRUE(c.RequestHistory());
    ASSERT_TRUE(test::RunUntil([&] { return loaded.count() > 0; }));
    // The delay doubles after each time-out and stops at MaxRetryDelayMs: 1, 2, 4, then 4 again.
    EXPECT_EQ(delays, (std::vector<int>{1, 2, 4, 4}));
    EXPECT_EQ(repeated.count(), 4);
    ASSERT_EQ(server.Received.size(), 5u);
    for (const QByteArray& sent : server.Received)
        EXPECT_EQ(sent, TChartDataContainer::BuildRequestMessage(request));
    EXPECT_EQ(c.BarCount(), 1);
    EXPECT_FALSE(c.Loading());
    EXPECT_FALSE(c.TimedOut());

    // A retry far off: asking again sends the request now.
    c.AnswerTimeoutMs = 1;
    // A retry delay of ten minutes means a retry would never come by itself within the test.
    c.RetryDelayMs = c.MaxRetryDelayMs = 600000;
    request.Period = 60;
    c.SetRequest(request);
    ASSERT_TRUE(c.RequestHistory());
    // Because the delays reset after the successful load, the first time-out of the new request is
    // scheduled with the new RetryDelayMs of 600000.
    ASSERT_TRUE(test::RunUntil([&] { return c.TimedOut(); }));
    EXPECT_EQ(delays.back(), 600000);
    const std::size_t before = server.Received.size();
    // Asking again while that retry is pending sends the request immediately instead of waiting.
    ASSERT_TRUE(c.RequestHistory());
    ASSERT_TRUE(test::RunUntil([&] { return server.Received.size() > before; }));
    EXPECT_EQ(server.Received.back(), TChartDataContainer::BuildRequestMessage(request));
}

TEST(ChartRequestTest, FiveYearCutoffIsFiveYearsBack) {
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 expected =
        QDateTime(now.date().addYears(-5), now.time(), Qt::UTC).toSecsSinceEpoch();
    // The 5-second margin covers the time between this test's clock read and the one inside
    // FiveYearCutoff.
    EXPECT_NEAR(double(TChartDataContainer::FiveYearCutoff()), double(expected), 5.0);
}

}  // namespace
}  // namespace corvane
