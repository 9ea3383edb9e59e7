/*
 * Generates synthetic prices for the simulator: each product gets a random walk in log price,
 * pulled back toward its starting price, that drives live ticks, and a reproducible history of
 * daily and minute bars that ends exactly where the live walk begins. AddProduct registers walks,
 * and Start must follow before any bars or ticks, because it fixes the start minute and builds the
 * daily path that DayMinutes and DayBars read. History draws come from generators seeded only by
 * the feed seed, the symbol and the day, so the same bars come back whatever the order of calls.
 * Live ticks use one shared generator instead. SetQuote, SetBid and SetRecordedHistory let outside
 * prices replace the walk.
 */
#include "server/PriceFeed.h"

#include <QDate>

#include <algorithm>
#include <cmath>

#include "model/PriceMath.h"
#include "model/Products.h"

namespace corvane {

namespace {

constexpr std::int64_t kDay = 86400;
// Day 40972 of the day-count calendar (a Sunday) as a day since 1970: weeks count from it.
constexpr std::int64_t kWeekOrigin = 40972 - 25569;
// How strongly the walk is pulled back to its starting price, per day.
constexpr double kDailyReversion = 0.02;

// Folds b into a and scrambles the bits, giving one seed per combination of feed seed, symbol and
// day.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    std::uint64_t z = a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Hashes the upper-cased symbol, so the same symbol in any letter case gets the same walk.
std::uint64_t HashText(const QString& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (const QChar c : text.toUpper()) h = (h ^ c.unicode()) * 1099511628211ull;
    return h;
}

// Bars and ticks are packed records: their fields are taken by value, never by reference.
template <class T>
T MaxOf(T a, T b) {
    return a < b ? b : a;
}
template <class T>
T MinOf(T a, T b) {
    return b < a ? b : a;
}

// Division rounded toward minus infinity, so times before 1970 still land in the right minute or
// day: FloorDiv(-1, 60) gives q = 0, remainder -1 with signs differing, so -1 rather than 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::uint64_t TWalkRandom::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double TWalkRandom::Uniform() {
    // The top 53 bits plus one half, scaled into (0, 1). The result is never 0, so the log in
    // Normal stays finite.
    return (static_cast<double>(Next() >> 11) + 0.5) * 0x1.0p-53;
}

// Each pair of uniforms gives two normal values; the second is kept and returned by the next call.
double TWalkRandom::Normal() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    const double u = Uniform(), v = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    spare_ = r * std::sin(2 * M_PI * v);
    hasSpare_ = true;
    return r * std::cos(2 * M_PI * v);
}

TPriceFeed::TPriceFeed(std::uint64_t seed, int historyDays)
    : seed_(seed), historyDays_(MaxOf(1, historyDays)), random_(seed ^ 0xC0FFEEull) {}

TPriceFeed::~TPriceFeed() = default;

// A product with no positive price or no symbol gets no walk, and so never ticks and has no bars.
void TPriceFeed::AddProduct(const TProductItem& product, const TSimProductSetup& setup) {
    if (setup.Price <= 0 || product.Symbol.isEmpty()) return;
    auto walk = std::make_unique<TWalk>();
    walk->Symbol = product.Symbol;
    walk->DSymbol = product.DSymbol.isEmpty() ? product.Symbol : product.DSymbol;
    walk->Digit = std::clamp(product.Digit, 0, 10);
    // The spread is given in pips and turned into price units: 2 pips with a dUnit of 0.0001 give
    // an ask 0.0002 above the bid.
    walk->Spread = MaxOf(0.0, setup.SpreadPips) * product.dUnit;
    walk->DayVolatility = std::clamp(setup.Volatility, 0.0, 0.5);
    walk->Anchor = std::log(setup.Price);
    walk->LogMid = walk->Anchor;
    walk->SymbolHash = HashText(product.Symbol);
    walks_.push_back(std::move(walk));
}

double TPriceFeed::Round(const TWalk& walk, double price) const {
    return RoundTo(price, walk.Digit);
}

void TPriceFeed::Start(std::int64_t wallSeconds) {
    // The start is cut down to a whole minute. For wallSeconds 90125: startWall_ 90120, startDay_
    // 1, startMinute_ (90120 - 86400) / 60 = 62.
    startWall_ = FloorDiv(wallSeconds, 60) * 60;
    startDay_ = FloorDiv(startWall_, kDay);
    startMinute_ = static_cast<int>((startWall_ - startDay_ * kDay) / 60);
    for (auto& w : walks_) {
        BuildDailyPath(*w);
        w->LogMid = w->Anchor;
        // The day-bar cache belongs to the old start day, so it must be rebuilt after a restart.
        w->DayCache.clear();
        w->Live.clear();
        TTickRecord& t = w->Last;
        t = TTickRecord{};
        t.SetSymbol(w->Symbol);
        t.bid = Round(*w, std::exp(w->Anchor));
        t.ask = Round(*w, t.bid + w->Spread);
        t.high = t.low = t.bid;
        t.time = static_cast<std::uint32_t>(startWall_);
        w->LastBid = t.bid;
        w->Day = startDay_;
        w->DayHigh = w->DayLow = t.bid;
    }
}

void TPriceFeed::BuildDailyPath(TWalk& w) {
    const int h = historyDays_;
    // Entries 0 to h-1 are full past days and entry h is today, which has only startMinute_
    // minutes so far.
    w.DayOpen.assign(static_cast<std::size_t>(h) + 1, 0);
    w.DayClose.assign(static_cast<std::size_t>(h) + 1, 0);
    const std::int64_t firstDay = startDay_ - h;
    // The walk runs backwards from the starting price, so that history ends exactly there.
    w.DayClose[h] = w.Anchor;
    {
        TWalkRandom r(Mix(Mix(seed_, w.SymbolHash), static_cast<std::uint64_t>(startDay_)));
        // Today's open is scaled by the part of the day already gone: at minute 720 the spread is
        // sqrt(0.5), about 0.71 of a daily move.
        w.DayOpen[h] = w.Anchor - w.DayVolatility * std::sqrt(startMinute_ / 1440.0) * r.Normal();
    }
    for (int i = h - 1; i >= 0; --i) {
        TWalkRandom r(Mix(Mix(seed_, w.SymbolHash), static_cast<std::uint64_t>(firstDay + i)));
        // Each day closes where the next one opened, so the daily path has no gaps between days.
        w.DayClose[i] = w.DayOpen[i + 1];
        // The reversion term keeps the backward walk from drifting far from the anchor over many
        // days.
        w.DayOpen[i] = w.DayClose[i] - w.DayVolatility * r.Normal() -
                       kDailyReversion * (w.DayClose[i] - w.Anchor);
    }
}

void TPriceFeed::DayMinutes(const TWalk& w, int dayIndex, int firstMinute,
                            std::vector<TChartBarRecord>& out) const {
    out.clear();
    // Today yields only the minutes up to the start; the check below returns no bars when the feed
    // starts at midnight or the index is out of range.
    const int n = dayIndex == historyDays_ ? startMinute_ : 1440;
    if (n <= 0 || dayIndex < 0 || dayIndex > historyDays_) return;
    const std::int64_t day = startDay_ - historyDays_ + dayIndex;
    // A seed different from BuildDailyPath's, so the minute noise does not repeat the daily noise.
    TWalkRandom r(Mix(Mix(seed_ ^ 0x5bd1e995ull, w.SymbolHash), static_cast<std::uint64_t>(day)));
    const double s = w.DayVolatility / std::sqrt(1440.0);
    // A random walk bent into a bridge from the day's open to its close.
    std::vector<double> path(static_cast<std::size_t>(n) + 1, 0.0);
    std::vector<double> wick(static_cast<std::size_t>(n) * 2, 0.0);
    std::vector<int> ticks(static_cast<std::size_t>(n), 0);
    // Every draw for the whole day is made before firstMinute is applied, so a minute's bar is the
    // same whatever firstMinute the caller asks for.
    for (int i = 1; i <= n; ++i) path[i] = path[i - 1] + s * r.Normal();
    for (int i = 0; i < n; ++i) {
        wick[2 * i] = std::abs(r.Normal()) * s * 0.5;
        wick[2 * i + 1] = std::abs(r.Normal()) * s * 0.5;
        // Tick counts per minute fall between 10 and 99 and go into Extra.
        ticks[i] = 10 + static_cast<int>(r.Next() % 90);
    }
    const double open = w.DayOpen[dayIndex], close = w.DayClose[dayIndex], end = path[n];
    for (int i = 0; i <= n; ++i) {
        const double f = static_cast<double>(i) / n;
        // Removing f * end brings the walk back to zero at the end, and the linear term then runs
        // it from the day's open to its close: path[0] is open and path[n] is close.
        path[i] = open + path[i] - f * end + f * (close - open);
    }
    out.reserve(static_cast<std::size_t>(MaxOf(0, n - firstMinute)));
    for (int i = MaxOf(0, firstMinute); i < n; ++i) {
        TChartBarRecord bar{};
        bar.Time = static_cast<std::uint32_t>(day * kDay + i * 60);
        bar.Open = Round(w, std::exp(path[i]));
        bar.Close = Round(w, std::exp(path[i + 1]));
        // The wicks reach beyond the body, and the high and low are then clamped so that they
        // still hold both open and close after rounding.
        bar.High = MaxOf(bar.Open, Round(w, std::exp(MaxOf(path[i], path[i + 1]) + wick[2 * i])));
        bar.High = MaxOf(bar.High, bar.Close);
        bar.Low =
            MinOf(bar.Open, Round(w, std::exp(MinOf(path[i], path[i + 1]) - wick[2 * i + 1])));
        bar.Low = MinOf(bar.Low, bar.Close);
        bar.Extra = ticks[i];
        out.push_back(bar);
    }
}

// Built once per Start; the cache holds past days only, and today comes from DayMinutes in Bars.
const std::vector<TPriceFeed::TDayBar>& TPriceFeed::DayBars(TWalk& w) {
    if (!w.DayCache.empty()) return w.DayCache;
    w.DayCache.reserve(static_cast<std::size_t>(historyDays_));
    std::vector<TChartBarRecord> minutes;
    for (int i = 0; i < historyDays_; ++i) {
        DayMinutes(w, i, 0, minutes);
        // Every past day has 1440 minutes, so front and back exist.
        TDayBar d{minutes.front().Open, minutes.front().High, minutes.front().Low,
                  minutes.back().Close, 0};
        for (const auto& m : minutes) {
            d.high = MaxOf(d.high, m.High);
            d.low = MinOf(d.low, m.Low);
            d.extra += m.Extra;
        }
        w.DayCache.push_back(d);
    }
    return w.DayCache;
}

TPriceFeed::TWalk* TPriceFeed::Find(const QString& symbol) {
    for (auto& w : walks_)
        if (SameKey(w->Symbol, symbol) || SameKey(w->DSymbol, symbol)) return w.get();
    return nullptr;
}

void TPriceFeed::MakeTicks(int count, std::int64_t wallSeconds, double ticksPerSecond,
                           std::vector<TTickRecord>& out) {
    if (walks_.empty() || count <= 0) return;
    // Ticks per product per minute, at least one. With 2 ticks per second and 4 products it is 30,
    // and each step gets sigma = volatility / sqrt(1440 * 30), so a day of steps adds up to the
    // daily volatility.
    const double perProductPerMinute =
        MaxOf(1.0, ticksPerSecond * 60.0 / static_cast<double>(walks_.size()));
    TWalkRandom& r = random_;
    for (int k = 0; k < count; ++k) {
        // Products take turns, carrying on from the last call. A product with recorded history
        // still uses up one of the count but yields no tick.
        TWalk& w = *walks_[next_++ % walks_.size()];
        if (w.Recorded) continue;
        const double sigma = w.DayVolatility / std::sqrt(1440.0 * perProductPerMinute);
        const double pull = kDailyReversion / (1440.0 * perProductPerMinute);
        w.LogMid += sigma * r.Normal() - pull * (w.LogMid - w.Anchor);
        out.push_back(Emit(w, wallSeconds));
    }
}

TTickRecord TPriceFeed::Emit(TWalk& w, std::int64_t wallSeconds, double ask, bool live) {
    const std::int64_t day = FloorDiv(wallSeconds, kDay);
    const std::uint32_t minute = static_cast<std::uint32_t>(FloorDiv(wallSeconds, 60) * 60);
    TTickRecord t{};
    t.SetSymbol(w.Symbol);
    t.bid = Round(w, std::exp(w.LogMid));
    // A negative ask means none was given, so the spread is added to the bid.
    t.ask = ask >= 0 ? Round(w, ask) : Round(w, t.bid + w.Spread);
    // The day's high and low restart at the first tick of a new day.
    if (w.Day != day) {
        w.Day = day;
        w.DayHigh = w.DayLow = t.bid;
    }
    w.DayHigh = MaxOf(w.DayHigh, t.bid);
    w.DayLow = MinOf(w.DayLow, t.bid);
    t.high = w.DayHigh;
    t.low = w.DayLow;
    t.time = static_cast<std::uint32_t>(wallSeconds);
    t.direction = t.bid > w.LastBid ? 1 : t.bid < w.LastBid ? -1 : 0;
    w.LastBid = t.bid;
    w.Last = t;
    if (!live) return t;
    // The live minute bars start a new bar at each new minute and otherwise widen the last one;
    // past kMaxLiveMinutes the oldest minute is dropped.
    if (w.Live.empty() || w.Live.back().Time < minute) {
        w.Live.push_back(TChartBarRecord{minute, t.bid, t.bid, t.bid, t.bid, 1});
        if (w.Live.size() > kMaxLiveMinutes) w.Live.pop_front();
    } else {
        TChartBarRecord& b = w.Live.back();
        b.High = MaxOf(b.High, t.bid);
        b.Low = MinOf(b.Low, t.bid);
        b.Close = t.bid;
        b.Extra += 1;
    }
    return t;
}

bool TPriceFeed::SetBid(const QString& symbol, double bid, std::int64_t wallSeconds,
                        TTickRecord& tick) {
    TWalk* w = Find(symbol);
    // The negated comparison also turns away NaN. The walk then carries on from the new bid.
    if (!w || !(bid > 0) || !std::isfinite(bid)) return false;
    w->LogMid = std::log(bid);
    tick = Emit(*w, wallSeconds);
    return true;
}

bool TPriceFeed::SetQuote(const QString& symbol, double bid, double ask, std::int64_t wallSeconds,
                          bool live, TTickRecord& tick) {
    TWalk* w = Find(symbol);
    // Also refuses an ask below the bid.
    if (!w || !(bid > 0) || !std::isfinite(bid) || !(ask >= bid) || !std::isfinite(ask))
        return false;
    w->LogMid = std::log(bid);
    tick = Emit(*w, wallSeconds, ask, live);
    return true;
}

bool TPriceFeed::SetRecordedHistory(const QString& symbol, std::vector<TChartBarRecord> minutes) {
    TWalk* w = Find(symbol);
    if (!w) return false;
    // A recorded product no longer ticks by itself, and its bars come from these minutes instead
    // of the synthetic history.
    w->Recorded = true;
    if (minutes.size() > kMaxLiveMinutes)
        minutes.erase(minutes.begin(),
                      minutes.end() - static_cast<std::ptrdiff_t>(kMaxLiveMinutes));
    w->RecordedMinutes = std::move(minutes);
    return true;
}

std::vector<TTickRecord> TPriceFeed::LastTicks() const {
    std::vector<TTickRecord> out;
    out.reserve(walks_.size());
    for (const auto& w : walks_) out.push_back(w->Last);
    return out;
}

bool TPriceFeed::LastTick(const QString& symbol, TTickRecord& tick) const {
    for (const auto& w : walks_)
        if (SameKey(w->Symbol, symbol)) {
            tick = w->Last;
            return true;
        }
    return false;
}

// Period in minutes. Periods under a day align within each day: 37 minutes into a day with period
// 15 gives minute 30. Weeks align to the Sunday origin, 43200 to the first of the calendar month,
// other multiples of a day to counts of days since 1970.
std::int64_t TPriceFeed::BarStart(std::int64_t t, int period) {
    const std::int64_t day = FloorDiv(t, kDay);
    if (period < 1440) {
        const std::int64_t minuteOfDay = (t - day * kDay) / 60;
        return day * kDay + (minuteOfDay / period) * period * 60;
    }
    if (period == 1440) return day * kDay;
    if (period == 10080) return (kWeekOrigin + FloorDiv(day - kWeekOrigin, 7) * 7) * kDay;
    if (period == 43200) {
        const QDate date = QDate(1970, 1, 1).addDays(day);
        return QDate(1970, 1, 1).daysTo(QDate(date.year(), date.month(), 1)) * kDay;
    }
    const std::int64_t days = period / 1440;
    return FloorDiv(day, days) * days * kDay;
}

std::vector<TChartBarRecord> TPriceFeed::Bars(const QString& symbol, int period, int maxBars,
                                              std::int64_t wallSeconds) {
    std::vector<TChartBarRecord> out;
    TWalk* w = Find(symbol);
    if (!w || period < 1 || maxBars < 1) return out;
    // Minutes in time order are merged into the bar their start falls in, keeping the first open
    // and the last close.
    auto add = [&](const TChartBarRecord& b) {
        const auto start = static_cast<std::uint32_t>(BarStart(b.Time, period));
        if (!out.empty() && out.back().Time == start) {
            TChartBarRecord& last = out.back();
            last.High = MaxOf(last.High, b.High);
            last.Low = MinOf(last.Low, b.Low);
            last.Close = b.Close;
            last.Extra += b.Extra;
        } else {
            TChartBarRecord first = b;
            first.Time = start;
            out.push_back(first);
        }
    };
    const std::int64_t firstDay = startDay_ - historyDays_;
    std::vector<TChartBarRecord> minutes;
    if (w->Recorded) {
        for (const auto& m : w->RecordedMinutes)
            if (m.Time <= wallSeconds) add(m);
    } else if (period >= 1440) {
        const auto& days = DayBars(*w);
        for (int i = 0; i < historyDays_; ++i) {
            const TDayBar& d = days[static_cast<std::size_t>(i)];
            add(TChartBarRecord{static_cast<std::uint32_t>((firstDay + i) * kDay), d.open, d.low,
                                d.high, d.close, d.extra});
        }
        DayMinutes(*w, historyDays_, 0, minutes);
        for (const auto& m : minutes) add(m);
    } else {
        // Start of the oldest bar wanted; only that day is read from a minute offset, earlier days
        // are skipped and days before the history are never read.
        const std::int64_t from =
            BarStart(wallSeconds, period) - static_cast<std::int64_t>(maxBars - 1) * period * 60;
        for (std::int64_t day = MaxOf(firstDay, FloorDiv(from, kDay)); day <= startDay_; ++day) {
            const int first = day == FloorDiv(from, kDay) ? int((from - day * kDay) / 60) : 0;
            DayMinutes(*w, static_cast<int>(day - firstDay), first, minutes);
            for (const auto& m : minutes) add(m);
        }
    }
    // Live minutes come last; the count is then cut to the newest maxBars.
    for (const auto& m : w->Live)
        if (m.Time <= wallSeconds) add(m);
    if (out.size() > static_cast<std::size_t>(maxBars)) out.erase(out.begin(), out.end() - maxBars);
    return out;
}

}  // namespace corvane
