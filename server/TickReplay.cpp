/*
 * Reads recorded price ticks from text lines of the form time,symbol,bid,ask and plays them back
 * on a clock that can be paused, sped up and moved. ReadText appends checked ticks to ticks_ and
 * keeps their times non-decreasing. Small steps back are raised to the latest time, a lone far-off
 * time is skipped as an outlier, and a lasting step back shifts all later times forward through
 * shiftMs_. Playback pairs an anchor moment with a monotonic clock reading and derives the current
 * moment from speed_. TakeDue hands ticks out through next_, while MinuteBars and OpeningTicks
 * read the ticks already passed.
 */
#include "server/TickReplay.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include "core/CivilDate.h"
#include "core/Log.h"

namespace corvane {

namespace {

constexpr std::int64_t kDayMs = 86400000;
// Prices beyond it are no market's.
constexpr double kMaxPrice = 1e9;
// Bound of the sum of the steps back of a replay (times are below 1e15 ms, so a time moved
// forward stays far from overflowing).
constexpr std::int64_t kMaxShiftMs = 1'000'000'000'000'000;

// Reads exactly count decimal digits and moves p past them. It refuses signs and spaces, and every
// caller treats false as a failed parse even though p may have moved.
bool Digits(const char*& p, const char* end, int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (p >= end || *p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    return true;
}

bool Expect(const char*& p, const char* end, char c) {
    if (p >= end || *p != c) return false;
    ++p;
    return true;
}

const char* SkipSpace(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

// Drops trailing spaces, tabs and carriage returns, so CRLF lines read like LF lines.
const char* TrimEnd(const char* begin, const char* end) {
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
    return end;
}

// The whole trimmed range must be one finite number. from_chars takes no leading '+', and inf or
// nan are refused by the finiteness check.
bool ParseNumber(const char* begin, const char* end, double& value) {
    begin = SkipSpace(begin, end);
    end = TrimEnd(begin, end);
    if (begin == end) return false;
    const auto [p, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && p == end && std::isfinite(value);
}

// Milliseconds of a time of day "hh:mm[:ss[.fff]]".
bool ParseClock(const char*& p, const char* end, std::int64_t& ms, bool secondsRequired) {
    int hh = 0, mm = 0, ss = 0;
    if (!Digits(p, end, 2, hh) || !Expect(p, end, ':') || !Digits(p, end, 2, mm)) return false;
    if (p < end && *p == ':') {
        ++p;
        if (!Digits(p, end, 2, ss)) return false;
    } else if (secondsRequired) {
        return false;
    }
    // Seconds up to 60 let a leap second through.
    if (hh > 23 || mm > 59 || ss > 60) return false;
    std::int64_t fraction = 0;
    if (p < end && *p == '.') {
        ++p;
        // Only the first three fraction digits count, at 100, 10 and 1 ms. Further digits are read
        // and dropped, and a point followed by no digits or by more than 9 fails.
        int scale = 100, n = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            if (n++ < 3) fraction += (*p - '0') * scale;
            scale /= 10;
            ++p;
        }
        if (n == 0 || n > 9) return false;
    }
    // For example, "12:30:05.1234" gives ((12*60+30)*60+5)*1000 + 123 = 45005123 ms.
    ms = ((hh * 60 + mm) * 60 + ss) * 1000LL + fraction;
    return true;
}

// The time of a line, when it has a readable one.
bool LineTime(const char* begin, const char* end, std::int64_t& ms) {
    // A cheap time check for the look-ahead: only the first field is parsed, and a line that is
    // too long counts as having no time.
    end = TrimEnd(begin, end);
    if (end == begin || static_cast<std::size_t>(end - begin) > TTickReplay::kMaxLineLength)
        return false;
    const char* comma = static_cast<const char*>(std::memchr(begin, ',', end - begin));
    return comma && TTickReplay::ParseTime(begin, comma, ms);
}

std::int64_t Distance(std::int64_t a, std::int64_t b) {
    return a > b ? a - b : b - a;
}

}  // namespace

bool TTickReplay::ParseTime(const char* begin, const char* end, std::int64_t& ms) {
    begin = SkipSpace(begin, end);
    end = TrimEnd(begin, end);
    if (begin == end || end - begin > 40) return false;
    const char* dash = static_cast<const char*>(std::memchr(begin, '-', end - begin));
    // A leading '-' also takes this path, where the digit check refuses it, so negative times
    // fail.
    if (!dash || dash == begin) {
        // A number: milliseconds when it has 12 digits or more before any point, else seconds.
        const char* point = static_cast<const char*>(std::memchr(begin, '.', end - begin));
        const char* integerEnd = point ? point : end;
        for (const char* p = begin; p < end; ++p)
            if ((*p < '0' || *p > '9') && p != point) return false;
        // At most 15 integer digits keep the value below 2^53, so the double holds it exactly.
        if (integerEnd == begin || integerEnd - begin > 15) return false;
        double value = 0;
        if (!ParseNumber(begin, end, value)) return false;
        // For example, 1700000000 (10 digits) is seconds and gives 1700000000000 ms, while
        // 1700000000123 (13 digits) is already milliseconds; in that case a fraction of a
        // millisecond is cut off by the cast.
        const bool millis = integerEnd - begin >= 12;
        ms = millis ? static_cast<std::int64_t>(value) : std::llround(value * 1000.0);
        // Zero is refused, including a seconds value that rounds to 0 ms.
        return ms > 0;
    }
    // The date form is yyyy-MM-dd, optionally followed by a space or 'T', a clock and one 'Z';
    // nothing else may follow.
    const char* p = begin;
    int y = 0, mo = 0, d = 0;
    if (!Digits(p, end, 4, y) || !Expect(p, end, '-') || !Digits(p, end, 2, mo) ||
        !Expect(p, end, '-') || !Digits(p, end, 2, d))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1970) return false;
    std::int64_t clock = 0;
    if (p < end) {
        if (*p != ' ' && *p != 'T') return false;
        ++p;
        if (!ParseClock(p, end, clock, false)) return false;
        if (p < end && *p == 'Z') ++p;
    }
    if (p != end) return false;
    // The date is read as UTC: its DaysFromCivil day times kDayMs, plus the clock.
    ms = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * kDayMs + clock;
    return true;
}

bool TTickReplay::ParseMoment(const QString& text, std::int64_t& ms) const {
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // A ':' as the third character marks a bare clock. It is placed on the UTC day of the first
    // loaded tick, or on day 0 when nothing is loaded, so "09:00" can fall before the first tick.
    if (bytes.size() >= 5 && bytes[2] == ':') {
        const char* p = begin;
        std::int64_t clock = 0;
        if (!ParseClock(p, end, clock, false) || p != end) return false;
        const std::int64_t first = ticks_.empty() ? 0 : ticks_.front().Ms;
        ms = first - first % kDayMs + clock;
        return true;
    }
    return ParseTime(begin, end, ms);
}

// Backwards counts the small steps back that were raised to the latest time rather than skipped.
QString TTickReplay::CountsText() const {
    return QStringLiteral(
               "lines %1: malformed %2, outliers skipped %3, unknown symbol %4, beyond the limit "
               "%5; kept: time steps back %6, out of order by up to %7 s %8")
        .arg(counts_.Lines)
        .arg(counts_.Malformed)
        .arg(counts_.Outliers)
        .arg(counts_.Unknown)
        .arg(counts_.Dropped)
        .arg(counts_.StepsBack)
        .arg(kOutOfOrderMs / 1000)
        .arg(counts_.Backwards);
}

// Shown in UTC, matching how ParseTime reads dates.
QString TTickReplay::FormatMoment(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// A linear search. A name not yet known gets the next index, so indices follow the order in which
// symbols are first accepted across all texts.
int TTickReplay::SymbolIndex(const QString& canonical) {
    for (std::size_t i = 0; i < symbols_.size(); ++i)
        if (symbols_[i] == canonical) return static_cast<int>(i);
    symbols_.push_back(canonical);
    return static_cast<int>(symbols_.size() - 1);
}

// Files are read in the order given into one tick list, so shiftMs_ and the latest time carry over
// from file to file. An unreadable file stops the load and keeps what earlier files added. A file
// that cannot be memory-mapped is read whole instead.
bool TTickReplay::Load(const QStringList& files, const TSymbolLookup& lookup, QString& error) {
    for (const QString& name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            error =
                QStringLiteral("cannot read the replay file %1: %2").arg(name, file.errorString());
            return false;
        }
        if (file.size() == 0) {
            WriteLogFmt("corvane-sim: replay file %s is empty", qPrintable(name));
            continue;
        }
        const uchar* data = file.map(0, file.size());
        if (data) {
            ReadText(reinterpret_cast<const char*>(data), static_cast<std::size_t>(file.size()),
                     name, lookup);
            file.unmap(const_cast<uchar*>(data));
        } else {
            const QByteArray all = file.readAll();
            if (file.error() != QFileDevice::NoError) {
                error = QStringLiteral("cannot read the replay file %1: %2")
                            .arg(name, file.errorString());
                return false;
            }
            ReadText(all.constData(), static_cast<std::size_t>(all.size()), name, lookup);
        }
    }
    return true;
}

void TTickReplay::LoadText(const QByteArray& text, const QString& name,
                           const TSymbolLookup& lookup) {
    ReadText(text.constData(), static_cast<std::size_t>(text.size()), name, lookup);
}

// Each non-blank line either adds a tick or is counted under one problem. Within one call, the
// first kLoggedProblems problems are logged, then one notice, and after that problems are only
// counted.
void TTickReplay::ReadText(const char* data, std::size_t size, const QString& name,
                           const TSymbolLookup& lookup) {
    const QByteArray fileName = name.toUtf8();
    int logged = 0;
    auto problem = [&](std::uint64_t& counter, std::uint64_t line, const char* what,
                       const char* outcome = "skipped") {
        ++counter;
        if (logged < kLoggedProblems)
            WriteLogFmt("corvane-sim: replay %s line %llu: %s; %s", fileName.constData(),
                        static_cast<unsigned long long>(line), what, outcome);
        else if (logged == kLoggedProblems)
            WriteLogFmt("corvane-sim: replay %s: further problems are only counted",
                        fileName.constData());
        ++logged;
    };
    // Symbols of the file and what they stand for, found once each.
    std::map<QByteArray, int> known;
    const char* p = data;
    const char* const end = data + size;
    // Whether a time far off the latest tick is a lone outlier: one of the next lines with a
    // readable time (at most kLookAhead of them, within a few times as many lines) is nearer
    // to the latest tick than to it, or no such line follows.
    auto lone = [&](std::int64_t ms, const char* from) {
        int seen = 0;
        // The scan stops after kLookAhead timed lines or 4*kLookAhead lines in all, so a long
        // stretch without times cannot make it read the rest of the text.
        for (int scanned = 0; from < end && seen < kLookAhead && scanned < 4 * kLookAhead;
             ++scanned) {
            const char* eol = static_cast<const char*>(std::memchr(from, '\n', end - from));
            std::int64_t next = 0;
            if (LineTime(from, eol ? eol : end, next)) {
                ++seen;
                // Later times get the same shift the main loop would give them before the
                // distances are compared.
                next += shiftMs_;
                if (Distance(next, lastMs_) < Distance(next, ms)) return true;
            }
            from = eol ? eol + 1 : end;
        }
        return seen == 0;
    };
    std::uint64_t line = 0;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* lineEnd = eol ? eol : end;
        const char* lineBegin = p;
        p = eol ? eol + 1 : end;
        ++line;
        // Blank lines count as lines too; only a title line is taken back out.
        ++counts_.Lines;
        const char* textEnd = TrimEnd(lineBegin, lineEnd);
        if (textEnd == lineBegin) continue;  // blank
        if (static_cast<std::size_t>(textEnd - lineBegin) > kMaxLineLength) {
            problem(counts_.Malformed, line, "line too long");
            continue;
        }
        // At most five field starts are recorded, so a fifth comma-separated field (n = 5) and
        // fewer than four fields are both malformed.
        const char* fields[5];
        int n = 0;
        fields[n++] = lineBegin;
        for (const char* q = lineBegin; q < textEnd && n < 5; ++q)
            if (*q == ',') fields[n++] = q + 1;
        if (n != 4) {
            problem(counts_.Malformed, line, "not four fields (time,symbol,bid,ask)");
            continue;
        }
        std::int64_t ms = 0;
        double bid = 0, ask = 0;
        // fields[k+1] - 1 is the comma that ends field k.
        if (!ParseTime(fields[0], fields[1] - 1, ms)) {
            // A title line is allowed first.
            if (line == 1) {
                // Only a first line with exactly four fields gets here. A title with another field
                // count is counted as malformed above.
                --counts_.Lines;
                continue;
            }
            problem(counts_.Malformed, line, "unreadable time");
            continue;
        }
        // The ask field runs to the trimmed end of the line, so trailing spaces and CR are not
        // part of it.
        if (!ParseNumber(fields[2], fields[3] - 1, bid) || !ParseNumber(fields[3], textEnd, ask) ||
            !(bid > 0) || !(ask >= bid) || ask > kMaxPrice) {
            problem(counts_.Malformed, line, "unreadable prices (bid > 0, ask >= bid)");
            continue;
        }
        const char* sb = SkipSpace(fields[1], fields[2] - 1);
        const char* se = TrimEnd(sb, fields[2] - 1);
        const QByteArray symbol(sb, se - sb);
        // Each distinct symbol text is looked up once per call. A rejected symbol is remembered as
        // -1, so its later lines count as unknown without asking again. Empty names and names over
        // 16 bytes never reach the lookup.
        auto found = known.find(symbol);
        if (found == known.end()) {
            const QString canonical = symbol.isEmpty() || symbol.size() > 16
                                          ? QString()
                                          : lookup(QString::fromLatin1(symbol));
            // Different spellings that the lookup maps to one canonical name share one index.
            found = known.emplace(symbol, canonical.isEmpty() ? -1 : SymbolIndex(canonical)).first;
        }
        if (found->second < 0) {
            problem(counts_.Unknown, line, "unknown symbol");
            continue;
        }
        // Reaching kMaxTicks stops this text at once. It is logged only the first time overall,
        // while Dropped rises by one for each call that hits the limit.
        if (ticks_.size() >= kMaxTicks) {
            if (counts_.Dropped++ == 0)
                WriteLogFmt(
                    "corvane-sim: replay %s line %llu: more than %llu ticks; the rest is "
                    "not read",
                    fileName.constData(), static_cast<unsigned long long>(line),
                    static_cast<unsigned long long>(kMaxTicks));
            break;
        }
        // The shift from earlier steps back is applied before any comparison.
        ms += shiftMs_;
        // A time more than kOutOfOrderMs behind or kFarAheadMs ahead of the latest tick is first
        // tested as a lone outlier. If the following lines agree with it, a jump ahead is kept as
        // it is, and a step back becomes a lasting shift.
        if (haveLast_ && (ms < lastMs_ - kOutOfOrderMs || ms > lastMs_ + kFarAheadMs)) {
            if (lone(ms, p)) {
                problem(counts_.Outliers, line,
                        ms > lastMs_ ? "time far ahead of the lines around it"
                                     : "time far behind the lines around it");
                continue;
            }
            if (ms < lastMs_) {
                const std::int64_t step = lastMs_ - ms;
                // Steps back add up; past any sane total the line is taken for damaged.
                if (shiftMs_ + step > kMaxShiftMs) {
                    problem(counts_.Outliers, line, "time far behind the lines around it");
                    continue;
                }
                const QByteArray text = QStringLiteral("the time steps back by %1 s")
                                            .arg(static_cast<double>(step) / 1000.0, 0, 'f', 3)
                                            .toLatin1();
                problem(counts_.StepsBack, line, text.constData(), "the rest follows on from here");
                // For example, with the latest tick at 10:00:00 and lines continuing from
                // 09:00:00, 3600000 ms is added to shiftMs_. This tick is stamped 10:00:00, and a
                // next line at 09:00:01 becomes 10:00:01.
                shiftMs_ += step;
                ms = lastMs_;
            }
        } else if (haveLast_ && ms < lastMs_) {
            ++counts_.Backwards;
            ms = lastMs_;
        }
        lastMs_ = ms;
        haveLast_ = true;
        ticks_.push_back(TReplayTick{ms, bid, ask, found->second});
        ++counts_.Ticks;
    }
}

// ---- Playback ----

void TTickReplay::Start(std::int64_t fromMs, double speed, std::int64_t monotonicMs) {
    // The speed is clamped into [1e-6, kMaxSpeed] here rather than refused as in SetSpeed. A start
    // of 0 means the first tick, and the served count restarts.
    speed_ = std::clamp(speed, 1e-6, kMaxSpeed);
    paused_ = false;
    served_ = 0;
    if (fromMs == 0 && !ticks_.empty()) fromMs = ticks_.front().Ms;
    Seek(fromMs, monotonicMs);
}

// Replay time advances speed_ ms per monotonic ms since the anchor; for example, anchor 12:00:00
// at monotonic 5000 with speed 2 gives 12:00:06 at monotonic 8000. While paused it stays at the
// anchor.
std::int64_t TTickReplay::Moment(std::int64_t monotonicMs) const {
    if (paused_) return anchorMs_;
    return anchorMs_ +
           static_cast<std::int64_t>(static_cast<double>(monotonicMs - anchorMonotonic_) * speed_);
}

// Hands out ticks in order up to the current moment, at most maximum per call. Ticks beyond that
// stay due for the next call, so a burst at high speed comes out in pieces.
void TTickReplay::TakeDue(std::int64_t monotonicMs, std::size_t maximum,
                          std::vector<TReplayTick>& out) {
    if (paused_) return;
    const std::int64_t now = Moment(monotonicMs);
    std::size_t taken = 0;
    while (next_ < ticks_.size() && ticks_[next_].Ms <= now && taken < maximum) {
        out.push_back(ticks_[next_++]);
        ++taken;
    }
    served_ += taken;
}

// Freezes the current moment into the anchor. Resume restarts the clock from that same moment, so
// the paused time is not replayed.
void TTickReplay::Pause(std::int64_t monotonicMs) {
    if (paused_) return;
    anchorMs_ = Moment(monotonicMs);
    anchorMonotonic_ = monotonicMs;
    paused_ = true;
}

void TTickReplay::Resume(std::int64_t monotonicMs) {
    if (!paused_) return;
    anchorMonotonic_ = monotonicMs;
    paused_ = false;
}

bool TTickReplay::SetSpeed(double speed, std::int64_t monotonicMs) {
    // !(speed > 0) also refuses NaN. The anchor is moved to the current moment first, so changing
    // speed does not make replay time jump.
    if (!(speed > 0) || speed > kMaxSpeed) return false;
    anchorMs_ = Moment(monotonicMs);
    anchorMonotonic_ = monotonicMs;
    speed_ = speed;
    return true;
}

// next_ becomes the first tick at or after ms, and TakeDue never hands out the ticks before it,
// whether the seek goes forward or back. The anchor is set even while paused, so a paused replay
// shows the new moment.
void TTickReplay::Seek(std::int64_t ms, std::int64_t monotonicMs) {
    anchorMs_ = ms;
    anchorMonotonic_ = monotonicMs;
    next_ = static_cast<std::size_t>(
        std::lower_bound(ticks_.begin(), ticks_.end(), ms,
                         [](const TReplayTick& t, std::int64_t m) { return t.Ms < m; }) -
        ticks_.begin());
}

// One-minute bid bars per symbol from the ticks already passed (before next_). Times are moved by
// shiftSeconds first, and ticks that land before 0 are left out. A bar opens with the tick's bid
// as open, high, low and close, and Extra counts its ticks; since ticks are sorted, a later minute
// always starts a new bar.
std::vector<std::vector<TChartBarRecord>> TTickReplay::MinuteBars(std::int64_t shiftSeconds) const {
    std::vector<std::vector<TChartBarRecord>> bars(symbols_.size());
    for (std::size_t i = 0; i < next_; ++i) {
        const TReplayTick& t = ticks_[i];
        const std::int64_t seconds = t.Ms / 1000 + shiftSeconds;
        if (seconds < 0) continue;
        // Truncates to the minute; for example, second 125 goes to the bar at 120.
        const auto minute = static_cast<std::uint32_t>(seconds - seconds % 60);
        auto& list = bars[static_cast<std::size_t>(t.Symbol)];
        if (list.empty() || list.back().Time < minute) {
            list.push_back(TChartBarRecord{minute, t.Bid, t.Bid, t.Bid, t.Bid, 1});
        } else {
            // The bar record is packed: read its prices by value, never by reference.
            TChartBarRecord& b = list.back();
            const double high = b.High, low = b.Low, bid = t.Bid;
            b.High = std::max(high, bid);
            b.Low = std::min(low, bid);
            b.Close = t.Bid;
            b.Extra += 1;
        }
    }
    return bars;
}

// Per symbol, the index of its latest tick before next_, or else its first tick at or after next_.
// A symbol whose lines were all skipped or dropped keeps -1. Both scans stop once every symbol has
// an index.
std::vector<std::int64_t> TTickReplay::OpeningTicks() const {
    std::vector<std::int64_t> index(symbols_.size(), -1);
    std::size_t missing = symbols_.size();
    // i-- > 0 walks from next_ - 1 down to 0 without wrapping below zero.
    for (std::size_t i = next_; i-- > 0 && missing > 0;) {
        auto& slot = index[static_cast<std::size_t>(ticks_[i].Symbol)];
        if (slot < 0) {
            slot = static_cast<std::int64_t>(i);
            --missing;
        }
    }
    for (std::size_t i = next_; i < ticks_.size() && missing > 0; ++i) {
        auto& slot = index[static_cast<std::size_t>(ticks_[i].Symbol)];
        if (slot < 0) {
            slot = static_cast<std::int64_t>(i);
            --missing;
        }
    }
    return index;
}

// The first word picks the action, in any case, and the rest is its argument. An empty command
// reports the status; an unknown one gets the usage line.
QString TTickReplay::Command(const QString& arguments, std::int64_t monotonicMs) {
    const QString text = arguments.trimmed();
    const qsizetype space = text.indexOf(u' ');
    const QString word = (space < 0 ? text : text.left(space)).toLower();
    const QString rest = space < 0 ? QString() : text.mid(space + 1).trimmed();
    if (word == u"pause") {
        Pause(monotonicMs);
        return QStringLiteral("replay paused at %1\n").arg(FormatMoment(Moment(monotonicMs)));
    }
    if (word == u"resume") {
        Resume(monotonicMs);
        return QStringLiteral("replay running from %1\n").arg(FormatMoment(Moment(monotonicMs)));
    }
    if (word == u"speed") {
        bool ok = false;
        const double speed = rest.toDouble(&ok);
        if (!ok || !SetSpeed(speed, monotonicMs))
            return QStringLiteral("replay speed needs a number above 0, at most %1\n")
                .arg(kMaxSpeed);
        return QStringLiteral("replay speed %1x\n").arg(speed_);
    }
    if (word == u"seek") {
        std::int64_t ms = 0;
        if (!ParseMoment(rest, ms))
            return QStringLiteral(
                "replay seek needs a time (yyyy-MM-dd hh:mm:ss, hh:mm[:ss] or seconds since "
                "1970)\n");
        Seek(ms, monotonicMs);
        // The next tick is counted from 1, so past the end it reads one more than the tick count.
        return QStringLiteral("replay at %1, next tick %2 of %3\n")
            .arg(FormatMoment(ms))
            .arg(next_ + 1)
            .arg(ticks_.size());
    }
    if (word == u"status" || word.isEmpty()) {
        // Here the tick number is next_, the count of ticks already passed, unlike the next-tick
        // number shown after a seek.
        QString answer = QStringLiteral("replay %1 at %2, speed %3x, tick %4 of %5, served %6\n")
                             .arg(Finished() ? QStringLiteral("finished")
                                  : paused_  ? QStringLiteral("paused")
                                             : QStringLiteral("running"))
                             .arg(FormatMoment(Moment(monotonicMs)))
                             .arg(speed_)
                             .arg(next_)
                             .arg(ticks_.size())
                             .arg(served_);
        return answer + CountsText() + u'\n';
    }
    return QStringLiteral("replay pause | resume | speed N | seek TIME | status\n");
}

}  // namespace corvane
