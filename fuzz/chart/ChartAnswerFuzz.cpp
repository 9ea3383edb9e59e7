// Feeds arbitrary chart-data answers (compressed or not, chosen by the first byte) through the
// bar series' connection handling, then a few ticks, and checks that the bars stay in order.
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chart/ChartDataContainer.h"
#include "core/Log.h"
#include "net/IPClientBase.h"

namespace {

struct Chart {
    Chart() {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        corvane::TChartRequestRecord r{};
        r.SetSymbol("EURUSD");
        r.Period = 60;
        container.SetRequest(r);
        container.Symbol = "EURUSD";
        container.CutoffClock = [] { return 0u; };
    }
    corvane::TChartDataContainer container;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Chart chart;
    if (size < 1) return 0;
    corvane::TChartDataContainer& c = chart.container;
    // The answer's period follows the first byte, so every period's tick rule is reached.
    static const int kPeriods[] = {1, 5, 15, 30, 60, 240, 1440, 10080, 43200, 10};
    c.SetPeriod(kPeriods[(data[0] >> 1) % 10]);
    c.Client().Compressed = (data[0] & 1) != 0;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (bytes.size() >= 148) {
        // Make the echo match often enough to reach the record decoder.
        std::memcpy(bytes.data() + 68, "EURUSD\0", 7);
        std::memcpy(bytes.data() + 80, &c.Request().Period, 4);
    }
    c.Client().ReceiveMessage(bytes);
    QCoreApplication::processEvents();
    // A few ticks around the last bar.
    if (const corvane::TChartData* lastBar = c.LastBar()) {
        const std::uint32_t lastTime = lastBar->time;  // the pointer dies with the next bar
        for (std::uint32_t step : {0u, 59u, 3600u, 86400u * 8}) {
            corvane::TTickRecord t{};
            t.SetSymbol("EURUSD");
            t.bid = 1.1;
            t.time = lastTime + step;
            c.UpdateTick(t);
        }
    }
    for (int i = 1; i < c.BarCount(); ++i)
        if (c.Bar(i - 1)->time > c.Bar(i)->time) std::abort();
    return 0;
}
