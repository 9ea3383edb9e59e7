/*
 * Keeps the bill lists' figures current. Revalue derives close price, pip value, pip count and
 * floating profit from a product's prices. MergeBills applies a pushed list, UpdateTick revalues
 * positions or moves pending orders' prices on a tick, and SaveToDataSet writes one row per bill.
 * RecalcBill sets Changed during a merge; UpdateTick resets it and sets it again, so Changed
 * reflects the last tick. SymbolIs compares a folded key that each bill caches, so the per-tick
 * scans skip a full text comparison.
 */
#include "model/CustBills.h"

#include <mutex>

#include "core/MemTable.h"
#include "core/PropertySerializer.h"
#include "model/PriceMath.h"
#include "model/Products.h"

namespace corvane {

void TCustBillItem::Revalue(const TProductItem& product) {
    const double remaining = static_cast<double>(RemainingAmount());
    // A bill with itype 1 closes at the bid; every other itype takes the ask.
    ClosePrice = itype == 1 ? product.Bid : product.Ask;
    PipValue = remaining * dUnit * product.Rate;
    // A buy opened at 1.1000 with bid 1.1050 and dUnit 0.0001 has a difference of 0.0050 and 50
    // pips. With 100000 remaining and Rate 1, this gives MTMpl 500 and PipValue 10.
    const double difference = itype != 0 ? ClosePrice - OpenPrice : OpenPrice - ClosePrice;
    // A bill without a pip size has no pip count (the division would not be finite).
    pips = dUnit != 0 ? RoundToInt32(difference / dUnit) : 0;
    MTMpl = remaining * product.Rate * difference;
}

bool TCustBillItem::SymbolIs(QStringView symbol, std::uint64_t symbolKey) const {
    // When the caller passes no key, the texts are compared directly and the cache is not touched.
    if (symbolKey == 0) return SameKey(Symbol, symbol);
    // Texts of different lengths are rejected before any key is consulted.
    if (Symbol.size() != symbol.size()) return false;
    // Comparing the buffer pointer and length cheaply detects an assigned Symbol, and only then is
    // the key folded again.
    if (Symbol.constData() != keyText_.constData() || Symbol.size() != keyText_.size()) {
        keyText_ = Symbol;
        key_ = FoldedKey8(Symbol);
    }
    return key_ == symbolKey;
}

bool TCustBills::FindBill(QStringView billId, TCustBillItem*& bill) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    for (const auto& p : items_) {
        auto* b = static_cast<TCustBillItem*>(p.get());
        if (SameKey(b->BillId, billId)) {
            bill = b;
            return true;
        }
    }
    return false;
}

bool TCustBills::IndexOfBill(QStringView billId, int& index) const {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    for (int i = 0; i < Count(); ++i) {
        if (SameKey(At(i)->BillId, billId)) {
            index = i;
            return true;
        }
    }
    return false;
}

void TCustBills::DeleteBill(QStringView billId) {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    for (int i = Count() - 1; i >= 0; --i) {
        if (SameKey(At(i)->BillId, billId)) {
            Delete(i);
            return;
        }
    }
}

void TCustBills::RecalcBill(TCustBillItem& bill) {
    if (!Products) return;
    TProductItem* product = nullptr;
    if (!Products->FindBySymbol(bill.Symbol, product)) return;
    bill.Revalue(*product);
    Changed = true;
}

void TCustBills::MergeBills(const TCustBills& incoming) {
    // Merging a list into itself returns at once, since the loop would delete and overwrite the
    // bills it is reading.
    if (&incoming == this) return;
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    // This list is locked before the incoming one.
    std::lock_guard<std::recursive_mutex> incomingGuard(incoming.Mutex());
    const std::int32_t accepted = AcceptedState();
    for (int i = 0; i < incoming.Count(); ++i) {
        const TCustBillItem& in = *incoming.At(i);
        if (in.State != accepted) {
            const int before = Count();
            // DeleteBill removes only the last bill with that BillId, so a duplicate id would
            // leave an earlier copy behind.
            DeleteBill(in.BillId);
            // The account figures must follow a bill that left the list.
            if (Count() != before) Changed = true;
            continue;
        }
        TCustBillItem* bill = nullptr;
        if (!FindBill(in.BillId, bill)) bill = AddItem();
        // The whole-record assignment overwrites every carried field. If RecalcBill then finds no
        // product, the restored PipValue is kept unchanged.
        const double pipValue = bill->PipValue;  // computed here, never taken from a push
        *bill = in;
        bill->PipValue = pipValue;
        RecalcBill(*bill);
    }
}

void TCustBills::UpdateTick(const TTickRecord& tick, bool& changed) {
    changed = false;
    // Both flags are cleared first, so an early return for missing products or an unknown symbol
    // reports no change.
    Changed = false;
    if (!Products) return;
    const QString symbol = tick.Symbol();
    TProductItem* product = nullptr;
    if (!Products->FindBySymbol(symbol, product)) return;
    const std::uint64_t key = FoldedKey8(symbol);
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    // This path always leaves changed and Changed false, even when a ClosePrice moved.
    if (PendingKind) {
        // A pending order follows the price of its own side; nothing is revalued.
        const double bid = product->Bid, ask = product->Ask;
        for (const auto& p : items_) {
            auto* bill = static_cast<TCustBillItem*>(p.get());
            // A pending sell (itype 0) follows the bid and every other side the ask.
            if (bill->SymbolIs(symbol, key)) bill->ClosePrice = bill->itype == 0 ? bid : ask;
        }
        return;
    }
    for (const auto& p : items_) {
        auto* bill = static_cast<TCustBillItem*>(p.get());
        if (!bill->SymbolIs(symbol, key)) continue;
        // The three figures are snapshotted so the change test below can compare them after
        // Revalue.
        const double closePrice = bill->ClosePrice, profit = bill->MTMpl, pipValue = bill->PipValue;
        bill->Revalue(*product);
        // A tick that leaves every figure as it was (the same prices again) changes nothing.
        if (bill->ClosePrice != closePrice || bill->MTMpl != profit || bill->PipValue != pipValue)
            changed = true;
    }
    Changed = changed;
}

bool TCustBills::SaveToDataSet(TMemTable& table) {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    // A negative index is taken as "no LIMIT_ column".
    const int limitColumn = table.FieldIndex(QStringLiteral("LIMIT_"));
    for (const auto& p : items_) {
        const auto* bill = static_cast<const TCustBillItem*>(p.get());
        // A failed Append stops the save; rows posted before it stay in the table.
        if (!table.Append()) return false;
        if (!CopyItemToRow(*bill, table)) {
            // The half-filled row is cancelled so no partial row is posted.
            table.Cancel();
            return false;
        }
        if (limitColumn >= 0) table.SetValue(limitColumn, bill->Limit);
        table.Post();
    }
    return true;
}

}  // namespace corvane
