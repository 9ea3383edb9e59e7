#pragma once
// Recorded ticks played back instead of the random walk. A recording is a CSV text with the
// lines "time,symbol,bid,ask" (an optional first line of titles); the time is milliseconds or
// seconds since 1970 (UTC), or "yyyy-MM-dd hh:mm:ss[.zzz]" (also with "T" and a final "Z"),
// read as UTC. Several files are read one after the other as one stream.
//
// A line that cannot be read or a symbol that the simulator does not trade is counted,
// logged with its file and line number, and skipped. A file that cannot be opened is an
// error.
//
// Times need not rise strictly: a recorder stamps the arrival with the wall clock, which a
// correction may set back, and a damaged digit may put one line years away. Playback keeps
// file order on a rising timeline:
// - a time at most kOutOfOrderMs before the latest tick is a little out of order: the line
//   is kept and played at the latest tick's moment (counted);
// - a time more than kOutOfOrderMs before, or more than kFarAheadMs after, the latest tick
//   is judged by the next kLookAhead lines of its file that have a readable time. When one
//   of them is nearer to the latest tick than to this time, the line is a lone outlier: it is
//   counted, logged and skipped; so is such a line with no line after it in its file, as
//   nothing confirms it. Otherwise a time ahead is a gap in the recording and kept; a time
//   behind is a step back of the recording's clock: it is counted and logged, and the line
//   and every later one are moved forward by the step, so they follow on at the latest
//   tick's moment with their spacing kept.
//
// Playback runs on a clock of its own: the replay moment advances with the monotonic clock
// times the speed, from the starting moment; pausing freezes it, seeking moves it.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "protocol/ChartRecords.h"

namespace corvane {

struct TReplayTick {
    std::int64_t Ms = 0;  // milliseconds since 1970, UTC
    double Bid = 0;
    double Ask = 0;
    std::int32_t Symbol = 0;  // index into Symbols()
};

struct TReplayCounts {
    std::uint64_t Lines = 0;
    std::uint64_t Ticks = 0;
    std::uint64_t Malformed = 0;
    std::uint64_t Backwards = 0;  // a little out of order, kept
    std::uint64_t Outliers = 0;   // lone times far off their neighbours, skipped
    std::uint64_t StepsBack = 0;  // the clock set back, the rest moved forward
    std::uint64_t Unknown = 0;
    std::uint64_t Dropped = 0;  // beyond the tick limit
};

class TTickReplay {
public:
    // Ticks kept in memory at most (32 bytes each); the rest of the input is counted as
    // dropped and logged once.
    static constexpr std::size_t kMaxTicks = 8'000'000;
    // Problems logged line by line per file; further ones are only counted.
    static constexpr int kLoggedProblems = 50;
    static constexpr std::size_t kMaxLineLength = 512;
    static constexpr double kMaxSpeed = 1000;
    // Bounds of the times judged against the lines after them (see above).
    static constexpr std::int64_t kOutOfOrderMs = 1000;
    static constexpr std::int64_t kFarAheadMs = 10 * 60 * 1000;
    static constexpr int kLookAhead = 8;

    // The product a symbol of the file names (its canonical spelling), or empty when the
    // simulator does not trade it.
    using TSymbolLookup = std::function<QString(const QString& symbol)>;

    // Reads the files. False with a message when a file cannot be opened or read.
    bool Load(const QStringList& files, const TSymbolLookup& lookup, QString& error);
    // Reads one text as if it were a file of that name (tests, benchmarks).
    void LoadText(const QByteArray& text, const QString& name, const TSymbolLookup& lookup);

    const std::vector<TReplayTick>& Ticks() const { return ticks_; }
    const std::vector<QString>& Symbols() const { return symbols_; }
    const TReplayCounts& Counts() const { return counts_; }
    // The counts as the status and the log give them.
    QString CountsText() const;

    // A moment of the command line or the "seek" command: a time of the file's forms, or
    // "hh:mm[:ss]" on the day (UTC) of the first tick. False when unreadable.
    bool ParseMoment(const QString& text, std::int64_t& ms) const;
    // A time of a line (see above). False when unreadable.
    static bool ParseTime(const char* begin, const char* end, std::int64_t& ms);

    // Starts the playback at a moment of the file (the first tick when 0) and the given
    // speed; monotonicMs is the caller's monotonic clock now.
    void Start(std::int64_t fromMs, double speed, std::int64_t monotonicMs);
    // The index of the first tick not served yet.
    std::size_t Position() const { return next_; }
    // The replay moment now.
    std::int64_t Moment(std::int64_t monotonicMs) const;
    // Ticks due up to the moment now, at most maximum of them, in file order; the position
    // moves past them.
    void TakeDue(std::int64_t monotonicMs, std::size_t maximum, std::vector<TReplayTick>& out);
    bool Finished() const { return next_ >= ticks_.size(); }

    void Pause(std::int64_t monotonicMs);
    void Resume(std::int64_t monotonicMs);
    bool Paused() const { return paused_; }
    // False for a speed outside (0, kMaxSpeed].
    bool SetSpeed(double speed, std::int64_t monotonicMs);
    double Speed() const { return speed_; }
    // Moves the replay moment; the next tick served is the first at or after it.
    void Seek(std::int64_t ms, std::int64_t monotonicMs);
    std::uint64_t Served() const { return served_; }

    // One-minute bars of each symbol from the ticks before the current position, times moved
    // by shiftSeconds (bid prices, like the live bars).
    std::vector<std::vector<TChartBarRecord>> MinuteBars(std::int64_t shiftSeconds) const;
    // The last tick of each symbol before the current position, or its first tick when it
    // has none before it; index -1 when the symbol has no tick at all.
    std::vector<std::int64_t> OpeningTicks() const;

    // The answer of the "replay" operator command (pause, resume, speed N, seek TIME, status).
    QString Command(const QString& arguments, std::int64_t monotonicMs);

    static QString FormatMoment(std::int64_t ms);

private:
    void ReadText(const char* data, std::size_t size, const QString& name,
                  const TSymbolLookup& lookup);
    int SymbolIndex(const QString& canonical);

    std::vector<TReplayTick> ticks_;
    std::vector<QString> symbols_;
    TReplayCounts counts_;
    std::int64_t lastMs_ = 0;
    bool haveLast_ = false;
    std::int64_t shiftMs_ = 0;  // added to the times of the file after steps back

    std::size_t next_ = 0;
    std::uint64_t served_ = 0;
    double speed_ = 1;
    bool paused_ = false;
    std::int64_t anchorMs_ = 0;         // replay moment at the anchor
    std::int64_t anchorMonotonic_ = 0;  // caller's clock at the anchor
};

}  // namespace corvane
