// The cost of one tick at a realistic account size: 100 products, 1,000 open positions and 200
// pending orders. A tick goes through the tick store to the four model observers (products,
// positions, pending orders, position summaries), then the account is recomputed as the main
// window does after every tick. The baseline is the tick store alone, without observers.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "RatioReporter.h"
#include "model/CustBillSumms.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "net/TickContainer.h"

namespace corvane {
namespace {

constexpr int kProducts = 100;
constexpr int kPositions = 1000;
constexpr int kPendingOrders = 200;
constexpr int kTicks = 4096;

struct Model {
    TProducts products;
    TCustBills positions{false};
    TCustBills pending{true};
    TCustBillSumms summs;
    TCustomerItem customer;
    TTickContainer store;
    std::vector<TTickRecord> ticks;

    explicit Model(bool withObservers) {
        std::mt19937 random(12345);
        std::uniform_real_distribution<double> move(-0.002, 0.002);
        std::uniform_int_distribution<int> pick(0, kProducts - 1);
        std::vector<double> base(kProducts);
        for (int i = 0; i < kProducts; ++i) {
            TProductItem* p = products.AddItem();
            p->Symbol = QStringLiteral("PRD%1").arg(i, 3, 10, QLatin1Char('0'));
            p->DSymbol = p->Symbol;
            p->Digit = 4;
            p->dUnit = 0.0001;
            p->DAmount = 100000;
            // Mostly dollar-quoted products, some dollar-based and some crosses.
            p->itype = i % 10 == 9 ? 3 : i % 10 == 8 ? 2 : 1;
            p->RefSymbol = QStringLiteral("PRD000");
            p->CurrRefSymbol = QStringLiteral("PRD001");
            base[static_cast<std::size_t>(i)] = 1.0 + i * 0.01;
            p->Bid = base[static_cast<std::size_t>(i)];
            p->Ask = p->Bid + 0.0002;
            p->Rate = 1;
            store.RegisterSymbol(p->Symbol, p->DSymbol, p->dUnit, 1);
        }
        auto addBill = [&](TCustBills& list, int n, int state) {
            const int product = pick(random);
            TCustBillItem* b = list.AddItem();
            b->BillId = QStringLiteral("B%1").arg(state * 100000 + n);
            b->CustId = QStringLiteral("C0001");
            b->Symbol = products[product]->Symbol;
            b->itype = n % 2;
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
        positions.Products = &products;
        pending.Products = &products;
        summs.Products = &products;
        summs.Positions = &positions;
        summs.Rebuild();
        customer.CustId = QStringLiteral("C0001");
        customer.Balance = 1e6;
        customer.Positions = &positions;
        customer.PendingOrders = &pending;

        for (int t = 0; t < kTicks; ++t) {
            const int product = pick(random);
            TTickRecord tick{};
            tick.SetSymbol(products[product]->Symbol);
            tick.bid = base[static_cast<std::size_t>(product)] + move(random);
            tick.ask = tick.bid + 0.0002;
            tick.direction = 1;
            ticks.push_back(tick);
        }
        if (withObservers) {
            store.AddObserver(&products);
            store.AddObserver(&positions);
            store.AddObserver(&pending);
            store.AddObserver(&summs);
        }
        // Ticks are stored only while the stream is wanted; nothing listens on this port, and
        // without a running event loop the channel does not retry.
        store.Host = QStringLiteral("127.0.0.1");
        store.Port = 1;
        store.SetActive(true);
    }
};

void BM_TickStoreAlone(benchmark::State& state) {
    Model model(false);
    std::size_t i = 0;
    for (auto _ : state) {
        model.store.ProcessTick(model.ticks[i++ % kTicks]);
    }
    state.counters["ticks/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TickThroughModel(benchmark::State& state) {
    Model model(true);
    std::size_t i = 0;
    for (auto _ : state) {
        model.store.ProcessTick(model.ticks[i++ % kTicks]);
        model.customer.RecalcIfChanged(false);
    }
    benchmark::DoNotOptimize(model.customer.Equity);
    state.counters["ticks/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The observers called directly, without the store, to show where the time goes.
void BM_ObserversWithoutStore(benchmark::State& state) {
    Model model(false);
    std::size_t i = 0;
    bool changed = false;
    for (auto _ : state) {
        const TTickRecord& tick = model.ticks[i++ % kTicks];
        model.products.UpdateTick(tick, changed);
        model.positions.UpdateTick(tick, changed);
        model.pending.UpdateTick(tick, changed);
        model.summs.UpdateTick(tick, changed);
        model.customer.RecalcIfChanged(false);
    }
    benchmark::DoNotOptimize(model.customer.Equity);
    state.counters["ticks/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TickStoreAlone);
BENCHMARK(BM_TickThroughModel);
BENCHMARK(BM_ObserversWithoutStore);

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the quote channel's socket wants an application
    return corvane::bench::RunWithRatios(argc, argv,
                                         {{"BM_TickThroughModel", "BM_TickStoreAlone"},
                                          {"BM_ObserversWithoutStore", "BM_TickStoreAlone"}});
}
