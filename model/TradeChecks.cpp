/*
 * Checks the prices of a change to a bill against allowed bands and builds the modify request that
 * moves one of them. Each band is a TPriceBound: a rounded price plus a direction, where Excludes
 * reports a value on the wrong side. The two Check functions ask the Bound functions for bands and
 * test the non-zero values. BuildPriceMove copies the bill, sets the one moved price, then runs
 * the pending or position check. On failure it hands back the band that was left. Throughout,
 * itype 0 is treated as a sell and State 2 as a pending order.
 */
#include "model/TradeChecks.h"

#include <cmath>

#include "model/CustBills.h"
#include "model/PriceMath.h"
#include "model/Products.h"

namespace corvane {

TPriceBound PositionStopBound(const TProductItem& product, bool sell, bool stop) {
    TPriceBound b;
    b.price = RoundTo(product.GetCloseStopLimit(sell, stop, b.atLeast), product.Digit);
    return b;
}

TPriceBound PendingStopBound(const TProductItem& product, bool sell, double openPrice, bool stop) {
    // u is one unit of the product's last digit. Example: a buy stop-loss with openPrice 1.2000,
    // Digit 4 and StopPips 30 gives u 0.0001 and a bound of 1.1970 with atLeast false, so the stop
    // must be 1.1970 or lower.
    const double u = std::pow(10.0, -product.Digit);
    TPriceBound b;
    // A buy's stop-loss lies below its price and its take-profit above; a sell's the other way.
    if (stop) {
        b.atLeast = sell;
        b.price = sell ? openPrice + u * product.StopPips : openPrice - u * product.StopPips;
    } else {
        b.atLeast = !sell;
        b.price = sell ? openPrice - u * product.LimitPips : openPrice + u * product.LimitPips;
    }
    b.price = RoundTo(b.price, product.Digit);
    return b;
}

TPriceBound PendingPriceBound(const TProductItem& product, bool sell, bool stopOrder) {
    TPriceBound b;
    b.price = RoundTo(product.GetPendingPriceLimit(sell, stopOrder, b.atLeast), product.Digit);
    return b;
}

TPriceCheck CheckPositionStops(const TProductItem& product, const TCustBillItem& position,
                               double stop, double limit) {
    const int digits = product.Digit;
    const bool sell = position.itype == 0;
    // A stop equal to the position's present stop, rounded the same way, is not checked, so an
    // unchanged value passes even when the market has moved into its band.
    if (stop != 0 && stop != RoundTo(position.Stop, digits) &&
        PositionStopBound(product, sell, true).Excludes(stop))
        return TPriceCheck::StopOutside;
    if (limit != 0 && limit != RoundTo(position.Limit, digits) &&
        PositionStopBound(product, sell, false).Excludes(limit))
        return TPriceCheck::LimitOutside;
    return TPriceCheck::Ok;
}

TPriceCheck CheckPendingStops(const TProductItem& product, bool sell, double openPrice, double stop,
                              double limit) {
    if (stop != 0 && PendingStopBound(product, sell, openPrice, true).Excludes(stop))
        return TPriceCheck::StopOutside;
    if (limit != 0 && PendingStopBound(product, sell, openPrice, false).Excludes(limit))
        return TPriceCheck::LimitOutside;
    return TPriceCheck::Ok;
}

TPriceCheck BuildPriceMove(const TProductItem& product, const TCustBillItem& bill, TBillPrice what,
                           double price, TCustBillItem& request, TPriceBound* bound) {
    const int digits = product.Digit;
    const bool sell = bill.itype == 0;
    const bool pending = bill.State == 2;
    price = RoundTo(price, digits);
    // The band is written only when the caller passed somewhere to put it; a check without a band
    // leaves an empty TPriceBound.
    auto fail = [&](TPriceCheck check, const TPriceBound& b) {
        if (bound) *bound = b;
        return check;
    };
    // The request starts as a copy of the bill, so the prices not being moved keep their present
    // values.
    bill.AssignTo(request);
    switch (what) {
        case TBillPrice::OpenPrice: {
            // Only a pending order has a price of its own that can move; for a position this
            // reports PriceOutside with no band.
            if (!pending) return fail(TPriceCheck::PriceOutside, {});
            if (price <= 0) return fail(TPriceCheck::PriceNotPositive, {});
            const bool stopOrder =
                bill.stype.compare(QLatin1String("ES"), Qt::CaseInsensitive) == 0;
            const TPriceBound b = PendingPriceBound(product, sell, stopOrder);
            if (b.Excludes(price)) return fail(TPriceCheck::PriceOutside, b);
            request.OpenPrice = price;
            break;
        }
        case TBillPrice::Stop:
            if (price <= 0) return fail(TPriceCheck::PriceNotPositive, {});
            request.Stop = price;
            break;
        case TBillPrice::Limit:
            if (price <= 0) return fail(TPriceCheck::PriceNotPositive, {});
            request.Limit = price;
            break;
    }
    // Both stop-loss and take-profit are checked after any move, so moving a pending order's price
    // can put its unchanged stop or limit outside the new band.
    const double stop = RoundTo(request.Stop, digits);
    const double limit = RoundTo(request.Limit, digits);
    if (pending) {
        const TPriceCheck c = CheckPendingStops(product, sell, request.OpenPrice, stop, limit);
        if (c != TPriceCheck::Ok)
            return fail(c, PendingStopBound(product, sell, request.OpenPrice,
                                            c == TPriceCheck::StopOutside));
        return TPriceCheck::Ok;
    }
    // The original bill is passed, so a stop or limit that this move left untouched equals the
    // bill's own value and is skipped.
    const TPriceCheck c = CheckPositionStops(product, bill, stop, limit);
    if (c != TPriceCheck::Ok)
        return fail(c, PositionStopBound(product, sell, c == TPriceCheck::StopOutside));
    return TPriceCheck::Ok;
}

}  // namespace corvane
