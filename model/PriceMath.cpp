/*
 * Implements the rounding helpers, whose ties go to even through std::nearbyint under the default
 * rounding mode.
 */
#include "model/PriceMath.h"

#include <cmath>
#include <limits>

namespace corvane {

namespace {

// Indexed by the number of decimals, which is clamped to 0 to 15 before use.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

double RoundTo(double value, int decimals) {
    if (!std::isfinite(value) || decimals > 15) return value;
    if (decimals < -15) decimals = -15;
    // Example: 0.125 at 2 decimals scales to 12.5, which rounds to the even 12, giving 0.12. A
    // value whose scaled form overflows comes back unrounded.
    if (decimals >= 0) {
        const double scale = kPowersOfTen[decimals];
        const double scaled = value * scale;
        if (!std::isfinite(scaled)) return value;
        return std::nearbyint(scaled) / scale;
    }
    // Negative decimals round to tens, hundreds and so on: 1250 at -2 gives 12.5, then 12, then
    // 1200.
    const double scale = kPowersOfTen[-decimals];
    return std::nearbyint(value / scale) * scale;
}

std::int32_t RoundToInt32(double value) {
    if (!std::isfinite(value)) return 0;
    const double r = std::nearbyint(value);
    // Values at or beyond the limits are clamped to them.
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

}  // namespace corvane
