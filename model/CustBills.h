#pragma once
// Bills: open positions (State 1) and pending orders (State 2) of the account, revalued on
// every tick; the same record serves as the request of the order dialogs.

#include <cstdint>

#include "core/Collection.h"

namespace corvane {

class TProducts;
class TProductItem;
class TSYSParams;

class TCustBillItem : public TCollectionDBItem {
public:
    // Members are grouped for the tick path (the fields read and written on every tick and
    // by the account recomputation come first); the record's order is fixed by its table.
    QString Symbol;
    QString CustId;          // account number of the owner
    std::int32_t itype = 0;  // side: 0 sell, 1 buy
    std::int32_t Qty = 0;    // in units of UnitSize
    std::int32_t CloseQty = 0;
    std::int32_t Amount = 0;  // Qty x UnitSize
    std::int32_t CloseAmount = 0;
    std::int32_t pips = 0;
    double dUnit = 0;      // pip size of the product
    double OpenPrice = 0;  // for a pending order its trigger price
    double ClosePrice = 0;
    double MTMpl = 0;
    double usedMrg = 0;
    double Comm = 0;
    double Prms = 0;
    // Not carried: the value of one pip of the remaining amount in US dollars.
    double PipValue = 0;

private:
    mutable QString keyText_;  // the Symbol text whose key is cached (see SymbolIs)
    mutable std::uint64_t key_ = 0;

public:
    std::int32_t FId = 0;
    QString BillId;  // order number, the key of a bill list (compared ignoring case)
    QString stype;   // "MO" market, "ES" pending stop, "EL" pending limit, "CT" close
    std::int32_t UnitSize = 0;
    double Stop = 0;   // 0: none
    double Limit = 0;  // 0: none
    std::int32_t Leverage = 0;
    double Price = 0;
    double dtOpen = 0;
    std::int32_t StopMPips = 0;
    QString AlertAlias;
    QString AlertEmail;
    double ReOpenDt = 0;
    double validDt = 0;
    QString RefBillId;
    std::int32_t State = 0;  // 1 open position, 2 pending order
    std::int32_t reserved_1 = 0;
    std::int32_t reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    QString Checksum;
    QString CustName;
    QString CompId;

    // Remaining (not yet closed) contract amount.
    std::int64_t RemainingAmount() const { return static_cast<std::int64_t>(Amount) - CloseAmount; }
    // Revalues the bill with the product's prices and profit factor (no list bookkeeping).
    void Revalue(const TProductItem& product);
    // Whether Symbol equals symbol ignoring case; symbolKey is FoldedKey8(symbol). The key of
    // Symbol is cached together with a shared copy of its text: any change of Symbol gives it
    // another text buffer, which renews the key.
    bool SymbolIs(QStringView symbol, std::uint64_t symbolKey) const;

    // clang-format off
    CORVANE_RECORD(TCustBillItem, TCollectionDBItem,
                   CORVANE_FIELD(FId, Int32),
                   CORVANE_FIELD(BillId, String),
                   CORVANE_FIELD(CustId, String),
                   CORVANE_FIELD(Symbol, String),
                   CORVANE_FIELD(itype, Int32),
                   CORVANE_FIELD(stype, String),
                   CORVANE_FIELD(Qty, Int32),
                   CORVANE_FIELD(CloseQty, Int32),
                   CORVANE_FIELD(dUnit, Double),
                   CORVANE_FIELD(UnitSize, Int32),
                   CORVANE_FIELD(Amount, Int32),
                   CORVANE_FIELD(CloseAmount, Int32),
                   CORVANE_FIELD(OpenPrice, Double),
                   CORVANE_FIELD(Stop, Double),
                   CORVANE_FIELD(Limit, Double),
                   CORVANE_FIELD(ClosePrice, Double),
                   CORVANE_FIELD(pips, Int32),
                   CORVANE_FIELD(Comm, Double),
                   CORVANE_FIELD(Prms, Double),
                   CORVANE_FIELD(MTMpl, Double),
                   CORVANE_FIELD(Leverage, Int32),
                   CORVANE_FIELD(usedMrg, Double),
                   CORVANE_FIELD(Price, Double),
                   CORVANE_FIELD(dtOpen, DateTime),
                   CORVANE_FIELD(StopMPips, Int32),
                   CORVANE_FIELD(AlertAlias, String),
                   CORVANE_FIELD(AlertEmail, String),
                   CORVANE_FIELD(ReOpenDt, DateTime),
                   CORVANE_FIELD(validDt, DateTime),
                   CORVANE_FIELD(RefBillId, String),
                   CORVANE_FIELD(State, Int32),
                   CORVANE_FIELD(reserved_1, Int32),
                   CORVANE_FIELD(reserved_2, Int32),
                   CORVANE_FIELD(reserved_3, String),
                   CORVANE_FIELD(reserved_4, String),
                   CORVANE_FIELD(reserved_5, Double),
                   CORVANE_FIELD(reserved_6, Double),
                   CORVANE_FIELD(Checksum, String),
                   CORVANE_FIELD(CustName, String),
                   CORVANE_FIELD(CompId, String))
    // clang-format on
};

// A live bill list: the positions list (PendingKind false) or the pending-order list (true).
class TCustBills : public TCollectionOf<TCustBillItem> {
public:
    explicit TCustBills(bool pendingKind = false) : PendingKind(pendingKind) {}
    const char* ClassName() const override { return "TCustBills"; }

    // Applies a pushed list: bills of another state leave the list, the others replace the
    // bill with the same BillId or are appended, and are revalued.
    void MergeBills(const TCustBills& incoming);
    bool FindBill(QStringView billId, TCustBillItem*& bill) const;
    bool IndexOfBill(QStringView billId, int& index) const;
    // Deletes the last bill with that BillId; nothing when there is none.
    void DeleteBill(QStringView billId);
    // Revalues one bill from its product; nothing when the product is unknown.
    void RecalcBill(TCustBillItem& bill);
    void UpdateTick(const TTickRecord& tick, bool& changed) override;
    // One row per bill; a "LIMIT_" column, when the table has one, gets the bill's Limit.
    bool SaveToDataSet(TMemTable& table) override;

    // State of the bills this list holds: 1 positions, 2 pending orders.
    std::int32_t AcceptedState() const { return PendingKind ? 2 : 1; }

    const bool PendingKind;
    // A merge or the last tick changed the figures of at least one bill.
    bool Changed = false;
    TProducts* Products = nullptr;    // not owned
    TSYSParams* SYSParams = nullptr;  // not owned
};

// Request record of the bill and history queries.
class TCustBill_Query : public TCollectionDBItem {
public:
    QString CustId;
    QString CompId;              // empty: any
    std::int32_t CustiType = 0;  // -1: any
    std::int32_t BillState = 0;  // 1 positions, 2 pending; 0 history, -1 statement
    QString Symbol;              // empty: all
    std::int32_t subCust = 0;    // the client always sends 1
    double dtStart = 0;
    double dtEnd = 0;

    // clang-format off
    CORVANE_RECORD(TCustBill_Query, TCollectionDBItem,
                   CORVANE_FIELD(CustId, String),
                   CORVANE_FIELD(CompId, String),
                   CORVANE_FIELD(CustiType, Int32),
                   CORVANE_FIELD(BillState, Int32),
                   CORVANE_FIELD(Symbol, String),
                   CORVANE_FIELD(subCust, Int32),
                   CORVANE_FIELD(dtStart, DateTime),
                   CORVANE_FIELD(dtEnd, DateTime))
    // clang-format on
};

}  // namespace corvane
