// Fund records and the statement table layouts.

#include "model/CustFunds.h"

#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "core/MemTable.h"
#include "model/CustBills.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/StatementDataSets.h"

namespace corvane {
namespace {

// Serializes an item with TSerializer::WriteObject so its bytes can be compared.
QByteArray Encode(const TCollectionItemEx& item) {
    QByteArray out;
    TSerializer::WriteObject(item, out);
    return out;
}

// Fund kind codes match ignoring case, as dv shows. An unknown or empty code gives an empty name.
TEST(Funds, KindNames) {
    struct Case {
        const char* code;
        const char16_t* name;
    } cases[] = {
        {"DP", u"存款"},     {"WH", u"取款"}, {"PL", u"盈亏"}, {"PF", u"仓息"}, {"CF", u"加工费"},
        {"FC", u"财务费用"}, {"AD", u"调整"}, {"dv", u"红利"}, {"XX", u""},     {"", u""}};
    for (const Case& c : cases)
        EXPECT_EQ(FundKindName(QString::fromLatin1(c.code)), QString::fromUtf16(c.name)) << c.code;
}

TEST(Funds, QueryBytes) {
    TCustFund_Query q;
    q.CustId = QStringLiteral("8001");
    q.CompId = QStringLiteral("ROOT");
    q.CustiType = 1;
    q.stype = QStringLiteral("DV");
    q.SubCust = 1;
    q.dtStart = 1.5;
    q.dtEnd = 2.0;
    q.ProState = 0;
    // Fields follow their names in alphabetical order ignoring case, not the order in which they
    // were set.
    const QByteArray expected = QByteArray::fromHex(
        "04000000524f4f54"  // CompId "ROOT"
        "0400000038303031"  // CustId "8001"
        "01000000"          // CustiType
        "0000000000000040"  // dtEnd 2.0
        "000000000000f83f"  // dtStart 1.5
        "00000000"          // ProState
        "020000004456"      // stype "DV"
        "01000000");        // SubCust
    EXPECT_EQ(Encode(q).toHex(), expected.toHex());
    // dtEnd and dtStart are the only date-time fields.
    EXPECT_EQ(test::DateTimeFields(q), (std::set<std::string>{"dtEnd", "dtStart"}));
}

// Every column of a statement table, but those the report fills itself, pairs with a field
// of its record class ignoring case.
TEST(StatementTables, ColumnsPairWithRecordFields) {
    struct Case {
        const char* name;
        const std::vector<TDataSetColumn>& columns;
        FieldList fields;
    } cases[] = {
        {"customer", CustomerDataSetColumns(), TCustomerItem::StaticFields()},
        {"company", CompanyDataSetColumns(), TCompanyItem::StaticFields()},
        {"bills", BillDataSetColumns(), TCustBillItem::StaticFields()},
        {"history", HistoryDataSetColumns(), TCustHistoryItem::StaticFields()},
        {"funds", FundDataSetColumns(), TCustFundItem::StaticFields()},
        {"fund sums", FundSummDataSetColumns(), TCustFundSummItem::StaticFields()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const TDataSetColumn& column : c.columns) {
            // The report fills TradeNum itself, so it has no field to pair with.
            if (QByteArray(column.name) == "TradeNum") continue;
            bool found = false;
            for (const FieldDesc& f : c.fields) found = found || SameFieldName(f.name, column.name);
            EXPECT_TRUE(found) << column.name;
            // A column has a width exactly when it is text.
            EXPECT_EQ(column.type == TableFieldType::Text, column.width > 0) << column.name;
        }
    }
    // The column counts pin each layout.
    EXPECT_EQ(CustomerDataSetColumns().size(), 43u);
    EXPECT_EQ(CompanyDataSetColumns().size(), 21u);
    EXPECT_EQ(BillDataSetColumns().size(), 31u);
    EXPECT_EQ(HistoryDataSetColumns().size(), 24u);
    EXPECT_EQ(FundDataSetColumns().size(), 20u);
    EXPECT_EQ(FundSummDataSetColumns().size(), 21u);
}

// The record's fields are upper case (FID, DES) while the columns mix case (FId, des);
// SaveToDataSet pairs them ignoring case.
TEST(StatementTables, FundListFillsColumnsIgnoringCase) {
    TCustFunds funds;
    TCustFundItem* f = funds.AddItem();
    f->FID = 5;
    f->BILLID = QStringLiteral("B7");
    f->DES = QString::fromUtf16(u"存款");
    f->BEFAMOUNT = 100;
    f->AMOUNT = 50;
    f->LASTAMOUNT = 150;
    f->DTLOG = 45000.5;
    f->AUTODO = 1;
    TMemTable table;
    ASSERT_TRUE(DefineDataSetColumns(table, FundDataSetColumns()));
    table.Open();
    ASSERT_TRUE(funds.SaveToDataSet(table));
    ASSERT_EQ(table.RecordCount(), 1);
    auto value = [&](const char* column) {
        return table.Value(0, table.FieldIndex(QString::fromLatin1(column)));
    };
    EXPECT_EQ(value("FId").toInt(), 5);
    EXPECT_EQ(value("BillId").toString(), QStringLiteral("B7"));
    EXPECT_EQ(value("des").toString(), QString::fromUtf16(u"存款"));
    EXPECT_DOUBLE_EQ(value("LastAmount").toDouble(), 150);
    EXPECT_DOUBLE_EQ(value("dtLog").toDouble(), 45000.5);
    EXPECT_EQ(value("autodo").toInt(), 1);
}

// History fields fill their columns the same way, and TradeNum, with no field, stays an invalid
// QVariant.
TEST(StatementTables, HistoryFillsUpperCaseFieldsAndLeavesTradeNum) {
    TCustHistorys history;
    TCustHistoryItem* h = history.AddItem();
    h->OPENBILLID = QStringLiteral("O1");
    h->CUSTID = QStringLiteral("C1");
    h->PIPS = -12;
    h->MTMPL = -120;
    h->CLOSEDT = 45001.25;
    TMemTable table;
    ASSERT_TRUE(DefineDataSetColumns(table, HistoryDataSetColumns()));
    table.Open();
    ASSERT_TRUE(history.SaveToDataSet(table));
    auto value = [&](const char* column) {
        return table.Value(0, table.FieldIndex(QString::fromLatin1(column)));
    };
    EXPECT_EQ(value("OPENBILLID").toString(), QStringLiteral("O1"));
    EXPECT_EQ(value("CustId").toString(), QStringLiteral("C1"));
    EXPECT_EQ(value("pips").toInt(), -12);
    EXPECT_DOUBLE_EQ(value("MTMpl").toDouble(), -120);
    EXPECT_DOUBLE_EQ(value("CLOSEDT").toDouble(), 45001.25);
    EXPECT_FALSE(value("TradeNum").isValid());
}

}  // namespace
}  // namespace corvane
