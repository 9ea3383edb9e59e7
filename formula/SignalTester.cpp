/*
 * Runs the signal tester: it checks bar tables, loads them into a TGS engine, reads the engine's
 * four signal outputs into per-bar flags, replays those flags through DecideBar to build trades
 * and an equity value per bar, and derives the figures. FindLookAhead reruns the program on
 * shortened histories and compares the signals it gets with the full run's, so it needs the full
 * run's TradeSignals and BacktestResult. The rest turns figures, trades and bar times into text,
 * CSV and a self-contained HTML page, which WriteFileAtomically stores.
 */
#include "formula/SignalTester.h"

#include <QDate>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/VectorState.h"
#include "formula/GS.h"

namespace corvane {

// The order must match SignalKind, because ReadSignals looks each kind's output up by its index
// here.
const std::array<const char*, kSignalKinds> kSignalNames = {"enterlong", "exitlong", "entershort",
                                                            "exitshort"};

namespace {

// Marks figures that have no value, such as the win rate without trades.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// How many extra runs the look-ahead check may make: cuts at trade bars, and cuts spread
// evenly over the history.
constexpr int kTradeCuts = 40;
// The spread cuts fall at (n - 1) * k / 17 for k = 1..16; with 1001 bars the first is bar 58.
constexpr int kSpreadCuts = 16;

// True for any non-zero value that is not NaN, infinities included; NaN != 0 is itself true, so
// the v == v test is what rules NaN out.
bool IsSignal(double v) {
    // Both tests are made (no branch), so that loops over many values vectorise.
    return static_cast<bool>(static_cast<int>(v != 0) & static_cast<int>(v == v));
}

// f[i] = IsSignal(values[i]) for i < m. Without a wider instruction set than the base one the
// compiler does not vectorise a loop from doubles to bytes, so the base set's two-lane compares
// are written out: four values give four bits, spread to four bytes.
void MarkSignals(const double* values, char* f, int m) {
    // Shared by both loops: the tail loop takes the last zero to three values, or every value when
    // SSE2 is not available.
    int i = 0;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    // Gives a two-bit mask, one bit per lane, set where the value is a signal.
    auto bits = [&zero](__m128d v) {
        // Unequal to zero (a missing value is, too) and not missing.
        return _mm_movemask_pd(_mm_and_pd(_mm_cmpneq_pd(v, zero), _mm_cmpord_pd(v, v)));
    };
    // With m = 10 this loop fills flags 0..7 and the tail loop fills 8 and 9.
    for (; i + 4 <= m; i += 4) {
        // Values 1, 0, NaN, 2 give the bits 01 and 10, so four = 1001 in binary; the spread below
        // gives the bytes 1, 0, 0, 1.
        const auto four = static_cast<std::uint32_t>(bits(_mm_loadu_pd(values + i)) |
                                                     bits(_mm_loadu_pd(values + i + 2)) << 2);
        // Bit k to the low bit of byte k (the base set's machines are little-endian).
        const std::uint32_t bytes =
            (four & 1u) | (four & 2u) << 7 | (four & 4u) << 14 | (four & 8u) << 21;
        // memcpy writes the four bytes with no alignment demand on f.
        std::memcpy(f + i, &bytes, sizeof bytes);
    }
#endif
    for (; i < m; ++i) f[i] = IsSignal(values[i]);
}

// Up to ten significant digits, with trailing zeros dropped: 1234.5678901 becomes "1234.56789".
QString Number(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return QString::fromLatin1(buffer);
}

}  // namespace

// ---- Bars ----

const std::vector<double>* BarTable::Column(const QString& name) const {
    // An exact, case-sensitive match; names and columns are paired by index.
    const qsizetype k = names.indexOf(name);
    return k < 0 ? nullptr : &columns[static_cast<std::size_t>(k)];
}

void BarTable::LoadInto(TGS& engine, int count) const {
    // A negative count loads nothing, and a count past the table loads every bar.
    count = std::clamp(count, 0, BarCount());
    // The engine's series room is enlarged only when count plus two exceeds kSeriesCapacity.
    if (count + 2 > kSeriesCapacity) engine.SetSeriesCapacity(count + 2);
    for (qsizetype c = 0; c < names.size(); ++c)
        engine.AddSeries(names.at(c), columns[static_cast<std::size_t>(c)].data(), count);
}

// Returns the first problem in this order: no bars, a missing open or close column, a column of
// the wrong length, a value that is not finite, and then time order.
QString CheckBacktestBars(const BarTable& bars) {
    const int n = bars.BarCount();
    // The bar count comes from the first column, so every other column is measured against it.
    if (n == 0) return QStringLiteral("no bars");
    for (const char* needed : {"open", "close"})
        if (!bars.Column(QLatin1String(needed)))
            return QStringLiteral("the bars have no %1 column").arg(QLatin1String(needed));
    for (qsizetype c = 0; c < bars.names.size(); ++c) {
        const auto& col = bars.columns[static_cast<std::size_t>(c)];
        if (static_cast<int>(col.size()) != n)
            return QStringLiteral("column %1 has %2 values, not %3")
                .arg(bars.names.at(c))
                .arg(col.size())
                .arg(n);
        // Every column is checked, date and time included, so a NaN anywhere rejects the bars.
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(col[static_cast<std::size_t>(i)]))
                return QStringLiteral("bar %1: %2 is not a finite number")
                    .arg(i)
                    .arg(bars.names.at(c));
    }
    const auto* date = bars.Column(QStringLiteral("date"));
    const auto* time = bars.Column(QStringLiteral("time"));
    if (date || time) {
        // A missing date or time column counts as 0, and the pairs compare date first. So (5, 930)
        // after (4, 1600) passes, while an equal pair fails, because the keys must rise strictly.
        auto key = [&](int i) {
            const auto k = static_cast<std::size_t>(i);
            return std::make_pair(date ? (*date)[k] : 0.0, time ? (*time)[k] : 0.0);
        };
        for (int i = 1; i < n; ++i)
            if (!(key(i - 1) < key(i)))
                return QStringLiteral(
                           "bars out of time order: bar %1 (%2) is not later than bar "
                           "%3 (%4)")
                    .arg(i)
                    .arg(BarTimeText(bars, i))
                    .arg(i - 1)
                    .arg(BarTimeText(bars, i - 1));
    }
    return {};
}

QString BarTimeText(const BarTable& bars, int bar) {
    const auto* date = bars.Column(QStringLiteral("date"));
    const auto* time = bars.Column(QStringLiteral("time"));
    // Out of range, or with neither column, the bar number stands in for the time.
    if (bar < 0 || bar >= bars.BarCount() || (!date && !time)) return QString::number(bar);
    const auto k = static_cast<std::size_t>(bar);
    QStringList parts;
    if (date) {
        const double d = (*date)[k];
        QDate q;
        // Only a whole number in this range is read as yyyymmdd digits; an impossible month or day
        // leaves q invalid, and the raw number is written instead.
        if (d >= 1 && d <= 99991231 && d == std::floor(d)) {
            const auto v = static_cast<int>(d);
            q = QDate(v / 10000, v / 100 % 100, v % 100);
        }
        parts << (q.isValid() ? q.toString(QStringLiteral("yyyy-MM-dd")) : Number(d));
    }
    if (time) {
        const double t = (*time)[k];
        // The time is read as hhmm: 930 gives "09:30", while 975 fails the minute test and is
        // written as the number 975.
        if (t >= 0 && t < 2400 && t == std::floor(t) && static_cast<int>(t) % 100 < 60) {
            const auto v = static_cast<int>(t);
            parts << QStringLiteral("%1:%2")
                         .arg(v / 100, 2, 10, QLatin1Char('0'))
                         .arg(v % 100, 2, 10, QLatin1Char('0'));
        } else {
            parts << Number(t);
        }
    }
    // With only one of the two columns present, the text is that single part.
    return parts.join(u' ');
}

// ---- Signals ----

bool TradeSignals::Any() const {
    // True when the program assigned at least one of the four outputs.
    return std::any_of(defined.begin(), defined.end(), [](bool d) { return d; });
}

TradeSignals ReadSignals(TGS& engine, int bars) {
    TradeSignals signals;
    for (int kind = 0; kind < kSignalKinds; ++kind) {
        const QString name = QLatin1String(kSignalNames[static_cast<std::size_t>(kind)]);
        auto& flags = signals.on[static_cast<std::size_t>(kind)];
        // Every kind gets one zero flag per bar, even when it is not defined, so At and
        // RunBacktest can index any bar; a negative bar count gives empty flags.
        flags.assign(static_cast<std::size_t>(std::max(bars, 0)), 0);
        // Only what the program computed counts, never a bar column of the same name.
        if (Tbian* s = engine.Variables().Find(name)) {
            signals.defined[static_cast<std::size_t>(kind)] = true;
            // Bars past the series' count keep their zero flag.
            const int m = std::min(bars, static_cast<int>(s->Count));
            // Plain pointers: stores through a char pointer could change anything the
            // compiler would otherwise keep in registers.
            const double* values = s->Values;
            MarkSignals(values, flags.data(), m);
            // Leading NaNs of each assigned series count, and the largest count over the kinds is
            // kept.
            int leading = 0;
            while (leading < m && std::isnan(values[leading])) ++leading;
            signals.incompleteBars = std::max(signals.incompleteBars, leading);
            continue;
        }
        // A null text means the output is not assigned at all. A constant that does not parse, or
        // that is zero, still marks the kind defined but sets no flag.
        const QString text = engine.ConstantText(name);
        if (text.isNull()) continue;
        signals.defined[static_cast<std::size_t>(kind)] = true;
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (ok && IsSignal(v)) std::fill(flags.begin(), flags.end(), 1);
    }
    return signals;
}

// ---- The test run ----

BacktestResult RunBacktest(const std::vector<double>& open, const std::vector<double>& close,
                           const TradeSignals& signals, const BacktestSettings& settings) {
    // Callers come here from the engine and Qt's texts; the loops below are arithmetic on
    // doubles (see core/VectorState.h).
    ClearUpperVectorHalves();
    BacktestResult result;
    // n is the shorter price column; signal kinds shorter than n are padded below.
    const int n = static_cast<int>(std::min(open.size(), close.size()));
    result.equity.resize(static_cast<std::size_t>(n));
    // Money per price unit: 2 lots of unit size 100 turn one price unit into 200.
    const double scale = settings.lots * settings.unitSize;
    const double cost = settings.cost;
    const double capital = settings.capital;

    // Signals as plain flags per bar; a kind shorter than the bars has no signal past its end
    // (it is copied and filled up; a kind long enough is read where it is).
    std::array<std::vector<char>, kSignalKinds> padded;
    std::array<const char*, kSignalKinds> flags{};
    for (int kind = 0; kind < kSignalKinds; ++kind) {
        const auto k = static_cast<std::size_t>(kind);
        // A kind that is long enough is read in place, without a copy.
        if (signals.on[k].size() >= static_cast<std::size_t>(n)) {
            flags[k] = signals.on[k].data();
        } else {
            padded[k] = signals.on[k];
            padded[k].resize(static_cast<std::size_t>(n), 0);
            flags[k] = padded[k].data();
        }
    }
    const char* const enterLong = flags[kEnterLong];
    const char* const exitLong = flags[kExitLong];
    const char* const enterShort = flags[kEnterShort];
    const char* const exitShort = flags[kExitShort];
    const double* const opens = open.data();
    const double* const closes = close.data();
    double* const equity = result.equity.data();

    // The open position as plain values (kept in registers through the loop over the bars);
    // a Trade is made only when a position closes.
    bool holding = false;
    double direction = 1;  // 1 long, -1 short
    double entryPrice = 0;
    int entryBar = 0;
    double realized = 0;
    // The cost is charged twice here, for entry and exit. A long entered at 100 and left at 103,
    // with cost 0.5 and scale 10, makes (3 - 1) * 10 = 20.
    auto closeAt = [&](int bar, double price) {
        Trade t;
        t.side = direction > 0 ? TradeSide::Long : TradeSide::Short;
        t.entryBar = entryBar;
        t.entryPrice = entryPrice;
        t.exitBar = bar;
        t.exitPrice = price;
        t.profit = ((price - entryPrice) * direction - 2 * cost) * scale;
        realized += t.profit;
        result.trades.push_back(t);
        holding = false;
    };

    // The first bar from `from` on whose signals (of the bar before) may change the position:
    // the flags are looked at eight bars at a time.
    auto nextSignalBar = [&](int from) {
        // Bar 0 never changes the position, because no bar comes before it.
        int b = std::max(from, 1);
        // Each word covers the flags of bars b-1..b+6; with b + 8 <= n the last byte read is n-2.
        // A non-zero word only stops the scan, and the loop below finds the exact bar.
        for (; b + 8 <= n; b += 8) {
            std::uint64_t words[4];
            std::memcpy(&words[0], enterLong + b - 1, 8);
            std::memcpy(&words[1], exitLong + b - 1, 8);
            std::memcpy(&words[2], enterShort + b - 1, 8);
            std::memcpy(&words[3], exitShort + b - 1, 8);
            if (words[0] | words[1] | words[2] | words[3]) break;
        }
        for (; b < n; ++b) {
            const int s = b - 1;
            if (enterLong[s] | exitLong[s] | enterShort[s] | exitShort[s]) return b;
        }
        // n means that no later bar holds a signal.
        return n;
    };
    for (int b = 0; b < n;) {
        // The bars up to the next signal keep the position: their equity alone (a loop of its
        // own, which the compiler vectorises).
        const int until = nextSignalBar(b);
        // No trade closes between signal bars, so realized stays fixed over the span.
        const double base = capital + realized;
        if (holding) {
            const double entry = entryPrice, side = direction;
            // The open trade is valued at each close and charged its entry cost only.
            for (int k = b; k < until; ++k)
                equity[k] = base + ((closes[k] - entry) * side - cost) * scale;
        } else {
            std::fill(equity + b, equity + until, base);
        }
        if (until >= n) break;
        // The signals of the bar before fill at this bar's open.
        b = until;
        const int s = b - 1;
        // DecideBar takes the position as 1, -1 or 0, the same way the charts' trading does.
        const BarDecision d =
            DecideBar(holding ? static_cast<int>(direction) : 0, enterLong[s] != 0,
                      exitLong[s] != 0, enterShort[s] != 0, exitShort[s] != 0);
        // The exit fills at this bar's open; on a reversal, the new entry below opens at the same
        // price.
        if (d.exit && holding) closeAt(b, opens[b]);
        if (d.enter != 0) {
            holding = true;
            direction = d.enter;
            entryPrice = opens[b];
            entryBar = b;
        }
        // Equity at this bar's close, after the fills at its open.
        double value = capital + realized;
        if (holding) value += ((closes[b] - entryPrice) * direction - cost) * scale;
        equity[b] = value;
        ++b;
    }
    // The open trade is charged one cost, is not added to realized, and still counts in the
    // figures.
    if (holding && n > 0) {
        Trade t;
        t.side = direction > 0 ? TradeSide::Long : TradeSide::Short;
        t.entryBar = entryBar;
        t.entryPrice = entryPrice;
        t.exitBar = n - 1;
        t.exitPrice = closes[n - 1];
        t.profit = ((t.exitPrice - entryPrice) * direction - cost) * scale;
        t.open = true;
        result.trades.push_back(t);
    }
    result.figures = ComputeFigures(result.trades, result.equity, settings.capital);
    // Incomplete bars never exceed the bars tested.
    result.figures.incompleteBars = std::min(signals.incompleteBars, n);
    return result;
}

BacktestFigures ComputeFigures(const std::vector<Trade>& trades, const std::vector<double>& equity,
                               double capital) {
    BacktestFigures f;
    f.trades = static_cast<int>(trades.size());
    // NaN until the first win or loss; std::max and std::min with NaN as their first argument
    // would keep the NaN, so the first value is assigned directly.
    f.largestWin = kNaN;
    f.largestLoss = kNaN;
    for (const Trade& t : trades) {
        f.netProfit += t.profit;
        // A trade with zero profit counts in trades but is neither a win nor a loss, so 3 wins
        // among 4 trades give a win rate of 75.
        if (t.profit > 0) {
            ++f.wins;
            f.grossProfit += t.profit;
            f.largestWin = f.wins == 1 ? t.profit : std::max(f.largestWin, t.profit);
        } else if (t.profit < 0) {
            ++f.losses;
            f.grossLoss += t.profit;
            f.largestLoss = f.losses == 1 ? t.profit : std::min(f.largestLoss, t.profit);
        }
    }
    f.winRate = f.trades ? 100.0 * f.wins / f.trades : kNaN;
    f.averageWin = f.wins ? f.grossProfit / f.wins : kNaN;
    f.averageLoss = f.losses ? f.grossLoss / f.losses : kNaN;
    // A gross profit of 300 against a gross loss of -100 gives 3. With profits and no losses the
    // factor is infinite; with neither it is NaN.
    if (f.grossLoss < 0)
        f.profitFactor = f.grossProfit / -f.grossLoss;
    else
        f.profitFactor = f.grossProfit > 0 ? std::numeric_limits<double>::infinity() : kNaN;

    // Drawdowns of the equity at each close, measured from the highest equity before (the
    // capital counts as the first peak). The percent belongs to the largest fall: that fall
    // in percent of the peak it fell from.
    double peak = capital, worstPeak = capital;
    // Capital 1000 and equity 1100, 990, 1050 give a peak of 1100, a fall of 110, and 10 percent.
    for (double e : equity) {
        peak = std::max(peak, e);
        const double fall = peak - e;
        // The strict comparison keeps the earlier of two equal falls, together with its peak.
        if (fall > f.maxDrawdown) {
            f.maxDrawdown = fall;
            worstPeak = peak;
        }
    }
    // With no fall the percent is 0, even when the capital is zero or negative.
    if (f.maxDrawdown <= 0)
        f.maxDrawdownPercent = 0;
    else
        f.maxDrawdownPercent = worstPeak > 0 ? 100.0 * f.maxDrawdown / worstPeak : kNaN;
    return f;
}

// ---- Look-ahead check ----

int FindLookAhead(const QString& program, const BarTable& bars, const TradeSignals& full,
                  const BacktestResult& result, int& kind) {
    kind = -1;
    const int n = bars.BarCount();
    // Each cut must lie before the last bar, so fewer than two bars leave nothing to test.
    if (n < 2) return -1;
    // The signal bars of the fills: entries, and exits of closed trades.
    std::vector<int> tradeBars;
    for (const Trade& t : result.trades) {
        // The signal bar is the bar before each fill. An open trade's exit is the last bar, not a
        // signal fill, so it is skipped.
        tradeBars.push_back(t.entryBar - 1);
        if (!t.open) tradeBars.push_back(t.exitBar - 1);
    }
    std::sort(tradeBars.begin(), tradeBars.end());
    tradeBars.erase(std::unique(tradeBars.begin(), tradeBars.end()), tradeBars.end());
    std::vector<int> cuts;
    const auto tradeCount = static_cast<int>(tradeBars.size());
    // Too many trade bars are thinned to 40, picked evenly and including the first and the last:
    // with 79 trade bars, k = 1 picks index 78 / 39 = 2.
    if (tradeCount <= kTradeCuts) {
        cuts = tradeBars;
    } else {
        for (int k = 0; k < kTradeCuts; ++k)
            cuts.push_back(tradeBars[static_cast<std::size_t>(
                static_cast<long long>(k) * (tradeCount - 1) / (kTradeCuts - 1))]);
    }
    for (int k = 1; k <= kSpreadCuts; ++k)
        cuts.push_back(static_cast<int>(static_cast<long long>(n - 1) * k / (kSpreadCuts + 1)));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    int first = -1;
    for (int cut : cuts) {
        // A cut at the last bar would be the full run again, so it is skipped.
        if (cut < 0 || cut >= n - 1) continue;
        // A fresh engine for each cut, so no state carries over from the previous run.
        TGS engine;
        bars.LoadInto(engine, cut + 1);
        engine.SetProgram(program);
        // The signals are used only when the run got through every compiled line.
        if (engine.LastRunResult != static_cast<int>(engine.CompiledLines.size())) continue;
        const TradeSignals part = ReadSignals(engine, cut + 1);
        // Only bars before the best bar found so far are checked, so first ends as the smallest
        // differing bar over all cuts. kind is the lowest defined kind that differs there, and the
        // break leaves the kind loop, after which the bar loop stops too.
        for (int b = 0; b <= cut && (first < 0 || b < first); ++b)
            for (int s = 0; s < kSignalKinds; ++s)
                if (full.defined[static_cast<std::size_t>(s)] && part.At(s, b) != full.At(s, b)) {
                    first = b;
                    kind = s;
                    break;
                }
    }
    return first;
}

// ---- Texts and files ----

QString FigureText(double value) {
    if (std::isnan(value)) return QStringLiteral("n/a");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return Number(value);
}

FigureFormat FigureFormat::Shown(const BacktestSettings& settings, int priceDigits) {
    FigureFormat f;
    // Negative digits mean the digits are unknown; known digits are capped at 10.
    f.priceDigits = priceDigits < 0 ? -1 : std::min(priceDigits, 10);
    f.moneyDecimals = 2;
    // With unit size 1, 5 price digits give 5 money decimals, and unknown digits fall back to
    // FigureText's form.
    if (settings.unitSize == 1)
        f.moneyDecimals = f.priceDigits < 0 ? -1 : std::max(2, f.priceDigits);
    f.ratioDecimals = 2;
    f.noValue = QStringLiteral("\u2014");
    return f;
}

QString FigureFormat::Fixed(double value, int decimals) const {
    // A NaN or an infinity gets noValue, or FigureText's "n/a", "inf" or "-inf" when noValue is
    // empty.
    if (!std::isfinite(value)) return noValue.isEmpty() ? FigureText(value) : noValue;
    // Beyond 15 digits the decimals say nothing (and would make very long texts).
    if (decimals < 0 || std::fabs(value) >= 1e15) return FigureText(value);
    QString text = QString::number(value, 'f', decimals);
    // A loss too small to show is written as zero, without a sign.
    if (text.startsWith(u'-') && text.toDouble() == 0) text.remove(0, 1);
    return text;
}

QString FigureFormat::Money(double value) const {
    return Fixed(value, moneyDecimals);
}

QString FigureFormat::Price(double value) const {
    return Fixed(value, priceDigits);
}

QString FigureFormat::Ratio(double value) const {
    return Fixed(value, ratioDecimals);
}

std::vector<std::pair<QString, QString>> FigureRows(const BacktestFigures& f,
                                                    const FigureFormat& format) {
    return {
        {QStringLiteral("Net profit"), format.Money(f.netProfit)},
        {QStringLiteral("Gross profit"), format.Money(f.grossProfit)},
        {QStringLiteral("Gross loss"), format.Money(f.grossLoss)},
        {QStringLiteral("Trades"), QString::number(f.trades)},
        {QStringLiteral("Winning trades"), QString::number(f.wins)},
        {QStringLiteral("Losing trades"), QString::number(f.losses)},
        {QStringLiteral("Win rate %"), format.Ratio(f.winRate)},
        {QStringLiteral("Average win"), format.Money(f.averageWin)},
        {QStringLiteral("Average loss"), format.Money(f.averageLoss)},
        {QStringLiteral("Profit factor"), format.Ratio(f.profitFactor)},
        {QStringLiteral("Largest win"), format.Money(f.largestWin)},
        {QStringLiteral("Largest loss"), format.Money(f.largestLoss)},
        {QStringLiteral("Max drawdown"), format.Money(f.maxDrawdown)},
        {QStringLiteral("Max drawdown % of peak"), format.Ratio(f.maxDrawdownPercent)},
        {QStringLiteral("Leading bars without a complete signal"),
         QString::number(f.incompleteBars)},
    };
}

namespace {

QString SideText(TradeSide side) {
    return side == TradeSide::Long ? QStringLiteral("long") : QStringLiteral("short");
}

}  // namespace

// Trades are numbered from 1, in the order the run recorded them.
QByteArray TradesCsv(const BarTable& bars, const BacktestResult& result) {
    QString text = QStringLiteral(
        "trade,side,entry_bar,entry_time,entry_price,exit_bar,exit_time,exit_price,profit,"
        "status\n");
    int number = 0;
    for (const Trade& t : result.trades) {
        // Each multi-argument arg fills the lowest remaining placeholders in one pass, so the ten
        // fields land in order.
        text += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10\n")
                    .arg(++number)
                    .arg(SideText(t.side))
                    .arg(t.entryBar)
                    .arg(BarTimeText(bars, t.entryBar), Number(t.entryPrice))
                    .arg(t.exitBar)
                    .arg(BarTimeText(bars, t.exitBar), Number(t.exitPrice), Number(t.profit),
                         t.open ? QStringLiteral("open") : QStringLiteral("closed"));
    }
    return text.toUtf8();
}

// The figures use FigureRows' default format, so they appear exactly as FigureText writes them.
QByteArray ReportHtml(const ReportInfo& info, const BarTable& bars, const BacktestResult& result,
                      const QByteArray& equityPng) {
    auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
    QString h;
    h += QStringLiteral(
             "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
             "<title>Signal test: %1</title>\n"
             "<style>body{font-family:sans-serif;margin:1.5em}"
             "table{border-collapse:collapse;margin-bottom:1.5em}"
             "td,th{border:1px solid #bbb;padding:2px 8px}td.n{text-align:right}"
             "th{background:#eee}tr.open td{font-style:italic}</style>\n"
             "</head><body>\n<h1>Signal test: %1</h1>\n")
             .arg(esc(info.title));
    // The first and last times come from info.barCount; with a barCount of 0, BarTimeText returns
    // the bar numbers "0" and "-1".
    h += QStringLiteral(
             "<table>\n<tr><th>Bars</th><td>%1 (%2 bars, %3 to %4)</td></tr>\n"
             "<tr><th>Lots</th><td class=\"n\">%5</td></tr>\n"
             "<tr><th>Unit size</th><td class=\"n\">%6</td></tr>\n"
             "<tr><th>Cost per side</th><td class=\"n\">%7</td></tr>\n"
             "<tr><th>Capital</th><td class=\"n\">%8</td></tr>\n</table>\n")
             .arg(esc(info.barsName), QString::number(info.barCount), esc(BarTimeText(bars, 0)),
                  esc(BarTimeText(bars, info.barCount - 1)), Number(info.settings.lots),
                  Number(info.settings.unitSize), Number(info.settings.cost),
                  Number(info.settings.capital));
    h += QStringLiteral("<h2>Figures</h2>\n<table>\n");
    for (const auto& [caption, value] : FigureRows(result.figures))
        h += QStringLiteral("<tr><th>%1</th><td class=\"n\">%2</td></tr>\n")
                 .arg(esc(caption), esc(value));
    h += QStringLiteral("</table>\n");
    // The picture is embedded as base64 data, so the page needs no other file.
    if (!equityPng.isEmpty())
        h += QStringLiteral(
                 "<h2>Equity</h2>\n<p><img alt=\"equity curve\" "
                 "src=\"data:image/png;base64,%1\"></p>\n")
                 .arg(QString::fromLatin1(equityPng.toBase64()));
    h += QStringLiteral(
        "<h2>Trades</h2>\n<table>\n<tr><th>#</th><th>Side</th><th>Entry bar</th>"
        "<th>Entry time</th><th>Entry price</th><th>Exit bar</th><th>Exit time</th>"
        "<th>Exit price</th><th>Profit</th><th>Status</th></tr>\n");
    int number = 0;
    for (const Trade& t : result.trades) {
        h += QStringLiteral(
                 "<tr%1><td class=\"n\">%2</td><td>%3</td><td class=\"n\">%4</td><td>%5</td>"
                 "<td class=\"n\">%6</td><td class=\"n\">%7</td><td>%8</td><td class=\"n\">%9"
                 "</td>")
                 .arg(t.open ? QStringLiteral(" class=\"open\"") : QString())
                 .arg(++number)
                 .arg(SideText(t.side))
                 .arg(t.entryBar)
                 .arg(esc(BarTimeText(bars, t.entryBar)), Number(t.entryPrice))
                 .arg(t.exitBar)
                 .arg(esc(BarTimeText(bars, t.exitBar)), Number(t.exitPrice));
        h += QStringLiteral("<td class=\"n\">%1</td><td>%2</td></tr>\n")
                 .arg(Number(t.profit), t.open ? QStringLiteral("open") : QStringLiteral("closed"));
    }
    // A single row spanning all ten columns stands in for an empty trade list.
    if (result.trades.empty()) h += QStringLiteral("<tr><td colspan=\"10\">no trades</td></tr>\n");
    h += QStringLiteral("</table>\n</body></html>\n");
    return h.toUtf8();
}

QString WriteFileAtomically(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    // On a short write, cancelWriting discards the temporary file and the target stays as it was.
    if (file.write(content) != content.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return QStringLiteral("cannot write %1: %2").arg(path, error);
    }
    // commit replaces the target only when every earlier step succeeded.
    if (!file.commit()) return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}

}  // namespace corvane
