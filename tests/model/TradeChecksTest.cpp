// The price checks shared by the order windows and the chart's order lines, and the modify
// request that moves one price of a bill.

#include <gtest/gtest.h>

#include "model/CustBills.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "model/TradeChecks.h"

namespace corvane {
namespace {

TProductItem Product() {
    TProductItem p;
    p.Symbol = QStringLiteral("EURUSD");
    p.Digit = 4;
    p.dUnit = 0.0001;
    p.Bid = 1.3000;
    p.Ask = 1.3003;
    p.StopPips = 30;
    p.LimitPips = 20;
    p.HangPips = 10;
    return p;
}

TCustBillItem Bill(int state, int itype, const char* stype, double open, double stop = 0,
                   double limit = 0) {
    TCustBillItem b;
    b.BillId = QStringLiteral("B1");
    b.Symbol = QStringLiteral("EURUSD");
    b.State = state;
    b.itype = itype;
    b.stype = QString::fromLatin1(stype);
    b.OpenPrice = open;
    b.Stop = stop;
    b.Limit = limit;
    return b;
}

TEST(TradeChecksTest, MovingOnePriceOfABillIsCheckedAgainstItsBand) {
    const TProductItem p = Product();
    struct Case {
        const char* what;
        TCustBillItem bill;
        TBillPrice price;
        double to;
        TPriceCheck expected;
        double bound;  // the band's edge of a refusal
    };
    const Case cases[] = {
        // A buy position closes at the bid: stop at most 1.2970, take-profit at least 1.3020.
        {"buy stop at the edge", Bill(1, 1, "MO", 1.2990), TBillPrice::Stop, 1.2970,
         TPriceCheck::Ok, 0},
        {"buy stop above the band", Bill(1, 1, "MO", 1.2990), TBillPrice::Stop, 1.2971,
         TPriceCheck::StopOutside, 1.2970},
        {"buy take-profit on the wrong side", Bill(1, 1, "MO", 1.2990), TBillPrice::Limit, 1.2950,
         TPriceCheck::LimitOutside, 1.3020},
        // A sell position closes at the ask: stop at least 1.3033.
        {"sell stop below the band", Bill(1, 0, "MO", 1.3010), TBillPrice::Stop, 1.3020,
         TPriceCheck::StopOutside, 1.3033},
        {"sell stop inside", Bill(1, 0, "MO", 1.3010), TBillPrice::Stop, 1.3040, TPriceCheck::Ok,
         0},
        {"a stop of zero", Bill(1, 1, "MO", 1.2990), TBillPrice::Stop, 0,
         TPriceCheck::PriceNotPositive, 0},
        // Pending orders: a sell limit waits above the bid + 10 pips, a buy stop above the ask.
        {"sell limit past the market", Bill(2, 0, "EL", 1.3100), TBillPrice::OpenPrice, 1.3005,
         TPriceCheck::PriceOutside, 1.3010},
        {"sell limit moved up", Bill(2, 0, "EL", 1.3100), TBillPrice::OpenPrice, 1.3150,
         TPriceCheck::Ok, 0},
        {"buy stop below the ask", Bill(2, 1, "ES", 1.3050), TBillPrice::OpenPrice, 1.3000,
         TPriceCheck::PriceOutside, 1.3013},
        // The pending order's stops are checked against its new price.
        {"pending moved under its stop", Bill(2, 0, "EL", 1.3100, 1.3140), TBillPrice::OpenPrice,
         1.3120, TPriceCheck::StopOutside, 1.3150},
        {"pending stop from its own price", Bill(2, 1, "ES", 1.3050), TBillPrice::Stop, 1.3025,
         TPriceCheck::StopOutside, 1.3020},
        {"pending take-profit from its own price", Bill(2, 1, "ES", 1.3050), TBillPrice::Limit,
         1.3070, TPriceCheck::Ok, 0},
        {"a position has no price to move", Bill(1, 1, "MO", 1.2990), TBillPrice::OpenPrice, 1.3100,
         TPriceCheck::PriceOutside, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCustBillItem request;
        TPriceBound bound;
        const TPriceCheck got = BuildPriceMove(p, c.bill, c.price, c.to, request, &bound);
        EXPECT_EQ(got, c.expected);
        if (got != TPriceCheck::Ok) {
            EXPECT_DOUBLE_EQ(bound.price, c.bound);
            continue;
        }
        // The request is the bill with only that price changed.
        EXPECT_EQ(request.BillId, c.bill.BillId);
        EXPECT_DOUBLE_EQ(request.Stop, c.price == TBillPrice::Stop ? c.to : c.bill.Stop);
        EXPECT_DOUBLE_EQ(request.Limit, c.price == TBillPrice::Limit ? c.to : c.bill.Limit);
        EXPECT_DOUBLE_EQ(request.OpenPrice,
                         c.price == TBillPrice::OpenPrice ? c.to : c.bill.OpenPrice);
    }
}

TEST(TradeChecksTest, APositionsUnchangedOrRemovedStopsAreNotChecked) {
    const TProductItem p = Product();
    // The old stop is inside the band no more (the market moved); keeping it is allowed, and
    // 0 removes it.
    const TCustBillItem b = Bill(1, 1, "MO", 1.2990, 1.2990, 0);
    EXPECT_EQ(CheckPositionStops(p, b, 1.2990, 0), TPriceCheck::Ok);
    EXPECT_EQ(CheckPositionStops(p, b, 0, 0), TPriceCheck::Ok);
    EXPECT_EQ(CheckPositionStops(p, b, 1.2985, 0), TPriceCheck::StopOutside);
}

}  // namespace
}  // namespace corvane
