#pragma once
// Helpers for the formula tests: a five-bar fixture and value extraction.

#include <QString>

#include <cmath>
#include <vector>

#include "formula/GS.h"

namespace corvane::test {

// Five bars: close 1..5, open 1,3,2,5,4, high close+1, low close-1, vol 5,1,4,2,3,
// dates 2012-01-02..06 and times 9:30, 10:00, 10:15, 10:30, 11:00.
inline void LoadFiveBars(TGS& gs) {
    const double date[] = {20120102, 20120103, 20120104, 20120105, 20120106};
    const double time[] = {930, 1000, 1015, 1030, 1100};
    const double open[] = {1, 3, 2, 5, 4};
    const double high[] = {2, 3, 4, 5, 6};
    const double low[] = {0, 1, 2, 3, 4};
    const double close[] = {1, 2, 3, 4, 5};
    const double vol[] = {5, 1, 4, 2, 3};
    gs.AddSeries("date", date, 5);
    gs.AddSeries("time", time, 5);
    gs.AddSeries("open", open, 5);
    gs.AddSeries("high", high, 5);
    gs.AddSeries("low", low, 5);
    gs.AddSeries("close", close, 5);
    gs.AddSeries("vol", vol, 5);
}

// The first BarCount values of a series, or an empty vector when it does not exist.
inline std::vector<double> SeriesValues(TGS& gs, const QString& name) {
    Tbian* s = gs.FindSeries(name);
    if (!s) return {};
    return std::vector<double>(s->Values, s->Values + gs.BarCount());
}

// Element-wise comparison in which NaN equals NaN.
inline bool NearlyEqual(const std::vector<double>& a, const std::vector<double>& b,
                        double tolerance = 1e-4) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (!(std::fabs(a[i] - b[i]) <= tolerance * std::max(1.0, std::fabs(b[i])))) return false;
    }
    return true;
}

}  // namespace corvane::test
