#pragma once
// Base classes of every record and record list: records encode themselves into the binary
// record format and decode themselves from it; lists hold their records in order, each list
// with its own re-entrant lock, and load and save whole record files.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/Gbk.h"
#include "core/RecordFields.h"
#include "core/TickRecord.h"

class QIODevice;

namespace corvane {

class TMemTable;

// Decoding cursor over the caller's bytes. Record classes decode their fields through it from
// their own tables (see DecodeFieldsOf below); texts are written into the record's existing
// text buffers where they fit.
struct TRecordReader {
    const char* data;
    qsizetype length;  // bytes of this record's area
    qsizetype total;   // size that string lengths are checked against
    qsizetype pos = 0;
    bool badLength = false;  // the failure was a text length beyond total
    qint64 declared = 0;     // that length

    // Copies n bytes into the member; false when the area has fewer left.
    bool Take(void* to, qsizetype n) {
        if (length - pos < n) return false;
        std::memcpy(to, data + pos, static_cast<size_t>(n));
        pos += n;
        return true;
    }
    bool Enum(void* member, const FieldDesc& field);
    bool Extended(long double& value);
    bool Integral(double& value, bool currency);  // Comp and Currency
    // String: byte count + GBK.
    [[gnu::always_inline]] bool Text(QString& text) {
        const char* at = data + pos;
        if (TextInPlace(at, data + length, text)) {
            pos = at - data;
            return true;
        }
        return AnyText(text);
    }
    // The common cases of a refill, where the String at `at` is written into the record's own,
    // unshared text, and `at` then moves past it: an ASCII text of the length the text already
    // has is widened here; any other text the table decodes goes into the buffer if it has
    // room. False for everything else, which AnyText then decodes (whatever was written here
    // is written over).
    [[gnu::always_inline]] static bool TextInPlace(const char*& at, const char* end,
                                                   QString& text) {
        if (end - at < 4) return false;
        std::int32_t n;
        std::memcpy(&n, at, 4);
        const char* p = at + 4;
        const QArrayDataPointer<char16_t>& held = text.data_ptr();
        if (n <= 0 || n > end - p) {
            // An empty text decodes to a null one: nothing to do for a null text.
            if (n != 0 || held.ptr) return false;
            at = p;
            return true;
        }
        if (!held.d || held.d->ref_.loadRelaxed() != 1) return false;
        if (held.size == n && AsciiOver(p, n, held.ptr)) {
            at = p + n;
            return true;
        }
        if (!DecodeInRoom(text, p, n)) return false;
        at = p + n;
        return true;
    }
    // Widens n bytes to as many units at d; false when they are not all ASCII.
    [[gnu::always_inline]] static bool AsciiOver(const char* p, std::int32_t n, char16_t* d) {
#if defined(__SSE2__)
        // Eight bytes at a time; the last eight (or four) overlap the ones before, so that a
        // text of up to 16 bytes takes two stores and no loop.
        if (n >= 8) {
            std::uint64_t high = WidenEightBytes(p, d) | WidenEightBytes(p + n - 8, d + n - 8);
            for (std::int32_t i = 8; i < n - 8; i += 8) high |= WidenEightBytes(p + i, d + i);
            return high == 0;
        }
        if (n >= 4) return (WidenFourBytes(p, d) | WidenFourBytes(p + n - 4, d + n - 4)) == 0;
        // One to three bytes: the first, the middle and the last cover them.
        const unsigned char a = static_cast<unsigned char>(p[0]);
        const unsigned char b = static_cast<unsigned char>(p[n >> 1]);
        const unsigned char c = static_cast<unsigned char>(p[n - 1]);
        d[0] = a;
        d[n >> 1] = b;
        d[n - 1] = c;
        return ((a | b | c) & 0x80) == 0;
#else
        unsigned bits = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            bits |= c;
            d[i] = c;
        }
        return bits < 0x80;
#endif
    }
    // Decodes the n bytes at p into the text's own buffer when it is not shared and has room
    // for any decoding of them (a text never has more units than bytes); false otherwise, the
    // text then holding anything and to be assigned.
    static bool DecodeInRoom(QString& text, const char* p, qsizetype n);
    bool AnyText(QString& text);
    bool WideText(QString& text);  // WideString: unit count + UTF-16LE
    // Any field, by its descriptor.
    bool Field(void* member, const FieldDesc& field);
    // Decodes the count fields at fields one by one up to the first that does not fit, for a
    // run of fields known not to fit whole; false.
    bool FieldsUntilShort(TCollectionItemEx* item, const FieldDesc* fields, std::size_t count);
};

class TCollectionItemEx {
public:
    TCollectionItemEx() = default;
    TCollectionItemEx(const TCollectionItemEx&) = default;
    TCollectionItemEx& operator=(const TCollectionItemEx&) = default;
    virtual ~TCollectionItemEx() = default;

    static constexpr std::array<FieldDesc, 0> CorvaneFieldTable() { return {}; }
    // The carried fields in the format's order.
    virtual FieldList Fields() const = 0;
    virtual const char* ClassName() const = 0;
    // A new, empty record of the same class.
    virtual std::unique_ptr<TCollectionItemEx> CloneEmpty() const = 0;

    // Copies every field to the field of the same name of the destination (normally of the
    // same class). False, with nothing copied, when the destination lacks one of them.
    virtual bool AssignTo(TCollectionItemEx& destination) const;
    // Copies every field of the source except those named in names (ASCII letters compared
    // without regard to case). False, with nothing copied, when this record lacks one of them.
    virtual bool AssignExcept(const TCollectionItemEx& source, const QStringList& names);
    // Decodes one record from the first bytes of the area; used is the count of bytes read.
    // A failure writes "TCollectionItemEx.ReadObjectFromBuf Failed" to the log; the fields
    // decoded before it keep their new values.
    virtual bool ReadObjectFromBuf(const char* buffer, qsizetype length, qsizetype& used);
    // Encodes the record into the area; false, with nothing written, when it does not fit.
    virtual bool WriteToBuf(char* buffer, qsizetype maximum, qsizetype& used) const;
    // Appends the record's bytes to the stream at its position.
    virtual bool WriteToStream(QIODevice& stream) const;

    // Decodes the carried fields in table order; false at the first one that does not fit,
    // the fields before it keeping their new values. Record classes decode straight from
    // their compile-time table.
    virtual bool DecodeFields(TRecordReader& reader);
    // Prepares the record for a decoding that is to give the same record as decoding into a
    // new one of its class would, when it succeeds (a failed one is redone in a new record):
    // what decoding does not write is made new, the carried texts keep their buffers to be
    // written into. Record classes without a table of their own cannot: false, nothing done.
    virtual bool ResetForRefill() { return false; }

    // Address of a field's member in this record, or null when the class has no such field.
    const FieldDesc* FindField(const char* name) const;
    void* FieldAddress(const FieldDesc& field) const {
        return field.address(const_cast<TCollectionItemEx*>(this));
    }
};

// Base of the domain records.
class TCollectionDBItem : public TCollectionItemEx {};

class TCollectionEx {
public:
    TCollectionEx();
    TCollectionEx(const TCollectionEx&) = delete;
    TCollectionEx& operator=(const TCollectionEx&) = delete;
    virtual ~TCollectionEx();

    virtual const char* ClassName() const { return "TCollectionEx"; }
    // Creates a record of the list's item class (not yet in the list).
    virtual std::unique_ptr<TCollectionItemEx> NewItem() const = 0;
    // Whether the record is of exactly the class NewItem creates, so that decoding may refill
    // it instead of a new one.
    virtual bool IsNewItemClass(const TCollectionItemEx&) const { return false; }

    int Count() const { return static_cast<int>(items_.size()); }
    TCollectionItemEx* Item(int index) const {
        return items_[static_cast<std::size_t>(index)].get();
    }
    TCollectionItemEx* Add();
    TCollectionItemEx* Insert(int index);
    // Takes ownership of a record and appends it.
    TCollectionItemEx* Append(std::unique_ptr<TCollectionItemEx> item);
    void Delete(int index);
    void Clear();
    int IndexOf(const TCollectionItemEx* item) const;

    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }
    std::recursive_mutex& Mutex() const { return lock_; }

    // Loads FileName when it exists (records are appended).
    virtual void LoadFromFile();
    // Appends the records of the whole stream; false when one cannot be decoded (that
    // record is dropped, those before it stay).
    virtual bool LoadFromStream(QIODevice& stream);
    bool LoadFromBytes(const QByteArray& bytes);
    // Writes all records as one file FileName, replacing the old file only when the new one
    // is complete. False when the file cannot be written.
    virtual bool SaveToFile();
    // Decodes the records of the buffer into the list: appended, or put at the front in
    // reverse order; clearFirst replaces the list's records, refilling those it holds. A
    // record that fails stays partly filled (at the end, or first at the front) and the
    // result is false.
    virtual bool ReadFromBuf(const char* buffer, qsizetype length, bool insertAtFront,
                             bool clearFirst);
    // Replaces the list's records with the whole records at the start of the buffer, refilling
    // those it holds. A damaged record and everything after it are left out and the result
    // is false; with wholeOnly the list then stays as it was.
    bool ReplaceFromBuf(const char* buffer, qsizetype length, bool wholeOnly);
    virtual bool WriteToBuf(char* buffer, qsizetype maximum, qsizetype& written);
    // Live-price hook; lists that follow prices override it.
    virtual void UpdateTick(const TTickRecord& tick, bool& changed);

    // All records as one buffer (the content of a record file).
    QByteArray ToBytes() const;

    QString FileName;
    // Selects the list for ticks the tick store marks as unchanged.
    bool TickSelect = false;

protected:
    // Record index of the list for the next decoded record: the one held there, made new,
    // when it can be refilled, else a new record put in its place or appended. refillable
    // remembers the class of records found refillable, for the calls of one decoding.
    TCollectionItemEx* RefillAt(std::size_t index, const std::type_info*& refillable);

    std::vector<std::unique_ptr<TCollectionItemEx>> items_;

private:
    mutable std::recursive_mutex lock_;
};

class TCollectionDBEx : public TCollectionEx {
public:
    // Appends one row per record to an open table and posts it, under the list's lock.
    virtual bool SaveToDataSet(TMemTable& table);
};

// A list of one record class with typed access.
template <class ItemT, class Base = TCollectionDBEx>
class TCollectionOf : public Base {
public:
    std::unique_ptr<TCollectionItemEx> NewItem() const override {
        return std::make_unique<ItemT>();
    }
    bool IsNewItemClass(const TCollectionItemEx& item) const override {
        // A record class that declares no table of its own could not make itself new.
        if constexpr (!std::is_same_v<typename ItemT::CorvaneSelf, ItemT>) return false;
        return typeid(item) == typeid(ItemT);
    }
    ItemT* operator[](int index) const { return static_cast<ItemT*>(this->Item(index)); }
    ItemT* At(int index) const { return static_cast<ItemT*>(this->Item(index)); }
    ItemT* AddItem() { return static_cast<ItemT*>(this->Add()); }
    ItemT* InsertItem(int index) { return static_cast<ItemT*>(this->Insert(index)); }
};

// The encoder and decoder of the record format. Records are encoded field by field from
// their compile-time tables; decoding reads straight from the caller's bytes.
class TSerializer {
public:
    // Appends the record's bytes.
    static void WriteObject(const TCollectionItemEx& item, QByteArray& out);
    // Decodes one record from data[0, length). String lengths are checked against total, the
    // size of everything handed in (at least length). On failure error holds the reason:
    // "Stream read error: Invalid string length "%d" or "Stream read error".
    static bool ReadObject(TCollectionItemEx& item, const char* data, qsizetype length,
                           qsizetype total, qsizetype& used, QString* error = nullptr);

    static bool WriteObjectToBuf(const TCollectionItemEx& item, char* buffer, qsizetype maximum,
                                 qsizetype& used);
    static bool ReadObjectFromBuf(TCollectionItemEx& item, const char* buffer, qsizetype length,
                                  qsizetype& used);
    // Bytes of the record of item's class at the start of data[0, length), with the checks of
    // ReadObject but nothing stored; false where ReadObject would fail.
    static bool MeasureObject(const TCollectionItemEx& item, const char* data, qsizetype length,
                              qsizetype total, qsizetype& used);
    static bool WriteObjectToStream(const TCollectionItemEx& item, QIODevice& stream);
    static bool LoadCollectionFromStream(TCollectionEx& collection, QIODevice& stream);
    static bool LoadCollectionFromBytes(TCollectionEx& collection, const QByteArray& bytes);
    static bool LoadCollectionFromFile(TCollectionEx& collection, const QString& fileName);
    static bool SaveCollectionToFile(const TCollectionEx& collection, const QString& fileName);
};

// Field values by group, for copies by name (INI loading, table rows, record copies).
namespace FieldValue {
qint64 Ordinal(const TCollectionItemEx& item, const FieldDesc& field);
void SetOrdinal(TCollectionItemEx& item, const FieldDesc& field, qint64 value);
double Float(const TCollectionItemEx& item, const FieldDesc& field);
void SetFloat(TCollectionItemEx& item, const FieldDesc& field, double value);
QString Text(const TCollectionItemEx& item, const FieldDesc& field);
void SetText(TCollectionItemEx& item, const FieldDesc& field, const QString& value);
// Copies one field between records by group; false when the groups differ.
bool Copy(const TCollectionItemEx& from, const FieldDesc& fromField, TCollectionItemEx& to,
          const FieldDesc& toField);
}  // namespace FieldValue

// x87 80-bit extended float (10 bytes, little-endian) to and from long double.
void EncodeExtended(long double value, unsigned char out[10]);
long double DecodeExtended(const unsigned char in[10]);

namespace detail {

template <class C>
inline constexpr auto kFieldTable = C::CorvaneFieldTable();

// The integers, Single, Double and DateTime: on the wire as in memory, in as many bytes.
template <class C>
constexpr bool StoredAsHeld(std::size_t i) {
    switch (kFieldTable<C>[i].type) {
        case FieldType::String:
        case FieldType::WideString:
        case FieldType::Enum:
        case FieldType::Extended:
        case FieldType::Comp:
        case FieldType::Currency:
            return false;
        default:
            return true;
    }
}

template <class C>
constexpr bool StartsRun(std::size_t i) {
    return StoredAsHeld<C>(i) && (i == 0 || !StoredAsHeld<C>(i - 1));
}

// One past the last field of the run that starts at i.
template <class C>
constexpr std::size_t RunEnd(std::size_t i) {
    while (i < kFieldTable<C>.size() && StoredAsHeld<C>(i)) ++i;
    return i;
}

// Bytes of the first j fields of the run that starts at field First.
template <class C, std::size_t First, std::size_t J>
inline constexpr std::size_t kRunOffset = [] {
    std::size_t bytes = 0;
    for (std::size_t k = First; k < First + J; ++k) bytes += kFieldTable<C>[k].size;
    return bytes;
}();

template <class C, std::size_t First, std::size_t... J>
inline void CopyRun(C& item, const char* at, std::index_sequence<J...>) {
    (std::memcpy(kFieldTable<C>[First + J].address(&item), at + kRunOffset<C, First, J>,
                 kFieldTable<C>[First + J].size),
     ...);
}

// Decodes field I of a record of class C at `at`, which moves past it. The reader is the
// record's cursor for what is decoded out of line; `at` is handed to it and taken back around
// such calls, so that the common fields are decoded with the cursor held in a register. A
// failure leaves the reader where the failing field's decoding left it.
template <class C, std::size_t I>
inline bool DecodeField(C& item, const char*& at, const char* end, TRecordReader& r) {
    constexpr const FieldDesc& f = kFieldTable<C>[I];
    [[maybe_unused]] void* m = f.address(&item);
    [[maybe_unused]] const auto outOfLine = [&](auto&& decode) {
        r.pos = at - r.data;
        if (!decode()) return false;
        at = r.data + r.pos;
        return true;
    };
    if constexpr (f.type == FieldType::String) {
        QString& text = *static_cast<QString*>(m);
        return TRecordReader::TextInPlace(at, end, text) ||
               outOfLine([&] { return r.AnyText(text); });
    } else if constexpr (f.type == FieldType::WideString) {
        return outOfLine([&] { return r.WideText(*static_cast<QString*>(m)); });
    } else if constexpr (f.type == FieldType::Enum) {
        return outOfLine([&] { return r.Enum(m, f); });
    } else if constexpr (f.type == FieldType::Extended) {
        return outOfLine([&] { return r.Extended(*static_cast<long double*>(m)); });
    } else if constexpr (f.type == FieldType::Comp || f.type == FieldType::Currency) {
        return outOfLine(
            [&] { return r.Integral(*static_cast<double*>(m), f.type == FieldType::Currency); });
    } else {
        // Fields stored as they are held come in runs: the first of a run checks the room for
        // all of them and copies them, each from its constant place in the run.
        if constexpr (StartsRun<C>(I)) {
            constexpr std::size_t last = RunEnd<C>(I);
            constexpr std::size_t bytes = kRunOffset<C, I, last - I>;
            if (end - at < static_cast<qsizetype>(bytes)) {
                r.pos = at - r.data;
                return r.FieldsUntilShort(&item, kFieldTable<C>.data() + I, last - I);
            }
            CopyRun<C, I>(item, at, std::make_index_sequence<last - I>());
            at += bytes;
        }
        return true;
    }
}

template <class C, std::size_t... I>
inline bool DecodeFieldsOf(C& item, TRecordReader& r, std::index_sequence<I...>) {
    const char* at = r.data + r.pos;
    [[maybe_unused]] const char* const end = r.data + r.length;
    const bool ok = (DecodeField<C, I>(item, at, end, r) && ...);
    if (ok) r.pos = at - r.data;
    return ok;
}

template <class C>
constexpr std::size_t TextCount() {
    std::size_t n = 0;
    for (const FieldDesc& f : kFieldTable<C>) n += GroupOf(f.type) == FieldGroup::Text ? 1 : 0;
    return n;
}

template <class C>
constexpr auto TextIndexes() {
    std::array<std::size_t, TextCount<C>()> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < kFieldTable<C>.size(); ++i)
        if (GroupOf(kFieldTable<C>[i].type) == FieldGroup::Text) out[n++] = i;
    return out;
}

template <class C, std::size_t... J>
inline void SwapTexts(C& item, QString* texts, std::index_sequence<J...>) {
    constexpr auto at = TextIndexes<C>();
    (static_cast<QString*>(kFieldTable<C>[at[J]].address(&item))->swap(texts[J]), ...);
}

// Whether every byte of a record of class C besides its vtable pointer belongs to a carried
// field: then a decoding that succeeds overwrites the whole record.
template <class C>
constexpr bool OnlyCarriedFields() {
    std::size_t bytes = sizeof(void*);
    for (const FieldDesc& f : kFieldTable<C>) bytes += f.size;
    return bytes == sizeof(C);
}

// Assigns a new record to item; false, nothing done, for a class whose records cannot be
// assigned.
template <class C>
inline bool ResetWhole(C& item) {
    if constexpr (std::is_move_assignable_v<C>) {
        item = C();
        return true;
    } else {
        return false;
    }
}

// Assigns a new record to item, carrying the texts' buffers over; false, nothing done, for a
// class whose records cannot be assigned. A record that is all carried fields is left as it
// is, since the decoding that follows overwrites all of it.
template <class C>
inline bool ResetKeepingTexts(C& item) {
    constexpr std::size_t n = TextCount<C>();
    if constexpr (OnlyCarriedFields<C>()) {
        return true;
    } else if constexpr (!std::is_move_assignable_v<C>) {
        return false;
    } else if constexpr (n == 0) {
        return ResetWhole(item);
    } else {
        QString texts[n];
        SwapTexts(item, texts, std::make_index_sequence<n>());
        item = C();
        SwapTexts(item, texts, std::make_index_sequence<n>());
        return true;
    }
}

}  // namespace detail

}  // namespace corvane
