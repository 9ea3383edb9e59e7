// Feeds arbitrary bytes, as a recording file, to the replay reader (read from disk as the
// simulator reads it), then plays it: the start, a seek into the middle, the ticks due, the
// bars and opening ticks a client gets, and the status.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "server/TickReplay.h"

namespace {

corvane::fuzz::TFuzzFolder* g_folder = nullptr;

// The products the simulator trades, as it looks them up (any case).
QString Lookup(const QString& symbol) {
    const QString upper = symbol.toUpper();
    for (const char* known : {"EURUSD", "USDJPY", "GBPUSD", "XAUUSD"})
        if (upper == QLatin1String(known)) return upper;
    return QString();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = new corvane::fuzz::TFuzzFolder(QStringLiteral("recording.csv"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_folder->Write(data, size);
    corvane::TTickReplay replay;
    QString error;
    if (!replay.Load({g_folder->Path()}, Lookup, error)) {
        std::fprintf(stderr, "the recording was not read: %s\n", qPrintable(error));
        std::abort();
    }
    // Kept ticks follow on in time, each of a known product.
    const auto& ticks = replay.Ticks();
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if ((i > 0 && ticks[i].Ms < ticks[i - 1].Ms) || ticks[i].Symbol < 0 ||
            static_cast<std::size_t>(ticks[i].Symbol) >= replay.Symbols().size()) {
            std::fprintf(stderr, "tick %zu out of order or of no product\n", i);
            std::abort();
        }
    }
    replay.Start(0, 1000, 0);
    std::vector<corvane::TReplayTick> due;
    replay.TakeDue(60000, 1000, due);
    if (!ticks.empty()) replay.Seek(ticks[ticks.size() / 2].Ms, 60000);
    (void)replay.MinuteBars(3600);
    (void)replay.OpeningTicks();
    (void)replay.Command(QStringLiteral("status"), 120000);
    g_folder->Clear();
    return 0;
}
