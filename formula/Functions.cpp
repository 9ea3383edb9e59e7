// The series functions of the formula language. Each handler computes its result for every
// bar; bars it does not write keep their previous values. Reads before the first bar or past
// the last one (negative or oversized offsets) give NaN, which drawing skips.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "formula/GS.h"
#include "formula/SeriesLoops.h"
#include "formula/TextTools.h"

namespace corvane {

namespace {

// Reads outside a series give this value.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// This is just below the int64 maximum of about 9.22e18. Adding or subtracting an int bar index to
// a saturated window length therefore stays in range.
constexpr std::int64_t kIntLimit = 9'000'000'000'000'000LL;

// Truncation toward zero, saturated so that window arithmetic never overflows.
std::int64_t TruncN(double v) {
    // A NaN window length truncates to 0.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(kIntLimit)) return kIntLimit;
    if (v <= -static_cast<double>(kIntLimit)) return -kIntLimit;
    return static_cast<std::int64_t>(v);
}

// Value at index k when it lies inside [0, limit), else NaN.
inline double ReadAt(const double* x, std::int64_t k, int limit) {
    // The limit that callers pass is the larger of the bar count and the series length.
    return k >= 0 && k < limit ? x[k] : kNaN;
}

// Rounds a double to a 32-bit float the way a float variable would hold it.
inline float ToSingle(double v) {
    // Converting a double that lies outside the float range to float is undefined behaviour. Such
    // values are mapped to the matching infinity first.
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Sum of t*t for t from a to b (0 when a > b).
std::int64_t SumSquares(std::int64_t a, std::int64_t b) {
    if (a > b) return 0;
    // upTo is the closed form x(x+1)(2x+1)/6. A range that crosses zero is split into its negative
    // half, mirrored, and its positive half. For example, SumSquares(-2, 1) = upTo(2) + upTo(1) =
    // 5 + 1 = 6.
    auto upTo = [](std::int64_t x) { return x < 0 ? 0 : x * (x + 1) * (2 * x + 1) / 6; };
    if (a >= 0) return upTo(b) - upTo(a - 1);
    // A range that lies wholly at or below zero is mirrored. For example, SumSquares(-3, -1) =
    // upTo(3) - upTo(0) = 14.
    if (b <= 0) return upTo(-a) - upTo(-b - 1);
    return upTo(-a) + upTo(b);
}

// Example with N = 3: y0 = x0, y1 = (x0+x1)/2, y2 = (x0+x1+x2)/3, and y3 = (x1+x2+x3)/3 once x0
// has left the running sum.
void MovingAverage(const double* x, double* y, int n, std::int64_t N, int limit) {
    if (N >= 1 && n <= limit) {
        // The same sums in the same order, without the tests inside the loop: the partial
        // means of the first N - 1 bars, then the window moving along (bar i - N is never
        // outside the series here).
        const int head = static_cast<int>(std::min<std::int64_t>(N - 1, n));
        double s = 0;
        int i = 0;
        for (; i < head; ++i) {
            s += x[i];
            y[i] = s / (i + 1);
        }
        const double window = static_cast<double>(N);
        const int full = static_cast<int>(std::min<std::int64_t>(N, n));
        for (; i < full; ++i) {  // the first full window: nothing leaves it yet
            s += x[i];
            y[i] = s / window;
        }
        for (; i < n; ++i) {
            s += x[i];
            s -= x[i - N];
            y[i] = s / window;
        }
        return;
    }
    // This general form reads the leaving bar through ReadAt. The callers in this file pass a
    // limit of at least n, so only N < 1 reaches it.
    double s = 0;
    for (int i = 0; i < n; ++i) {
        s += x[i];
        if (i < N - 1) {
            y[i] = s / (i + 1);
        } else {
            if (i - N >= 0) s -= ReadAt(x, i - N, limit);
            y[i] = s / static_cast<double>(N);
        }
    }
}

// Each bar's weight is its distance from the oldest bar in the window plus one, so the latest bar
// weighs most. The first N bars use weights 1 to i+1, divided by the triangular number
// (i+1)(i+2)/2. For example, at i = 1 the result is (x0 + 2x1)/3.
void WeightedAverage(const double* x, double* y, int n, std::int64_t N, int limit) {
    double running = 0;
    for (int i = 0; i < n; ++i) {
        if (i < N) {
            running += (i + 1.0) * x[i];
            y[i] = running / ((i + 1.0) * (i + 2.0) / 2.0);
        } else {
            // Later bars rescan a full window. For example, with N = 3 at i = 3 the result is (3x3
            // + 2x2 + x1)/6.
            double s = 0;
            for (std::int64_t k = 0; k < N; ++k)
                s += static_cast<double>(N - k) * ReadAt(x, i - k, limit);
            y[i] = s / (static_cast<double>(N) * (static_cast<double>(N) + 1.0) / 2.0);
        }
    }
}

}  // namespace

// ---- Argument helpers ----

Tbian* TGS::NeedSeries(const QString& arg) {
    // The returned pointer is null when the series is unknown. In that case ErrorText names the
    // argument.
    Tbian* s = FindSeries(arg);
    if (!s) ErrorText = arg + QStringLiteral("未定义!");
    return s;
}

bool TGS::NeedNumber(const QString& arg, double& value) {
    if (GetNumber(arg, value)) return true;
    ErrorText = arg + QStringLiteral("未定义!");
    return false;
}

bool TGS::NeedInt(const QString& arg, std::int64_t& value) {
    double v = 0;
    if (!NeedNumber(arg, v)) return false;
    // The value is truncated toward zero and saturated, and a NaN gives 0.
    value = TruncN(v);
    return true;
}

bool TGS::OpenSeriesCall(const QString& result, const QString& seriesArg, SeriesCall& call,
                         bool writesEveryBar) {
    call.X = NeedSeries(seriesArg);
    if (!call.X) return false;
    call.n = BarCount();
    // Reads are allowed up to whichever is longer, the bars or the input series. The result is
    // requested with the input series' length.
    call.limit = std::max(call.n, call.X->Count);
    call.x = call.X->Values;
    call.y = ResultSeries(result, call.X->Count, writesEveryBar)->Values;
    return true;
}

bool TGS::OpenWindowCall(const QString& result, const QStringList& args, std::int64_t& N,
                         SeriesCall& call, bool writesEveryBar) {
    // The window is read before the series is opened, so a bad window argument fails before any
    // result series is requested.
    return NeedInt(args.value(1), N) && OpenSeriesCall(result, args.value(0), call, writesEveryBar);
}

// ---- Moving averages ----

bool TGS::FnAverage(const QString& result, const QString& function, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    // The moving averages write every bar; the others are left as they were written.
    const bool everyBar = function == u"ma" || function == u"ema" || function == u"expma";
    if (!OpenWindowCall(result, args, N, call, everyBar)) return false;
    const auto [X, x, y, n, limit] = call;

    if (function == u"ma") {
        MovingAverage(x, y, n, N, limit);
    } else if (function == u"ema" || function == u"expma") {
        // The EMA is seeded with the first value. While i < N its weight is 2/(i+1), so y1 = x1
        // and y2 = (2x2 + y1)/3. After that the weight is 2/(N+1); with N = 3, y = (2x +
        // 2y_prev)/4.
        y[0] = x[0];
        for (int i = 1; i < n; ++i) {
            if (i < N)
                y[i] = (2 * x[i] + (i - 1) * y[i - 1]) / (i + 1);
            else
                y[i] =
                    (2 * x[i] + static_cast<double>(N - 1) * y[i - 1]) / static_cast<double>(N + 1);
        }
    } else if (function == u"wma") {
        WeightedAverage(x, y, n, N, limit);
    } else if (function == u"xma") {
        // This window is centred on bar i, r bars to each side, and it reads later bars too. For N
        // = 5, h = 3 and r = 2, giving 5 bars; for N = 4, r = 1, giving 3 bars. At the series'
        // ends the window is clipped, and the mean covers only the bars present.
        const std::int64_t h = N / 2 + 1;
        const std::int64_t r = N - h;
        for (int i = 0; i < n; ++i) {
            const std::int64_t lo = std::max<std::int64_t>(0, i - r);
            const std::int64_t hi = std::min<std::int64_t>(n - 1, i + r);
            double s = 0;
            for (std::int64_t k = lo; k <= hi; ++k) s += x[k];
            // For N = 0, r = -1, so hi < lo and the bar gets NaN.
            y[i] = hi >= lo ? s / static_cast<double>(hi - lo + 1) : kNaN;
        }
    } else if (function == u"forecast") {
        std::vector<double> w(static_cast<std::size_t>(n)), m(static_cast<std::size_t>(n));
        WeightedAverage(x, w.data(), n, N, limit);
        MovingAverage(x, m.data(), n, N, limit);
        // 3·WMA − 2·MA is the usual identity for the end point of a least-squares line over the
        // window.
        for (int i = 0; i < n; ++i) y[i] = 3 * w[i] - 2 * m[i];
    } else if (function == u"slope") {
        double prefix = 0;
        // Example with N = 4: mLate = 2 and dLate = SumSquares(-2, 1) = 6. Later bars therefore
        // get 2·s/6, where s sums bars i-1 to i-4. Bar i itself is not in that sum.
        const std::int64_t mLate = (N + 1) / 2;
        const double dLate = N >= 1 ? static_cast<double>(SumSquares(mLate - N, mLate - 1)) : 0;
        for (int i = 0; i < n; ++i) {
            if (i < N) {
                prefix += x[i];
                const std::int64_t m = (i + 2) / 2;
                const double d = static_cast<double>(SumSquares(m - i, m));
                // Traced: i = 0 gives m = 1, d = 1, y = x0. i = 1 gives m = 1, d = SumSquares(0,
                // 1) = 1, y = x0 + x1. i = 2 gives m = 2, d = 5, y = 2(x0+x1+x2)/5.
                y[i] = static_cast<double>(m) * prefix / d;
            } else {
                double s = 0;
                for (std::int64_t k = 1; k <= N; ++k) s += ReadAt(x, i - k, limit);
                y[i] = static_cast<double>(mLate) * s / dLate;
            }
        }
    } else {
        return false;
    }
    return true;
}

bool TGS::FnSma(const QString& result, const QString&, const QStringList& args) {
    // An unknown series fails here without setting ErrorText.
    Tbian* X = FindSeries(args.value(0));
    if (!X) return false;
    double nv = 0, mv = 0;
    if (!GetNumber(args.value(1), nv)) {
        ErrorText = args.value(1) + QStringLiteral("没有定义!");
        return false;
    }
    if (!GetNumber(args.value(2), mv)) {
        ErrorText = args.value(2) + QStringLiteral("没有定义!");
        return false;
    }
    const double N = static_cast<double>(TruncN(nv));
    const double M = static_cast<double>(TruncN(mv));
    const int n = BarCount();
    const double* x = X->Values;
    double* y = ResultSeries(result, X->Count)->Values;
    // The first bar is x0/N. For example, x0 = 9 with N = 3 gives 3.
    y[0] = x[0] / N;
    // M is the weight of the new value out of N. With N = 3 and M = 1, y = (x + 2·y_prev)/3.
    for (int i = 1; i < n; ++i) y[i] = (M * x[i] + (N - M) * y[i - 1]) / N;
    return true;
}

bool TGS::FnDma(const QString& result, const QString&, const QStringList& args) {
    double a = 0;
    if (!NeedNumber(args.value(1), a)) return false;
    SeriesCall call;
    if (!OpenSeriesCall(result, args.value(0), call)) return false;
    const auto [X, x, y, n, limit] = call;
    y[0] = x[0];
    // a is the share of the current value: a = 1 copies X. With a = 0.2, y = 0.2x + 0.8·y_prev.
    for (int i = 1; i < n; ++i) y[i] = a * x[i] + (1 - a) * y[i - 1];
    return true;
}

// ---- Extremes ----

namespace {

// HHV (High) or LLV over the windows of bars i - N to i (from bar 0 while i <= N), N >= 0:
// each the first value of its window that beats the best so far, starting from the start
// value, so that NaN never counts and of +0 and -0 the first one stands. The bars are cut into
// blocks of N + 1: a window is the end of one block and the start of the next, whose bests are
// run once from each block's end backwards and from its start forwards. Linear in the bars,
// whatever N.
template <bool High>
void WindowBest(const double* x, double* y, int n, std::int64_t N) {
    // Only values that beat this start can be chosen. Comparisons with NaN are false, so NaN is
    // never picked.
    const double start = High ? -1000000.0 : 1000000.0;
    // Example with N = 2 and n = 7: w = 3, so the blocks are bars 0–2, 3–5 and 6. The window of
    // bar 4 (bars 2–4) is suffix[2] combined with the forward run over bars 3–4.
    const std::int64_t w = std::min<std::int64_t>(N, n) + 1;
    // The buffer is per thread and only grows, so it is reused across calls and never shared
    // between threads.
    thread_local std::vector<double> fromEnd;  // best from a bar to the end of its block
    if (fromEnd.size() < static_cast<std::size_t>(n)) fromEnd.resize(static_cast<std::size_t>(n));
    double* const suffix = fromEnd.data();
    for (std::int64_t b = 0; b < n; b += w) {
        const std::int64_t e = std::min<std::int64_t>(b + w, n);
        // Backwards an equal value takes the place: the first of equals stands.
        double best = start;
        for (std::int64_t k = e - 1; k >= b; --k) {
            const double v = x[k];
            // The >= (or <=) lets an equal earlier bar replace a later one. For example, of -0
            // then +0 the -0 is kept.
            best = (High ? v >= best : v <= best) ? v : best;
            suffix[k] = best;
        }
        double run = start;
        for (std::int64_t i = b; i < e; ++i) {
            const double v = x[i];
            // The forward run replaces only on a strict improvement, so the earlier of equal
            // values stays.
            run = (High ? v > run : v < run) ? v : run;
            // While i <= N the window starts at bar 0, and all of it lies in this first block's
            // run.
            if (i < w) {
                y[i] = run;
                continue;
            }
            const double earlier = suffix[i - N];
            // The earlier part of the window wins ties, which keeps the first of equal values.
            y[i] = (High ? run > earlier : run < earlier) ? run : earlier;
        }
    }
}

// HHVBARS (High) or LLVBARS: the bar of the same first best value, over the windows of bars
// i - N to i, or from bar 0 while i <= N and for every bar when N <= 0; bar 0 where no value of
// the window beats the start value. The same blocks as above, each best with its bar.
template <bool High>
void WindowBestBar(const double* x, double* y, int n, std::int64_t N) {
    const double start = High ? -1000000.0 : 1000000.0;
    const auto beats = [](double v, double best) { return High ? v > best : v < best; };
    // With N <= 0 the single block spans every bar, so each window starts at bar 0.
    const std::int64_t w = (N > 0 ? std::min<std::int64_t>(N, n) : n) + 1;
    thread_local std::vector<double> bestFromEnd;
    thread_local std::vector<int> barFromEnd;
    if (bestFromEnd.size() < static_cast<std::size_t>(n)) {
        bestFromEnd.resize(static_cast<std::size_t>(n));
        barFromEnd.resize(static_cast<std::size_t>(n));
    }
    for (std::int64_t b = 0; b < n; b += w) {
        const std::int64_t e = std::min<std::int64_t>(b + w, n);
        // Backwards a value that beats the start value and equals the best takes its place.
        double best = start;
        int bar = 0;
        for (std::int64_t k = e - 1; k >= b; --k) {
            const double v = x[k];
            // Values that do not beat the start are skipped, so bar stays 0 when nothing
            // qualifies. An equal value replaces the best, so the lowest bar of equal bests is
            // kept.
            if (beats(v, start) && !beats(best, v)) {
                best = v;
                bar = static_cast<int>(k);
            }
            bestFromEnd[static_cast<std::size_t>(k)] = best;
            barFromEnd[static_cast<std::size_t>(k)] = bar;
        }
        double run = start;
        int runBar = 0;
        for (std::int64_t i = b; i < e; ++i) {
            if (beats(x[i], run)) {
                run = x[i];
                runBar = static_cast<int>(i);
            }
            if (i < w) {
                // The result is the absolute index of the bar, counted from bar 0.
                y[i] = runBar;
                continue;
            }
            const std::size_t from = static_cast<std::size_t>(i - N);
            // On a tie the earlier bar from the previous block is taken.
            y[i] = beats(run, bestFromEnd[from]) ? runBar : barFromEnd[from];
        }
    }
}

}  // namespace

bool TGS::FnExtreme(const QString& result, const QString& function, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    if (!OpenWindowCall(result, args, N, call)) return false;
    const auto [X, x, y, n, limit] = call;
    const bool high = function == u"hhv";
    // The block method reads the input while it writes the result. It is used only when the two
    // are separate series and the window is not negative.
    if (x != y && N >= 0) {
        if (high)
            WindowBest<true>(x, y, n, N);
        else
            WindowBest<false>(x, y, n, N);
        return true;
    }
    // A result written over its own series (each window then reads the bests written before
    // it) or windows of no bar (N < 0): each window scanned as it is.
    const double start = high ? -1000000.0 : 1000000.0;
    auto better = [high](double v, double best) { return high ? v > best : v < best; };
    for (int i = 0; i < n; ++i) {
        // For N < 0, i > N always holds, so from = i - N lies past i. The inner loop then never
        // runs, and every bar gets the start value ±1000000.
        const std::int64_t from = i > N ? i - N : 0;
        double best = start;
        for (std::int64_t k = from; k <= i; ++k)
            if (better(x[k], best)) best = x[k];
        y[i] = best;
    }
    return true;
}

bool TGS::FnExtremeBars(const QString& result, const QString& function, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    if (!OpenWindowCall(result, args, N, call)) return false;
    const auto [X, x, y, n, limit] = call;
    const bool high = function == u"hhvbars";
    if (x != y) {
        if (high)
            WindowBestBar<true>(x, y, n, N);
        else
            WindowBestBar<false>(x, y, n, N);
        return true;
    }
    // A result written over its own series: each window scanned as it is, reading the bars
    // written before it.
    const double start = high ? -1000000.0 : 1000000.0;
    auto better = [high](double v, double best) { return high ? v > best : v < best; };
    for (int i = 0; i < n; ++i) {
        // A non-positive N gives windows from bar 0, the same as WindowBestBar gives.
        const std::int64_t from = i > N && N > 0 ? i - N : 0;
        double best = start;
        std::int64_t index = 0;
        for (std::int64_t k = from; k <= i; ++k)
            if (better(x[k], best)) {
                best = x[k];
                index = k;
            }
        // Bar 0 is the answer when no value of the window beats the start value.
        y[i] = static_cast<double>(index);
    }
    return true;
}

// ---- Reference and counting ----

bool TGS::FnRef(const QString& result, const QString&, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    if (!OpenWindowCall(result, args, N, call)) return false;
    const auto [X, x, y, n, limit] = call;
    // Bars before N repeat the first value. With N = 2: y0 = y1 = y2 = x0 and y3 = x1. A negative
    // N reads later bars, giving NaN past the limit.
    for (int i = 0; i < n; ++i) y[i] = i < N ? x[0] : ReadAt(x, i - N, limit);
    return true;
}

bool TGS::FnSum(const QString& result, const QString&, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    if (!OpenWindowCall(result, args, N, call)) return false;
    const auto [X, x, y, n, limit] = call;
    double s = 0;
    for (int i = 0; i < n; ++i) {
        s += x[i];
        // With N <= 0 nothing leaves the sum, so the result is the running total from bar 0.
        if (N > 0 && i >= N) s -= x[i - N];
        y[i] = s;
    }
    return true;
}

bool TGS::FnSumBars(const QString& result, const QString&, const QStringList& args) {
    double a = 0;
    if (!NeedNumber(args.value(1), a)) return false;
    SeriesCall call;
    if (!OpenSeriesCall(result, args.value(0), call)) return false;
    const auto [X, x, y, n, limit] = call;
    for (int i = 0; i < n; ++i) {
        double s = 0;
        int found = i;
        // The loop walks back from bar i, adding values until the sum exceeds a, and gives how
        // many bars back that took. For example, with all values 1 and a = 2.5 at i = 5, the sum
        // passes a at k = 3, giving 2. If the sum never exceeds a, the result is i.
        for (int k = i; k >= 0; --k) {
            s += x[k];
            if (s > a) {
                found = i - k;
                break;
            }
        }
        y[i] = found;
    }
    return true;
}

bool TGS::FnCount(const QString& result, const QString&, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    if (!OpenWindowCall(result, args, N, call)) return false;
    const auto [X, x, y, n, limit] = call;
    int c = 0;
    for (int i = 0; i < n; ++i) {
        if (x[i] > 0) ++c;
        // Bars count when they are greater than 0. With N <= 0 no bar ever leaves the count.
        if (N > 0 && i >= N && x[i - N] > 0) --c;
        y[i] = c;
    }
    return true;
}

bool TGS::FnFilter(const QString& result, const QString&, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    if (!OpenWindowCall(result, args, N, call)) return false;
    const auto [X, x, y, n, limit] = call;
    const std::int64_t skip = std::max<std::int64_t>(N, 0);  // a negative N suppresses nothing
    std::int64_t i = 0;
    while (i < n) {
        if (x[i] > 0) {
            y[i] = 1;
            // A signal sets 1, forces the next N bars to 0 and jumps past them. With N = 2 and x =
            // 1, 1, 1, 1 the result is 1, 0, 0, 1. A bar with x <= 0 outside a forced stretch is
            // not written.
            for (std::int64_t k = 1; k <= skip && i + k < n; ++k) y[i + k] = 0;
            i += skip + 1;
        } else {
            ++i;
        }
    }
    return true;
}

bool TGS::FnBackSet(const QString& result, const QString&, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    if (!OpenWindowCall(result, args, N, call)) return false;
    const auto [X, x, y, n, limit] = call;
    for (int i = 0; i < n; ++i) {
        // Only a value of exactly 1 triggers. It sets bars i-N to i, which is N+1 bars; for
        // example, N = 2 at bar 5 sets bars 3 to 5. A negative N makes the range empty.
        if (x[i] != 1) continue;
        for (std::int64_t k = std::max<std::int64_t>(0, i - N); k <= i; ++k) y[k] = 1;
    }
    return true;
}

bool TGS::FnBarsLastCount(const QString& result, const QString&, const QStringList& args) {
    SeriesCall call;
    if (!OpenSeriesCall(result, args.value(0), call)) return false;
    const auto [X, x, y, n, limit] = call;
    int c = 0;
    for (int i = 0; i < n; ++i) {
        // Any non-zero value extends the run, negatives and NaN included, since NaN != 0.
        c = x[i] != 0 ? c + 1 : 0;
        y[i] = c;
    }
    return true;
}

bool TGS::FnBarsCount(const QString& result, const QString&, const QStringList& args) {
    int count = BarCount();
    // A series argument only sets the result's length. A number must merely be defined, and its
    // value is not used.
    if (Tbian* X = FindSeries(args.value(0))) {
        count = X->Count;
    } else {
        double v = 0;
        if (!NeedNumber(args.value(0), v)) return false;
    }
    const int n = BarCount();
    double* y = ResultSeries(result, count, true)->Values;
    // The result counts bars from 1.
    for (int i = 0; i < n; ++i) y[i] = i + 1;
    return true;
}

bool TGS::FnBarsLast(const QString& result, const QString& function, const QStringList& args) {
    Tbian* X = FindSeries(args.value(0));
    if (!X) return false;
    const bool since = function == u"barssince";
    const int n = BarCount();
    const double* x = X->Values;
    double* y = ResultSeries(result, X->Count)->Values;
    int mark = -1;  // barslast: the latest bar before i with x > 0; barssince: the first
    for (int i = 0; i < n; ++i) {
        const double v = x[i];  // read before the write, the result may be X itself
        if (since)
            y[i] = mark >= 0 ? mark : 0;
        else
            y[i] = mark >= 0 ? i - mark : 0;
        // The mark is moved after bar i is written, so a signal shows only from the next bar. With
        // x = 0, 1, 0, 0, barslast gives 0, 0, 1, 2 and barssince gives 0, 0, 1, 1. Both give 0
        // before any signal.
        if (v > 0 && (!since || mark < 0)) mark = i;
    }
    return true;
}

bool TGS::FnExist(const QString& result, const QString&, const QStringList& args) {
    double nv = 0;
    if (!NeedNumber(args.value(1), nv)) return false;
    const std::int64_t N = TruncN(nv);
    if (N < 1) {
        // N below 1 is rejected with a message that names the rule.
        ErrorText = QStringLiteral("EXIST(X,N) N不能小于1!");
        return false;
    }
    SeriesCall call;
    if (!OpenSeriesCall(result, args.value(0), call)) return false;
    const auto [X, x, y, n, limit] = call;
    float s = 0;
    for (int i = 0; i < n; ++i) {
        // The window's sum is kept in single precision and rounded at each step. The result is 1
        // when that sum is positive, so negative values in the window can cancel positive ones.
        s = ToSingle(static_cast<double>(s) + x[i]);
        if (i >= N) s = ToSingle(static_cast<double>(s) - x[i - N]);
        y[i] = s > 0 ? 1 : 0;
    }
    return true;
}

bool TGS::FnEvery(const QString& result, const QString&, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    if (!OpenWindowCall(result, args, N, call)) return false;
    const auto [X, x, y, n, limit] = call;
    std::int64_t r = 0;
    for (int i = 0; i < n; ++i) {
        // r counts the consecutive bars whose value is exactly 1.
        r = x[i] == 1 ? r + 1 : 0;
        y[i] = i < N ? 0 : (r == N ? 1 : 0);
    }
    return true;
}

bool TGS::FnLast(const QString& result, const QString&, const QStringList& args) {
    std::int64_t A = 0, B = 0;
    if (!NeedInt(args.value(1), A) || !NeedInt(args.value(2), B)) return false;
    SeriesCall call;
    if (!OpenSeriesCall(result, args.value(0), call)) return false;
    const auto [X, x, y, n, limit] = call;
    // Unless A > B > 0, the call succeeds without writing the result.
    if (!(A > B && B > 0)) return true;
    std::int64_t r = 0;
    for (int i = 0; i < n; ++i) {
        r = x[i] == 1 ? r + 1 : 0;
        y[i] = i < A ? 0 : (r == A - B ? 1 : 0);
    }
    return true;
}

bool TGS::FnNDay(const QString& result, const QString&, const QStringList& args) {
    std::int64_t N = 0;
    if (!NeedInt(args.value(2), N)) return false;
    Tbian* X = NeedSeries(args.value(0));
    if (!X) return false;
    Tbian* Y = NeedSeries(args.value(1));
    if (!Y) return false;
    const int n = BarCount();
    const int limitX = std::max(n, X->Count);
    const int limitY = std::max(n, Y->Count);
    const double* x = X->Values;
    const double* yv = Y->Values;
    double* z = ResultSeries(result, X->Count)->Values;
    std::int64_t c = 0;
    for (int i = 0; i < n; ++i) {
        // c counts the bars among the last N on which X lies above Y. The result is 1 only when
        // all N do. The bar that leaves the window is read through ReadAt.
        if (x[i] > yv[i]) ++c;
        if (i >= N && ReadAt(x, i - N, limitX) > ReadAt(yv, i - N, limitY)) --c;
        z[i] = c == N ? 1 : 0;
    }
    return true;
}

bool TGS::FnUpDownNDay(const QString& result, const QString& function, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    if (!OpenWindowCall(result, args, N, call)) return false;
    const auto [X, x, y, n, limit] = call;
    const bool up = function == u"upnday";
    std::int64_t r = 0;
    // Bar 0 is never written. For "upnday" only strict rises extend the streak; otherwise only
    // strict falls do, and an equal value resets it. With N = 2 and x = 1, 2, 3, y1 = 0 and y2 =
    // 1.
    double previous = x[0];
    for (int i = 1; i < n; ++i) {
        const double v = x[i];
        if (up)
            r = v > previous ? r + 1 : 0;
        else
            r = v >= previous ? 0 : r + 1;
        previous = v;
        y[i] = r >= N ? 1 : 0;
    }
    return true;
}

// ---- Dispersion ----

bool TGS::FnDispersion(const QString& result, const QString& function, const QStringList& args) {
    std::int64_t N = 0;
    SeriesCall call;
    if (!OpenWindowCall(result, args, N, call)) return false;
    const auto [X, x, y, n, limit] = call;
    enum { Std, StdP, Var, VarP, DevSq, AveDev } kind;
    if (function == u"std")
        kind = Std;
    else if (function == u"stdp")
        kind = StdP;
    else if (function == u"var")
        kind = Var;
    else if (function == u"varp")
        kind = VarP;
    else if (function == u"devsq")
        kind = DevSq;
    else
        kind = AveDev;
    const int count = X->Count;
    // The window holds W = N - 1 bars. At bar i the sum has dropped every bar up to i - W. For
    // example, N = 5 gives 4 bars, with Std and Var dividing by 3.
    const std::int64_t W = N - 1;
    const double w = static_cast<double>(W);
    double sum = 0;
    // This loop runs over the series' own length, not the bar count.
    for (int i = 0; i < count; ++i) {
        sum += x[i];
        if (i < W) continue;
        sum -= ReadAt(x, i - W, limit);
        const double mean = sum / w;
        // ad sums the absolute deviations from the window's mean, and sq sums their squares.
        double ad = 0, sq = 0;
        for (std::int64_t k = i - W + 1; k <= i; ++k) {
            const double d = x[k] - mean;
            ad += std::fabs(d);
            sq += d * d;
        }
        double v = 0;
        switch (kind) {
            case Std:
                v = std::sqrt(sq / (w - 1));
                break;
            case StdP:
                v = std::sqrt(sq / w);
                break;
            case Var:
                v = sq / (w - 1);
                break;
            case VarP:
                v = sq / w;
                break;
            case DevSq:
                v = sq;
                break;
            case AveDev:
                v = ad;
                break;
        }
        y[i] = v;
        // The first full window's value is copied back onto the W bars before it.
        if (i == W)
            for (std::int64_t k = 0; k < W; ++k) y[k] = v;
    }
    return true;
}

// ---- Two operands ----

bool TGS::FnTwoOperand(const QString& result, const QString& function, const QStringList& args) {
    Operand a, b;
    if (!TakeOperand(args.value(0), a) || !TakeOperand(args.value(1), b)) return false;
    const int n = BarCount();
    double* y = ResultSeries(result, n, true)->Values;
    auto loop = [&](auto f) {
        formula::ForEachBar(a.values, a.number, b.values, b.number, n, y, f);
    };
    if (function == u"max") {
        loop([](double p, double q) { return p > q ? p : q; });
    } else if (function == u"min") {
        loop([](double p, double q) { return p > q ? q : p; });
    } else if (function == u"pow") {
        loop([](double p, double q) { return std::pow(p, q); });
    } else if (function == u"mod") {
        for (int i = 0; i < n; ++i) {
            const double p = a.at(i), q = b.at(i);
            // Both values are truncated before the remainder. C++ % takes the dividend's sign, so
            // -7 mod 3 gives -1. A divisor such as 0.5 truncates to 0 and gives NaN.
            const std::int64_t ip = TruncN(p), iq = TruncN(q);
            if (!std::isfinite(p) || !std::isfinite(q) || iq == 0)
                y[i] = kNaN;  // no remainder for a division by zero
            else
                y[i] = static_cast<double>(ip % iq);
        }
    } else if (function == u"cross") {
        // The previous values are read before bar i is written: the result may be an operand.
        // Both comparisons are always made, so the loop has no branch to mispredict.
        if (n <= 0) return true;
        if (a.values && b.values && y != a.values && y != b.values) {
            // The result is neither operand here, so the loop may be vectorised.
            const double* __restrict p = a.values;
            const double* __restrict q = b.values;
            double* __restrict out = y;
            out[0] = 0;
            for (int i = 1; i < n; ++i) {
                // The result is 1 where a was strictly below b on the previous bar and is strictly
                // above it now. Equality on either bar gives 0.
                const bool up = (p[i - 1] < q[i - 1]) & (p[i] > q[i]);
                out[i] = up ? 1.0 : 0.0;
            }
            return true;
        }
        double pa = a.at(0), pb = b.at(0);
        y[0] = 0;
        auto cross = [&](auto at) {
            for (int i = 1; i < n; ++i) {
                const double ca = at.first(i), cb = at.second(i);
                y[i] = static_cast<double>(static_cast<int>(pa < pb) & static_cast<int>(ca > cb));
                pa = ca;
                pb = cb;
            }
        };
        // The two accessor types let one loop body read raw series directly or go through
        // Operand::at for numbers.
        if (a.values && b.values) {
            const double *p = a.values, *q = b.values;
            struct {
                const double *p, *q;
                double first(int i) const { return p[i]; }
                double second(int i) const { return q[i]; }
            } at{p, q};
            cross(at);
        } else {
            struct {
                const Operand &a, &b;
                double first(int i) const { return a.at(i); }
                double second(int i) const { return b.at(i); }
            } at{a, b};
            cross(at);
        }
    } else {
        return false;
    }
    return true;
}

bool TGS::FnIf(const QString& result, const QString&, const QStringList& args) {
    Tbian* C = FindSeries(args.value(0));
    if (!C) return false;
    Operand a, b;
    if (!TakeOperand(args.value(1), a) || !TakeOperand(args.value(2), b)) return false;
    const int n = BarCount();
    const double* c = C->Values;
    double* y = ResultSeries(result, n, true)->Values;
    // Each of the three fast paths needs the result to differ from every series it reads. Other
    // cases, such as two numbers or aliasing, take the last loop. A condition counts as true when
    // it is non-zero, NaN included.
    if (a.values && b.values && y != c && y != a.values && y != b.values) {
        // The result is none of the operands here, so the loop may be vectorised. Both
        // values are read whatever the condition (a read under the condition would keep the
        // loop scalar).
        const double* __restrict cs = c;
        const double* __restrict as = a.values;
        const double* __restrict bs = b.values;
        double* __restrict out = y;
        for (int i = 0; i < n; ++i) {
            const double yes = as[i], no = bs[i];
            out[i] = cs[i] != 0 ? yes : no;
        }
    } else if (!a.values && b.values && y != c && y != b.values) {
        const double* __restrict cs = c;
        const double* __restrict bs = b.values;
        double* __restrict out = y;
        const double number = a.number;
        for (int i = 0; i < n; ++i) {
            const double no = bs[i];
            out[i] = cs[i] != 0 ? number : no;
        }
    } else if (a.values && !b.values && y != c && y != a.values) {
        const double* __restrict cs = c;
        const double* __restrict as = a.values;
        double* __restrict out = y;
        const double number = b.number;
        for (int i = 0; i < n; ++i) {
            const double yes = as[i];
            out[i] = cs[i] != 0 ? yes : number;
        }
    } else
        for (int i = 0; i < n; ++i) y[i] = c[i] != 0 ? a.at(i) : b.at(i);
    return true;
}

bool TGS::FnBetween(const QString& result, const QString&, const QStringList& args) {
    Operand a, b, c;
    if (!TakeOperand(args.value(0), a) || !TakeOperand(args.value(1), b) ||
        !TakeOperand(args.value(2), c))
        return false;
    const int n = BarCount();
    double* y = ResultSeries(result, n)->Values;
    for (int i = 0; i < n; ++i) {
        const double p = a.at(i), q = b.at(i), r = c.at(i);
        // The test is strict and works in either order of the bounds. Between(5, 1, 9) and
        // between(5, 9, 1) give 1, and a value equal to a bound gives 0.
        y[i] = (q > p && p > r) || (q < p && p < r) ? 1 : 0;
    }
    return true;
}

// ---- One operand ----

bool TGS::FnOneOperand(const QString& result, const QString& function, const QStringList& args) {
    Operand a;
    if (!TakeOperand(args.value(0), a)) return false;
    const int n = BarCount();
    double* y = ResultSeries(result, n, true)->Values;
    // Arguments are taken in degrees, so sin of 90 gives 1.
    constexpr double kDegree = std::numbers::pi / 180.0;
    auto each = [&](auto f) { formula::ForEachBar(a.values, a.number, n, y, f); };
    // ceiling and floor saturate at the int32 range, and NaN stays NaN.
    auto toInt32 = [](double v) {
        if (std::isnan(v)) return kNaN;
        return std::clamp(v, -2147483648.0, 2147483647.0);
    };
    if (function == u"sin")
        each([&](double v) { return std::sin(v * kDegree); });
    else if (function == u"cos")
        each([&](double v) { return std::cos(v * kDegree); });
    else if (function == u"tan")
        each([&](double v) { return std::tan(v * kDegree); });
    else if (function == u"asin")
        each([&](double v) { return std::asin(v * kDegree); });
    else if (function == u"acos")
        each([&](double v) { return std::acos(v * kDegree); });
    else if (function == u"atan")
        each([&](double v) { return std::atan(v * kDegree); });
    else if (function == u"abs")
        each([](double v) { return std::fabs(v); });
    else if (function == u"sqrt")
        // Negative values are answered here: the library's error path for them is slow.
        each([](double v) { return v >= 0 ? std::sqrt(v) : kNaN; });
    else if (function == u"exp")
        each([](double v) { return std::exp(v); });
    else if (function == u"reverse")
        each([](double v) { return -v; });
    else if (function == u"log" || function == u"ln")
        each([](double v) {
            // Zero gives minus infinity, and negative values give NaN.
            return v > 0 ? std::log10(v) : v == 0 ? -std::numeric_limits<double>::infinity() : kNaN;
        });
    else if (function == u"ceiling")
        each([&](double v) { return toInt32(std::ceil(v)); });
    else if (function == u"floor")
        each([&](double v) { return toInt32(std::floor(v)); });
    else if (function == u"intpart")
        each([](double v) {
            if (std::isnan(v)) return kNaN;
            // The result saturates at about ±9.2e18, just inside the int64 range.
            return std::clamp(std::trunc(v), -9.2e18, 9.2e18);
        });
    else if (function == u"not")
        each([](double v) { return v == 0 ? 1.0 : 0.0; });
    else if (function == u"sgn")
        each([](double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); });
    else
        return false;
    return true;
}

// ---- Constants ----

bool TGS::FnInput(const QString& result, const QString&, const QStringList& args) {
    int v[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        // All four arguments must parse as 32-bit integers, or the call fails and names the bad
        // argument.
        if (!formula::ParseInt32(args.value(k), v[k])) {
            ErrorText = QStringLiteral("INPUT(S,E,D,V) 参数必须是整数: ") + args.value(k);
            return false;
        }
    }
    const QString name = result.toLower();
    // A value stored under the lower-cased name in InputValues replaces the default V. Without
    // one, the fourth argument's text becomes the constant.
    if (auto it = InputValues.constFind(name); it != InputValues.constEnd()) {
        v[3] = it.value();
        AddConstant(name, QString::number(v[3]));
    } else {
        AddConstant(name, args.value(3));
    }
    // The first slot with an empty name takes the input. When every slot is taken, nothing is
    // recorded and the call still succeeds.
    for (TInputSlot& slot : InputSlots) {
        if (!slot.Name.isEmpty()) continue;
        slot.Name = result.toLower();
        slot.S = v[0];
        slot.E = v[1];
        slot.D = v[2];
        slot.V = v[3];
        break;
    }
    return true;
}

bool TGS::FnConst(const QString& result, const QString&, const QStringList& args) {
    Tbian* X = NeedSeries(args.value(0));
    if (!X) return false;
    const int n = BarCount();
    // The constant is the input series' value on the last bar, written with three decimals.
    AddConstant(result.toLower(), QString::asprintf("%.3f", X->Values[n - 1]));
    return true;
}

bool TGS::FnRefDate(const QString& result, const QString&, const QStringList& args) {
    Tbian* date = FindSeries(QStringLiteral("date"));
    if (!date) {
        ErrorText = QStringLiteral("没有Date原始数据,不能使用:REFDATE!");
        return false;
    }
    Tbian* X = NeedSeries(args.value(0));
    if (!X) return false;
    double d = 0;
    if (!NeedNumber(args.value(1), d)) return false;
    // 19000000 is added to the truncated argument, so 1230115 becomes 20230115 and is compared
    // with the YYYYMMDD date series. Only the first bar that matches sets the constant; with no
    // match the call succeeds and adds nothing.
    const double target = static_cast<double>(TruncN(d) + 19000000);
    const int n = BarCount();
    for (int i = 0; i < n; ++i) {
        if (date->Values[i] == target) {
            AddConstant(result.toLower(), QString::asprintf("%.3f", X->Values[i]));
            break;
        }
    }
    return true;
}

bool TGS::FnRgb(const QString& result, const QString&, const QStringList& args) {
    double rgb[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        if (!NeedNumber(args.value(k), rgb[k])) return false;
    auto hex = [](double v) {
        const auto i = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(TruncN(v), std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
        // Each channel is written with at least two hex digits, in the order blue, green, red. For
        // example, rgb(255, 0, 16) gives COLOR1000FF. A negative value prints as eight hex digits
        // through the unsigned cast.
        return QString::asprintf("%.02X", static_cast<unsigned>(i));
    };
    AddConstant(result.toLower(),
                QStringLiteral("COLOR") + hex(rgb[2]) + hex(rgb[1]) + hex(rgb[0]));
    return true;
}

bool TGS::FnHostData(const QString& result, const QString& function, const QStringList& args) {
    const std::shared_ptr<TDynaData>& data = function == u"finance" ? Finance : DynaInfo;
    if (!data) return false;
    double nv = 0;
    if (!GetNumber(args.value(0), nv)) return false;
    const std::int64_t N = TruncN(nv);
    // N outside 1 to 64 fails without setting ErrorText. Items is indexed by N as given.
    if (N < 1 || N > 64) return false;
    AddConstant(result.toLower(), QString::asprintf("%.3f", static_cast<double>(data->Items[N])));
    return true;
}

// ---- Drawing and the rest ----

bool TGS::FnDrawing(const QString&, const QString& function, const QStringList& args) {
    // Nothing is computed here. The call is recorded in DrawList as "function=arg,arg,…", keeping
    // at most 101 arguments.
    DrawList.append(function + u'=' + args.mid(0, 101).join(u','));
    return true;
}

bool TGS::FnRange(const QString&, const QString&, const QStringList&) {
    // The call is accepted and does nothing.
    return true;
}

bool TGS::FnUnsupported(const QString&, const QString& function, const QStringList&) {
    // The function is registered, but any run that reaches it fails with a "not yet supported"
    // message.
    ErrorText = QStringLiteral("尚不支持: ") + function + QStringLiteral("函数 !");
    return false;
}

}  // namespace corvane
