// The cost of one tick at a realistic account size: 100 products, 1,000 open positions and 200
// pending orders. A tick goes through the tick store to the four model observers (products,
// positions, pending orders, position summaries), then the account is recomputed as the main
// window does after every tick. The baseline is the tick store alone, without observers.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchAccount.h"
#include "RatioReporter.h"
#include "model/CustBillSumms.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "net/TickContainer.h"

namespace corvane {
namespace {

using bench::kTicks;

struct Model {
    TProducts products;
    TCustBills positions{false};
    TCustBills pending{true};
    TCustBillSumms summs;
    TCustomerItem customer;
    TTickContainer store;
    std::vector<TTickRecord> ticks;

    explicit Model(bool withObservers) {
        ticks = bench::MakeTicks(bench::FillAccount(products, positions, pending, customer, store));
        positions.Products = &products;
        pending.Products = &products;
        summs.Products = &products;
        summs.Positions = &positions;
        summs.Rebuild();
        customer.Positions = &positions;
        customer.PendingOrders = &pending;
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
