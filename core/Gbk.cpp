#include "core/Gbk.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringView>

#include <bit>

namespace corvane {

namespace {

bool IsAscii(const char* data, qsizetype length) {
    for (qsizetype i = 0; i < length; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
    return true;
}

QStringDecoder& Decoder() {
    // Opening a converter is costly: each thread keeps one and resets it before use.
    thread_local QStringDecoder decoder("GBK");
    decoder.resetState();
    return decoder;
}

// The double-byte characters as the converter decodes each pair alone (GBK keeps no state
// between characters, so a pair decodes the same within a text), indexed by lead byte * 256 +
// trail byte. A pair that does not give exactly one UTF-16 unit by itself is 0, and so is
// every index that is no pair: texts with such a pair go through the converter.
constexpr int kLeadFirst = 0x81, kLeadLast = 0xFE;
constexpr int kTrailFirst = 0x40, kTrailLast = 0xFE;

[[gnu::noinline, gnu::cold]] const char16_t* BuildPairUnits() {
    static char16_t units[256 * 256] = {};
    // All pairs in one text, each followed by a line feed (never a trail byte), decoded in one
    // call and split again at the line feeds.
    constexpr int kPairs = (kLeadLast - kLeadFirst + 1) * (kTrailLast - kTrailFirst + 1);
    QByteArray all;
    all.reserve(kPairs * 3);
    for (int lead = kLeadFirst; lead <= kLeadLast; ++lead)
        for (int trail = kTrailFirst; trail <= kTrailLast; ++trail) {
            all += static_cast<char>(lead);
            all += static_cast<char>(trail);
            all += '\n';
        }
    QStringDecoder decoder("GBK");
    if (!decoder.isValid()) return units;
    const QString text = decoder.decode(all);
    const QList<QStringView> parts = QStringView(text).split(u'\n');
    if (parts.size() != kPairs + 1) return units;  // not as expected: use the converter
    int i = 0;
    for (int lead = kLeadFirst; lead <= kLeadLast; ++lead)
        for (int trail = kTrailFirst; trail <= kTrailLast; ++trail, ++i) {
            const QStringView part = parts[i];
            if (part.size() == 1 && !part[0].isSurrogate() && part[0].unicode() >= 0x80)
                units[lead * 256 + trail] = part[0].unicode();
        }
    return units;
}

const char16_t* PairUnits() {
    static const char16_t* const units = BuildPairUnits();
    return units;
}

}  // namespace

qsizetype GbkTableDecode(const char* data, qsizetype length, char16_t* out) {
    const char16_t* const units = PairUnits();
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = p + length;
    char16_t* o = out;
    while (p < end) {
        if (*p >= 0x80) {
            // A double-byte character; a lead byte without its trail byte is left to the
            // converter.
            if (end - p < 2) return -1;
            const char16_t unit = units[p[0] * 256 + p[1]];
            if (unit == 0) return -1;
            *o++ = unit;
            p += 2;
            continue;
        }
#if defined(__SSE2__)
        // A run of single-byte characters: eight (or four) bytes are widened at once and as
        // many of them taken as are ASCII. The units written past those are within the room
        // (never more units than bytes) and are written over next.
        if (end - p >= 4) {
            const char* at = reinterpret_cast<const char*>(p);
            const bool eight = end - p >= 8;
            const std::uint64_t high = eight ? WidenEightBytes(at, o) : WidenFourBytes(at, o);
            const int ascii = high ? std::countr_zero(high) / 8 : (eight ? 8 : 4);
            p += ascii;
            o += ascii;
            continue;
        }
#endif
        *o++ = *p++;
    }
    return o - out;
}

QByteArray ToGbk(const QString& text) {
    const QChar* p = text.constData();
    bool ascii = true;
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        if (p[i].unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return text.toLatin1();
    // Opening a converter is costly: each thread keeps one and resets it before use.
    thread_local QStringEncoder encoder("GBK");
    encoder.resetState();
    return encoder.encode(text);
}

QString FromGbk(const char* data, qsizetype length) {
    if (length <= 0) return {};
    if (IsAscii(data, length)) return QString::fromLatin1(data, length);
    QString text(length, Qt::Uninitialized);
    const qsizetype n = GbkTableDecode(data, length, reinterpret_cast<char16_t*>(text.data()));
    if (n < 0) return Decoder().decode(QByteArrayView(data, length));
    text.truncate(n);
    return text;
}

bool FromGbkInto(QString& text, const char* data, qsizetype length) {
    if (length <= 0 || !text.isDetached()) return false;
    if (text.capacity() >= length) {
        // A text never has more units than bytes: decoded in place when the table knows it.
        text.resize(length);
        const qsizetype n = GbkTableDecode(data, length, reinterpret_cast<char16_t*>(text.data()));
        if (n >= 0) {
            text.resize(n);
            return true;
        }
    }
    QStringDecoder& decoder = Decoder();
    const qsizetype room = decoder.requiredSpace(length);
    if (text.capacity() < room) return false;
    text.resize(room);
    const QChar* end = decoder.appendToBuffer(text.data(), QByteArrayView(data, length));
    text.resize(end - text.constData());
    return true;
}

}  // namespace corvane
