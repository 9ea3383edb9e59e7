#pragma once
// Text crosses the program's boundary (wire, record files, INI files, the log) in the GBK code
// page; inside, the program holds QString.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

QByteArray ToGbk(const QString& text);
QString FromGbk(const char* data, qsizetype length);
// Decodes with a table of the double-byte characters into out (room for length units): the
// count of units, or -1 for a text the table cannot decode alone (FromGbk then asks the
// converter).
qsizetype GbkTableDecode(const char* data, qsizetype length, char16_t* out);
// Decodes into the text's own buffer when it is not shared and large enough for any decoding
// of the bytes (no allocation); false, with the text unchanged, otherwise.
bool FromGbkInto(QString& text, const char* data, qsizetype length);
inline QString FromGbk(const QByteArray& bytes) {
    return FromGbk(bytes.constData(), bytes.size());
}

#if defined(__SSE2__)
// Eight (four) bytes widened to as many UTF-16 units at out, whatever the bytes are; returns
// their high bits, which are all clear when the bytes are ASCII.
inline std::uint64_t WidenEightBytes(const char* in, char16_t* out) {
    std::uint64_t eight;
    std::memcpy(&eight, in, sizeof eight);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(eight)), _mm_setzero_si128()));
    return eight & 0x8080808080808080ull;
}
inline std::uint32_t WidenFourBytes(const char* in, char16_t* out) {
    std::uint32_t four;
    std::memcpy(&four, in, sizeof four);
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(out),
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), _mm_setzero_si128()));
    return four & 0x80808080u;
}
#endif

}  // namespace corvane
