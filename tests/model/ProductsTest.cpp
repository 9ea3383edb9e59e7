/*
 * Tests the rounding and key helpers, the product list's tick handling, cross rates, lookups, lot
 * conversion, the per-product stop and limit helpers, and filtering by company tradability. Most
 * tests build a TProducts with AddProduct, feed ticks through UpdateTick and then read the item
 * pointers AddProduct returned. They rely on those pointers staying valid after later additions.
 * The fixture clears the diagnostic log before each test, so a test that counts log lines sees
 * only its own messages.
 */
#include "model/Products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ModelTestSupport.h"
#include "TestSupport.h"
#include "core/Utils.h"
#include "model/CompParams.h"
#include "model/PriceMath.h"

namespace corvane {
namespace {

using test::AddProduct;
using test::MakeTick;

// The cases trace half-to-even rounding. 0.125 lies exactly between 0.12 and 0.13 and goes to the
// even 0.12, while 0.375 goes to 0.38. Negative decimals round to tens, so 1234.5 gives 1230 and
// 1255 gives 1260. Twenty decimals leave 1.2346 as it is.
TEST(PriceMath, RoundToHalfEven) {
    struct Case {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        {1.234567, 4, 1.2346}, {0.125, 2, 0.12},     {0.375, 2, 0.38},        {2.5, 0, 2},
        {3.5, 0, 4},           {-2.5, 0, -2},        {1.23456789, 0, 1},      {1234.5, -1, 1230},
        {1255, -1, 1260},      {1.2346, 20, 1.2346}, {0.12825641, 4, 0.1283},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RoundTo(c.value, c.decimals), c.expected)
            << c.value << " to " << c.decimals;
    // NaN comes back as NaN rather than being turned into a number.
    EXPECT_TRUE(std::isnan(RoundTo(std::nan(""), 4)));
    EXPECT_EQ(RoundTo(1e305, 15), 1e305);  // scaling would overflow: left as it is
}

// Halves go to the even integer, so 2.5 gives 2 and -24.5 gives -24. NaN and infinity give 0, and
// values outside the int32 range clamp to its limits instead of overflowing.
TEST(PriceMath, RoundToInt32GuardsNonFiniteAndRange) {
    EXPECT_EQ(RoundToInt32(2.5), 2);
    EXPECT_EQ(RoundToInt32(-24.5), -24);
    EXPECT_EQ(RoundToInt32(25.0000001), 25);
    EXPECT_EQ(RoundToInt32(std::nan("")), 0);
    EXPECT_EQ(RoundToInt32(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(RoundToInt32(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(RoundToInt32(-1e12), std::numeric_limits<std::int32_t>::min());
}

// Only ASCII letters fold, so e-acute and E-acute differ. An underscore and a space are never
// equal, and two empty keys match.
TEST(PriceMath, SameKeyFoldsAsciiOnly) {
    EXPECT_TRUE(SameKey(u"EURUSD", u"eurUsd"));
    EXPECT_FALSE(SameKey(u"EURUSD", u"EURUS"));
    EXPECT_FALSE(SameKey(u"EUR_USD", u"EUR USD"));
    EXPECT_TRUE(SameKey(u"", u""));
    EXPECT_FALSE(SameKey(u"\u00e9", u"\u00c9"));  // no folding beyond ASCII
}

class ProductsTest : public ::testing::Test {
protected:
    void SetUp() override { test::ClearLog(); }
    TProducts products;
};

TEST_F(ProductsTest, TickRoundsPricesAndSetsFactorsByKind) {
    struct Case {
        std::int32_t itype;
        std::int32_t digit;
        double tickBid, tickAsk;
        double bid, ask, rate, mrate;
    } cases[] = {
        {1, 4, 1.234567, 1.234767, 1.2346, 1.2348, 1.0, 1.2347},
        {1, 4, 1.3000, 1.3004, 1.3000, 1.3004, 1.0, 1.3002},
        {2, 4, 7.7996, 7.8, 7.7996, 7.8, 0.1282, 1.0},
        {2, 2, 109.451, 109.5, 109.45, 109.5, 0.0091, 1.0},
        {2, 2, 0, 0, 0, 0, 1.0, 1.0},  // an ask of 0 counts as 1
        {4, 2, 1800.123, 1800.577, 1800.12, 1800.58, 1.0, 1800.35},
        {4, 0, 20.5, 21.5, 20, 22, 1.0, 21},
        {7, 3, 1.0004, 1.0016, 1.0, 1.002, 0.5, 9.0},  // unknown kind: factors kept
    };
    for (const Case& c : cases) {
        products.Clear();
        // The product starts with zero prices, so every case's tick is a change.
        TProductItem* p = AddProduct(products, {"XXXYYY", c.itype, c.digit, 0.0001, 0, 0});
        // Rate and MRate are seeded with 0.5 and 9.0, so a kind that leaves them untouched, such
        // as 7, shows up as exactly those values.
        p->Rate = 0.5;
        p->MRate = 9.0;
        bool changed = false;
        products.UpdateTick(MakeTick("XXXYYY", c.tickBid, c.tickAsk), changed);
        SCOPED_TRACE(testing::Message() << "kind " << c.itype << " bid " << c.tickBid);
        EXPECT_TRUE(changed);
        EXPECT_DOUBLE_EQ(p->Bid, c.bid);
        EXPECT_DOUBLE_EQ(p->Ask, c.ask);
        EXPECT_DOUBLE_EQ(p->Rate, c.rate);
        EXPECT_DOUBLE_EQ(p->MRate, c.mrate);
    }
}

// A kind 3 cross takes Rate from its RefSymbol and MRate from its CurrRefSymbol. A kind 1
// reference gives its bid, 1.3012, and a kind 2 reference gives one over its ask, 0.0091. MRate is
// the kind 1 reference's mid, 1.5502, rounded to the cross's own digits, so 1.55 at two. A kind 4
// rate reference or a kind 2 margin reference gives 0 and one logged error.
TEST_F(ProductsTest, CrossProductTakesItsReferencesPrices) {
    AddProduct(products, {"GBPUSD", 1, 4, 0.0001, 1.3012, 1.3016});
    AddProduct(products, {"EURUSD", 1, 4, 0.0001, 1.5500, 1.5504});
    AddProduct(products, {"USDJPY", 2, 2, 0.01, 109.45, 109.50});
    AddProduct(products, {"XAUUSD", 4, 2, 0.01, 1800, 1801});
    struct Case {
        const char* refSymbol;
        const char* currRefSymbol;
        int digit;
        double rate, mrate;
        const char* log;
    } cases[] = {
        {"GBPUSD", "EURUSD", 4, 1.3012, 1.5502, nullptr},
        {"gbpusd", "eurusd", 2, 1.3012, 1.55, nullptr},  // references found ignoring case
        {"USDJPY", "EURUSD", 4, 0.0091, 1.5502, nullptr},
        {"GBPUSD", "USDJPY", 4, 1.3012, 0, "Error, GetCrossSymbolMUSDPrice symbol:USDJPY itype:2"},
        {"XAUUSD", "EURUSD", 4, 0, 1.5502, "Error, GetSymbolUSDPrice symbol:XAUUSD itype:4"},
        {"NONE", "NONE", 4, 0, 0, nullptr},  // missing references give 0 silently
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.refSymbol << " / " << c.currRefSymbol);
        // The log is cleared per case, so each count sees only this tick's messages.
        test::ClearLog();
        // A new cross is made for each case, so each case sees only the four fixed references.
        TProductItem* cross = AddProduct(
            products, {"EURGBP", 3, c.digit, 0.0001, 0, 0, c.refSymbol, c.currRefSymbol});
        bool changed = false;
        products.UpdateTick(MakeTick("EURGBP", 0.8501, 0.8504), changed);
        EXPECT_DOUBLE_EQ(cross->Rate, c.rate);
        EXPECT_DOUBLE_EQ(cross->MRate, c.mrate);
        const QByteArray log = test::ReadLog();
        if (c.log) {
            EXPECT_EQ(test::CountInLog(log, c.log), 1) << log.constData();
        } else {
            EXPECT_EQ(test::CountInLog(log, "Error, "), 0) << log.constData();
        }
        // UpdateTick updates only the first matching product. A leftover EURGBP would therefore
        // take the next case's tick instead of the new cross.
        products.Delete(products.IndexOf(cross));
    }
}

TEST_F(ProductsTest, CrossProductIsNotRecomputedWhenOnlyItsReferenceMoves) {
    AddProduct(products, {"GBPUSD", 1, 4, 0.0001, 1.3000, 1.3004});
    TProductItem* cross = AddProduct(products, {"EURGBP", 3, 4, 0.0001, 0, 0, "GBPUSD", "GBPUSD"});
    bool changed = false;
    products.UpdateTick(MakeTick("EURGBP", 0.85, 0.86), changed);
    EXPECT_DOUBLE_EQ(cross->Rate, 1.3);
    products.UpdateTick(MakeTick("GBPUSD", 1.4000, 1.4004), changed);
    EXPECT_DOUBLE_EQ(cross->Rate, 1.3);
    products.UpdateTick(MakeTick("EURGBP", 0.85, 0.86), changed);
    EXPECT_DOUBLE_EQ(cross->Rate, 1.4);
}

// Only the first product matching the symbol ignoring case is updated. Its TickFlag comes from the
// tick's direction, and the list's LastTickTime follows its TickTime.
TEST_F(ProductsTest, TickMatchesSymbolIgnoringCaseAndUpdatesOnlyTheFirstProduct) {
    TProductItem* first = AddProduct(products, {"eurusd", 1, 4, 0.0001, 0, 0});
    TProductItem* second = AddProduct(products, {"EURUSD", 1, 4, 0.0001, 0, 0});
    bool changed = false;
    // TickTime is set from the clock during UpdateTick, so readings taken before and after the
    // call bound it.
    const auto before = NowUnix();
    products.UpdateTick(MakeTick("EURUSD", 1.1, 1.2, -1), changed);
    EXPECT_TRUE(changed);
    EXPECT_DOUBLE_EQ(first->Bid, 1.1);
    EXPECT_EQ(first->TickFlag, -1);
    EXPECT_GE(first->TickTime, before);
    EXPECT_LE(first->TickTime, NowUnix());
    EXPECT_EQ(products.LastTickTime, first->TickTime);
    EXPECT_EQ(second->Bid, 0);
    EXPECT_EQ(second->TickTime, 0);
}

TEST_F(ProductsTest, TickForUnknownSymbolChangesNothing) {
    TProductItem* p = AddProduct(products, {"EURUSD", 1, 4, 0.0001, 1.1, 1.2});
    // changed starts true to show that UpdateTick clears it when no product matches, rather than
    // leaving it alone.
    bool changed = true;
    products.UpdateTick(MakeTick("GBPUSD", 1.5, 1.6), changed);
    EXPECT_FALSE(changed);
    EXPECT_DOUBLE_EQ(p->Bid, 1.1);
    EXPECT_EQ(products.LastTickTime, 0);
}

// An eight-character symbol still matches ignoring case. At two digits the prices round from
// 10.004 to 10.0 and from 10.016 to 10.02.
TEST_F(ProductsTest, EightCharacterSymbolWithoutTerminator) {
    TProductItem* p = AddProduct(products, {"ABCDEFGH", 1, 2, 0.01, 0, 0});
    bool changed = false;
    products.UpdateTick(MakeTick("abcdefgh", 10.004, 10.016), changed);
    EXPECT_DOUBLE_EQ(p->Bid, 10.0);
    EXPECT_DOUBLE_EQ(p->Ask, 10.02);
}

TEST_F(ProductsTest, NonFiniteTickPricesDoNotCrash) {
    // As kind 2, the infinite ask feeds the one-over-ask rate. NaN and infinity pass through
    // rounding at 40 digits without becoming finite.
    TProductItem* p = AddProduct(products, {"EURUSD", 2, 40, 0.0001, 1, 1});
    bool changed = false;
    products.UpdateTick(MakeTick("EURUSD", std::nan(""), std::numeric_limits<double>::infinity()),
                        changed);
    EXPECT_TRUE(std::isnan(p->Bid));
    EXPECT_TRUE(std::isinf(p->Ask));
    EXPECT_EQ(p->Rate, 0);  // 1 / infinity
}

// FindBySymbol ignores case but not a trailing space. GetSymbolName gives the symbol itself for an
// unknown product. AmountToLots divides by the product's DAmount: 50000 over 100000 is 0.5 and the
// sign is kept. A DAmount of 0 or an unknown symbol gives 0.
TEST_F(ProductsTest, SearchesNamesAndLots) {
    TProductItem* p = AddProduct(products, {"EURUSD", 1, 4, 0.0001, 1.1, 1.2});
    AddProduct(products, {"ZERO", 1, 4, 0.0001, 1.1, 1.2})->DAmount = 0;
    TProductItem* found = nullptr;
    EXPECT_TRUE(products.FindBySymbol(u"eurusd", found));
    EXPECT_EQ(found, p);
    EXPECT_FALSE(products.FindBySymbol(u"EURUSD ", found));
    EXPECT_EQ(products.ItemBySymbol(u"GBPUSD"), nullptr);
    EXPECT_EQ(products.GetSymbolName("EurUsd"), QStringLiteral("EURUSD name"));
    EXPECT_EQ(products.GetSymbolName("GBPUSD"), QStringLiteral("GBPUSD"));

    struct Case {
        const char* symbol;
        std::int32_t amount;
        double lots;
    } cases[] = {{"EURUSD", 50000, 0.5},
                 {"EURUSD", 100000, 1.0},
                 {"EURUSD", -30000, -0.3},
                 {"ZERO", 50000, 0},
                 {"GBPUSD", 50000, 0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(products.AmountToLots(QString::fromLatin1(c.symbol), c.amount), c.lots)
            << c.symbol << " " << c.amount;
}

// Each expected price is a side price plus or minus pips times dUnit 0.0001. Pending orders use
// HangPips 20: a sell stop is 1.3000 - 0.0020 and a buy stop is 1.3004 + 0.0020. Closing stops and
// limits use StopPips 10 and LimitPips 15 from the opposite side, so a sell's stop is 1.3004 +
// 0.0010. Opening ones use the same pips from the order's own side, so a sell's stop is 1.3000 +
// 0.0010.
TEST(ProductItem, PriceLimitHelpers) {
    TProductItem p;
    p.Bid = 1.3000;
    p.Ask = 1.3004;
    p.dUnit = 0.0001;
    p.HangPips = 20;
    p.StopPips = 10;
    p.LimitPips = 15;
    enum Helper { Pending, Close, Open };
    struct Case {
        Helper helper;
        bool sell, stop;
        double price;
        bool atLeast;
    } cases[] = {
        {Pending, true, true, 1.2980, false}, {Pending, true, false, 1.3020, true},
        {Pending, false, true, 1.3024, true}, {Pending, false, false, 1.2984, false},
        {Close, true, true, 1.3014, true},    {Close, true, false, 1.2989, false},
        {Close, false, true, 1.2990, false},  {Close, false, false, 1.3015, true},
        {Open, true, true, 1.3010, true},     {Open, true, false, 1.2985, false},
        {Open, false, true, 1.2994, false},   {Open, false, false, 1.3019, true},
    };
    for (const Case& c : cases) {
        // atLeast starts as the opposite of the expected value, so a passing check proves the
        // helper wrote it.
        bool atLeast = !c.atLeast;
        const double price = c.helper == Pending ? p.GetPendingPriceLimit(c.sell, c.stop, atLeast)
                             : c.helper == Close ? p.GetCloseStopLimit(c.sell, c.stop, atLeast)
                                                 : p.GetOpenStopLimit(c.sell, c.stop, atLeast);
        SCOPED_TRACE(testing::Message()
                     << "helper " << c.helper << " sell " << c.sell << " stop " << c.stop);
        EXPECT_NEAR(price, c.price, 1e-12);
        EXPECT_EQ(atLeast, c.atLeast);
    }
    // true selects the bid and false the ask.
    EXPECT_DOUBLE_EQ(p.GetSidePrice(true), 1.3000);
    EXPECT_DOUBLE_EQ(p.GetSidePrice(false), 1.3004);
}

// The first row matching company and symbol ignoring case decides. CanTrade 1 is tradable, while 0
// and 2 are not. A company with no row for a symbol, such as C1 with XAUUSD or C3 with anything,
// is tradable.
TEST(CompParams, TradabilityAndFilteringAfterLogin) {
    TCompParams params;
    auto add = [&](const char* comp, const char* symbol, int canTrade) {
        TCompParamItem* item = params.AddItem();
        item->CompId = QString::fromLatin1(comp);
        item->Symbol = QString::fromLatin1(symbol);
        item->CanTrade = canTrade;
    };
    add("C1", "EURUSD", 0);
    add("C1", "GBPUSD", 1);
    add("c1", "usdjpy", 2);
    add("C2", "XAUUSD", 0);
    add("C1", "EURUSD", 1);  // only the first matching row counts

    struct Case {
        const char* comp;
        const char* symbol;
        bool tradable;
    } cases[] = {{"C1", "EURUSD", false}, {"c1", "gbpusd", true},  {"C1", "USDJPY", false},
                 {"C1", "XAUUSD", true},  {"C2", "XAUUSD", false}, {"C3", "EURUSD", true}};
    for (const Case& c : cases)
        EXPECT_EQ(
            params.IsSymbolTradable(QString::fromLatin1(c.comp), QString::fromLatin1(c.symbol)),
            c.tradable)
            << c.comp << " " << c.symbol;

    TCompParamItem* item = nullptr;
    ASSERT_TRUE(params.FindParam(u"C1", u"GbpUsd", item));
    EXPECT_EQ(item->Symbol, QStringLiteral("GBPUSD"));

    TProducts products;
    for (const char* s : {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "AUDUSD"})
        AddProduct(products, {s, 1, 4, 0.0001, 0, 0});
    // EURUSD and USDJPY are dropped for C1 and the remaining products keep their order.
    products.RemoveUntradable(params, QStringLiteral("C1"));
    QStringList left;
    for (int i = 0; i < products.Count(); ++i) left << products[i]->Symbol;
    EXPECT_EQ(left, (QStringList{"GBPUSD", "XAUUSD", "AUDUSD"}));
}

}  // namespace
}  // namespace corvane
