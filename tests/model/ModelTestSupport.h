#pragma once
// Small builders shared by the domain model tests.

#include <QString>

#include "core/TickRecord.h"
#include "model/CustBills.h"
#include "model/Products.h"

namespace corvane::test {

inline TTickRecord MakeTick(const char* symbol, double bid, double ask, std::int8_t direction = 1) {
    TTickRecord tick{};
    tick.SetSymbol(QString::fromLatin1(symbol));
    tick.bid = bid;
    tick.ask = ask;
    tick.high = ask;
    tick.low = bid;
    tick.direction = direction;
    return tick;
}

struct ProductSpec {
    const char* symbol;
    std::int32_t itype;
    std::int32_t digit;
    double dUnit;
    double bid;
    double ask;
    const char* refSymbol = "";
    const char* currRefSymbol = "";
};

inline TProductItem* AddProduct(TProducts& products, const ProductSpec& spec) {
    TProductItem* p = products.AddItem();
    p->Symbol = QString::fromLatin1(spec.symbol);
    p->sName = p->Symbol + QStringLiteral(" name");
    p->itype = spec.itype;
    p->Digit = spec.digit;
    p->dUnit = spec.dUnit;
    p->Bid = spec.bid;
    p->Ask = spec.ask;
    p->RefSymbol = QString::fromLatin1(spec.refSymbol);
    p->CurrRefSymbol = QString::fromLatin1(spec.currRefSymbol);
    p->DAmount = 100000;
    p->State = 1;
    return p;
}

struct BillSpec {
    const char* billId;
    const char* symbol;
    std::int32_t itype;  // 0 sell, 1 buy
    std::int32_t amount;
    double openPrice;
    double dUnit;
    std::int32_t state = 1;
    std::int32_t closeAmount = 0;
    const char* custId = "C001";
};

inline void FillBill(TCustBillItem& b, const BillSpec& spec) {
    b.BillId = QString::fromLatin1(spec.billId);
    b.Symbol = QString::fromLatin1(spec.symbol);
    b.CustId = QString::fromLatin1(spec.custId);
    b.itype = spec.itype;
    b.UnitSize = 1000;
    b.Amount = spec.amount;
    b.Qty = spec.amount / 1000;
    b.CloseAmount = spec.closeAmount;
    b.CloseQty = spec.closeAmount / 1000;
    b.OpenPrice = spec.openPrice;
    b.dUnit = spec.dUnit;
    b.State = spec.state;
    b.stype = spec.state == 2 ? QStringLiteral("ES") : QStringLiteral("MO");
}

inline TCustBillItem* AddBill(TCustBills& bills, const BillSpec& spec) {
    TCustBillItem* b = bills.AddItem();
    FillBill(*b, spec);
    return b;
}

// Occurrences of a text in the diagnostic log.
inline qsizetype CountInLog(const QByteArray& log, const QByteArray& text) {
    return log.count(text);
}

}  // namespace corvane::test
