/*
 * Turns records into a flat little-endian byte format and back, and keeps lists of such records.
 * Each record lists its fields through Fields() and FieldAddress(). TSerializer writes them in
 * that order and TRecordReader reads them back, so the writer and the reader must agree on every
 * field's wire size. Lists store their records back to back with no count or separator, so a
 * reader finds where each record ends only by decoding or measuring it. TCollectionEx refills
 * records it already holds where it can, to reuse their memory. It locks its mutex around the
 * buffer reads and writes.
 */
#include "core/Collection.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Gbk.h"
#include "core/Log.h"
#include "core/MemTable.h"
#include "core/PropertySerializer.h"

namespace corvane {

// ---------------------------------------------------------------------------------------------
// 80-bit extended floats

void EncodeExtended(long double value, unsigned char out[10]) {
    // The bytes are the 64-bit mantissa, least significant byte first, then sign and exponent.
    // Zero leaves the mantissa and exponent at 0, so only the sign survives, and -0.0 keeps its
    // sign bit.
    std::memset(out, 0, 10);
    std::uint64_t mantissa = 0;
    unsigned exponent = 0;
    unsigned sign = std::signbit(value) ? 1u : 0u;
    if (std::isnan(value)) {
        // NaN is stored with the integer bit and the top fraction bit set; infinity below has the
        // integer bit only.
        exponent = 0x7FFF;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
        int e = 0;
        long double m = std::frexp(std::fabs(value), &e);  // m in [0.5, 1)
        // frexp gives value = m * 2^e with m in [0.5, 1). The stored form is 1.f * 2^(E-16383)
        // with an explicit integer bit, hence e - 1. For 1.0: m = 0.5 and e = 1, so biased = 16383
        // and the mantissa is 2^63. The bytes are then 00 00 00 00 00 00 00 80 FF 3F.
        int biased = e - 1 + 16383;
        if (biased <= 0) {  // denormal: the exponent field stays 0, the value is shifted down
            // For biased = 0 this halves m, so the mantissa becomes m * 2^63 with its top bit
            // clear. Decoding uses the exponent 1 - 16383 for field 0, which gives back m *
            // 2^-16382.
            m = std::ldexp(m, biased - 1);
            biased = 0;
        }
        mantissa = static_cast<std::uint64_t>(std::ldexp(m, 64));
        exponent = static_cast<unsigned>(biased);
    }
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(mantissa >> (8 * i));
    const unsigned top = (sign << 15) | exponent;
    out[8] = static_cast<unsigned char>(top & 0xFF);
    out[9] = static_cast<unsigned char>(top >> 8);
}

long double DecodeExtended(const unsigned char in[10]) {
    std::uint64_t mantissa = 0;
    // Rebuilds the mantissa from the eight low bytes, most significant byte first.
    for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | in[i];
    const unsigned top = in[8] | (unsigned(in[9]) << 8);
    const bool negative = (top & 0x8000) != 0;
    const int exponent = static_cast<int>(top & 0x7FFF);
    long double value;
    if (exponent == 0x7FFF) {
        // The shift drops the integer bit. An all-zero fraction is infinity, anything else is NaN.
        value = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                     : std::numeric_limits<long double>::quiet_NaN();
    } else {
        // value = mantissa * 2^(exponent - 16383 - 63), because the mantissa holds 63 fraction
        // bits. For the 1.0 above: 2^63 * 2^-63 = 1. Exponent field 0 (denormals and zero) uses
        // the exponent of field 1.
        const int e = exponent == 0 ? 1 - 16383 - 63 : exponent - 16383 - 63;
        value = std::ldexp(static_cast<long double>(mantissa), e);
    }
    return negative ? -value : value;
}

// ---------------------------------------------------------------------------------------------
// Encoding

namespace {

template <class T>
inline void Put(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // the format is little-endian, as is this host
    out.append(bytes, sizeof(T));
}

// Rounds to a 64-bit integer the way the x87 stores it: to nearest, ties to even; values that
// do not fit become the "integer indefinite" 0x8000000000000000.
std::int64_t RoundToInt64(long double value) {
    // 2^63 is the first value out of range and -2^63 is the last one in range. NaN and infinities
    // count as out of range as well.
    if (!std::isfinite(value) || value >= 9223372036854775808.0L || value < -9223372036854775808.0L)
        return std::numeric_limits<std::int64_t>::min();
    // llrint rounds in the current floating-point mode, which is to nearest, ties to even unless
    // changed. 2.5 gives 2 and 3.5 gives 4.
    return std::llrint(value);
}

std::uint32_t EnumOrdinal(const void* member, const FieldDesc& f) {
    // A bool enum reads as 0 or 1. Any other enum copies its f.size bytes into the low bytes of a
    // zeroed 32-bit value, so f.size must not exceed 4.
    if (f.boolean) return *static_cast<const bool*>(member) ? 1u : 0u;
    std::uint32_t v = 0;
    std::memcpy(&v, member, f.size);
    return v;
}

void SetEnumOrdinal(void* member, const FieldDesc& f, std::uint32_t v) {
    if (f.boolean) {
        *static_cast<bool*>(member) = v != 0;
        return;
    }
    // Zeroing first leaves no stale high bytes when f.size is below 4. On this little-endian host
    // the memcpy takes v's low bytes.
    std::memset(member, 0, f.size);
    std::memcpy(member, &v, f.size);
}

void PutString(QByteArray& out, const QString& text) {
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    bool ascii = true;
    for (qsizetype i = 0; i < n; ++i)
        if (p[i].unicode() >= 0x80) {
            ascii = false;
            break;
        }
    // ASCII-only text is written one byte per unit, so the prefix equals the character count:
    // "EURUSD" gives 06 00 00 00 and then the six bytes.
    if (ascii) {
        Put<std::int32_t>(out, static_cast<std::int32_t>(n));
        const qsizetype at = out.size();
        out.resize(at + n);
        char* d = out.data() + at;
        for (qsizetype i = 0; i < n; ++i) d[i] = static_cast<char>(p[i].unicode());
        return;
    }
    // Otherwise the text is converted by ToGbk, and the prefix is the byte count of the result,
    // not the character count.
    const QByteArray bytes = ToGbk(text);
    Put<std::int32_t>(out, static_cast<std::int32_t>(bytes.size()));
    out.append(bytes);
}

void PutWideString(QByteArray& out, const QString& text) {
    // The prefix counts UTF-16 units, not bytes: "ab" is written as 02 00 00 00 61 00 62 00.
    Put<std::int32_t>(out, static_cast<std::int32_t>(text.size()));
    for (QChar c : text) Put<std::uint16_t>(out, c.unicode());
}

// Short texts repeat a lot in record lists (symbols, account numbers, order kinds). Each
// thread remembers the last text decoded per hash slot, so a repeated text costs a shared
// reference instead of an allocation.
class ShortTextCache {
public:
    static constexpr qsizetype kMaxLength = 24;

    QString Decode(const char* data, qsizetype length) {
        // Longer texts skip the cache and are decoded each time.
        if (length > kMaxLength) return FromGbk(data, length);
        // A 32-bit FNV-1a hash of the bytes; its low 8 bits select one of the 256 slots.
        std::uint32_t h = 2166136261u;
        for (qsizetype i = 0; i < length; ++i)
            h = (h ^ static_cast<unsigned char>(data[i])) * 16777619u;
        Slot& slot = slots_[h & (kSlots - 1)];
        // A miss overwrites the slot, so two texts that share a slot take turns in it. The initial
        // length of -1 never matches, so an unused slot is always filled before it is returned.
        if (slot.length != length ||
            std::memcmp(slot.bytes, data, static_cast<size_t>(length)) != 0) {
            slot.length = length;
            std::memcpy(slot.bytes, data, static_cast<size_t>(length));
            slot.text = FromGbk(data, length);
        }
        // QString is implicitly shared, so this hands out a reference to the slot's text rather
        // than new storage.
        return slot.text;
    }

private:
    static constexpr std::size_t kSlots = 256;
    struct Slot {
        qsizetype length = -1;
        char bytes[kMaxLength];
        QString text;
    };
    Slot slots_[kSlots];
};

ShortTextCache& TextCache() {
    // One cache per thread, so the slots are never touched by two threads and need no lock.
    thread_local ShortTextCache cache;
    return cache;
}

// Wire bytes of the fixed-size field types.
qsizetype WireSize(FieldType type) {
    switch (type) {
        case FieldType::Int8:
        case FieldType::UInt8:
            return 1;
        case FieldType::Int16:
        case FieldType::UInt16:
            return 2;
        case FieldType::Int32:
        case FieldType::UInt32:
        case FieldType::Enum:
        case FieldType::Single:
            return 4;
        case FieldType::Extended:
            return 10;
        // Covers Int64, Double, DateTime, Comp and Currency. Field() and MeasureObject handle the
        // two text types before they call this.
        default:
            return 8;
    }
}

}  // namespace

void TSerializer::WriteObject(const TCollectionItemEx& item, QByteArray& out) {
    for (const FieldDesc& f : item.Fields()) {
        const void* m = item.FieldAddress(f);
        switch (f.type) {
            case FieldType::Int8:
            case FieldType::UInt8:
                // Fixed-size members are copied byte for byte from memory; this relies on the host
                // being little-endian, as the format is.
                out.append(static_cast<const char*>(m), 1);
                break;
            case FieldType::Int16:
            case FieldType::UInt16:
                out.append(static_cast<const char*>(m), 2);
                break;
            case FieldType::Int32:
            case FieldType::UInt32:
            case FieldType::Single:
                out.append(static_cast<const char*>(m), 4);
                break;
            case FieldType::Int64:
            case FieldType::Double:
            case FieldType::DateTime:
                out.append(static_cast<const char*>(m), 8);
                break;
            case FieldType::Enum:
                // Four bytes are written, but only the ordinal's low byte survives; Enum() masks
                // the same way on reading.
                Put<std::uint32_t>(out, EnumOrdinal(m, f) & 0xFFu);
                break;
            case FieldType::Extended: {
                unsigned char bytes[10];
                EncodeExtended(*static_cast<const long double*>(m), bytes);
                out.append(reinterpret_cast<const char*>(bytes), 10);
                break;
            }
            case FieldType::Comp:
                // Comp holds a double in memory and an integer on the wire, so a fraction is lost:
                // 2.5 is written as 2.
                Put<std::int64_t>(out, RoundToInt64(*static_cast<const double*>(m)));
                break;
            case FieldType::Currency:
                // The value is written as an integer count of ten-thousandths. The product is
                // formed in long double first. 1.23456 becomes 12345.6 and is written as 12346;
                // Integral() reads it back as 1.2346.
                Put<std::int64_t>(
                    out,
                    RoundToInt64(static_cast<long double>(*static_cast<const double*>(m)) * 10000));
                break;
            case FieldType::String:
                PutString(out, *static_cast<const QString*>(m));
                break;
            case FieldType::WideString:
                PutWideString(out, *static_cast<const QString*>(m));
                break;
        }
    }
}

bool TRecordReader::Enum(void* member, const FieldDesc& field) {
    std::uint32_t v;
    // A false from Take ends the record's read; the member is left unchanged.
    if (!Take(&v, 4)) return false;
    SetEnumOrdinal(member, field, v & 0xFFu);
    return true;
}

bool TRecordReader::Extended(long double& value) {
    unsigned char bytes[10];
    if (!Take(bytes, 10)) return false;
    value = DecodeExtended(bytes);
    return true;
}

bool TRecordReader::Integral(double& value, bool currency) {
    std::int64_t v;
    if (!Take(&v, 8)) return false;
    value = currency ? static_cast<double>(v) / 10000.0 : static_cast<double>(v);
    return true;
}

bool TRecordReader::DecodeInRoom(QString& text, const char* p, qsizetype n) {
    QArrayDataPointer<char16_t>& d = text.data_ptr();
    // The room is what the buffer holds from the text's first unit on: a text cut at the
    // front starts further into its buffer.
    if (d.isShared() || d.size + d.freeSpaceAtEnd() < n) return false;
    // Written up to the room, past the size; the size and the terminator follow.
    const qsizetype units = GbkTableDecode(p, n, d.data());
    // A negative count means the table decoder gave up; FromGbkInto then decides the result.
    if (units < 0) return FromGbkInto(text, p, n);
    // resize sets the new size and its terminator. When the size stays the same, resize would do
    // nothing, so the terminator is written here.
    if (units != d.size)
        text.resize(units);
    else
        d.data()[units] = u'\0';  // where resize puts it
    return true;
}

bool TRecordReader::AnyText(QString& text) {
    std::int32_t n;
    if (!Take(&n, 4)) return false;
    // A declared length beyond everything the caller has is treated as corrupt. ReadObject reports
    // it with the number, unlike a plain shortage of bytes.
    if (n > total) {
        badLength = true;
        declared = n;
        return false;
    }
    // Zero or a negative length yields an empty text and consumes only the 4-byte prefix.
    if (n <= 0) {
        text.clear();
        return true;
    }
    // A length that fits the total but not the bytes at hand fails without badLength, which gives
    // the plain "Stream read error".
    if (length - pos < n) return false;
    const char* p = data + pos;
    pos += n;
    // An unshared text with room is overwritten in its own buffer. Otherwise the per-thread cache
    // supplies the text.
    if (!DecodeInRoom(text, p, n)) text = TextCache().Decode(p, n);
    return true;
}

bool TRecordReader::WideText(QString& text) {
    std::int32_t n;
    if (!Take(&n, 4)) return false;
    // The doubling is done in 64 bits, so a huge declared count cannot overflow before it is
    // compared.
    if (2 * static_cast<qint64>(n) > total) {
        badLength = true;
        declared = n;
        return false;
    }
    if (n <= 0) {
        text.clear();
        return true;
    }
    const qsizetype bytes = 2 * static_cast<qsizetype>(n);
    if (length - pos < bytes) return false;
    text.resize(n);
    // The wire units are little-endian UTF-16, which is the layout of QString's storage on this
    // host, so the bytes are copied straight in.
    std::memcpy(text.data(), data + pos, static_cast<size_t>(bytes));
    pos += bytes;
    return true;
}

bool TRecordReader::Field(void* m, const FieldDesc& f) {
    switch (f.type) {
        case FieldType::String:
            return Text(*static_cast<QString*>(m));
        case FieldType::WideString:
            return WideText(*static_cast<QString*>(m));
        case FieldType::Enum:
            return Enum(m, f);
        case FieldType::Extended:
            return Extended(*static_cast<long double*>(m));
        case FieldType::Comp:
        case FieldType::Currency:
            return Integral(*static_cast<double*>(m), f.type == FieldType::Currency);
        default:
            // Every other type is a raw copy of its wire size into the member, with no conversion.
            return Take(m, WireSize(f.type));
    }
}

bool TRecordReader::FieldsUntilShort(TCollectionItemEx* item, const FieldDesc* fields,
                                     std::size_t count) {
    for (std::size_t k = 0; k < count && Field(fields[k].address(item), fields[k]); ++k) {
    }
    return false;
}

bool TSerializer::ReadObject(TCollectionItemEx& item, const char* data, qsizetype length,
                             qsizetype total, qsizetype& used, QString* error) {
    // The string-length check uses the larger of the two sizes, so a caller may pass a total
    // beyond the bytes handed over.
    TRecordReader r{data, length, std::max(total, length)};
    const bool ok = item.DecodeFields(r);
    // Set even on failure: it counts the bytes taken up to the field that failed.
    used = r.pos;
    if (!ok && error)
        *error =
            r.badLength
                ? QStringLiteral("Stream read error: Invalid string length \"%1").arg(r.declared)
                : QStringLiteral("Stream read error");
    return ok;
}

bool TSerializer::MeasureObject(const TCollectionItemEx& item, const char* data, qsizetype length,
                                qsizetype total, qsizetype& used) {
    // Follows the same steps as TRecordReader but decodes nothing. A record of an Int32 and the
    // text "EUR" measures 4 + 4 + 3 = 11 bytes. On failure used stays 0.
    total = std::max(total, length);
    qsizetype pos = 0;
    used = 0;
    for (const FieldDesc& f : item.Fields()) {
        const bool text = f.type == FieldType::String, wide = f.type == FieldType::WideString;
        if (!text && !wide) {
            const qsizetype n = WireSize(f.type);
            if (length - pos < n) return false;
            pos += n;
            continue;
        }
        std::int32_t n;
        if (length - pos < 4) return false;
        std::memcpy(&n, data + pos, 4);
        pos += 4;
        const qint64 bytes = (wide ? 2 : 1) * static_cast<qint64>(n);
        // Mirrors the badLength check of the reader, so a record that measures whole also passes
        // that check when it is decoded.
        if (bytes > total) return false;
        if (n <= 0) continue;
        if (length - pos < bytes) return false;
        pos += bytes;
    }
    used = pos;
    return true;
}

namespace {
// Scratch buffer for encoding, reused by the calls of one thread.
QByteArray& Scratch() {
    thread_local QByteArray buffer;
    // The buffer is emptied on each fetch but keeps its capacity. A caller must finish with it
    // before the same thread fetches it again.
    buffer.resize(0);
    return buffer;
}
}  // namespace

bool TSerializer::WriteObjectToBuf(const TCollectionItemEx& item, char* buffer, qsizetype maximum,
                                   qsizetype& used) {
    used = 0;
    QByteArray& work = Scratch();
    WriteObject(item, work);
    // Encoding into the scratch first means a record that does not fit leaves the caller's buffer
    // untouched and used at 0.
    if (work.size() > maximum) return false;
    if (!work.isEmpty()) std::memcpy(buffer, work.constData(), static_cast<size_t>(work.size()));
    used = work.size();
    return true;
}

bool TSerializer::ReadObjectFromBuf(TCollectionItemEx& item, const char* buffer, qsizetype length,
                                    qsizetype& used) {
    used = 0;
    // An empty or null buffer fails without a log entry; only a failed decode is logged.
    if (length <= 0 || buffer == nullptr) return false;
    if (!ReadObject(item, buffer, length, length, used)) {
        WriteLog(QStringLiteral("TCollectionItemEx.ReadObjectFromBuf Failed"));
        return false;
    }
    return true;
}

bool TSerializer::WriteObjectToStream(const TCollectionItemEx& item, QIODevice& stream) {
    QByteArray& work = Scratch();
    WriteObject(item, work);
    // True only when every byte was written.
    return stream.write(work) == work.size();
}

bool TSerializer::LoadCollectionFromBytes(TCollectionEx& collection, const QByteArray& bytes) {
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    while (pos < size) {
        TCollectionItemEx* item = collection.Add();
        qsizetype used = 0;
        // Each record gets the remaining bytes as both its length and its total.
        if (!ReadObject(*item, data + pos, size - pos, size, used)) {
            // The record that failed is removed; the records decoded before it stay in the
            // collection.
            collection.Delete(collection.Count() - 1);
            return false;
        }
        if (used == 0) break;  // a record class without fields would never advance
        pos += used;
    }
    return true;
}

bool TSerializer::LoadCollectionFromStream(TCollectionEx& collection, QIODevice& stream) {
    // A random-access device is read from its start whatever its current position is; a sequential
    // one is read from where it stands.
    if (!stream.isSequential()) stream.seek(0);
    return LoadCollectionFromBytes(collection, stream.readAll());
}

bool TSerializer::LoadCollectionFromFile(TCollectionEx& collection, const QString& fileName) {
    QFile file(fileName);
    // False only when the file is missing or cannot be opened. The load's own result is not passed
    // on, and records read before a bad one stay.
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly)) return false;
    LoadCollectionFromStream(collection, file);
    return true;
}

bool TSerializer::SaveCollectionToFile(const TCollectionEx& collection, const QString& fileName) {
    const QByteArray bytes = collection.ToBytes();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// ---------------------------------------------------------------------------------------------
// Field values by group

namespace FieldValue {

// Integer members are sign- or zero-extended to 64 bits according to their type. Float and text
// types give 0.
qint64 Ordinal(const TCollectionItemEx& item, const FieldDesc& f) {
    const void* m = item.FieldAddress(f);
    switch (f.type) {
        case FieldType::Int8:
            return *static_cast<const std::int8_t*>(m);
        case FieldType::UInt8:
            return *static_cast<const std::uint8_t*>(m);
        case FieldType::Int16:
            return *static_cast<const std::int16_t*>(m);
        case FieldType::UInt16:
            return *static_cast<const std::uint16_t*>(m);
        case FieldType::Int32:
            return *static_cast<const std::int32_t*>(m);
        case FieldType::UInt32:
            return *static_cast<const std::uint32_t*>(m);
        case FieldType::Int64:
            return *static_cast<const std::int64_t*>(m);
        case FieldType::Enum:
            return EnumOrdinal(m, f);
        default:
            return 0;
    }
}

// The value is cut to the member's width: 300 stored into a UInt8 gives 44.
void SetOrdinal(TCollectionItemEx& item, const FieldDesc& f, qint64 v) {
    void* m = item.FieldAddress(f);
    switch (f.type) {
        case FieldType::Int8:
            *static_cast<std::int8_t*>(m) = static_cast<std::int8_t>(v);
            break;
        case FieldType::UInt8:
            *static_cast<std::uint8_t*>(m) = static_cast<std::uint8_t>(v);
            break;
        case FieldType::Int16:
            *static_cast<std::int16_t*>(m) = static_cast<std::int16_t>(v);
            break;
        case FieldType::UInt16:
            *static_cast<std::uint16_t*>(m) = static_cast<std::uint16_t>(v);
            break;
        case FieldType::Int32:
            *static_cast<std::int32_t*>(m) = static_cast<std::int32_t>(v);
            break;
        case FieldType::UInt32:
            *static_cast<std::uint32_t*>(m) = static_cast<std::uint32_t>(v);
            break;
        case FieldType::Int64:
            *static_cast<std::int64_t*>(m) = v;
            break;
        case FieldType::Enum:
            SetEnumOrdinal(m, f, static_cast<std::uint32_t>(v));
            break;
        default:
            break;
    }
}

double Float(const TCollectionItemEx& item, const FieldDesc& f) {
    const void* m = item.FieldAddress(f);
    switch (f.type) {
        case FieldType::Single:
            return *static_cast<const float*>(m);
        case FieldType::Extended:
            // Extended is narrowed to double, which can lose precision and range.
            return static_cast<double>(*static_cast<const long double*>(m));
        case FieldType::Double:
        case FieldType::DateTime:
        // Comp and Currency hold plain doubles in memory; the integer and ten-thousandths forms
        // exist only on the wire.
        case FieldType::Comp:
        case FieldType::Currency:
            return *static_cast<const double*>(m);
        default:
            return 0;
    }
}

void SetFloat(TCollectionItemEx& item, const FieldDesc& f, double v) {
    void* m = item.FieldAddress(f);
    switch (f.type) {
        case FieldType::Single:
            *static_cast<float*>(m) = static_cast<float>(v);
            break;
        case FieldType::Extended:
            *static_cast<long double*>(m) = v;
            break;
        case FieldType::Double:
        case FieldType::DateTime:
        case FieldType::Comp:
        case FieldType::Currency:
            *static_cast<double*>(m) = v;
            break;
        default:
            break;
    }
}

QString Text(const TCollectionItemEx& item, const FieldDesc& f) {
    // A field outside the text group reads as an empty text, and SetText ignores it.
    if (GroupOf(f.type) != FieldGroup::Text) return {};
    return *static_cast<const QString*>(item.FieldAddress(f));
}

void SetText(TCollectionItemEx& item, const FieldDesc& f, const QString& v) {
    if (GroupOf(f.type) == FieldGroup::Text) *static_cast<QString*>(item.FieldAddress(f)) = v;
}

namespace {
bool IsOrdinalGroup(FieldGroup g) {
    return g == FieldGroup::Integer || g == FieldGroup::Enumeration;
}
}  // namespace

bool Copy(const TCollectionItemEx& from, const FieldDesc& ff, TCollectionItemEx& to,
          const FieldDesc& tf) {
    const FieldGroup a = GroupOf(ff.type), b = GroupOf(tf.type);
    // Integers and enums convert into each other through their ordinals. Floats pair only with
    // floats and texts only with texts. Any other pairing returns false and leaves the destination
    // unchanged.
    if (IsOrdinalGroup(a) && IsOrdinalGroup(b)) {
        SetOrdinal(to, tf, Ordinal(from, ff));
    } else if (a == FieldGroup::Float && b == FieldGroup::Float) {
        SetFloat(to, tf, Float(from, ff));
    } else if (a == FieldGroup::Text && b == FieldGroup::Text) {
        SetText(to, tf, Text(from, ff));
    } else {
        return false;
    }
    return true;
}

}  // namespace FieldValue

// ---------------------------------------------------------------------------------------------
// Records

const FieldDesc* TCollectionItemEx::FindField(const char* name) const {
    // Linear search by SameFieldName; the first field that matches is returned.
    for (const FieldDesc& f : Fields())
        if (SameFieldName(f.name, name)) return &f;
    return nullptr;
}

bool TCollectionItemEx::AssignTo(TCollectionItemEx& destination) const {
    const FieldList mine = Fields(), theirs = destination.Fields();
    // Sharing the field table means sharing the layout, so each field's group matches itself and
    // every Copy succeeds.
    if (mine.data() == theirs.data()) {
        // One table: the fields pair up by position, no name needs looking up.
        for (const FieldDesc& f : mine) FieldValue::Copy(*this, f, destination, f);
        return true;
    }
    std::vector<std::pair<const FieldDesc*, const FieldDesc*>> pairs;
    for (const FieldDesc& f : Fields()) {
        const FieldDesc* d = destination.FindField(f.name);
        // A missing name fails before anything is copied. A group mismatch in the loop below,
        // though, stops after the earlier fields were copied.
        if (!d) return false;
        pairs.emplace_back(&f, d);
    }
    // Copy only once every field is known to exist on the other side.
    for (const auto& [f, d] : pairs)
        if (!FieldValue::Copy(*this, *f, destination, *d)) return false;
    return true;
}

bool TCollectionItemEx::AssignExcept(const TCollectionItemEx& source, const QStringList& names) {
    QStringList upper;
    upper.reserve(names.size());
    // Both sides are upper-cased, so the names to skip match regardless of case.
    for (const QString& n : names) upper.append(n.toUpper());
    std::vector<std::pair<const FieldDesc*, const FieldDesc*>> pairs;
    for (const FieldDesc& f : source.Fields()) {
        if (upper.contains(QString::fromLatin1(f.name).toUpper())) continue;
        const FieldDesc* d = FindField(f.name);
        // Fields of this record that the source lacks are left as they are; a source field this
        // record lacks fails the whole call.
        if (!d) return false;
        pairs.emplace_back(&f, d);
    }
    for (const auto& [f, d] : pairs)
        if (!FieldValue::Copy(source, *f, *this, *d)) return false;
    return true;
}

bool TCollectionItemEx::ReadObjectFromBuf(const char* buffer, qsizetype length, qsizetype& used) {
    return TSerializer::ReadObjectFromBuf(*this, buffer, length, used);
}

bool TCollectionItemEx::WriteToBuf(char* buffer, qsizetype maximum, qsizetype& used) const {
    return TSerializer::WriteObjectToBuf(*this, buffer, maximum, used);
}

bool TCollectionItemEx::WriteToStream(QIODevice& stream) const {
    return TSerializer::WriteObjectToStream(*this, stream);
}

bool TCollectionItemEx::DecodeFields(TRecordReader& reader) {
    for (const FieldDesc& f : Fields())
        if (!reader.Field(FieldAddress(f), f)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lists

TCollectionEx::TCollectionEx() = default;
TCollectionEx::~TCollectionEx() = default;

TCollectionItemEx* TCollectionEx::Add() {
    // The list owns the record. The pointer stays valid until the record is deleted, cleared or
    // replaced by a refill.
    return Append(NewItem());
}

TCollectionItemEx* TCollectionEx::Append(std::unique_ptr<TCollectionItemEx> item) {
    items_.push_back(std::move(item));
    return items_.back().get();
}

TCollectionItemEx* TCollectionEx::Insert(int index) {
    // Out-of-range indexes are clamped: -5 inserts at the front, and a value past Count() appends.
    index = std::clamp(index, 0, Count());
    auto it = items_.insert(items_.begin() + index, NewItem());
    return it->get();
}

void TCollectionEx::Delete(int index) {
    // An index outside the list is ignored.
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

void TCollectionEx::Clear() {
    items_.clear();
}

int TCollectionEx::IndexOf(const TCollectionItemEx* item) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<std::size_t>(i)].get() == item) return i;
    return -1;
}

void TCollectionEx::LoadFromFile() {
    // The load's result is discarded, so a missing name, a missing file and a bad file all look
    // the same to the caller.
    if (FileName.isEmpty() || !QFile::exists(FileName)) return;
    TSerializer::LoadCollectionFromFile(*this, FileName);
}

bool TCollectionEx::LoadFromStream(QIODevice& stream) {
    return TSerializer::LoadCollectionFromStream(*this, stream);
}

bool TCollectionEx::LoadFromBytes(const QByteArray& bytes) {
    return TSerializer::LoadCollectionFromBytes(*this, bytes);
}

bool TCollectionEx::SaveToFile() {
    return TSerializer::SaveCollectionToFile(*this, FileName);
}

QByteArray TCollectionEx::ToBytes() const {
    QByteArray out;
    // Records are simply concatenated, which is the layout LoadCollectionFromBytes walks through.
    for (const auto& item : items_) TSerializer::WriteObject(*item, out);
    return out;
}

TCollectionItemEx* TCollectionEx::RefillAt(std::size_t index, const std::type_info*& refillable) {
    // Callers count up from 0, so an index at the end appends a new record.
    if (index >= items_.size()) {
        items_.push_back(NewItem());
        return items_.back().get();
    }
    std::unique_ptr<TCollectionItemEx>& held = items_[index];
    // The records of a list are nearly always of one class: the list is asked once per class.
    const std::type_info& type = typeid(*held);
    if (&type != refillable) {
        // A held record whose class is not the one NewItem makes is replaced instead of refilled.
        // refillable caches the last class that passed this test, across the calls of one fill.
        if (!IsNewItemClass(*held)) {
            held = NewItem();
            return held.get();
        }
        refillable = &type;
    }
    // A record that cannot reset itself is replaced by a new one.
    if (!held->ResetForRefill()) held = NewItem();
    return held.get();
}

bool TCollectionEx::ReadFromBuf(const char* buffer, qsizetype length, bool insertAtFront,
                                bool clearFirst) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bool ok = true;
    qsizetype offset = 0;
    if (clearFirst) {
        // The records the list holds are refilled in order, those left over deleted; the
        // front order is the reverse of the buffer's.
        std::size_t count = 0;
        const std::type_info* refillable = nullptr;
        while (offset < length) {
            // A refill keeps the old record's memory, which lets DecodeInRoom decode texts into
            // their existing buffers.
            TCollectionItemEx* item = RefillAt(count++, refillable);
            qsizetype used = 0;
            const char* at = buffer + offset;
            if (!TSerializer::ReadObject(*item, at, length - offset, length - offset, used)) {
                // A refilled record may still hold old texts after the failing field: the
                // partly filled record is decoded again into a new one, which also logs.
                std::unique_ptr<TCollectionItemEx>& held = items_[count - 1];
                held = NewItem();
                // The replacement stays in the list, because count already includes it.
                held->ReadObjectFromBuf(at, length - offset, used);
                ok = false;
                break;
            }
            if (used == 0) break;
            offset += used;
        }
        // Drops the records left over from before that the buffer did not refill.
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(count), items_.end());
        // A buffer of A, B, C leaves the list as C, B, A.
        if (insertAtFront) std::reverse(items_.begin(), items_.end());
        return ok;
    }
    // Records meant for the front are collected first and put there in reverse at the end,
    // which is the order inserting each at the front would give.
    std::vector<std::unique_ptr<TCollectionItemEx>> front;
    while (offset < length) {
        std::unique_ptr<TCollectionItemEx> owned = NewItem();
        TCollectionItemEx* item = owned.get();
        if (insertAtFront)
            front.push_back(std::move(owned));
        else
            Append(std::move(owned));
        qsizetype used = 0;
        if (!item->ReadObjectFromBuf(buffer + offset, length - offset, used)) {
            // The appended record or the front-bound one stays, and ok turns false.
            ok = false;  // the partly filled record stays in the list
            break;
        }
        if (used == 0) break;
        offset += used;
    }
    // With X, Y already held and A, B read, the list becomes B, A, X, Y.
    if (!front.empty())
        items_.insert(items_.begin(), std::make_move_iterator(front.rbegin()),
                      std::make_move_iterator(front.rend()));
    return ok;
}

bool TCollectionEx::ReplaceFromBuf(const char* buffer, qsizetype length, bool wholeOnly) {
    // The records are measured first, so that nothing is decoded into the list before it is
    // known how many of them are whole.
    const std::unique_ptr<TCollectionItemEx> probe = NewItem();
    // NewItem can return no record; an empty buffer still goes on and clears the list below.
    if (!probe && length > 0) return false;  // a list that holds no records
    std::size_t whole = 0;
    bool ok = true;
    for (qsizetype offset = 0; offset < length;) {
        qsizetype used = 0;
        if (!TSerializer::MeasureObject(*probe, buffer + offset, length - offset, length - offset,
                                        used)) {
            WriteLog(QStringLiteral("TCollectionItemEx.ReadObjectFromBuf Failed"));
            ok = false;
            break;
        }
        // A record of zero bytes still counts once before the loop stops, matching the single read
        // the decode loop makes for it.
        ++whole;
        if (used == 0) break;
        offset += used;
    }
    // With wholeOnly, a buffer that ends in a partial or corrupt record leaves the list untouched.
    // Without it, three whole records and a broken tail leave three records and return false.
    if (!ok && wholeOnly) return false;
    // Measuring needs no lock; only the change to the list is guarded.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    qsizetype offset = 0;
    std::size_t count = 0;
    const std::type_info* refillable = nullptr;
    while (count < whole) {
        TCollectionItemEx* item = RefillAt(count++, refillable);
        qsizetype used = 0;
        if (!TSerializer::ReadObject(*item, buffer + offset, length - offset, length - offset,
                                     used)) {
            --count;  // measured as whole, so not reached; the record is not kept
            ok = false;
            break;
        }
        offset += used;
    }
    // Records beyond the decoded ones are removed, so the list ends up exactly as long as the
    // buffer's whole records.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(count), items_.end());
    return ok;
}

bool TCollectionEx::WriteToBuf(char* buffer, qsizetype maximum, qsizetype& written) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    qsizetype offset = 0;
    bool ok = true;
    for (const auto& item : items_) {
        qsizetype used = 0;
        // A record that does not fit writes nothing, so written covers only the records before it.
        if (!item->WriteToBuf(buffer + offset, maximum - offset, used)) {
            WriteLogFmt("%s  %s  Not enough buf  Count: %d  maxlen: %d)", ClassName(), "WriteToBuf",
                        Count(), static_cast<int>(maximum));
            ok = false;
            break;
        }
        offset += used;
    }
    written = offset;
    return ok;
}

void TCollectionEx::UpdateTick(const TTickRecord&, bool& changed) {
    // The base list never reports a change.
    changed = false;
}

bool TCollectionDBEx::SaveToDataSet(TMemTable& table) {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    for (const auto& item : items_) {
        // Each record becomes one row. A row that fails to fill is cancelled and the saving stops;
        // rows posted before it stay in the table.
        if (!table.Append()) return false;
        if (!CopyItemToRow(*item, table)) {
            table.Cancel();
            return false;
        }
        table.Post();
    }
    return true;
}

}  // namespace corvane
