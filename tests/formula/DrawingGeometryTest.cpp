// Bar times of a pane turned into positions on the bar axis and back (inside the bars, in a
// gap between them, before the first and after the last), and the frame's rows and columns.
#include <gtest/gtest.h>

#include "formula/DrawingGeometry.h"

namespace corvane {
namespace {

// Hourly bars on 2024-03-01 from 10:00 to 13:00, then a gap until 15:00.
const double kDates[] = {20240301, 20240301, 20240301, 20240301, 20240301};
const double kTimes[] = {1000, 1100, 1200, 1300, 1500};

TEST(BarClock, TimesBecomePositionsAndBack) {
    const TBarClock clock(kDates, kTimes, 5);
    EXPECT_EQ(clock.BarSeconds(), 3600);
    const std::int64_t ten = TBarClock::Seconds(20240301, 1000);
    EXPECT_EQ(ten, 1709287200);
    const struct {
        std::int64_t time;
        double position;
        const char* what;
    } cases[] = {
        {ten, 0, "the first bar's start"},
        {ten + 3600 * 2, 2, "a bar's start"},
        {ten + 3600 + 900, 1.25, "a quarter into a bar"},
        {ten + 3600 * 3 + 1800, 3.5, "inside the bar before the gap"},
        {ten + 3600 * 4 + 600, 4, "in the gap: the next bar"},
        {ten + 3600 * 5 + 1800, 4.5, "inside the last bar"},
        {ten + 3600 * 7, 6, "after the last bar"},
        {ten - 7200, -2, "before the first bar"},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(clock.Position(c.time), c.position) << c.what;
    EXPECT_EQ(clock.TimeOf(0), ten);
    EXPECT_EQ(clock.TimeOf(4), ten + 5 * 3600);
    EXPECT_EQ(clock.TimeOf(6), ten + 7 * 3600);
    EXPECT_EQ(clock.TimeOf(-3), ten - 3 * 3600);
    for (int bar = -5; bar < 10; ++bar) EXPECT_EQ(clock.Position(clock.TimeOf(bar)), bar);
}

TEST(BarClock, NoBarsOrBadDatesDoNotBreakIt) {
    const TBarClock none;
    EXPECT_EQ(none.Position(123456), 0);
    EXPECT_EQ(none.TimeOf(7), 0);
    const double dates[] = {-1, 1e300, 20240230};
    const double times[] = {0, 9999, 2500};
    const TBarClock bad(dates, times, 3);
    (void)bad.Position(0);
    (void)bad.TimeOf(100);
}

TEST(DrawingFrame, RowsColumnsAndPricesAgree) {
    TDrawingFrame f;
    f.left = 0, f.top = 10, f.right = 500, f.bottom = 210;
    f.max = 2, f.min = 1;
    f.barWidth = 7, f.body = 6, f.first = 100;
    EXPECT_EQ(f.Row(2), 10);
    EXPECT_EQ(f.Row(1), 210);
    EXPECT_EQ(f.Row(1.5), 110);
    EXPECT_DOUBLE_EQ(f.PriceAt(110), 1.5);
    EXPECT_EQ(f.Column(100), 3);
    EXPECT_EQ(f.Column(102), 17);
    EXPECT_EQ(f.BarAt(17), 102);
    f.digits = 5;
    EXPECT_EQ(f.Price(1.08512), QStringLiteral("1.08512"));
    f.digits = 2;
    EXPECT_EQ(f.Price(2345.678), QStringLiteral("2345.68"));
}

}  // namespace
}  // namespace corvane
