#pragma once
// MACD, KDJ, RSI and BOLL computed by plain loops, with the same definitions as the formulas
// of the shipped indicator library (and the formula language's functions they use). The
// benchmark compares the engine against these; the tests check the library against them.

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::handwritten {

using Series = std::vector<double>;

inline Series Ema(const Series& x, int n) {
    Series y(x.size());
    if (x.empty()) return y;
    y[0] = x[0];
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double k = static_cast<double>(std::min<std::size_t>(i, static_cast<std::size_t>(n)));
        y[i] = (2 * x[i] + (k - 1) * y[i - 1]) / (k + 1);
    }
    return y;
}

// Y[0] = X[0]/n, Y[i] = (m*X[i] + (n-m)*Y[i-1])/n.
inline Series Sma(const Series& x, int n, int m) {
    Series y(x.size());
    if (x.empty()) return y;
    y[0] = x[0] / n;
    for (std::size_t i = 1; i < x.size(); ++i) y[i] = (m * x[i] + (n - m) * y[i - 1]) / n;
    return y;
}

inline Series Ma(const Series& x, int n) {
    Series y(x.size());
    double s = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        s += x[i];
        const long long ii = static_cast<long long>(i);
        if (ii < n - 1) {
            y[i] = s / static_cast<double>(i + 1);
        } else {
            if (ii - n >= 0) s -= x[i - static_cast<std::size_t>(n)];
            y[i] = s / n;
        }
    }
    return y;
}

inline double Div(double a, double b) {
    return b == 0 ? 0 : a / b;
}

struct Macd {
    Series dif, dea, macd;
};
inline Macd ComputeMacd(const Series& close, int shortN = 12, int longN = 26, int mid = 9) {
    Macd r;
    const Series a = Ema(close, shortN), b = Ema(close, longN);
    r.dif.resize(close.size());
    for (std::size_t i = 0; i < close.size(); ++i) r.dif[i] = a[i] - b[i];
    r.dea = Ema(r.dif, mid);
    r.macd.resize(close.size());
    for (std::size_t i = 0; i < close.size(); ++i) r.macd[i] = (r.dif[i] - r.dea[i]) * 2;
    return r;
}

struct Kdj {
    Series k, d, j;
};
// The highest high and lowest low run over bars i-n..i (from bar 0 while i <= n).
inline Kdj ComputeKdj(const Series& high, const Series& low, const Series& close, int n = 9,
                      int m1 = 3, int m2 = 3) {
    const std::size_t count = close.size();
    Series rsv(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = i > static_cast<std::size_t>(n) ? i - n : 0;
        double hh = -1000000.0, ll = 1000000.0;
        for (std::size_t k = from; k <= i; ++k) {
            if (high[k] > hh) hh = high[k];
            if (low[k] < ll) ll = low[k];
        }
        rsv[i] = Div(close[i] - ll, hh - ll) * 100;
    }
    Kdj r;
    r.k = Sma(rsv, m1, 1);
    r.d = Sma(r.k, m2, 1);
    r.j.resize(count);
    for (std::size_t i = 0; i < count; ++i) r.j[i] = 3 * r.k[i] - 2 * r.d[i];
    return r;
}

inline Series ComputeRsi(const Series& close, int n) {
    const std::size_t count = close.size();
    Series up(count), all(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double d = close[i] - close[i == 0 ? 0 : i - 1];
        up[i] = d > 0 ? d : 0;
        all[i] = std::fabs(d);
    }
    const Series a = Sma(up, n, 1), b = Sma(all, n, 1);
    Series r(count);
    for (std::size_t i = 0; i < count; ++i) r[i] = Div(a[i], b[i]) * 100;
    return r;
}

struct Boll {
    Series mid, ub, lb;
};
// The band is two sample standard deviations of the last n closes (bar 0 excluded; the first
// full window's value also stands for the bars before it).
inline Boll ComputeBoll(const Series& close, int n = 20) {
    const std::size_t count = close.size();
    Boll r;
    r.mid = Ma(close, n);
    Series sd(count, 0.0);
    for (std::size_t i = static_cast<std::size_t>(n); i < count; ++i) {
        double s = 0;
        for (std::size_t k = i - n + 1; k <= i; ++k) s += close[k];
        const double mean = s / n;
        double sq = 0;
        for (std::size_t k = i - n + 1; k <= i; ++k) sq += (close[k] - mean) * (close[k] - mean);
        sd[i] = std::sqrt(sq / (n - 1));
        if (i == static_cast<std::size_t>(n))
            for (std::size_t k = 0; k < i; ++k) sd[k] = sd[i];
    }
    r.ub.resize(count);
    r.lb.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        r.ub[i] = r.mid[i] + 2 * sd[i];
        r.lb[i] = r.mid[i] - 2 * sd[i];
    }
    return r;
}

}  // namespace corvane::handwritten
