/*
 * Checks how TCustBills revalues bills from the quotes of a wired TProducts list and keeps the
 * list in step with pushed bills, and how TCustBillSumms totals open positions per product.
 * RecalcBill and UpdateTick set ClosePrice, pips, MTMpl and PipValue and raise Changed, while a
 * list built with true (the pending orders) only moves prices on a tick. Lookups, deletes and
 * merges match bill ids ignoring case, and SaveToDataSet writes the bills into a statement table.
 * A list needs its Products pointer before any revaluation happens.
 */
#include "model/CustBills.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ModelTestSupport.h"
#include "TestSupport.h"
#include "core/MemTable.h"
#include "model/CustBillSumms.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "model/StatementDataSets.h"

namespace corvane {
namespace {

using test::AddBill;
using test::AddProduct;
using test::BillSpec;
using test::MakeTick;

class CustBillsTest : public ::testing::Test {
protected:
    // EURUSD is quoted at bid 1.3025 and ask 1.3027, and USDJPY at 109.48 and 109.50. Rate turns a
    // price difference into account money: 1 for EURUSD and 0.0091 for USDJPY.
    void SetUp() override {
        eurusd = AddProduct(products, {"EURUSD", 1, 4, 0.0001, 1.3025, 1.3027});
        eurusd->Rate = 1;
        usdjpy = AddProduct(products, {"USDJPY", 2, 2, 0.01, 109.48, 109.50});
        usdjpy->Rate = 0.0091;  // 1 / 109.50 to 4 decimals
        // Without these pointers, RecalcBill leaves the bills alone.
        positions.Products = &products;
        pending.Products = &products;
    }

    TProducts products;
    TProductItem* eurusd = nullptr;
    TProductItem* usdjpy = nullptr;
    // false builds the positions list and true the pending-order list, which handles ticks
    // differently.
    TCustBills positions{false};
    TCustBills pending{true};
};

// Profit is the price difference times the open amount times Rate, and PipValue is the open amount
// times the bill's pip size times Rate. B1, a buy, closes at the bid: 25 pips, PipValue 100000 *
// 0.0001 * 1 = 10, profit 0.0025 * 100000 = 250. B2 has 60000 still open, giving 6 and 150. B4
// gives 0.50 * 100000 * 0.0091 = 455. B6 shows the profit does not come from pips times PipValue.
TEST_F(CustBillsTest, RecalcBillRevaluesPositions) {
    struct Case {
        BillSpec bill;
        double closePrice;
        std::int32_t pips;
        double profit, pipValue;
    } cases[] = {
        // Buy 100000 at 1.3000, bid 1.3025.
        {{"B1", "EURUSD", 1, 100000, 1.3000, 0.0001}, 1.3025, 25, 250, 10},
        // The same with 40000 already closed.
        {{"B2", "EURUSD", 1, 100000, 1.3000, 0.0001, 1, 40000}, 1.3025, 25, 150, 6},
        // Sell 100000 at 1.3030 closes at the ask 1.3027.
        {{"B3", "EURUSD", 0, 100000, 1.3030, 0.0001}, 1.3027, 3, 30, 10},
        // Sell 100000 at 110.00 on a dollar-based product, ask 109.50.
        {{"B4", "USDJPY", 0, 100000, 110.00, 0.01}, 109.50, 50, 455, 9.1},
        // Losing buy.
        {{"B5", "USDJPY", 1, 20000, 110.00, 0.01}, 109.48, -52, -94.64, 1.82},
        // No pip size: no pip count and no pip value, the profit still follows.
        {{"B6", "EURUSD", 1, 100000, 1.3000, 0}, 1.3025, 0, 250, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill.billId);
        TCustBillItem* bill = AddBill(positions, c.bill);
        // Changed is cleared so each case shows that its own RecalcBill raised it.
        positions.Changed = false;
        positions.RecalcBill(*bill);
        EXPECT_TRUE(positions.Changed);
        EXPECT_DOUBLE_EQ(bill->ClosePrice, c.closePrice);
        EXPECT_EQ(bill->pips, c.pips);
        EXPECT_NEAR(bill->MTMpl, c.profit, 1e-9);
        EXPECT_NEAR(bill->PipValue, c.pipValue, 1e-9);
        // A pip size of 0 must not produce an infinite or NaN figure.
        EXPECT_TRUE(std::isfinite(bill->MTMpl) && std::isfinite(bill->PipValue));
    }
}

// A bill whose symbol has no product keeps its figures and does not raise Changed.
TEST_F(CustBillsTest, BillWithoutProductKeepsItsValues) {
    TCustBillItem* bill = AddBill(positions, {"B1", "GBPUSD", 1, 100000, 1.3, 0.0001});
    bill->MTMpl = 12;
    bill->ClosePrice = 1.31;
    positions.RecalcBill(*bill);
    EXPECT_FALSE(positions.Changed);
    EXPECT_EQ(bill->MTMpl, 12);
    EXPECT_EQ(bill->ClosePrice, 1.31);

    // A default-built list has no Products pointer, so the bill stays unpriced.
    TCustBills unwired;
    TCustBillItem* other = AddBill(unwired, {"B2", "EURUSD", 1, 100000, 1.3, 0.0001});
    unwired.RecalcBill(*other);  // no product list: nothing happens
    EXPECT_EQ(other->ClosePrice, 0);
}

// The lower-case bill symbol still matches the EURUSD tick, and the USDJPY bill is not touched.
TEST_F(CustBillsTest, TickRevaluesPositionsOfItsSymbolOnly) {
    TCustBillItem* eur = AddBill(positions, {"B1", "eurusd", 1, 100000, 1.3000, 0.0001});
    TCustBillItem* jpy = AddBill(positions, {"B2", "USDJPY", 0, 100000, 110.00, 0.01});
    bool changed = false;
    positions.UpdateTick(MakeTick("EURUSD", 1.3025, 1.3027), changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(positions.Changed);
    EXPECT_EQ(eur->pips, 25);
    EXPECT_EQ(jpy->pips, 0);
    EXPECT_EQ(jpy->ClosePrice, 0);

    // A tick for a product without bills resets Changed.
    AddProduct(products, {"GBPUSD", 1, 4, 0.0001, 1.5, 1.5});
    // The out flag goes false as well, so both flags describe only the last tick.
    positions.UpdateTick(MakeTick("GBPUSD", 1.5, 1.5), changed);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(positions.Changed);
    // So does a tick for an unknown product.
    positions.Changed = true;
    positions.UpdateTick(MakeTick("NOSUCH", 1.5, 1.5), changed);
    EXPECT_FALSE(positions.Changed);
}

// The symbol match follows the bill's current Symbol however it changed: by assignment, by editing
// a character in place, or by becoming longer than a tick's symbol field, which then matches no
// tick.
TEST_F(CustBillsTest, ChangedSymbolIsMatchedOnTheNextTick) {
    TCustBillItem* bill = AddBill(positions, {"B1", "EURUSD", 1, 100000, 1.3000, 0.0001});
    bool changed = false;
    positions.UpdateTick(MakeTick("EURUSD", 1.3025, 1.3027), changed);
    EXPECT_TRUE(changed);
    bill->Symbol = QStringLiteral("usdjpy");  // reassigned
    positions.UpdateTick(MakeTick("EURUSD", 1.3025, 1.3027), changed);
    EXPECT_FALSE(changed);
    positions.UpdateTick(MakeTick("USDJPY", 109.48, 109.50), changed);
    EXPECT_TRUE(changed);
    bill->Symbol[0] = QLatin1Char('X');  // changed in place
    positions.UpdateTick(MakeTick("USDJPY", 109.48, 109.50), changed);
    EXPECT_FALSE(changed);
    bill->Symbol = QStringLiteral("EURUSD_LONG");  // longer than a tick's symbol field
    positions.UpdateTick(MakeTick("EURUSD", 1.3025, 1.3027), changed);
    EXPECT_FALSE(changed);
    TCustBillItem copy;
    copy = *bill;
    copy.Symbol = QStringLiteral("EURUSD");
    // SymbolIs matches ignoring case using the text and a FoldedKey8 key. With a key of 0, it
    // compares the texts alone.
    EXPECT_TRUE(copy.SymbolIs(u"eurusd", FoldedKey8(u"eurusd")));
    EXPECT_FALSE(copy.SymbolIs(u"eurusD2", FoldedKey8(u"eurusD2")));
    EXPECT_TRUE(copy.SymbolIs(u"EURUSD", 0));  // no key: compared as texts
}

// Pending orders take the price they would fill at: the bid for a sell and the ask for a buy. They
// get no pips or profit, and the out flag, true before the call, ends false.
TEST_F(CustBillsTest, TickMovesPendingOrdersToTheirSidesPriceWithoutRevaluing) {
    TCustBillItem* sell = AddBill(pending, {"P1", "EURUSD", 0, 100000, 1.2900, 0.0001, 2});
    TCustBillItem* buy = AddBill(pending, {"P2", "EURUSD", 1, 100000, 1.3100, 0.0001, 2});
    TCustBillItem* other = AddBill(pending, {"P3", "USDJPY", 1, 100000, 110, 0.01, 2});
    bool changed = true;
    pending.UpdateTick(MakeTick("EURUSD", 1.3025, 1.3027), changed);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(pending.Changed);
    EXPECT_DOUBLE_EQ(sell->ClosePrice, 1.3025);
    EXPECT_DOUBLE_EQ(buy->ClosePrice, 1.3027);
    EXPECT_EQ(sell->pips, 0);
    EXPECT_EQ(sell->MTMpl, 0);
    EXPECT_EQ(other->ClosePrice, 0);
}

// FindBill and IndexOfBill return the first case-insensitive match, here b2 with 2000. DeleteBill
// removes the last match, B2 with 3000, leaving A1 and b2. An empty or unknown id finds nothing
// and deletes nothing.
TEST_F(CustBillsTest, FindIndexAndDeleteMatchIgnoringCase) {
    AddBill(positions, {"A1", "EURUSD", 1, 1000, 1, 0.0001});
    AddBill(positions, {"b2", "EURUSD", 1, 2000, 1, 0.0001});
    AddBill(positions, {"B2", "EURUSD", 1, 3000, 1, 0.0001});
    TCustBillItem* bill = nullptr;
    ASSERT_TRUE(positions.FindBill(u"B2", bill));
    EXPECT_EQ(bill->Amount, 2000);  // the first match
    int index = -1;
    ASSERT_TRUE(positions.IndexOfBill(u"a1", index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(positions.FindBill(u"C3", bill));
    EXPECT_FALSE(positions.IndexOfBill(u"", index));

    positions.DeleteBill(u"b2");  // deletes the last match
    ASSERT_EQ(positions.Count(), 2);
    EXPECT_EQ(positions[1]->Amount, 2000);
    positions.DeleteBill(u"nothing");
    EXPECT_EQ(positions.Count(), 2);
}

// The seventh BillSpec value decides what a pushed bill does. Here 1 removes P1 (matched as p1
// ignoring case), 2 updates P2 in place or appends the new P9, and 3 is a leaving state, so the
// unknown P7 is not added.
TEST_F(CustBillsTest, MergeAppliesPushedBills) {
    // Pending-order list before the push: P1, P2, P3.
    AddBill(pending, {"P1", "EURUSD", 1, 10000, 1.31, 0.0001, 2});
    AddBill(pending, {"P2", "EURUSD", 0, 20000, 1.29, 0.0001, 2});
    AddBill(pending, {"P3", "USDJPY", 1, 30000, 111, 0.01, 2});

    TCustBills push{true};
    AddBill(push, {"p1", "EURUSD", 1, 10000, 1.31, 0.0001, 1});  // executed: leaves
    AddBill(push, {"P2", "EURUSD", 0, 50000, 1.28, 0.0001, 2});  // modified in place
    AddBill(push, {"P9", "USDJPY", 0, 70000, 108, 0.01, 2});     // new: appended
    AddBill(push, {"P7", "USDJPY", 0, 70000, 108, 0.01, 3});     // unknown and leaving
    push[1]->PipValue = 12345;  // computed by the receiver, never taken over
    pending.MergeBills(push);

    ASSERT_EQ(pending.Count(), 3);
    EXPECT_EQ(pending[0]->BillId, QStringLiteral("P2"));
    EXPECT_EQ(pending[0]->Amount, 50000);
    EXPECT_DOUBLE_EQ(pending[0]->OpenPrice, 1.28);
    // PipValue is recomputed as 50000 * 0.0001 * 1 = 5, not taken from the pushed 12345.
    EXPECT_DOUBLE_EQ(pending[0]->PipValue, 50000 * 0.0001 * 1.0);
    // Merging gives this pending sell the ask, while a tick on the pending list gives a sell the
    // bid.
    EXPECT_DOUBLE_EQ(pending[0]->ClosePrice, 1.3027);  // revalued: a sell closes at the ask
    EXPECT_EQ(pending[1]->BillId, QStringLiteral("P3"));
    EXPECT_EQ(pending[2]->BillId, QStringLiteral("P9"));
    EXPECT_DOUBLE_EQ(pending[2]->ClosePrice, 109.50);
    EXPECT_TRUE(pending.Changed);
}

// In the positions list, 4 removes B1 and 1 adds B2, which is revalued to 25 pips and 250. B3's
// product is unknown, so its pushed MTMpl survives.
TEST_F(CustBillsTest, MergeIntoPositionsRevaluesAndDropsClosedOnes) {
    AddBill(positions, {"B1", "EURUSD", 1, 100000, 1.3000, 0.0001});
    TCustBills push;
    AddBill(push, {"B1", "EURUSD", 1, 100000, 1.3000, 0.0001, 4});  // closed
    AddBill(push, {"B2", "EURUSD", 1, 100000, 1.3000, 0.0001, 1});  // opened
    AddBill(push, {"B3", "GBPUSD", 1, 100000, 1.3000, 0.0001, 1});  // product unknown
    push[2]->MTMpl = 77;
    positions.MergeBills(push);
    ASSERT_EQ(positions.Count(), 2);
    EXPECT_EQ(positions[0]->BillId, QStringLiteral("B2"));
    EXPECT_NEAR(positions[0]->MTMpl, 250, 1e-9);
    EXPECT_EQ(positions[0]->pips, 25);
    EXPECT_EQ(positions[1]->MTMpl, 77);  // kept as pushed
}

// A push with 0 for B1 removes it, and the removal alone raises Changed.
TEST_F(CustBillsTest, MergeThatOnlyRemovesMarksTheListChanged) {
    AddBill(positions, {"B1", "EURUSD", 1, 100000, 1.3000, 0.0001});
    positions.Changed = false;
    TCustBills push;
    AddBill(push, {"B1", "EURUSD", 1, 100000, 1.3000, 0.0001, 0});
    positions.MergeBills(push);
    EXPECT_EQ(positions.Count(), 0);
    EXPECT_TRUE(positions.Changed);
}

// SaveToDataSet writes one row per bill, in list order. The bill's Limit fills the extra LIMIT_
// column; no column named Limit exists.
TEST_F(CustBillsTest, SaveToDataSetFillsTheBillColumnsAndLimit) {
    TCustBillItem* bill = AddBill(positions, {"B1", "EURUSD", 1, 100000, 1.3000, 0.0001});
    bill->Limit = 1.35;
    bill->Stop = 1.25;
    bill->dtOpen = 45000.5;
    AddBill(positions, {"B2", "USDJPY", 0, 20000, 110.0, 0.01});

    TMemTable table;
    ASSERT_TRUE(DefineDataSetColumns(table, BillDataSetColumns()));
    table.AddField(QStringLiteral("LIMIT_"), TableFieldType::Float);
    table.Open();
    ASSERT_TRUE(positions.SaveToDataSet(table));
    ASSERT_EQ(table.RecordCount(), 2);
    const int billId = table.FieldIndex(QStringLiteral("BillId"));
    EXPECT_EQ(table.Value(0, billId).toString(), QStringLiteral("B1"));
    EXPECT_EQ(table.Value(1, billId).toString(), QStringLiteral("B2"));
    EXPECT_DOUBLE_EQ(table.Value(0, table.FieldIndex(QStringLiteral("LIMIT_"))).toDouble(), 1.35);
    EXPECT_DOUBLE_EQ(table.Value(0, table.FieldIndex(QStringLiteral("Stop"))).toDouble(), 1.25);
    EXPECT_DOUBLE_EQ(table.Value(0, table.FieldIndex(QStringLiteral("dtOpen"))).toDouble(),
                     45000.5);
    EXPECT_EQ(table.Value(1, table.FieldIndex(QStringLiteral("Amount"))).toInt(), 20000);
    EXPECT_EQ(table.FieldIndex(QStringLiteral("Limit")), -1);

    // A table that was never opened gets no rows, and SaveToDataSet returns false.
    TMemTable closed;  // not open: nothing is written
    DefineDataSetColumns(closed, BillDataSetColumns());
    EXPECT_FALSE(positions.SaveToDataSet(closed));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Rebuild groups positions by symbol ignoring case, in order of first appearance, so EURUSD is
// item 0 and USDJPY item 1. Amounts count only the part still open, so B3 adds 300000 - 100000.
// BuyPrice is the open price weighted by those amounts, about 1.30667. MTMpl sums 10 + 20 + 1 =
// 31, and OpenTrades counts buys and sells.
TEST(CustBillSumms, RebuildSumsPositionsPerProduct) {
    TCustBills positions;
    test::AddBill(positions, {"B1", "EURUSD", 1, 100000, 1.3000, 0.0001})->MTMpl = 10;
    test::AddBill(positions, {"B2", "USDJPY", 0, 50000, 110.00, 0.01})->MTMpl = -5;
    test::AddBill(positions, {"B3", "eurusd", 1, 300000, 1.3100, 0.0001, 1, 100000})->MTMpl = 20;
    test::AddBill(positions, {"B4", "EURUSD", 0, 20000, 1.2900, 0.0001})->MTMpl = 1;
    TCustBillSumms summs;
    summs.Rebuild();  // no positions wired: empty
    EXPECT_EQ(summs.Count(), 0);
    summs.Positions = &positions;
    summs.Rebuild();
    ASSERT_EQ(summs.Count(), 2);
    const TCustBillSummItem* eur = summs.FindSumm(u"EURUSD");
    ASSERT_NE(eur, nullptr);
    EXPECT_EQ(eur->BuyAmount, 300000);  // 100000 + (300000 - 100000)
    EXPECT_EQ(eur->BuyQty, 300);
    EXPECT_DOUBLE_EQ(eur->BuyPrice, (1.3 * 100000 + 1.31 * 200000) / 300000);
    EXPECT_EQ(eur->SellAmount, 20000);
    EXPECT_DOUBLE_EQ(eur->SellPrice, 1.29);
    EXPECT_DOUBLE_EQ(eur->MTMpl, 31);
    EXPECT_EQ(eur->OpenTrades, 3);
    const TCustBillSummItem* jpy = summs[1];
    EXPECT_EQ(jpy->Symbol, QStringLiteral("USDJPY"));
    // With no buys, the buy amount and price stay 0.
    EXPECT_EQ(jpy->BuyAmount, 0);
    EXPECT_EQ(jpy->BuyPrice, 0);
    EXPECT_DOUBLE_EQ(jpy->MTMpl, -5);

    // A tick refreshes the product's floating profit from the revalued positions.
    positions[0]->MTMpl = 100;
    // UpdateTick does not revalue positions; it re-sums the product's MTMpl from them, 100 + 20 +
    // 1 = 121. A symbol with no summary leaves changed false.
    bool changed = false;
    summs.UpdateTick(test::MakeTick("EURUSD", 1, 1), changed);
    EXPECT_TRUE(changed);
    EXPECT_DOUBLE_EQ(summs.FindSumm(u"EURUSD")->MTMpl, 121);
    summs.UpdateTick(test::MakeTick("GBPUSD", 1, 1), changed);
    EXPECT_FALSE(changed);
}

}  // namespace
}  // namespace corvane
