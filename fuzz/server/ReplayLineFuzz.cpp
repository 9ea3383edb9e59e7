// Feeds arbitrary bytes to the replay reader a line at a time: each line of the input is read
// as a recording of its own after the ones before it (the timeline runs on across them, as it
// does across the files of one replay), and is given as a moment to the operator's "seek".
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Log.h"
#include "server/TickReplay.h"

namespace {

QString Lookup(const QString& symbol) {
    const QString upper = symbol.toUpper();
    for (const char* known : {"EURUSD", "USDJPY", "GBPUSD", "XAUUSD"})
        if (upper == QLatin1String(known)) return upper;
    return QString();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    corvane::TTickReplay replay;
    // A line every recording starts with, so that the lines after it are judged against it.
    replay.LoadText("2026-12-14 00:00:00,EURUSD,1.0850,1.0852\n", QStringLiteral("first.csv"),
                    Lookup);
    int number = 0;
    for (const QByteArray& line : input.split('\n')) {
        replay.LoadText(line, QStringLiteral("line%1.csv").arg(++number), Lookup);
        std::int64_t ms = 0;
        (void)corvane::TTickReplay::ParseTime(line.constData(), line.constData() + line.size(), ms);
        (void)replay.ParseMoment(QString::fromLatin1(line), ms);
    }
    const auto& ticks = replay.Ticks();
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i].Ms < ticks[i - 1].Ms) {
            std::fprintf(stderr, "tick %zu out of order\n", i);
            std::abort();
        }
    }
    replay.Start(0, 1, 0);
    (void)replay.Command(QStringLiteral("seek ") + QString::fromLatin1(input.left(64)), 1000);
    (void)replay.Command(QString::fromLatin1(input.left(64)), 1000);
    (void)replay.MinuteBars(0);
    return 0;
}
