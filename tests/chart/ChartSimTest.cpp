// The bar series against the simulator's chart-data endpoint and quote stream.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "SimTestSupport.h"
#include "chart/ChartDataContainer.h"
#include "net/TickContainer.h"

namespace corvane {
namespace {

using test::SimFixture;
using test::WaitFor;

// One simulator is shared by every period instance. It is created once for the suite and deleted
// after the last instance, so each test sees whatever state earlier instances left in it.
class ChartSimTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        // The fixture is allocated before Start is checked, so TearDownTestSuite still deletes it
        // when starting fails.
        sim = new SimFixture;
        ASSERT_TRUE(sim->Start());
    }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    static SimFixture* sim;
};
SimFixture* ChartSimTest::sim = nullptr;

TEST_P(ChartSimTest, HistoryThenLiveTick) {
    // The parameter becomes the request's Period, and the instantiation names each case after it,
    // for example M60.
    const int period = GetParam();
    TChartDataContainer chart;
    chart.Host = "127.0.0.1";
    chart.Port = sim->Host().ChartPort();
    chart.Symbol = "EURUSD";
    TChartRequestRecord request{};
    request.SetSymbol("EURUSD");
    request.Period = period;
    request.Digits = 4;
    request.TimeZone = 8;
    chart.SetRequest(request);
    QSignalSpy loaded(&chart, &TChartDataContainer::OnDataLoaded);
    ASSERT_TRUE(chart.RequestHistory());
    ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }, 10000));
    ASSERT_GT(chart.BarCount(), 1);
    EXPECT_LE(chart.BarCount(), 500);
    // Starting at 1 compares each bar with the one before it, so strictly rising times also rule
    // out duplicate bars; bar 0 itself is never checked for its boundary or its low/high order.
    for (int i = 1; i < chart.BarCount(); ++i) {
        ASSERT_LT(chart.Bar(i - 1)->time, chart.Bar(i)->time) << i;
        // Every history bar starts on its period's boundary.
        EXPECT_EQ(bars::BarStart(chart.Bar(i)->time, period), chart.Bar(i)->time) << i;
        EXPECT_LE(chart.Bar(i)->low, chart.Bar(i)->high);
    }
    // These are kept so the live tick can be shown to move the last bar only forward in time and
    // to add at most one bar.
    const int before = chart.BarCount();
    const std::uint32_t lastTime = chart.LastBar()->time;

    // A live tick through the tick store reaches the last bar.
    TTickContainer store;
    store.RegisterSymbol("EURUSD", "EURUSD", 0.0001, 4);
    TTickUpdateObserver observer;
    // The chart gets quotes only through this observer, which hands each tick from the store
    // straight to UpdateTick.
    observer.OnTickUpdate = [&](TTickUpdateObserver*, const TTickRecord& t) {
        chart.UpdateTick(t);
    };
    store.AddObserver(&observer);
    store.Host = "127.0.0.1";
    store.Port = sim->Host().QuotePort();
    QSignalSpy updates(&chart, &TChartDataContainer::OnBarUpdate);
    store.SetActive(true);
    ASSERT_TRUE(WaitFor([&] { return updates.count() > 0; }, 10000));  // the opening quote
    // Clearing drops the update caused by the opening quote, so the next wait can only end on the
    // commanded quote.
    updates.clear();
    EXPECT_TRUE(sim->Host().Command("quote EURUSD 1.2345").startsWith("EURUSD"));
    ASSERT_TRUE(WaitFor([&] { return updates.count() > 0; }, 10000));
    EXPECT_DOUBLE_EQ(chart.LastBar()->close, 1.2345);
    EXPECT_GE(chart.LastBar()->high, 1.2345);
    EXPECT_GE(chart.LastBar()->time, lastTime);
    EXPECT_LE(chart.BarCount(), before + 1);
    store.RemoveObserver(&observer);
    store.SetActive(false);
}

INSTANTIATE_TEST_SUITE_P(Periods, ChartSimTest,
                         ::testing::Values(1, 5, 15, 30, 60, 240, 1440, 10080, 43200),
                         [](const auto& info) { return "M" + std::to_string(info.param); });

TEST(ChartSimRequestTest, UnknownProductLoadsNoBars) {
    SimFixture sim;
    ASSERT_TRUE(sim.Start());
    TChartDataContainer chart;
    chart.Host = "127.0.0.1";
    chart.Port = sim.Host().ChartPort();
    TChartRequestRecord request{};
    request.SetSymbol("NOSUCH");
    request.Period = 60;
    chart.SetRequest(request);
    // One empty bar is set first, so the final count shows that the answer for an unknown product
    // replaces existing bars rather than leaving them in place.
    chart.SetBars({TChartData{}});
    QSignalSpy loaded(&chart, &TChartDataContainer::OnDataLoaded);
    ASSERT_TRUE(chart.RequestHistory());
    ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }, 10000));
    EXPECT_EQ(chart.BarCount(), 0);
}

}  // namespace
}  // namespace corvane
