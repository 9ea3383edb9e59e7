// The simulated market: bar boundaries, history that ends where the live walk starts, and
// bars of every period built consistently from one-minute bars.

#include <gtest/gtest.h>

#include <QDateTime>

#include "model/Products.h"
#include "server/PriceFeed.h"

namespace corvane {
namespace {

// Bars are packed records: their fields are taken by value.
double MaxOf(double a, double b) {
    // The ternary returns a copy, so a packed bar field can be passed in without anything binding
    // to it; on a tie the first argument comes back.
    return a < b ? b : a;
}
double MinOf(double a, double b) {
    return b < a ? b : a;
}

// setTimeSpec after parsing keeps the date and time fields and only relabels them as UTC, so
// "2024-03-06 10:37" means that moment in UTC whatever the machine's time zone.
std::int64_t At(const char* text) {
    QDateTime t = QDateTime::fromString(text, "yyyy-MM-dd hh:mm");
    t.setTimeSpec(Qt::UTC);
    return t.toSecsSinceEpoch();
}

// Each case truncates the moment to its period's boundary: with period 15, 10:37 lies 7 minutes
// into the bucket, so the bar starts at 10:30; 240-minute bars start at 00:00, 04:00 and so on,
// 10080 starts on the Sunday and 43200 on the first of the month.
TEST(PriceFeedTest, BarStartsFollowTheClientsBoundaries) {
    struct Case {
        const char* moment;
        int period;
        const char* start;
    } cases[] = {
        {"2024-03-06 10:37", 1, "2024-03-06 10:37"},
        {"2024-03-06 10:37", 5, "2024-03-06 10:35"},
        {"2024-03-06 10:37", 15, "2024-03-06 10:30"},
        {"2024-03-06 10:37", 30, "2024-03-06 10:30"},
        {"2024-03-06 10:37", 60, "2024-03-06 10:00"},
        {"2024-03-06 03:59", 240, "2024-03-06 00:00"},
        {"2024-03-06 04:00", 240, "2024-03-06 04:00"},
        {"2024-03-06 23:59", 1440, "2024-03-06 00:00"},
        {"2024-03-09 12:00", 10080, "2024-03-03 00:00"},  // Saturday: the week began Sunday
        {"2024-03-10 00:01", 10080, "2024-03-10 00:00"},  // Sunday starts a new week
        {"2024-03-31 23:00", 43200, "2024-03-01 00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPriceFeed::BarStart(At(c.moment), c.period), At(c.start))
            << c.moment << " period " << c.period;
}

class FeedFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TProductItem p;
        p.Symbol = "EURUSD";
        p.DSymbol = "EURUSD";
        p.Digit = 4;
        p.dUnit = 0.0001;
        TSimProductSetup setup;
        setup.Price = 1.0850;
        feed.AddProduct(p, setup);
        feed.Start(start);
    }
    // Start is 25 seconds into the 10:37 minute, so the live walk begins in the middle of a
    // one-minute bar.
    std::int64_t start = At("2024-03-06 10:37") + 25;
    // Seed 42; the test with the twin feed shows that another feed built with the same first
    // argument repeats this market.
    TPriceFeed feed{42, 30};
};

TEST_F(FeedFixture, HistoryEndsAtTheFirstLiveQuote) {
    TTickRecord first;
    // The lowercase symbol is still found, and the ask sits two pips of 0.0001 above the opening
    // bid.
    ASSERT_TRUE(feed.LastTick("eurusd", first));
    EXPECT_DOUBLE_EQ(+first.bid, 1.0850);
    EXPECT_DOUBLE_EQ(+first.ask, 1.0852);
    for (int period : {1, 5, 60, 1440, 10080, 43200}) {
        const auto bars = feed.Bars("EURUSD", period, 100, start);
        ASSERT_FALSE(bars.empty()) << period;
        // For every period the newest bar closes at the first live bid, so history and the live
        // walk meet without a gap.
        EXPECT_DOUBLE_EQ(+bars.back().Close, 1.0850) << period;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const auto& b = bars[i];
            // A bar's time must be its own bucket start, and times must strictly increase, so no
            // bucket appears twice.
            EXPECT_EQ(b.Time, TPriceFeed::BarStart(b.Time, period)) << period;
            if (i > 0) {
                EXPECT_GT(b.Time, bars[i - 1].Time) << period;
            }
            EXPECT_LE(+b.Low, MinOf(+b.Open, +b.Close)) << period;
            EXPECT_GE(+b.High, MaxOf(+b.Open, +b.Close)) << period;
            EXPECT_GT(+b.Low, 0) << period;
        }
    }
    // The count asked for is an upper bound; daily bars stop at what the history holds, 31 here.
    EXPECT_LE(feed.Bars("EURUSD", 1, 100, start).size(), 100u);
    EXPECT_EQ(feed.Bars("EURUSD", 1440, 1000, start).size(), 31u);  // 30 days and today
    EXPECT_TRUE(feed.Bars("NOSUCH", 1, 10, start).empty());
    EXPECT_TRUE(feed.Bars("EURUSD", 0, 10, start).empty());
}

TEST_F(FeedFixture, EveryPeriodAgreesWithTheMinuteBars) {
    // Three days of minute bars cover whole buckets for every period up to a day; try_emplace
    // keeps the bucket's first minute as its Open, later minutes widen High and Low and move
    // Close.
    const auto minutes = feed.Bars("EURUSD", 1, 3 * 1440, start);
    for (int period : {5, 15, 30, 60, 240, 1440}) {
        const auto bars = feed.Bars("EURUSD", period, 100000, start);
        std::map<std::uint32_t, TChartBarRecord> fromMinutes;
        for (const auto& m : minutes) {
            const auto key = static_cast<std::uint32_t>(TPriceFeed::BarStart(m.Time, period));
            auto [it, fresh] = fromMinutes.try_emplace(key, m);
            if (!fresh) {
                it->second.High = MaxOf(it->second.High, m.High);
                it->second.Low = MinOf(it->second.Low, m.Low);
                it->second.Close = m.Close;
            }
        }
        int compared = 0;
        for (const auto& b : bars) {
            auto it = fromMinutes.find(b.Time);
            // The first bucket of the minute range may be cut; compare the whole ones.
            if (it == fromMinutes.end() || it == fromMinutes.begin()) continue;
            EXPECT_DOUBLE_EQ(+b.Open, +it->second.Open) << period;
            EXPECT_DOUBLE_EQ(+b.High, +it->second.High) << period;
            EXPECT_DOUBLE_EQ(+b.Low, +it->second.Low) << period;
            EXPECT_DOUBLE_EQ(+b.Close, +it->second.Close) << period;
            ++compared;
        }
        // Requires at least one bucket to have been compared, so an empty overlap cannot pass
        // unnoticed.
        EXPECT_GT(compared, 0) << period;
    }
}

TEST_F(FeedFixture, LiveTicksExtendTheBarsAndTheSameSeedRepeatsTheMarket) {
    std::vector<TTickRecord> ticks;
    feed.MakeTicks(200, start + 60, 100, ticks);
    ASSERT_EQ(ticks.size(), 200u);
    for (const auto& t : ticks) {
        EXPECT_EQ(t.Symbol(), "EURUSD");
        // The spread stays at exactly two pips through the whole walk.
        EXPECT_NEAR(+t.ask - +t.bid, 0.0002, 1e-9);
        EXPECT_GE(+t.bid, +t.low);
        EXPECT_LE(+t.bid, +t.high);
    }
    const auto bars = feed.Bars("EURUSD", 1, 5, start + 60);
    // All 200 ticks fall in the one-minute bar of start + 60, which ends on the last bid and has
    // 200 in Extra.
    EXPECT_EQ(bars.back().Time, TPriceFeed::BarStart(start + 60, 1));
    EXPECT_DOUBLE_EQ(+bars.back().Close, +ticks.back().bid);
    EXPECT_EQ(+bars.back().Extra, 200);

    TTickRecord moved;
    ASSERT_TRUE(feed.SetBid("EURUSD", 1.2, start + 61, moved));
    EXPECT_DOUBLE_EQ(+moved.bid, 1.2);
    // A negative bid is refused.
    EXPECT_FALSE(feed.SetBid("EURUSD", -1, start + 61, moved));

    // Two more feeds on the same start: the twin shares the seed 42 and must give the same first
    // hourly Open, while seed 43 must not.
    TPriceFeed twin(42, 30), other(43, 30);
    TProductItem p;
    p.Symbol = "EURUSD";
    p.Digit = 4;
    p.dUnit = 0.0001;
    TSimProductSetup setup;
    setup.Price = 1.0850;
    twin.AddProduct(p, setup);
    other.AddProduct(p, setup);
    twin.Start(start);
    other.Start(start);
    const auto a = twin.Bars("EURUSD", 60, 50, start);
    const auto b = feed.Bars("EURUSD", 60, 50, start);
    const auto c = other.Bars("EURUSD", 60, 50, start);
    ASSERT_EQ(a.size(), b.size());
    // Exact equality is intended: the same seed has to reproduce the same doubles.
    EXPECT_EQ(+a.front().Open, +b.front().Open);
    EXPECT_NE(+a.front().Open, +c.front().Open);
}

}  // namespace
}  // namespace corvane
