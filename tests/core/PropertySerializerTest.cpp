/*
 * Tests moving the fields declared with CORVANE_RECORD between an ini section and a TMemTable.
 * LoadObjectFromIni sets every field from the key of the same name and resets fields whose key is
 * missing. CopyItemToRow fills the current row of a table that is in insert or edit state.
 * SaveToDataSet appends and posts one row per collection item.
 */
#include "core/PropertySerializer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/Collection.h"
#include "core/MemTable.h"
#include "model/SYSResources.h"

namespace corvane {
namespace {

class TEndpoint : public TCollectionDBItem {
public:
    // The presets are not zero, so a reset by the loader shows in the results.
    QString TradeHost = "preset";
    std::int32_t Trade_Port = 99;
    double Rate = 9;
    bool Enabled = true;
    // Since has no column in the table fixture, so the copy must skip it.
    double Since = 0;
    CORVANE_RECORD(TEndpoint, TCollectionDBItem, CORVANE_FIELD(TradeHost, String),
                   CORVANE_FIELD(Trade_Port, Int32), CORVANE_FIELD(Rate, Double),
                   CORVANE_FIELD(Enabled, Enum), CORVANE_FIELD(Since, DateTime))
};

class TEndpoints : public TCollectionOf<TEndpoint> {};

QString WriteFile(QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath("CntConfig.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

TEST(IniLoader, MissingKeysBecomeZeroFalseOrEmpty) {
    QTemporaryDir dir;
    // The key rate and the section name debug still match DEBUG and Rate, so matching ignores
    // case.
    const QString path = WriteFile(dir, "[DEBUG]\r\nTradeHost=10.0.0.1\r\nrate=2.5\r\n");
    TEndpoint e;
    ASSERT_TRUE(LoadObjectFromIni(path, &e, "debug"));
    EXPECT_EQ(e.TradeHost, "10.0.0.1");
    // A missing key gives 0, not the preset 99.
    EXPECT_EQ(e.Trade_Port, 0);
    EXPECT_DOUBLE_EQ(e.Rate, 2.5);
    EXPECT_FALSE(e.Enabled);
}

TEST(IniLoader, ArgumentErrors) {
    TEndpoint e;
    QString error;
    // Each call has exactly one bad argument, and the error text names it.
    EXPECT_FALSE(LoadObjectFromIni("", &e, "S", &error));
    EXPECT_EQ(error, "FileName is null");
    EXPECT_FALSE(LoadObjectFromIni("x.ini", &e, "", &error));
    EXPECT_EQ(error, "Section is null");
    EXPECT_FALSE(LoadObjectFromIni("x.ini", nullptr, "S", &error));
    EXPECT_EQ(error, "obj is null");
}

class MemTableExport : public ::testing::Test {
protected:
    void SetUp() override {
        table.AddField("TradeHost", TableFieldType::Text);
        // Trade_Port is read-only, and Extra is a column with no matching field.
        table.AddField("Trade_Port", TableFieldType::Integer, /*readOnly=*/true);
        table.AddField("Enabled", TableFieldType::Boolean);
        table.AddField("Rate", TableFieldType::Float);
        table.AddField("Extra", TableFieldType::Text);
    }
    TMemTable table;
};

TEST_F(MemTableExport, CopyNeedsInsertOrEditState) {
    TEndpoint e;
    EXPECT_FALSE(CopyItemToRow(e, table));  // closed
    table.Open();
    EXPECT_FALSE(CopyItemToRow(e, table));  // browse
    EXPECT_EQ(table.RecordCount(), 0);
    ASSERT_TRUE(table.Append());
    // Extra is set before the copy, to show that columns without a field are left alone.
    ASSERT_TRUE(table.SetValue("Extra", "untouched"));
    ASSERT_TRUE(CopyItemToRow(e, table));
    ASSERT_TRUE(table.Post());
    EXPECT_EQ(table.Value("TradeHost").toString(), "preset");
    EXPECT_FALSE(table.Value("Trade_Port").isValid());  // read-only column never written
    EXPECT_EQ(table.Value("Enabled").toBool(), true);
    EXPECT_EQ(table.Value("Extra").toString(), "untouched");
}

TEST_F(MemTableExport, SaveToDataSetAppendsARowPerRecord) {
    TEndpoints list;
    // Rate is set to 0, 1.5 and 3.0 in turn.
    for (int i = 0; i < 3; ++i) list.AddItem()->Rate = i * 1.5;
    EXPECT_FALSE(list.SaveToDataSet(table));  // not open
    table.Open();
    ASSERT_TRUE(list.SaveToDataSet(table));
    ASSERT_EQ(table.RecordCount(), 3);
    // Row 2 holds 3.0, and FieldIndex finds Rate under the lower-case name.
    EXPECT_DOUBLE_EQ(table.Value(2, table.FieldIndex("rate")).toDouble(), 3.0);
    // Each appended row is posted, which leaves the table browsing.
    EXPECT_EQ(table.GetState(), TMemTable::State::Browse);
    ASSERT_TRUE(table.Locate(1));
    ASSERT_TRUE(table.Edit());
    ASSERT_TRUE(table.SetValue("Rate", 42.0));
    ASSERT_TRUE(table.Post());
    EXPECT_DOUBLE_EQ(table.Value(1, table.FieldIndex("Rate")).toDouble(), 42.0);
}

}  // namespace
}  // namespace corvane
