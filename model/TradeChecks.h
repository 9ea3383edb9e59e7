#pragma once
// The price checks of a change to a bill, shared by the order windows and the chart's order
// lines: the allowed band of a position's stop-loss and take-profit (from the market), of a
// pending order's stop-loss and take-profit (from the order's own price) and of a pending
// order's price (from the market), and the modify request that moves one of those prices.

#include <QString>

namespace corvane {

class TProductItem;
class TCustBillItem;

// The outcome of a check; anything but Ok names the price that is outside its band.
enum class TPriceCheck { Ok, StopOutside, LimitOutside, PriceOutside, PriceNotPositive };

// A price bound: the value must be at least (or at most) price.
struct TPriceBound {
    double price = 0;
    bool atLeast = false;
    bool Excludes(double value) const { return atLeast ? value < price : value > price; }
};

// Bounds of a position's new stop-loss (stop true) or take-profit at the product's present
// prices, rounded to its digits.
TPriceBound PositionStopBound(const TProductItem& product, bool sell, bool stop);
// Bounds of a pending order's stop-loss or take-profit from its price.
TPriceBound PendingStopBound(const TProductItem& product, bool sell, double openPrice, bool stop);
// Bound of a pending order's price at the product's present prices (stopOrder: kind "ES").
TPriceBound PendingPriceBound(const TProductItem& product, bool sell, bool stopOrder);

// A position's new stop-loss and take-profit: only a changed value that is not 0 is checked
// (0 removes it).
TPriceCheck CheckPositionStops(const TProductItem& product, const TCustBillItem& position,
                               double stop, double limit);
// A pending order's stop-loss and take-profit against the order price; 0 is not checked.
TPriceCheck CheckPendingStops(const TProductItem& product, bool sell, double openPrice, double stop,
                              double limit);

// Which price of a bill a chart line moves.
enum class TBillPrice { Stop, Limit, OpenPrice };

// The modify request that moves one price of a position or pending order (its own price only
// for a pending order) to price, rounded to the product's digits, after the checks above.
// Returns Ok with request filled, or the check that failed (bound: the band it left).
TPriceCheck BuildPriceMove(const TProductItem& product, const TCustBillItem& bill, TBillPrice what,
                           double price, TCustBillItem& request, TPriceBound* bound = nullptr);

}  // namespace corvane
