#include "session/OrderLookUp.h"

#include <algorithm>
#include <mutex>

#include "model/PriceMath.h"

namespace corvane {

TAccountBeforeOrder AccountBeforeOrder(const TCustBills& positions, const TCustBills& pending,
                                       const TCustBillItem& order, bool close) {
    TAccountBeforeOrder before;
    for (const TCustBills* list : {&positions, &pending}) {
        std::lock_guard<std::recursive_mutex> guard(list->Mutex());
        for (int i = 0; i < list->Count(); ++i) {
            const TCustBillItem* b = list->At(i);
            before.knownBills.append(b->BillId);
            before.newestKnownOpen = std::max(before.newestKnownOpen, b->dtOpen);
            if (close && !list->PendingKind && b->BillId == order.RefBillId)
                before.closedBefore = b->CloseQty;
        }
    }
    return before;
}

TOutcomeMatch FindOpenedOrder(const TCustBillItem& o, const TAccountBeforeOrder& before,
                              const TCustBills& positions, const TCustBills& pending,
                              TTradeResult& result) {
    result = TTradeResult{};
    result.Status = TTradeResult::kStatusDone;
    // A new bill of the kind sent, opened after the request left, with the product, side
    // and quantity sent. A market order is a position of kind "MO"; a pending order of
    // the same size that filled meanwhile is a position too, but not of that kind.
    const bool market = o.stype == QLatin1String("MO");
    const TCustBills& list = market ? positions : pending;
    std::lock_guard<std::recursive_mutex> guard(list.Mutex());
    int matches = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const TCustBillItem* b = list.At(i);
        if (before.knownBills.contains(b->BillId) || !SameKey(b->Symbol, o.Symbol) ||
            b->itype != o.itype || b->Qty != o.Qty ||
            b->stype.compare(o.stype, Qt::CaseInsensitive) != 0 ||
            b->dtOpen < before.newestKnownOpen)
            continue;
        if (++matches > 1) return TOutcomeMatch::Several;
        result.OrderId = b->BillId;
        result.Price = b->OpenPrice;
    }
    return matches == 1 ? TOutcomeMatch::Found : TOutcomeMatch::None;
}

TOutcomeMatch FindClose(const TCustBillItem& o, const TAccountBeforeOrder& before,
                        const TCustHistorys& history, TTradeResult& result) {
    // A close is found by its closed trade: the server's record of this position closing the
    // quantity sent, beyond what was closed of it before the request left. A position that
    // merely left the list may have been closed by its stop or a margin call.
    result = TTradeResult{};
    result.Status = TTradeResult::kStatusDone;
    int closedTotal = 0;
    const TCustHistoryItem* latest = nullptr;
    for (int i = 0; i < history.Count(); ++i) {
        const TCustHistoryItem* h = history.At(i);
        if (h->OPENBILLID != o.RefBillId) continue;
        closedTotal += h->QTY;
        if (!latest || h->CLOSEDT >= latest->CLOSEDT) latest = h;
    }
    // Nothing else closed any of it meanwhile: the closes of the position add up to what was
    // closed before and this request, and the newest of them is of the quantity sent and not
    // a forced close.
    if (!latest || closedTotal != before.closedBefore + o.Qty || latest->QTY != o.Qty ||
        latest->STATE == TCustHistoryItem::kForcedCloseState)
        return TOutcomeMatch::None;
    // A close at or beyond the position's stop or take-profit may be theirs as well.
    const bool boughtPosition = latest->ITYPE == 1;
    const bool stopReached =
        latest->Stop > 0 &&
        (boughtPosition ? latest->CLOSEPRICE <= latest->Stop : latest->CLOSEPRICE >= latest->Stop);
    const bool limitReached =
        latest->Limit > 0 && (boughtPosition ? latest->CLOSEPRICE >= latest->Limit
                                             : latest->CLOSEPRICE <= latest->Limit);
    if (stopReached || limitReached) return TOutcomeMatch::Several;
    result.OrderId = latest->CLOSEBILLID.isEmpty() ? o.RefBillId : latest->CLOSEBILLID;
    result.Price = latest->CLOSEPRICE;
    return TOutcomeMatch::Found;
}

}  // namespace corvane
