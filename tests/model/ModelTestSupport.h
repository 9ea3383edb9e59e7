/*
 * Builds ticks, products and bills with fixed defaults, so that each model test states only the
 * fields it varies. It also reads back which fields of a record are date-times and counts text in
 * the log. AddProduct and AddBill append an item through the collection's AddItem, fill it in
 * place and return that item, so the pointer stays owned by the collection. FillBill also fills a
 * bill made elsewhere. Bill quantities come from amounts at a fixed unit size of 1000.
 */
#pragma once
// Small builders shared by the domain model tests.

#include <QString>

#include <set>
#include <string>

#include "core/Collection.h"
#include "core/TickRecord.h"
#include "model/CustBills.h"
#include "model/Products.h"

namespace corvane::test {

// The fields of a record that are dates and times. They travel as doubles, so a record's
// bytes do not tell them from plain numbers.
inline std::set<std::string> DateTimeFields(const TCollectionItemEx& item) {
    std::set<std::string> names;
    for (const FieldDesc& f : item.Fields())
        if (f.type == FieldType::DateTime) names.insert(f.name);
    return names;
}

inline TTickRecord MakeTick(const char* symbol, double bid, double ask, std::int8_t direction = 1) {
    TTickRecord tick{};
    tick.SetSymbol(QString::fromLatin1(symbol));
    tick.bid = bid;
    tick.ask = ask;
    // High and low are copied from ask and bid, so the tick's range is exactly its spread.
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

inline TProductItem* AddProduct(TProducts& products, const ProductSpec& def) {
    TProductItem* p = products.AddItem();
    p->Symbol = QString::fromLatin1(def.symbol);
    p->sName = p->Symbol + QStringLiteral(" name");
    p->itype = def.itype;
    p->Digit = def.digit;
    p->dUnit = def.dUnit;
    p->Bid = def.bid;
    p->Ask = def.ask;
    p->RefSymbol = QString::fromLatin1(def.refSymbol);
    p->CurrRefSymbol = QString::fromLatin1(def.currRefSymbol);
    // Every product gets a DAmount of 100000 and State 1. A test that needs other values sets them
    // on the returned pointer.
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

inline void FillBill(TCustBillItem& b, const BillSpec& def) {
    b.BillId = QString::fromLatin1(def.billId);
    b.Symbol = QString::fromLatin1(def.symbol);
    b.CustId = QString::fromLatin1(def.custId);
    b.itype = def.itype;
    b.UnitSize = 1000;
    b.Amount = def.amount;
    // Qty and CloseQty divide the amounts by the unit size 1000 with integer division, so an
    // amount of 2500 gives a Qty of 2 and the remainder is dropped.
    b.Qty = def.amount / 1000;
    b.CloseAmount = def.closeAmount;
    b.CloseQty = def.closeAmount / 1000;
    b.OpenPrice = def.openPrice;
    b.dUnit = def.dUnit;
    b.State = def.state;
    // Only State 2 gives stype "ES". Every other state, the default 1 included, gives "MO".
    b.stype = def.state == 2 ? QStringLiteral("ES") : QStringLiteral("MO");
}

inline TCustBillItem* AddBill(TCustBills& bills, const BillSpec& def) {
    TCustBillItem* b = bills.AddItem();
    FillBill(*b, def);
    return b;
}

// Occurrences of a text in the diagnostic log.
inline qsizetype CountInLog(const QByteArray& log, const QByteArray& text) {
    return log.count(text);
}

}  // namespace corvane::test
