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
// between characters, so a pair decodes the same within a text). A pair that does not give
// exactly one UTF-16 unit by itself is 0: texts with such a pair go through the converter.
class PairTable {
public:
    static constexpr int kLeadFirst = 0x81, kLeads = 0xFE - 0x81 + 1;
    static constexpr int kTrailFirst = 0x40, kTrails = 0xFE - 0x40 + 1;

    PairTable() {
        // All pairs in one text, each followed by a line feed (never a trail byte), decoded in
        // one call and split again at the line feeds.
        QByteArray all;
        all.reserve(kLeads * kTrails * 3);
        for (int lead = 0; lead < kLeads; ++lead)
            for (int trail = 0; trail < kTrails; ++trail) {
                all += static_cast<char>(kLeadFirst + lead);
                all += static_cast<char>(kTrailFirst + trail);
                all += '\n';
            }
        QStringDecoder decoder("GBK");
        if (!decoder.isValid()) return;
        const QString text = decoder.decode(all);
        const QList<QStringView> parts = QStringView(text).split(u'\n');
        if (parts.size() != kLeads * kTrails + 1) return;  // not as expected: use the converter
        for (int i = 0; i < kLeads * kTrails; ++i) {
            const QStringView part = parts[i];
            if (part.size() == 1 && !part[0].isSurrogate() && part[0].unicode() >= 0x80)
                units_[i] = part[0].unicode();
        }
    }

    // The unit of a pair, or 0.
    char16_t Unit(unsigned char lead, unsigned char trail) const {
        if (lead < kLeadFirst || lead > 0xFE || trail < kTrailFirst || trail > 0xFE) return 0;
        return units_[(lead - kLeadFirst) * kTrails + (trail - kTrailFirst)];
    }

private:
    char16_t units_[kLeads * kTrails] = {};
};

const PairTable& Pairs() {
    static const PairTable table;
    return table;
}

}  // namespace

qsizetype GbkTableDecode(const char* data, qsizetype length, char16_t* out) {
    const PairTable& pairs = Pairs();
    qsizetype n = 0;
    for (qsizetype i = 0; i < length;) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
#if defined(__SSE2__)
            // A run of single-byte characters: eight (or four) bytes are widened at once and
            // as many of them taken as are ASCII. The units written past those are within
            // the room (never more units than bytes) and are written over next.
            if (i + 4 <= length) {
                const bool eight = i + 8 <= length;
                const std::uint64_t high =
                    eight ? WidenEightBytes(data + i, out + n) : WidenFourBytes(data + i, out + n);
                const int ascii = high ? std::countr_zero(high) / 8 : (eight ? 8 : 4);
                i += ascii;
                n += ascii;
                continue;
            }
#endif
            out[n++] = c;
            ++i;
            continue;
        }
        if (i + 1 >= length) return -1;
        const char16_t unit = pairs.Unit(c, static_cast<unsigned char>(data[i + 1]));
        if (unit == 0) return -1;
        out[n++] = unit;
        i += 2;
    }
    return n;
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
