#pragma once
// Small numeric and text helpers shared by the domain lists: decimal rounding with ties to
// even, a guarded conversion of a floating value to a 32-bit count, and the fast
// case-insensitive comparison used to match symbols and account numbers on every tick.

#include <QString>
#include <QStringView>

#include <cstdint>

namespace corvane {

// Rounds value to decimals places: scaled to an integer count of 10^-decimals, rounded to the
// nearest integer with ties to even, scaled back. Decimals above 15 leave the value as it is
// (a double has no more precision); non-finite values pass through unchanged.
double RoundTo(double value, int decimals);

// Rounds to the nearest integer (ties to even) and converts to int32. A value that is not
// finite gives 0; values beyond the int32 range are clamped to it.
std::int32_t RoundToInt32(double value);

// Equality of two texts with ASCII letters compared without regard to case (the comparison
// of keys such as symbols, order numbers and account numbers).
bool SameKey(QStringView a, QStringView b);

}  // namespace corvane
