/*
 * Recomputes an account's figures from the shared positions and pending-order lists. It sums
 * remaining quantity, amount, margin, commission, interest and floating profit over the account's
 * own bills, then derives equity, usable margin and the margin percentages. RecalcIfChanged runs
 * this only when either list reports Changed. Recalculated tells whether the last call refreshed
 * the figures.
 */
#include "model/Customer.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "model/CustBills.h"
#include "model/PriceMath.h"

namespace corvane {

namespace {

std::int32_t ClampInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void TCustomerItem::RecalcAccount(bool includePending) {
    Recalculated = false;
    if (!Positions || !PendingOrders) return;
    // Counts and quantities are summed in 64 bits and clamped to 32 bits only when stored.
    std::int64_t q = 0, a = 0, n = 0;
    double m = 0, c = 0, i = 0, f = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(Positions->Mutex());
        for (int k = 0; k < Positions->Count(); ++k) {
            const TCustBillItem& bill = *Positions->At(k);
            // Only bills whose CustId equals the account's, ignoring case, are counted.
            if (!SameKey(bill.CustId, CustId)) continue;
            q += static_cast<std::int64_t>(bill.Qty) - bill.CloseQty;
            a += bill.RemainingAmount();
            m += bill.usedMrg;
            c += bill.Comm;
            i += bill.Prms;
            f += bill.MTMpl;
            ++n;
        }
    }
    // A pending order adds only its margin and one to the trade count.
    if (includePending || PendUsesMargin) {
        std::lock_guard<std::recursive_mutex> guard(PendingOrders->Mutex());
        for (int k = 0; k < PendingOrders->Count(); ++k) {
            const TCustBillItem& bill = *PendingOrders->At(k);
            if (!SameKey(bill.CustId, CustId)) continue;
            m += bill.usedMrg;
            ++n;
        }
    }
    Netpl = f + c + i;
    // Example: Balance 10000, Netpl -300 and MC 0 give Equity 9700. A used margin of 970 then
    // gives usedMrgScale 10 and usblMrgScale 90.
    Equity = Balance + Netpl - MC;
    usblMrg = Equity - m;
    // Zero equity yields 0 percent instead of dividing.
    usedMrgScale = Equity != 0 ? RoundTo(m / Equity * 100, 2) : 0;
    usblMrgScale = 100 - usedMrgScale;
    Qty = ClampInt32(q);
    Amount = ClampInt32(a);
    usedMrg = m;
    Comm = c;
    Prms = i;
    MTMpl = f;
    OpenTrades = ClampInt32(n);
    // MinMC and Mnmt are zeroed on every recalculation.
    MinMC = 0;
    Mnmt = 0;
    Recalculated = true;
}

void TCustomerItem::RecalcIfChanged(bool includePending) {
    Recalculated = false;
    if (!Positions || !PendingOrders) return;
    if (Positions->Changed || PendingOrders->Changed) RecalcAccount(includePending);
}

double TCustomerItem::GetRiskRate() const {
    // With no margin in use the rate is 0. Otherwise equity, rounded to 2 places, is divided by
    // usedMrg: 9700 over 970 gives 1000.
    if (usedMrg == 0) return 0;
    return RoundTo(RoundTo(Equity, 2) / usedMrg * 100, 2);
}

std::int32_t TCustomerItem::ProductUnitSize(std::int32_t dAmount) const {
    if (UnitSize <= 0 || dAmount <= 0) return 0;
    // Integer arithmetic in 64 bits truncates. UnitSize 100000 with dAmount 50000 gives 50000, and
    // UnitSize 3 with 50000 gives 1. A result above the int32 range yields 0 rather than a clamped
    // value.
    const std::int64_t size = static_cast<std::int64_t>(UnitSize) * dAmount / 100000;
    return size <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(size) : 0;
}

}  // namespace corvane
