#pragma once
// Base classes of every record and record list: records encode themselves into the binary
// record format and decode themselves from it; lists hold their records in order, each list
// with its own re-entrant lock, and load and save whole record files.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/RecordFields.h"
#include "core/TickRecord.h"

class QIODevice;

namespace corvane {

class TMemTable;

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
    virtual bool ReadFromBuf(const char* buffer, qsizetype length, bool insertAtFront,
                             bool clearFirst);
    virtual bool WriteToBuf(char* buffer, qsizetype maximum, qsizetype& written);
    // Live-price hook; lists that follow prices override it.
    virtual void UpdateTick(const TTickRecord& tick, bool& changed);

    // All records as one buffer (the content of a record file).
    QByteArray ToBytes() const;

    QString FileName;
    // Selects the list for ticks the tick store marks as unchanged.
    bool TickSelect = false;

protected:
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

}  // namespace corvane
