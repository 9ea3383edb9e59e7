/*
 * FillAccount builds the products, the open positions and the pending orders, registers each
 * product with the tick store, and returns each product's base price; MakeTicks then takes those
 * base prices to build its ticks. Each function seeds its own generator with 12345, so every run
 * produces the same account and the same ticks.
 */
#pragma once
// The account the tick benchmarks share: 100 products (mostly dollar-quoted, some
// dollar-based and some crosses), 1,000 open positions and 200 pending orders spread over
// them at random, and a fixed stream of ticks around the products' prices.

#include <random>
#include <vector>

#include "core/TickRecord.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "net/TickContainer.h"

namespace corvane::bench {

constexpr int kProducts = 100;
constexpr int kPositions = 1000;
constexpr int kPendingOrders = 200;
constexpr int kTicks = 4096;

inline std::vector<TTickRecord> MakeTicks(const std::vector<double>& base) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> move(-0.002, 0.002);
    std::uniform_int_distribution<int> pick(0, kProducts - 1);
    std::uniform_int_distribution<int> side(0, 1);
    std::vector<TTickRecord> ticks;
    for (int t = 0; t < kTicks; ++t) {
        const int product = pick(random);
        TTickRecord tick{};
        // The symbol is formatted as FillAccount names its products (7 gives PRD007), so each tick
        // matches one of them.
        tick.SetSymbol(QStringLiteral("PRD%1").arg(product, 3, 10, QLatin1Char('0')));
        // The bid stays within 0.002 of the base price, and the ask is always 0.0002 above it.
        tick.bid = base[static_cast<std::size_t>(product)] + move(random);
        tick.ask = tick.bid + 0.0002;
        tick.high = tick.bid + 0.01;
        tick.low = tick.bid - 0.01;
        // Ticks are one second apart, starting at a fixed time.
        tick.time = 1700000000 + t;
        tick.direction = side(random) ? 1 : -1;
        ticks.push_back(tick);
    }
    return ticks;
}

// Fills the lists of a data module (or of the bare model) with the benchmark's account.
inline std::vector<double> FillAccount(TProducts& products, TCustBills& positions,
                                       TCustBills& pending, TCustomerItem& customer,
                                       TTickContainer& store) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pick(0, kProducts - 1);
    std::vector<double> base(kProducts);
    for (int i = 0; i < kProducts; ++i) {
        TProductItem* p = products.AddItem();
        p->Symbol = QStringLiteral("PRD%1").arg(i, 3, 10, QLatin1Char('0'));
        p->sName = QStringLiteral("Product %1").arg(i);
        p->DSymbol = p->Symbol;
        p->Digit = 4;
        p->dUnit = 0.0001;
        p->DAmount = 100000;
        p->State = 1;
        // Indexes ending in 9 get 3, those ending in 8 get 2, the rest 1: 80, 10 and 10 of the 100
        // (18 gives 2, 19 gives 3).
        p->itype = i % 10 == 9 ? 3 : i % 10 == 8 ? 2 : 1;
        p->RefSymbol = QStringLiteral("PRD000");
        p->CurrRefSymbol = QStringLiteral("PRD001");
        // The base prices run from 1.00 to 1.99; product 42 gets 1.42.
        base[static_cast<std::size_t>(i)] = 1.0 + i * 0.01;
        p->Bid = base[static_cast<std::size_t>(i)];
        p->Ask = p->Bid + 0.0002;
        p->Rate = 1;
        store.RegisterSymbol(p->Symbol, p->DSymbol, p->dUnit, 1);
    }
    // Every bill draws its product from the one shared generator, so the positions' draws come
    // first and then the pending orders'.
    auto addBill = [&](TCustBills& list, int n, int state) {
        const int product = pick(random);
        TCustBillItem* b = list.AddItem();
        // Positions get B100000 to B100999 and pending orders B200000 to B200199, so no two
        // numbers collide.
        b->BillId = QStringLiteral("B%1").arg(state * 100000 + n);
        b->CustId = QStringLiteral("C0001");
        b->Symbol = products[product]->Symbol;
        // Even and odd n alternate itype between 0 and 1.
        b->itype = n % 2;
        b->stype = state == 1 ? QStringLiteral("MO") : QStringLiteral("EL");
        b->Qty = 10;
        b->UnitSize = 10000;
        b->Amount = 100000;
        b->dUnit = 0.0001;
        b->OpenPrice = base[static_cast<std::size_t>(product)];
        b->usedMrg = 1000;
        b->State = state;
    };
    for (int n = 0; n < kPositions; ++n) addBill(positions, n, 1);
    for (int n = 0; n < kPendingOrders; ++n) addBill(pending, n, 2);
    customer.CustId = QStringLiteral("C0001");
    customer.Balance = 1e6;
    customer.bCanTrade = 1;
    return base;
}

}  // namespace corvane::bench
