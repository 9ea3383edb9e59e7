/*
 * Builds one summary row per product from the positions list. Each bill's remaining quantity,
 * remaining amount, amount-weighted opening value and floating profit go into 64-bit sums, which
 * are clamped into the record's 32-bit fields. Rebuild clears and recomputes every row, while
 * UpdateTick only refreshes the floating profit of an existing row. Both take this list's lock
 * first and the positions list's lock second.
 */
#include "model/CustBillSumms.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "model/CustBills.h"
#include "model/PriceMath.h"

namespace corvane {

namespace {

// Saturates instead of wrapping: a sum of 3000000000 is stored as 2147483647.
std::int32_t ClampInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

struct Sums {
    std::int64_t buyQty = 0, buyAmount = 0, sellQty = 0, sellAmount = 0, count = 0;
    double buyValue = 0, sellValue = 0, profit = 0;
};

void Store(const Sums& s, TCustBillSummItem& item) {
    item.BuyQty = ClampInt32(s.buyQty);
    item.BuyAmount = ClampInt32(s.buyAmount);
    item.BuyPrice = s.buyAmount != 0 ? s.buyValue / static_cast<double>(s.buyAmount) : 0;
    item.SellQty = ClampInt32(s.sellQty);
    item.SellAmount = ClampInt32(s.sellAmount);
    item.SellPrice = s.sellAmount != 0 ? s.sellValue / static_cast<double>(s.sellAmount) : 0;
    item.MTMpl = s.profit;
    item.OpenTrades = ClampInt32(s.count);
}

// An itype of 0 counts as a sell; any other value counts as a buy.
void AddBill(const TCustBillItem& bill, Sums& s) {
    const std::int64_t qty = static_cast<std::int64_t>(bill.Qty) - bill.CloseQty;
    const std::int64_t amount = bill.RemainingAmount();
    if (bill.itype == 0) {
        s.sellQty += qty;
        s.sellAmount += amount;
        s.sellValue += bill.OpenPrice * static_cast<double>(amount);
    } else {
        s.buyQty += qty;
        s.buyAmount += amount;
        s.buyValue += bill.OpenPrice * static_cast<double>(amount);
    }
    s.profit += bill.MTMpl;
    ++s.count;
}

}  // namespace

TCustBillSummItem* TCustBillSumms::FindSumm(QStringView symbol) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    for (int i = 0; i < Count(); ++i)
        if (SameKey(At(i)->Symbol, symbol)) return At(i);
    return nullptr;
}

void TCustBillSumms::Rebuild() {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    Clear();
    if (!Positions) return;
    std::lock_guard<std::recursive_mutex> positionsGuard(Positions->Mutex());
    // The k-th Sums belongs to At(k). This holds because Clear emptied the list and each new item
    // is paired with exactly one emplace_back.
    std::vector<Sums> sums;
    for (int i = 0; i < Positions->Count(); ++i) {
        const TCustBillItem& bill = *Positions->At(i);
        int index = -1;
        for (int k = 0; k < Count(); ++k) {
            if (SameKey(At(k)->Symbol, bill.Symbol)) {
                index = k;
                break;
            }
        }
        if (index < 0) {
            AddItem()->Symbol = bill.Symbol;
            sums.emplace_back();
            index = Count() - 1;
        }
        AddBill(bill, sums[static_cast<std::size_t>(index)]);
    }
    // Clamping happens only here, after all bills are added, so intermediate totals never
    // saturate.
    for (int k = 0; k < Count(); ++k) Store(sums[static_cast<std::size_t>(k)], *At(k));
}

void TCustBillSumms::UpdateTick(const TTickRecord& tick, bool& changed) {
    changed = false;
    if (!Positions) return;
    const QString symbol = tick.Symbol();
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    // FindSumm takes the same mutex again, which the recursive mutex allows.
    TCustBillSummItem* item = FindSumm(symbol);
    // A product without a summary is skipped; a new product only gets a row at the next Rebuild.
    if (!item) return;
    double profit = 0;
    // The key is folded once for the whole scan rather than once per bill.
    const std::uint64_t key = FoldedKey8(symbol);
    {
        std::lock_guard<std::recursive_mutex> positionsGuard(Positions->Mutex());
        for (int i = 0; i < Positions->Count(); ++i) {
            const TCustBillItem& bill = *Positions->At(i);
            if (bill.SymbolIs(symbol, key)) profit += bill.MTMpl;
        }
    }
    // An exact double comparison: any difference in the summed profit reports a change.
    changed = item->MTMpl != profit;
    item->MTMpl = profit;
}

}  // namespace corvane
