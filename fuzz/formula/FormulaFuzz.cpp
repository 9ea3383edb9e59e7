// Random formula text over random bars through SetProgram and Run.
//
// Input layout: byte 0 = number of bars (0..255); byte 1 = flags (bit 0: share the bars with
// a second engine, bit 1: run a second time after a live update); then 8 bytes per bar read
// as close, open, high, low, vol, date and time in turn from a small value table mixed with
// raw bytes; the rest is the formula text (UTF-8).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/MessageBoxes.h"
#include "formula/GS.h"

namespace {

double ValueFrom(const std::uint8_t* p) {
    static const double kSpecial[] = {0,    1,   -1,   0.5,    2,        100, 1e6,
                                      -1e6, 1e7, 3.25, -0.001, 20120105, 930, 1e300};
    if (p[0] < 128) return kSpecial[p[1] % (sizeof kSpecial / sizeof kSpecial[0])];
    std::int32_t raw = 0;
    std::memcpy(&raw, p + 2, sizeof raw);
    return raw / 1000.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        corvane::SetMessageHandler(
            [](const corvane::MessageRequest&) { return corvane::MessageButton::Ok; });
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    const int bars = data[0];
    const int flags = data[1];
    std::size_t pos = 2;
    std::vector<double> series[7];
    for (int i = 0; i < bars && pos + 8 <= size; ++i, pos += 8) {
        for (int k = 0; k < 7; ++k) series[k].push_back(ValueFrom(data + pos + (k % 2) * 2));
        series[5].back() = 20120101 + i;            // date
        series[6].back() = 900 + (data[pos] % 60);  // time
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + pos),
                                           static_cast<qsizetype>(size - pos));

    corvane::TGS gs;
    static const char* const kNames[] = {"close", "open", "high", "low", "vol", "date", "time"};
    for (int k = 0; k < 7; ++k)
        gs.AddSeries(kNames[k], series[k].data(), static_cast<int>(series[k].size()));
    gs.SetProgram(text);
    if (flags & 1) {
        corvane::TGS shared(&gs);
        shared.SetProgram(text);
    }
    if ((flags & 2) && !series[0].empty()) {
        gs.AppendValue("close", false, 2.5);
        gs.AppendValue("close", true, 3.5);
        gs.Run();
    }
    return 0;
}
