// Field tables and encoding of every domain record class: each class either has its field
// table checked or its bytes checked against a worked example.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "ExpectedRecords.h"
#include "ModelTestSupport.h"
#include "TestSupport.h"
#include "core/Collection.h"
#include "core/Gbk.h"
#include "model/CompParams.h"
#include "model/CustBills.h"
#include "model/CustFunds.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"

namespace corvane {
namespace {

// Maps each record class name to a factory. The field-table test looks classes up by the names the
// expected tables give, and the round-trip test runs over every entry.
std::map<std::string, std::function<std::unique_ptr<TCollectionItemEx>()>> Factories() {
    return {
        {"TProductItem", [] { return std::make_unique<TProductItem>(); }},
        {"TCompParamItem", [] { return std::make_unique<TCompParamItem>(); }},
        {"TSYSParamItem", [] { return std::make_unique<TSYSParamItem>(); }},
        {"TResItem", [] { return std::make_unique<TResItem>(); }},
        {"TCustomerItem", [] { return std::make_unique<TCustomerItem>(); }},
        {"TCompanyItem", [] { return std::make_unique<TCompanyItem>(); }},
        {"TCustBillItem", [] { return std::make_unique<TCustBillItem>(); }},
        {"TCustBill_Query", [] { return std::make_unique<TCustBill_Query>(); }},
        {"TCustHistoryItem", [] { return std::make_unique<TCustHistoryItem>(); }},
        {"TCustFund_Query", [] { return std::make_unique<TCustFund_Query>(); }},
        {"TCustFundItem", [] { return std::make_unique<TCustFundItem>(); }},
        {"TCustFundSummItem", [] { return std::make_unique<TCustFundSummItem>(); }},
    };
}

// Writes into a fresh array, so tests compare whole encodings byte for byte.
QByteArray Encode(const TCollectionItemEx& item) {
    QByteArray out;
    TSerializer::WriteObject(item, out);
    return out;
}

// Gives every field a value of its own, derived from its position.
void FillDistinct(TCollectionItemEx& item, int seed) {
    // k is raised before each field, so with seed 3 the first field gets 4: an integer gets 4007,
    // a float 4.25 and a text "name-4". Later fields get 5, 6 and so on, so no two fields of one
    // item share a value.
    int k = seed;
    for (const FieldDesc& f : item.Fields()) {
        ++k;
        switch (GroupOf(f.type)) {
            case FieldGroup::Integer:
            case FieldGroup::Enumeration:
                FieldValue::SetOrdinal(item, f, k * 1000 + 7);
                break;
            case FieldGroup::Float:
                FieldValue::SetFloat(item, f, k + 0.25);
                break;
            case FieldGroup::Text:
                FieldValue::SetText(item, f,
                                    QStringLiteral("%1-%2").arg(QLatin1String(f.name)).arg(k));
                break;
        }
    }
}

// Each class must have a factory, report its own class name and hold exactly the expected fields
// with the expected types. The fields must also be listed in name order as CompareFieldNames sees
// it, which is the order the byte tests below expect on the wire.
TEST(Records, EveryClassCarriesExactlyItsFieldTable) {
    const auto factories = Factories();
    for (const test::ExpectedRecord& expected : test::ExpectedRecords()) {
        SCOPED_TRACE(expected.className);
        auto it = factories.find(expected.className);
        ASSERT_NE(it, factories.end());
        auto item = it->second();
        EXPECT_STREQ(item->ClassName(), expected.className);
        const FieldList fields = item->Fields();
        ASSERT_EQ(fields.size(), expected.fields.size());
        std::map<std::string, FieldType> actual;
        for (const FieldDesc& f : fields) actual[f.name] = f.type;
        for (const test::ExpectedField& f : expected.fields) {
            auto found = actual.find(f.name);
            ASSERT_NE(found, actual.end()) << f.name;
            EXPECT_EQ(found->second, f.type) << f.name;
        }
        // A strict less-than also rules out two fields with the same name.
        for (std::size_t i = 1; i < fields.size(); ++i)
            EXPECT_LT(CompareFieldNames(fields[i - 1].name, fields[i].name), 0)
                << fields[i - 1].name << " " << fields[i].name;
    }
}

// Decoding must consume every byte and re-encode to the same bytes. Prefixes cut after one byte,
// at half and one byte short must all fail.
TEST(Records, EveryClassSurvivesARoundTripAndRejectsTruncation) {
    for (const auto& [name, make] : Factories()) {
        SCOPED_TRACE(name);
        auto original = make();
        FillDistinct(*original, 3);
        const QByteArray bytes = Encode(*original);
        auto copy = make();
        qsizetype used = 0;
        ASSERT_TRUE(copy->ReadObjectFromBuf(bytes.constData(), bytes.size(), used));
        // used equal to the size shows the reader stopped exactly at the record's end.
        EXPECT_EQ(used, bytes.size());
        EXPECT_EQ(Encode(*copy), bytes);

        // Every shorter prefix fails without reading past its end.
        test::ClearLog();
        for (qsizetype cut : {qsizetype(1), bytes.size() / 2, bytes.size() - 1}) {
            QByteArray prefix = bytes.left(cut);
            auto partial = make();
            EXPECT_FALSE(partial->ReadObjectFromBuf(prefix.constData(), prefix.size(), used));
        }
        // The log was cleared just before the cuts, so the failure message must come from these
        // reads.
        EXPECT_TRUE(test::ReadLog().contains("TCollectionItemEx.ReadObjectFromBuf Failed"));
    }
}

// Little-endian builders for hand-made records.
struct Bytes {
    QByteArray data;
    Bytes& I32(std::int32_t v) {
        char b[4];
        std::memcpy(b, &v, 4);
        data.append(b, 4);
        return *this;
    }
    Bytes& F64(double v) {
        char b[8];
        std::memcpy(b, &v, 8);
        data.append(b, 8);
        return *this;
    }
    // append of a char pointer stops at the first zero byte, so Raw cannot carry a zero. Here it
    // carries GBK bytes written by hand.
    Bytes& Raw(const char* bytes) {
        data.append(bytes);
        return *this;
    }
    // Text is a 32-bit count of its GBK bytes followed by those bytes with no terminator, so
    // "EURUSD" is a count of 6 and six bytes. An empty text is the count 0 alone.
    Bytes& Str(const QString& s) {
        const QByteArray g = ToGbk(s);
        I32(static_cast<std::int32_t>(g.size()));
        data.append(g);
        return *this;
    }
};

// Fields go out in name order ignoring case, so BillState leads and CustiType follows CustId. The
// empty CompId is just a zero count. dtStart and dtEnd are eight-byte doubles like any float, and
// only the field table marks them as date-times.
TEST(Records, BillQueryBytes) {
    TCustBill_Query q;
    q.CustId = QStringLiteral("8001");
    q.CompId = QString();
    q.CustiType = -1;
    q.BillState = 2;
    q.Symbol = QStringLiteral("EURUSD");
    q.subCust = 1;
    q.dtStart = 45000.25;
    q.dtEnd = 45001.5;
    const QByteArray expected = QByteArray::fromHex(
        "02000000"  // BillState
        "00000000"  // CompId ""
        "04000000"
        "38303031"          // CustId "8001"
        "ffffffff"          // CustiType -1
        "0000000030f9e540"  // dtEnd 45001.5
        "0000000008f9e540"  // dtStart 45000.25
        "01000000"          // subCust
        "06000000"
        "455552555344");  // Symbol "EURUSD"
    EXPECT_EQ(Encode(q).toHex(), expected.toHex());
    EXPECT_EQ(test::DateTimeFields(q), (std::set<std::string>{"dtEnd", "dtStart"}));
}

TEST(Records, BillBytesInNameOrder) {
    TCustBillItem bill;
    bill.FId = 11;
    bill.BillId = QStringLiteral("B100");
    bill.CustId = QStringLiteral("C1");
    bill.Symbol = QStringLiteral("EURUSD");
    bill.itype = 1;
    bill.stype = QStringLiteral("MO");
    bill.Qty = 10;
    bill.CloseQty = 4;
    bill.dUnit = 0.0001;
    bill.UnitSize = 10000;
    bill.Amount = 100000;
    bill.CloseAmount = 40000;
    bill.OpenPrice = 1.3;
    bill.Stop = 1.25;
    bill.Limit = 1.35;
    bill.ClosePrice = 1.3025;
    bill.pips = 25;
    bill.Comm = -10;
    bill.Prms = -2.5;
    bill.MTMpl = 150;
    bill.Leverage = 100;
    bill.usedMrg = 1300;
    bill.Price = 1.3027;
    bill.dtOpen = 45000.5;
    bill.StopMPips = 3;
    bill.AlertAlias = QStringLiteral("al");
    bill.AlertEmail = QStringLiteral("a@b");
    bill.ReOpenDt = 1.5;
    bill.validDt = 2.5;
    bill.RefBillId = QStringLiteral("R9");
    bill.State = 1;
    bill.reserved_1 = 101;
    bill.reserved_2 = 102;
    bill.reserved_3 = QStringLiteral("r3");
    bill.reserved_4 = QStringLiteral("r4");
    bill.reserved_5 = 105;
    bill.reserved_6 = 106;
    bill.Checksum = QStringLiteral("ck");
    bill.CustName = QString::fromUtf16(u"张三");
    bill.CompId = QStringLiteral("root");
    bill.PipValue = 99;  // not carried

    // The sequence follows the field names sorted ignoring case, which puts dtOpen before dUnit
    // and FId before itype. Integer fields take four bytes and floats eight.
    Bytes b;
    b.Str("al").Str("a@b").I32(100000);                              // AlertAlias AlertEmail Amount
    b.Str("B100");                                                   // BillId
    b.Str("ck").I32(40000).F64(1.3025).I32(4).F64(-10).Str("root");  // Checksum .. CompId
    // The two characters of CustName take four GBK bytes, hence a count of 4.
    b.Str("C1").I32(4).Raw("\xd5\xc5\xc8\xfd");                      // CustId, CustName in GBK
    b.F64(45000.5).F64(0.0001).I32(11).I32(1);                       // dtOpen dUnit FId itype
    b.I32(100).F64(1.35).F64(150).F64(1.3);                     // Leverage Limit MTMpl OpenPrice
    b.I32(25).F64(1.3027).F64(-2.5).I32(10);                    // pips Price Prms Qty
    b.Str("R9").F64(1.5);                                       // RefBillId ReOpenDt
    b.I32(101).I32(102).Str("r3").Str("r4").F64(105).F64(106);  // reserved_1..6
    b.I32(1).F64(1.25).I32(3).Str("MO").Str("EURUSD");          // State Stop StopMPips stype Symbol
    b.I32(10000).F64(1300).F64(2.5);                            // UnitSize usedMrg validDt
    EXPECT_EQ(Encode(bill).toHex(), b.data.toHex());
    EXPECT_EQ(test::DateTimeFields(bill), (std::set<std::string>{"dtOpen", "ReOpenDt", "validDt"}));

    TCustBillItem decoded;
    qsizetype used = 0;
    ASSERT_TRUE(decoded.ReadObjectFromBuf(b.data.constData(), b.data.size(), used));
    EXPECT_EQ(decoded.CustName, QString::fromUtf16(u"张三"));
    EXPECT_EQ(decoded.CloseAmount, 40000);
    // PipValue has no bytes in the record, so a fresh decode leaves it at 0 even though the source
    // held 99.
    EXPECT_EQ(decoded.PipValue, 0);
}

// Items filled from seeds 0, 100 and 200 differ from each other.
TEST(Records, ProductListBufferRoundTrip) {
    TProducts products;
    for (int i = 0; i < 3; ++i) FillDistinct(*products.AddItem(), i * 100);
    std::vector<char> buffer(8187);
    qsizetype written = 0;
    ASSERT_TRUE(products.WriteToBuf(buffer.data(), qsizetype(buffer.size()), written));
    TProducts copy;
    // The copy reads only the written bytes, and each item's encoding must then match its
    // original.
    ASSERT_TRUE(copy.ReadFromBuf(buffer.data(), written, false, true));
    ASSERT_EQ(copy.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Encode(*copy[i]), Encode(*products[i]));
}

}  // namespace
}  // namespace corvane
