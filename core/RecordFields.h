#pragma once
// Compile-time field tables of record classes.
//
// A record class lists the fields that travel in the binary record format once, with name,
// type and member. The table is sorted at compile time by the format's name rule and the
// codec walks it directly, so encoding and decoding need no reflection at run time.
//
//     class TResItem : public TCollectionItemEx {
//     public:
//         QString ClassId, ResID, Resource;
//         CORVANE_RECORD(TResItem, TCollectionItemEx,
//                        CORVANE_FIELD(ClassId, String),
//                        CORVANE_FIELD(ResID, String),
//                        CORVANE_FIELD(Resource, String))
//     };
//
// A derived record class names its base; the base's fields are merged into its table.

#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

namespace corvane {

class TCollectionItemEx;
struct TRecordReader;

enum class FieldType : std::uint8_t {
    Int8,        // 1 byte
    UInt8,       // 1 byte
    Int16,       // 2 bytes
    UInt16,      // 2 bytes
    Int32,       // 4 bytes
    UInt32,      // 4 bytes
    Int64,       // 8 bytes
    Enum,        // 4 bytes: the ordinal's low byte, zero-extended (bool included)
    Single,      // 4 bytes IEEE single
    Double,      // 8 bytes IEEE double
    Extended,    // 10 bytes x87 extended
    Comp,        // 8 bytes: the value rounded to a 64-bit integer
    Currency,    // 8 bytes: value x 10000 rounded to a 64-bit integer
    DateTime,    // 8 bytes IEEE double, days since 1899-12-30
    String,      // 4-byte byte count + GBK bytes
    WideString,  // 4-byte UTF-16 unit count + UTF-16LE
};

// The four groups in which INI loading, table export and property copies treat fields.
enum class FieldGroup { Integer, Enumeration, Float, Text };

constexpr FieldGroup GroupOf(FieldType t) {
    switch (t) {
        case FieldType::Enum:
            return FieldGroup::Enumeration;
        case FieldType::Single:
        case FieldType::Double:
        case FieldType::Extended:
        case FieldType::Comp:
        case FieldType::Currency:
        case FieldType::DateTime:
            return FieldGroup::Float;
        case FieldType::String:
        case FieldType::WideString:
            return FieldGroup::Text;
        default:
            return FieldGroup::Integer;
    }
}

struct FieldDesc {
    const char* name;
    FieldType type;
    std::uint8_t size;  // bytes of the member (enumerations come in several widths)
    bool boolean;       // an enumeration held in a bool
    void* (*address)(TCollectionItemEx*);
};

using FieldList = std::span<const FieldDesc>;

// The format's name order: bytes compared after clearing bit 0x20 (letters without regard to
// case, digits before letters, "_" after letters); a prefix sorts first.
constexpr int CompareFieldNames(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (*a == 0 || *b == 0) return (*a == 0 ? 0 : 1) - (*b == 0 ? 0 : 1);
        const unsigned ca = static_cast<unsigned char>(*a) & ~0x20u;
        const unsigned cb = static_cast<unsigned char>(*b) & ~0x20u;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
}

// Case-insensitive (ASCII) name equality, used to find fields by name.
constexpr bool SameFieldName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 32);
        if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 32);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

namespace detail {

template <class M>
struct MemberTraits;
template <class C, class T>
struct MemberTraits<T C::*> {
    using Owner = C;
    using Type = T;
};

template <auto Member>
void* FieldAddress(TCollectionItemEx* object) {
    using Owner = typename MemberTraits<decltype(Member)>::Owner;
    return &(static_cast<Owner*>(object)->*Member);
}

template <class T>
constexpr bool FitsFieldType(FieldType type) {
    switch (type) {
        case FieldType::Int8:
            return std::is_same_v<T, std::int8_t>;
        case FieldType::UInt8:
            return std::is_same_v<T, std::uint8_t>;
        case FieldType::Int16:
            return std::is_same_v<T, std::int16_t>;
        case FieldType::UInt16:
            return std::is_same_v<T, std::uint16_t>;
        case FieldType::Int32:
            return std::is_same_v<T, std::int32_t>;
        case FieldType::UInt32:
            return std::is_same_v<T, std::uint32_t>;
        case FieldType::Int64:
            return std::is_same_v<T, std::int64_t>;
        case FieldType::Enum:
            return sizeof(T) <= 4 && (std::is_enum_v<T> || std::is_same_v<T, bool>);
        case FieldType::Single:
            return std::is_same_v<T, float>;
        case FieldType::Extended:
            return std::is_same_v<T, long double>;
        case FieldType::Double:
        case FieldType::Comp:
        case FieldType::Currency:
        case FieldType::DateTime:
            return std::is_same_v<T, double>;
        case FieldType::String:
        case FieldType::WideString:
            return std::is_same_v<T, QString>;
    }
    return false;
}

template <std::size_t N, std::size_t M>
constexpr std::array<FieldDesc, N + M> JoinFields(const std::array<FieldDesc, N>& a,
                                                  const std::array<FieldDesc, M>& b) {
    std::array<FieldDesc, N + M> out{};
    std::copy(a.begin(), a.end(), out.begin());
    std::copy(b.begin(), b.end(), out.begin() + N);
    return out;
}

template <std::size_t N>
constexpr std::array<FieldDesc, N> SortFields(std::array<FieldDesc, N> fields) {
    std::sort(fields.begin(), fields.end(), [](const FieldDesc& x, const FieldDesc& y) {
        return CompareFieldNames(x.name, y.name) < 0;
    });
    for (std::size_t i = 1; i < N; ++i)
        if (CompareFieldNames(fields[i - 1].name, fields[i].name) == 0)
            throw "two fields of a record class have the same name";  // stops compilation
    return fields;
}

}  // namespace detail

template <auto Member>
constexpr FieldDesc MakeField(const char* name, FieldType type) {
    using T = typename detail::MemberTraits<decltype(Member)>::Type;
    if (!detail::FitsFieldType<T>(type)) throw "member type does not match its field type";
    return FieldDesc{name, type, static_cast<std::uint8_t>(sizeof(T)), std::is_same_v<T, bool>,
                     &detail::FieldAddress<Member>};
}

}  // namespace corvane

#define CORVANE_FIELD(Member, Type) \
    ::corvane::MakeField<&CorvaneSelf::Member>(#Member, ::corvane::FieldType::Type)

// Declares a record class's fields (see the top of this file). Base is the record base class
// whose fields the class inherits.
#define CORVANE_RECORD(Class, Base, ...)                                                        \
public:                                                                                         \
    using CorvaneSelf = Class;                                                                  \
    static constexpr auto CorvaneFieldTable() {                                                 \
        return ::corvane::detail::SortFields(                                                   \
            ::corvane::detail::JoinFields(Base::CorvaneFieldTable(), std::array{__VA_ARGS__})); \
    }                                                                                           \
    static ::corvane::FieldList StaticFields() {                                                \
        static constexpr auto table = CorvaneFieldTable();                                      \
        return ::corvane::FieldList(table.data(), table.size());                                \
    }                                                                                           \
    ::corvane::FieldList Fields() const override {                                              \
        return StaticFields();                                                                  \
    }                                                                                           \
    const char* ClassName() const override {                                                    \
        return #Class;                                                                          \
    }                                                                                           \
    std::unique_ptr<::corvane::TCollectionItemEx> CloneEmpty() const override {                 \
        return std::make_unique<Class>();                                                       \
    }                                                                                           \
    bool DecodeFields(::corvane::TRecordReader& reader) override {                              \
        return ::corvane::detail::DecodeFieldsOf(                                               \
            *this, reader, std::make_index_sequence<CorvaneFieldTable().size()>());             \
    }                                                                                           \
    bool ResetForRefill() override {                                                            \
        return ::corvane::detail::ResetKeepingTexts(*this);                                     \
    }

// A record class without carried fields of its own but a name of its own.
#define CORVANE_RECORD_NO_FIELDS(Class, Base)                                   \
public:                                                                         \
    using CorvaneSelf = Class;                                                  \
    static constexpr auto CorvaneFieldTable() {                                 \
        return Base::CorvaneFieldTable();                                       \
    }                                                                           \
    static ::corvane::FieldList StaticFields() {                                \
        static constexpr auto table = CorvaneFieldTable();                      \
        return ::corvane::FieldList(table.data(), table.size());                \
    }                                                                           \
    ::corvane::FieldList Fields() const override {                              \
        return StaticFields();                                                  \
    }                                                                           \
    const char* ClassName() const override {                                    \
        return #Class;                                                          \
    }                                                                           \
    std::unique_ptr<::corvane::TCollectionItemEx> CloneEmpty() const override { \
        return std::make_unique<Class>();                                       \
    }                                                                           \
    bool ResetForRefill() override {                                            \
        return ::corvane::detail::ResetWhole(*this);                            \
    }
