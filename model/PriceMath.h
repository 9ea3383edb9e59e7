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
// of keys such as symbols, order numbers and account numbers). Inline: the tick path calls it
// for every bill.
inline bool SameKey(QStringView a, QStringView b) {
    const qsizetype n = a.size();
    if (n != b.size()) return false;
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = pa[i], cb = pb[i];
        if (ca == cb) continue;
        // Characters that differ only in bit 0x20 are the same letter in the other case.
        const char16_t folded = ca | 0x20;
        if (folded != (cb | 0x20) || folded < u'a' || folded > u'z') return false;
    }
    return true;
}

// The text as 8 bytes with ASCII letters in capitals, for texts of at most 8 ASCII characters;
// 0 for any other text (compare those with SameKey). Two texts of the same length with the
// same non-zero key are equal ignoring case.
inline std::uint64_t FoldedKey8(QStringView s) {
    if (s.size() > 8) return 0;
    std::uint64_t key = 0;
    const char16_t* p = s.utf16();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = p[i];
        if (c >= 0x80) return 0;
        const char16_t upper = (c >= u'a' && c <= u'z') ? c - 32 : c;
        key = (key << 8) | upper;
    }
    return key;
}

}  // namespace corvane
