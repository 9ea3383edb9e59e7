/*
 * Tests for the record and collection byte format: how each field type is encoded, and that fields
 * are written in name order rather than declaration order. They also cover how bad or cut input
 * fails and what it logs, and how lists are read from buffers, in order, reversed at the front, or
 * replacing the records they hold. Replacing is expected to refill the held record objects and
 * give exactly what decoding into an empty list gives. Further tests cover file save and load,
 * truncated streams, and field copying between records. Failures are checked through the shared
 * test log, which is cleared before each check.
 */
#include "core/Collection.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "model/SYSResources.h"

namespace corvane {
namespace {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Encodes one record into a fresh array through the serializer, so tests compare the exact bytes a
// record produces.
QByteArray Encode(const TCollectionItemEx& item) {
    QByteArray out;
    TSerializer::WriteObject(item, out);
    return out;
}

// Big is 300, which does not fit in a byte, so tests can show that encoding keeps only the low
// byte while copies keep the whole value.
enum class Colour : std::int32_t { Red = 0, Big = 300 };

// A record with one field of every carried type, declared out of name order.
class TAllTypes : public TCollectionDBItem {
public:
    // Every member starts at zero, empty or Red, so a default-made TAllTypes stands for the values
    // a field holds before decoding reaches it.
    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    Colour colour = Colour::Red;
    bool flag = false;
    float single = 0;
    double dbl = 0;
    long double ext = 0;
    double comp = 0;
    double money = 0;
    double when = 0;
    QString text;
    QString wide;
    // The table lists the fields in reverse name order, and the members are declared in yet
    // another order, so the expected bytes prove encoding follows the name rule and not either
    // order. The bool flag is carried as an Enum field.
    CORVANE_RECORD(TAllTypes, TCollectionDBItem, CORVANE_FIELD(wide, WideString),
                   CORVANE_FIELD(text, String), CORVANE_FIELD(when, DateTime),
                   CORVANE_FIELD(money, Currency), CORVANE_FIELD(comp, Comp),
                   CORVANE_FIELD(ext, Extended), CORVANE_FIELD(dbl, Double),
                   CORVANE_FIELD(single, Single), CORVANE_FIELD(flag, Enum),
                   CORVANE_FIELD(colour, Enum), CORVANE_FIELD(i64, Int64),
                   CORVANE_FIELD(u32, UInt32), CORVANE_FIELD(i32, Int32),
                   CORVANE_FIELD(u16, UInt16), CORVANE_FIELD(i16, Int16), CORVANE_FIELD(u8, UInt8),
                   CORVANE_FIELD(i8, Int8))
};

class TAllTypesList : public TCollectionOf<TAllTypes> {
public:
    const char* ClassName() const override { return "TAllTypesList"; }
};

// Field names chosen to show the name rule.
class TOrderProbe : public TCollectionItemEx {
public:
    // The names differ only in digits, case, an underscore and length, so their sorted order in
    // the test below pins down each part of the comparison rule.
    std::int32_t TradeHostName = 0, TradeHostB = 0, TradeHost3 = 0, TradeHost2B = 0, TradeHost2 = 0,
                 TradeHost = 0, Tick_Interval = 0, TickCenter_Host = 0;
    CORVANE_RECORD(TOrderProbe, TCollectionItemEx, CORVANE_FIELD(TradeHostName, Int32),
                   CORVANE_FIELD(TradeHostB, Int32), CORVANE_FIELD(TradeHost3, Int32),
                   CORVANE_FIELD(TradeHost2B, Int32), CORVANE_FIELD(TradeHost2, Int32),
                   CORVANE_FIELD(TradeHost, Int32), CORVANE_FIELD(Tick_Interval, Int32),
                   CORVANE_FIELD(TickCenter_Host, Int32))
};

// A derived record inherits its base's fields and sorts them with its own.
class TDerivedProbe : public TResItem {
public:
    std::int32_t Count = 0;
    CORVANE_RECORD(TDerivedProbe, TResItem, CORVANE_FIELD(Count, Int32))
};

// Fills the three carried texts of a resource record; the fields come out in name order ClassId,
// ResID, Resource.
TResItem MakeRes(const QString& c, const QString& r, const QString& text) {
    TResItem item;
    item.ClassId = c;
    item.ResID = r;
    item.Resource = text;
    return item;
}

// Each text is a four-byte little-endian length followed by its bytes: "A" gives length 1 and one
// byte, "10001" length 5 and five bytes, "x" length 1 and one byte.
TEST(RecordFormat, WorkedExampleIsByteExact) {
    const TResItem item = MakeRes("A", "10001", "x");
    EXPECT_EQ(Encode(item), Hex("0100000041"
                                "050000003130303031"
                                "0100000078"));
}

// The derived record's list merges TResItem's three fields with its own Count and sorts them
// together, so Count lands between ClassId and ResID.
TEST(RecordFormat, FieldOrderFollowsTheNameRule) {
    QStringList names;
    for (const FieldDesc& f : TOrderProbe::StaticFields()) names << QString::fromLatin1(f.name);
    EXPECT_EQ(names, QStringList({"TickCenter_Host", "Tick_Interval", "TradeHost", "TradeHost2",
                                  "TradeHost2B", "TradeHost3", "TradeHostB", "TradeHostName"}));
    names.clear();
    for (const FieldDesc& f : TResItem::StaticFields()) names << QString::fromLatin1(f.name);
    EXPECT_EQ(names, QStringList({"ClassId", "ResID", "Resource"}));
    names.clear();
    for (const FieldDesc& f : TDerivedProbe::StaticFields()) names << QString::fromLatin1(f.name);
    EXPECT_EQ(names, QStringList({"ClassId", "Count", "ResID", "Resource"}));
}

// Comparison ignores case, puts a digit before a letter and an underscore after one, and puts a
// prefix before the longer name.
TEST(RecordFormat, NameComparisonCases) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABC", 0}, {"a1", "aa", -1}, {"a_", "az", 1},
        {"ab", "abc", -1}, {"abc", "ab", 1}, {"ResID", "Resource", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareFieldNames(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// The comments beside the expected bytes give each field's value; colour 300 keeps only its low
// byte, 300 mod 256 = 44 = 0x2c. Currency is scaled by 10000 and rounded, 1.23456 to 12346. Enum
// and flag fields take four bytes each, Extended ten.
TEST(RecordFormat, EveryTypeEncodesAsTheTableSays) {
    TAllTypes item;
    item.i8 = -2;
    item.u8 = 200;
    item.i16 = -3;
    item.u16 = 0xBEEF;
    item.i32 = -4;
    item.u32 = 0xDEADBEEF;
    item.i64 = -5;
    item.colour = Colour::Big;
    item.flag = true;
    item.single = 1.5f;
    item.dbl = -2.25;
    item.ext = 1.0L;
    item.comp = 2.5;  // ties to even: 2
    item.money = 1.23456;
    item.when = 25569.5;
    item.text = QString::fromUtf8("信");
    item.wide = QString::fromUtf8("Aé");
    // Name order: colour comp dbl ext flag i16 i32 i64 i8 money single text u16 u32 u8 when wide
    const QByteArray expected =
        Hex("2c000000"              // colour 300 -> low byte
            "0200000000000000"      // comp 2.5 -> 2
            "00000000000002c0"      // dbl -2.25
            "0000000000000080ff3f"  // ext 1.0
            "01000000"              // flag
            "fdff"                  // i16
            "fcffffff"              // i32
            "fbffffffffffffff"      // i64
            "fe"                    // i8
            "3a30000000000000"      // money 1.23456 -> 12346 (0x303a)
            "0000c03f"              // single 1.5
            "02000000d0c5"          // text GBK
            "efbe"                  // u16
            "efbeadde"              // u32
            "c8"                    // u8
            "0000000060f8d840"      // when 25569.5
            "020000004100e900");    // wide UTF-16LE
    EXPECT_EQ(Encode(item).toHex().toStdString(), expected.toHex().toStdString());

    TAllTypes back;
    qsizetype used = 0;
    // Decoding the expected bytes must consume all of them and restore every value, except colour,
    // which returns as 44, and comp, which returns as the rounded 2.
    ASSERT_TRUE(back.ReadObjectFromBuf(expected.constData(), expected.size(), used));
    EXPECT_EQ(used, expected.size());
    EXPECT_EQ(back.i8, -2);
    EXPECT_EQ(back.u8, 200);
    EXPECT_EQ(back.u16, 0xBEEF);
    EXPECT_EQ(back.u32, 0xDEADBEEFu);
    EXPECT_EQ(back.i64, -5);
    EXPECT_EQ(static_cast<int>(back.colour), 44);  // only the low byte travels
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(back.single, 1.5f);
    EXPECT_EQ(back.dbl, -2.25);
    EXPECT_EQ(back.ext, 1.0L);
    EXPECT_EQ(back.comp, 2.0);
    // The four decimal places kept by the currency scaling give 1.2346, compared with double
    // tolerance.
    EXPECT_DOUBLE_EQ(back.money, 1.2346);
    EXPECT_EQ(back.when, 25569.5);
    EXPECT_EQ(back.text, QString::fromUtf8("信"));
    EXPECT_EQ(back.wide, QString::fromUtf8("Aé"));
}

// Each value goes through the ten-byte extended format and back unchanged, including signed zero,
// values beyond double's range and a denormal. The same bytes must also match this host's own long
// double layout.
TEST(RecordFormat, ExtendedFloatRoundTrips) {
    const long double values[] = {0.0L,     -0.0L,   1.0L,    -1.5L, 3.14159265358979323846L,
                                  1e-4000L, 1e4000L, 6e-4950L /* denormal */};
    for (long double v : values) {
        unsigned char bytes[10];
        EncodeExtended(v, bytes);
        EXPECT_EQ(DecodeExtended(bytes), v);
        long double native = v;  // this host's long double is the x87 format
        EXPECT_EQ(std::memcmp(bytes, &native, 10), 0);
    }
    unsigned char bytes[10];
    EncodeExtended(std::numeric_limits<long double>::infinity(), bytes);
    // Infinity and NaN are checked only by class; a NaN never compares equal to itself.
    EXPECT_TRUE(std::isinf(DecodeExtended(bytes)));
    EncodeExtended(std::numeric_limits<long double>::quiet_NaN(), bytes);
    EXPECT_TRUE(std::isnan(DecodeExtended(bytes)));
}

// Clears the log before each test so LogLines counts only the lines the test itself causes.
class RecordFormatFailures : public ::testing::Test {
protected:
    void SetUp() override { test::ClearLog(); }
    int LogLines(const char* text) { return static_cast<int>(test::ReadLog().count(text)); }
};

// Covers four ways a string length can be bad: longer than the bytes handed in, close to the
// largest int32, a length cut to two of its four bytes, and a second field's length with no bytes
// after it. Each must fail and log the failure exactly once.
TEST_F(RecordFormatFailures, BadStringLengthsFailAndLogOnce) {
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"length beyond the area", Hex("0500000041")},
        {"length near 2^31", Hex("ffffff7f41")},
        {"truncated length", Hex("0100")},
        {"length cut after first field", Hex("0100000041"
                                             "05000000")},
    };
    for (const Case& c : cases) {
        // Cleared on each pass, so the count of one refers to this case alone.
        test::ClearLog();
        TResItem item;
        qsizetype used = 0;
        EXPECT_FALSE(item.ReadObjectFromBuf(c.bytes.constData(), c.bytes.size(), used)) << c.name;
        EXPECT_EQ(LogLines("TCollectionItemEx.ReadObjectFromBuf Failed"), 1) << c.name;
    }
    QString error;
    TResItem item;
    qsizetype used = 0;
    const QByteArray tooLong = Hex("0600000041");  // 6 > the 5 bytes handed in
    // The fourth argument is the size of the whole area; a length of 6 over an area of 5 is
    // reported as an invalid length.
    EXPECT_FALSE(TSerializer::ReadObject(item, tooLong.constData(), tooLong.size(), tooLong.size(),
                                         used, &error));
    EXPECT_EQ(error, QStringLiteral("Stream read error: Invalid string length \"6"));
    // A length within the area's size but beyond what is left is a plain read error.
    const QByteArray cut = Hex("0500000041");
    EXPECT_FALSE(
        TSerializer::ReadObject(item, cut.constData(), cut.size(), cut.size(), used, &error));
    EXPECT_EQ(error, QStringLiteral("Stream read error"));
}

// The lengths -1 and 0x80000000 (the lowest int32) both decode as empty texts and take only their
// four length bytes. That gives 4 + 4 + 5 = 13 bytes used, and the old "old" texts are replaced by
// empty ones.
TEST_F(RecordFormatFailures, NegativeLengthIsEmptyAndConsumesFourBytes) {
    const QByteArray bytes =
        Hex("ffffffff"
            "00000080"
            "0100000078");
    TResItem item = MakeRes("old", "old", "old");
    qsizetype used = 0;
    ASSERT_TRUE(item.ReadObjectFromBuf(bytes.constData(), bytes.size(), used));
    EXPECT_EQ(used, 13);
    EXPECT_TRUE(item.ClassId.isEmpty());
    EXPECT_TRUE(item.ResID.isEmpty());
    EXPECT_EQ(item.Resource, "x");
}

// Set to 7 beforehand; an area of zero bytes is refused with no log line at all.
TEST_F(RecordFormatFailures, ZeroLengthAreaIsRejectedWithoutLog) {
    TResItem item;
    qsizetype used = 7;
    EXPECT_FALSE(item.ReadObjectFromBuf("", 0, used));
    EXPECT_EQ(LogLines("Failed"), 0);
}

// A field's value as text, whatever its group.
std::string ValueOf(const TCollectionItemEx& item, const FieldDesc& f) {
    switch (GroupOf(f.type)) {
        case FieldGroup::Text:
            return FieldValue::Text(item, f).toStdString();
        case FieldGroup::Float:
            return std::to_string(FieldValue::Float(item, f));
        default:
            return std::to_string(FieldValue::Ordinal(item, f));
    }
}

// A record cut at every byte: decoding fails, each field whose bytes came whole holds its
// value and every other field its default, whether the cut falls in a run of fixed-size
// fields (which are decoded together) or elsewhere.
TEST_F(RecordFormatFailures, ARecordCutAnywhereKeepsTheFieldsBeforeTheCut) {
    // Every field gets a value that differs from its default, so each field shows whether its
    // bytes were decoded. Colour is 5 so the whole value survives the one byte that travels.
    TAllTypes whole;
    whole.colour = static_cast<Colour>(5);  // within the byte that travels
    whole.comp = 7;
    whole.dbl = -2.25;
    whole.ext = 1.0L;
    whole.flag = true;
    whole.i16 = -3;
    whole.i32 = -4;
    whole.i64 = -5;
    whole.i8 = -2;
    whole.money = 1.5;
    whole.single = 1.5f;
    whole.text = QString::fromUtf8("信x");
    whole.u16 = 0xBEEF;
    whole.u32 = 0xDEADBEEF;
    whole.u8 = 200;
    whole.when = 25569.5;
    whole.wide = "wide";
    const QByteArray bytes = Encode(whole);
    const TAllTypes blank;
    // Each cut from 1 to one byte short of the whole record must fail and report no more bytes
    // used than it was given.
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        TAllTypes item;
        qsizetype used = -1;
        EXPECT_FALSE(TSerializer::ReadObject(item, bytes.constData(), cut, cut, used)) << cut;
        EXPECT_LE(used, cut);
        // Where each field ends in the bytes.
        qsizetype end = 0;
        for (const FieldDesc& f : TAllTypes::StaticFields()) {
            switch (f.type) {
                case FieldType::String:
                    end += 4 + ToGbk(whole.text).size();
                    break;
                case FieldType::WideString:
                    end += 4 + 2 * whole.wide.size();
                    break;
                case FieldType::Enum:
                    end += 4;
                    break;
                case FieldType::Extended:
                    end += 10;
                    break;
                case FieldType::Comp:
                case FieldType::Currency:
                    end += 8;
                    break;
                default:
                    end += f.size;
            }
            // A field ending at or before the cut must hold its encoded value; any later field
            // must still hold the default.
            const TAllTypes& expected = end <= cut ? whole : blank;
            EXPECT_EQ(ValueOf(item, f), ValueOf(expected, f)) << "cut " << cut << ", " << f.name;
        }
        // The sizes above must add up to the real encoded length, otherwise the per-field
        // expectations are measured against the wrong ends.
        ASSERT_EQ(end, bytes.size());
    }
}

// Twice 0x40000000 is 2^31 bytes, far beyond the buffer and just past the signed 32-bit range.
TEST_F(RecordFormatFailures, WideStringLengthIsCheckedInBytes) {
    TAllTypes item;
    QByteArray bytes = Encode(item);
    // The wide string's count is the last field: make 2 x count exceed the buffer.
    const qint32 count = 0x40000000;
    std::memcpy(bytes.data() + bytes.size() - 4, &count, 4);
    qsizetype used = 0;
    EXPECT_FALSE(item.ReadObjectFromBuf(bytes.constData(), bytes.size(), used));
}

// The preset 5 must be reset to 0 for an empty list, and reading zero bytes succeeds and leaves
// the list empty.
TEST(CollectionBuffers, EmptyListAndEmptyBuffer) {
    TSYSResources list;
    char buffer[16];
    qsizetype written = 5;
    EXPECT_TRUE(list.WriteToBuf(buffer, sizeof buffer, written));
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(list.ReadFromBuf(buffer, 0, false, false));
    EXPECT_EQ(list.Count(), 0);
}

// The third argument inserts the decoded records at the front in reverse order, before "kept". The
// fourth replaces the list's contents, so the last read leaves just the buffer's two records.
TEST(CollectionBuffers, ReadsInOrderOrReversedAtFront) {
    TSYSResources source;
    *source.AddItem() = MakeRes("A", "1", "first");
    *source.AddItem() = MakeRes("B", "2", "second");
    const QByteArray bytes = source.ToBytes();

    TSYSResources forward;
    ASSERT_TRUE(forward.ReadFromBuf(bytes.constData(), bytes.size(), false, false));
    ASSERT_EQ(forward.Count(), 2);
    EXPECT_EQ(forward[0]->Resource, "first");

    TSYSResources reversed;
    *reversed.AddItem() = MakeRes("Z", "0", "kept");
    ASSERT_TRUE(reversed.ReadFromBuf(bytes.constData(), bytes.size(), true, false));
    ASSERT_EQ(reversed.Count(), 3);
    EXPECT_EQ(reversed[0]->Resource, "second");
    EXPECT_EQ(reversed[1]->Resource, "first");
    EXPECT_EQ(reversed[2]->Resource, "kept");

    ASSERT_TRUE(reversed.ReadFromBuf(bytes.constData(), bytes.size(), false, true));
    EXPECT_EQ(reversed.Count(), 2);
}

// The second record has ClassId "B", then a ResID claiming 9 bytes with only 2 left. The list
// keeps that partly filled record after the whole one and logs one failure.
TEST(CollectionBuffers, FailedRecordStaysPartlyFilledAtTheEnd) {
    test::ClearLog();
    TSYSResources source;
    *source.AddItem() = MakeRes("A", "1", "ok");
    // Second record: ClassId "B", then a ResID whose length exceeds what is left.
    const QByteArray bytes = source.ToBytes() + Hex("0100000042"
                                                    "09000000"
                                                    "3132");
    TSYSResources list;
    EXPECT_FALSE(list.ReadFromBuf(bytes.constData(), bytes.size(), false, false));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0]->Resource, "ok");
    EXPECT_EQ(list[1]->ClassId, "B");
    EXPECT_EQ(test::ReadLog().count("TCollectionItemEx.ReadObjectFromBuf Failed"), 1);
}

TEST(CollectionBuffers, WriteStopsWhenTheBufferIsFull) {
    test::ClearLog();
    TSYSResources list;
    for (const char* text : {"one", "two", "six"}) *list.AddItem() = MakeRes("A", "1", text);
    // All three records have equal sizes because their texts have equal lengths, so one third of
    // the total is one record.
    const qsizetype record = list.ToBytes().size() / 3;
    // Room for two and a half records: writing stops after two whole records, reports false and
    // logs a line ending in the buffer's size.
    QByteArray buffer(record * 2 + record / 2, '\0');
    qsizetype written = 0;
    EXPECT_FALSE(list.WriteToBuf(buffer.data(), buffer.size(), written));
    EXPECT_EQ(written, record * 2);
    EXPECT_EQ(buffer.left(written), list.ToBytes().left(record * 2));
    EXPECT_TRUE(test::ReadLog().contains(
        QByteArray("TSYSResources  WriteToBuf  Not enough buf  Count: 3  maxlen: ") +
        QByteArray::number(buffer.size()) + ")"));
}

// A record with state that decoding does not write: a refilled record must lose it.
class TRefillProbe : public TCollectionDBItem {
public:
    QString Name;
    QString Note = "preset";
    std::int32_t Count = 0;
    double NotCarried = 7;  // not in the table
    CORVANE_RECORD(TRefillProbe, TCollectionDBItem, CORVANE_FIELD(Name, String),
                   CORVANE_FIELD(Note, String), CORVANE_FIELD(Count, Int32))
};

class TRefillProbes : public TCollectionOf<TRefillProbe> {};

TRefillProbe MakeProbe(const QString& name, const QString& note, int count) {
    TRefillProbe p;
    p.Name = name;
    p.Note = note;
    p.Count = count;
    return p;
}

QByteArray ProbeBytes(const std::vector<TRefillProbe>& records) {
    QByteArray out;
    for (const TRefillProbe& r : records) TSerializer::WriteObject(r, out);
    return out;
}

// A list of n records with long texts (room to write into) and non-carried state.
void FillOld(TRefillProbes& list, int n) {
    list.Clear();
    for (int i = 0; i < n; ++i) {
        TRefillProbe* p = list.AddItem();
        *p = MakeProbe(QString("old name %1 with room to spare").arg(i),
                       QString::fromUtf8("旧的备注，足够长的文字 %1").arg(i), 100 + i);
        p->NotCarried = 99;
    }
}

// The list must equal what decoding the same bytes into an empty list gives: the fields, which
// texts are null, and the state decoding does not write.
void ExpectSameAsFresh(const TRefillProbes& list, const TRefillProbes& fresh, const char* name) {
    ASSERT_EQ(list.Count(), fresh.Count()) << name;
    for (int i = 0; i < list.Count(); ++i) {
        const TRefillProbe& a = *list[i];
        const TRefillProbe& b = *fresh[i];
        EXPECT_EQ(a.Name, b.Name) << name << " " << i;
        EXPECT_EQ(a.Name.isNull(), b.Name.isNull()) << name << " " << i;
        EXPECT_EQ(a.Note, b.Note) << name << " " << i;
        EXPECT_EQ(a.Note.isNull(), b.Note.isNull()) << name << " " << i;
        EXPECT_EQ(a.Count, b.Count) << name << " " << i;
        EXPECT_EQ(a.NotCarried, b.NotCarried) << name << " " << i;
        // Texts written in place end where their size says.
        EXPECT_EQ(a.Name.utf16()[a.Name.size()], 0) << name << " " << i;
        EXPECT_EQ(a.Note.utf16()[a.Note.size()], 0) << name << " " << i;
    }
}

// Each case decodes into a fresh list for the expected result, then into a list already holding
// records. Held counts range from fewer to more than decoded, including empty on either side, and
// both appending and front order are tried.
TEST(CollectionRefill, ReplacingRefillsTheRecordsTheListHolds) {
    const std::vector<TRefillProbe> records = {
        MakeProbe("EURUSD", "", 1),
        MakeProbe(QString::fromUtf8("伦敦金"), "note", 2),
        MakeProbe("", QString::fromUtf8("客户 10001"), 3),
        MakeProbe("a text longer than any of the old names in the list", "x", 4),
        MakeProbe("GBPUSD", "y", 5),
    };
    struct Case {
        const char* name;
        int held;     // records in the list before
        int decoded;  // records in the buffer
        bool front;
    } cases[] = {
        {"shorter list", 5, 2, false},   {"longer list", 2, 5, false},
        {"same length", 5, 5, false},    {"from empty", 0, 3, false},
        {"to empty", 3, 0, false},       {"shorter at front", 4, 3, true},
        {"longer at front", 1, 4, true},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = ProbeBytes({records.begin(), records.begin() + c.decoded});
        TRefillProbes fresh;
        ASSERT_TRUE(fresh.ReadFromBuf(bytes.constData(), bytes.size(), c.front, true)) << c.name;

        TRefillProbes list;
        FillOld(list, c.held);
        std::vector<const TCollectionItemEx*> held;
        for (int i = 0; i < list.Count(); ++i) held.push_back(list.Item(i));
        // A copy taken from the list shares a text with it: refilling must not change the copy.
        const QString shared = c.held > 0 ? list[0]->Name : QString();
        ASSERT_TRUE(list.ReadFromBuf(bytes.constData(), bytes.size(), c.front, true)) << c.name;
        ExpectSameAsFresh(list, fresh, c.name);
        if (c.held > 0) {
            EXPECT_EQ(shared, "old name 0 with room to spare") << c.name;
        }
        // The records held are refilled, not deleted and made again.
        const int reused = std::min(c.held, c.decoded);
        for (int i = 0; i < reused; ++i) {
            const int at = c.front ? c.decoded - 1 - i : i;
            EXPECT_EQ(list.Item(at), held[static_cast<std::size_t>(i)]) << c.name << " " << i;
        }
        // Again: now every text has the length of the one it is written over.
        ASSERT_TRUE(list.ReadFromBuf(bytes.constData(), bytes.size(), c.front, true)) << c.name;
        ExpectSameAsFresh(list, fresh, c.name);
    }
}

// A text decoded over a held text of as many units as the new one has bytes: pure ASCII of
// every length up to twenty, and the same with a double-byte character at each place (the
// ASCII path goes several characters at a time and must hand every such text on).
TEST(CollectionRefill, ATextOverOneOfItsByteLengthIsDecodedAsIntoANewRecord) {
    const QString gold = QString::fromUtf8("金");
    for (int bytes = 1; bytes <= 20; ++bytes)
        for (int at = -1; at + 2 <= bytes; ++at) {
            QString name(bytes - (at >= 0 ? 2 : 0), u'a');
            for (int i = 0; i < name.size(); ++i) name[i] = QChar(u'a' + i % 26);
            if (at >= 0) name.insert(at, gold);
            const QByteArray encoded = ProbeBytes({MakeProbe(name, "note", 1)});
            TRefillProbes fresh;
            ASSERT_TRUE(fresh.ReadFromBuf(encoded.constData(), encoded.size(), false, true));
            ASSERT_EQ(fresh[0]->Name, name) << bytes << " " << at;
            TRefillProbes list;
            FillOld(list, 1);
            list[0]->Name = QString(bytes, u'h');
            ASSERT_TRUE(list.ReadFromBuf(encoded.constData(), encoded.size(), false, true));
            const std::string what =
                std::to_string(bytes) + " bytes, double-byte at " + std::to_string(at);
            ExpectSameAsFresh(list, fresh, what.c_str());
        }
}

// A held text cut at its front starts further into its buffer: the room for decoding into it
// is what lies after its start, not the buffer's whole size. (Writing past that room is caught
// by the address sanitizer.)
TEST(CollectionRefill, ATextCutAtItsFrontIsWrittenOnlyWithinItsRoom) {
    const QString texts[] = {QString::fromUtf8("金") + QString(30, u'a'),
                             QString(30, u'b') + QString::fromUtf8("金"), QString(32, u'c'),
                             QString::fromUtf8("伦敦金客户") + QString(22, u'd')};
    for (const QString& name : texts) {
        const QByteArray encoded = ProbeBytes({MakeProbe(name, "note", 1)});
        TRefillProbes fresh;
        ASSERT_TRUE(fresh.ReadFromBuf(encoded.constData(), encoded.size(), false, true));
        TRefillProbes list;
        FillOld(list, 1);
        list[0]->Name = QString(40, u'h');
        list[0]->Name.remove(0, 30);  // ten units left at the end of a buffer of forty
        ASSERT_LT(list[0]->Name.data_ptr().freeSpaceAtEnd() + list[0]->Name.size(), 32);
        ASSERT_TRUE(list.ReadFromBuf(encoded.constData(), encoded.size(), false, true));
        ExpectSameAsFresh(list, fresh, name.toStdString().c_str());
    }
}

// The third record in name order is Count 3, Name "C", then a Note claiming 9 bytes with 2 left.
// An empty list keeps that record with Note still "preset", at index 0 when read at the front and
// index 2 otherwise.
TEST(CollectionRefill, ADamagedRecordLeavesWhatAnEmptyListWouldHold) {
    const QByteArray good =
        ProbeBytes({MakeProbe("A", "first", 1), MakeProbe(QString::fromUtf8("伦敦金"), "b", 2)});
    // Third record (fields in name order): Count 3, Name "C", then a Note whose length exceeds
    // what is left.
    const QByteArray bytes = good + Hex("03000000"
                                        "0100000043"
                                        "09000000"
                                        "3132");
    for (const bool front : {false, true}) {
        test::ClearLog();
        TRefillProbes fresh;
        EXPECT_FALSE(fresh.ReadFromBuf(bytes.constData(), bytes.size(), front, true));
        ASSERT_EQ(fresh.Count(), 3);
        EXPECT_EQ(fresh[front ? 0 : 2]->Name, "C");
        EXPECT_EQ(fresh[front ? 0 : 2]->Count, 3);
        EXPECT_EQ(fresh[front ? 0 : 2]->Note, "preset");  // not reached: as a new record has it

        // Lists holding fewer, as many and more records than the buffer's three must all end like
        // the fresh list and log the failure once.
        for (int held : {1, 3, 5}) {
            TRefillProbes list;
            FillOld(list, held);
            test::ClearLog();
            EXPECT_FALSE(list.ReadFromBuf(bytes.constData(), bytes.size(), front, true));
            ExpectSameAsFresh(list, fresh, front ? "front" : "end");
            EXPECT_EQ(test::ReadLog().count("TCollectionItemEx.ReadObjectFromBuf Failed"), 1);
        }
    }
}

// With wholeOnly set, a damaged buffer changes nothing: the third old record keeps Count 102 and
// NotCarried 99 from FillOld. Without it, the two whole records are kept and the call still
// returns false. Whenever the list changes, its first record object is reused.
TEST(CollectionRefill, ReplaceFromBufTakesWholeRecordsOnly) {
    const QByteArray good = ProbeBytes({MakeProbe("A", "first", 1), MakeProbe("B", "second", 2)});
    const QByteArray damaged = good + Hex("03000000"
                                          "0100000043"
                                          "09000000"
                                          "3132");
    struct Case {
        const char* name;
        const QByteArray* bytes;
        bool wholeOnly;
        bool ok;
        int count;  // -1: the old list unchanged
    } cases[] = {
        {"whole buffer", &good, true, true, 2},
        {"whole buffer, prefix allowed", &good, false, true, 2},
        {"damaged, all or nothing", &damaged, true, false, -1},
        {"damaged, whole records kept", &damaged, false, false, 2},
    };
    for (const Case& c : cases) {
        TRefillProbes list;
        FillOld(list, 3);
        const TCollectionItemEx* first = list.Item(0);
        test::ClearLog();
        EXPECT_EQ(list.ReplaceFromBuf(c.bytes->constData(), c.bytes->size(), c.wholeOnly), c.ok)
            << c.name;
        EXPECT_EQ(test::ReadLog().count("TCollectionItemEx.ReadObjectFromBuf Failed"), c.ok ? 0 : 1)
            << c.name;
        if (c.count < 0) {
            ASSERT_EQ(list.Count(), 3) << c.name;
            EXPECT_EQ(list[2]->Count, 102) << c.name;
            EXPECT_EQ(list[2]->NotCarried, 99) << c.name;
            continue;
        }
        TRefillProbes fresh;
        fresh.ReadFromBuf(good.constData(), good.size(), false, true);
        ExpectSameAsFresh(list, fresh, c.name);
        EXPECT_EQ(list.Item(0), first) << c.name;
    }
}

// Loading appends to what the list already holds, so the "kept" record stays first. A missing file
// leaves the list empty, and the direct load reports the failure.
TEST(CollectionFiles, SaveLoadAndAppend) {
    QTemporaryDir dir;
    TSYSResources list;
    list.FileName = dir.filePath("x.lng");
    *list.AddItem() = MakeRes("", "Sell", QString::fromUtf8("卖出"));
    *list.AddItem() = MakeRes("Form", "Caption", "Title");
    ASSERT_TRUE(list.SaveToFile());

    TSYSResources loaded;
    loaded.FileName = list.FileName;
    *loaded.AddItem() = MakeRes("kept", "kept", "kept");
    loaded.LoadFromFile();
    ASSERT_EQ(loaded.Count(), 3);
    EXPECT_EQ(loaded[1]->Resource, QString::fromUtf8("卖出"));
    EXPECT_EQ(loaded[2]->ClassId, "Form");

    TSYSResources missing;
    missing.FileName = dir.filePath("none.lng");
    missing.LoadFromFile();
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_FALSE(TSerializer::LoadCollectionFromFile(missing, missing.FileName));
}

// Both records have texts of one byte each, so each is 15 bytes and first is 15. Loading succeeds
// only when the cut falls exactly after the first record; any other cut fails, keeping the first
// record once it is whole.
TEST(CollectionFiles, TruncatedFileKeepsTheRecordsBeforeTheCut) {
    TSYSResources list;
    *list.AddItem() = MakeRes("A", "1", "x");
    *list.AddItem() = MakeRes("B", "2", "y");
    const QByteArray bytes = list.ToBytes();
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        TSYSResources loaded;
        QBuffer stream;
        stream.setData(bytes.left(cut));
        stream.open(QIODevice::ReadOnly);
        const qsizetype first = bytes.size() / 2;  // both records have the same size
        EXPECT_EQ(loaded.LoadFromStream(stream), cut == first) << cut;
        EXPECT_EQ(loaded.Count(), cut >= first ? 1 : 0) << cut;
    }
}

TEST(CollectionFiles, SaveIntoMissingFolderFails) {
    QTemporaryDir dir;
    TSYSResources list;
    list.FileName = dir.filePath("missing-folder/x.lng");
    *list.AddItem() = MakeRes("A", "1", "x");
    EXPECT_FALSE(list.SaveToFile());
}

// Copies keep colour's full 300, unlike encoding. AssignExcept matches the excluded names without
// regard to case. A source with a field the destination lacks copies nothing and fails; the
// reverse direction fills the shared fields and leaves Count alone.
TEST(RecordCopies, AssignToAndAssignExcept) {
    TAllTypes a;
    a.i32 = 7;
    a.text = "t";
    a.colour = Colour::Big;
    TAllTypes b;
    ASSERT_TRUE(a.AssignTo(b));
    EXPECT_EQ(b.i32, 7);
    EXPECT_EQ(b.text, "t");
    EXPECT_EQ(static_cast<int>(b.colour), 300);  // copies keep the whole ordinal

    TResItem src = MakeRes("c", "r", "new");
    TResItem dst = MakeRes("keep", "keep", "old");
    ASSERT_TRUE(dst.AssignExcept(src, {"classid", "RESid"}));
    EXPECT_EQ(dst.ClassId, "keep");
    EXPECT_EQ(dst.ResID, "keep");
    EXPECT_EQ(dst.Resource, "new");

    // A destination without one of the fields gets nothing.
    TResItem other = MakeRes("1", "2", "3");
    TDerivedProbe derived;
    derived.Count = 5;
    EXPECT_FALSE(derived.AssignTo(other));
    EXPECT_EQ(other.ClassId, "1");
    EXPECT_TRUE(other.AssignTo(derived));
    EXPECT_EQ(derived.Resource, "3");
    EXPECT_EQ(derived.Count, 5);
}

}  // namespace
}  // namespace corvane
