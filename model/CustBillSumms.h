#pragma once
// Per-product sums of the open positions: bought and sold quantities and amounts, their
// average opening prices and the floating profit. Rebuilt when the positions list changes and
// kept current by ticks (registered with the tick store after the bill lists).

#include <cstdint>

#include "core/Collection.h"

namespace corvane {

class TCustBills;
class TProducts;

class TCustBillSummItem : public TCollectionDBItem {
public:
    QString Symbol;
    std::int32_t BuyQty = 0;     // remaining quantity of buy positions
    std::int32_t BuyAmount = 0;  // remaining amount of buy positions
    double BuyPrice = 0;         // average opening price of buy positions, by amount
    std::int32_t SellQty = 0;
    std::int32_t SellAmount = 0;
    double SellPrice = 0;
    double MTMpl = 0;             // floating profit of the product's positions
    std::int32_t OpenTrades = 0;  // positions counted

    // clang-format off
    CORVANE_RECORD(TCustBillSummItem, TCollectionDBItem,
                   CORVANE_FIELD(Symbol, String),
                   CORVANE_FIELD(BuyQty, Int32),
                   CORVANE_FIELD(BuyAmount, Int32),
                   CORVANE_FIELD(BuyPrice, Double),
                   CORVANE_FIELD(SellQty, Int32),
                   CORVANE_FIELD(SellAmount, Int32),
                   CORVANE_FIELD(SellPrice, Double),
                   CORVANE_FIELD(MTMpl, Double),
                   CORVANE_FIELD(OpenTrades, Int32))
    // clang-format on
};

class TCustBillSumms : public TCollectionOf<TCustBillSummItem> {
public:
    const char* ClassName() const override { return "TCustBillSumms"; }

    // The summary of a product (ignoring case), or null.
    TCustBillSummItem* FindSumm(QStringView symbol) const;
    // Recomputes every summary from the positions list, one per product in order of first
    // appearance.
    void Rebuild();
    // Refreshes the floating profit of the tick's product from its revalued positions.
    void UpdateTick(const TTickRecord& tick, bool& changed) override;

    TProducts* Products = nullptr;    // not owned
    TCustBills* Positions = nullptr;  // not owned
};

}  // namespace corvane
