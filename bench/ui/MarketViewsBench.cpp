// The cost of one tick through the whole trading screen at a realistic account size (100
// products, 1,000 open positions, 200 pending orders, window 1600 x 900 on the offscreen
// platform): the tick store, the model observers and the main window's tick handler with the
// quote list, the tiles, the positions grid, the account grid and the status line. Repaints
// are let run once every 16 ticks, as a screen refreshing 60 times a second sees a stream of
// 1,000 ticks a second. The baseline is the model alone (tick store, observers and account
// recomputation), as in the model benchmark. (The client's CPU share against corvane-sim is
// measured by corvane_client_bench.)

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchAccount.h"
#include "RatioReporter.h"
#include "core/Utils.h"
#include "model/CustBillSumms.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "net/SoftDistribution.h"
#include "net/TickContainer.h"
#include "session/AppDM.h"
#include "ui/main/Explorer.h"

namespace corvane {
namespace {

using bench::FillAccount;
using bench::kTicks;
using bench::MakeTicks;

constexpr int kTicksPerFrame = 16;

// Runs the event loop, idle between events, for a while.
void RunEventLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct BareModel {
    TProducts products;
    TCustBills positions{false};
    TCustBills pending{true};
    TCustBillSumms summs;
    TCustomerItem customer;
    TTickContainer store;
    std::vector<TTickRecord> ticks;

    BareModel() {
        ticks = MakeTicks(FillAccount(products, positions, pending, customer, store));
        positions.Products = &products;
        pending.Products = &products;
        summs.Products = &products;
        summs.Positions = &positions;
        summs.Rebuild();
        customer.Positions = &positions;
        customer.PendingOrders = &pending;
        store.AddObserver(&products);
        store.AddObserver(&positions);
        store.AddObserver(&pending);
        store.AddObserver(&summs);
        store.Host = QStringLiteral("127.0.0.1");
        store.Port = 1;
        store.SetActive(true);
    }
};

void BM_ModelOnly(benchmark::State& state) {
    static BareModel model;  // no widgets: may outlive the application object
    std::size_t i = 0;
    for (auto _ : state) {
        model.store.ProcessTick(model.ticks[i++ % kTicks]);
        model.customer.RecalcIfChanged(false);
    }
    benchmark::DoNotOptimize(model.customer.Equity);
}

struct Screen {
    std::unique_ptr<TAppDM> dm;
    std::unique_ptr<TfrmExplorer> window;
    std::vector<TTickRecord> ticks;

    Screen() {
        auto distribution = std::make_unique<TSoftDistribution>();
        distribution->SoftName = QStringLiteral("Corvane");
        dm = std::make_unique<TAppDM>(std::move(distribution));
        ticks = MakeTicks(FillAccount(dm->Products(), dm->Positions(), dm->PendingOrders(),
                                      dm->Customer(), dm->Ticks()));
        dm->Summs().Rebuild();
        window = std::make_unique<TfrmExplorer>(*dm);
        window->resize(1600, 900);
        window->show();
        // The idle step registers the observers (and would start the quote stream, which has
        // no server here) two seconds after the window opened.
        RunEventLoop(2300);
        dm->Ticks().Host = QStringLiteral("127.0.0.1");
        dm->Ticks().Port = 1;
        dm->Ticks().SetActive(true);
    }
};

// One screen for every run of the benchmarks (its set-up waits for the idle step); freed
// before the application object.
std::unique_ptr<Screen> theScreen;
Screen& TheScreen() {
    if (!theScreen) theScreen = std::make_unique<Screen>();
    return *theScreen;
}

void BM_WholeScreen(benchmark::State& state) {
    Screen& screen = TheScreen();
    std::size_t i = 0;
    for (auto _ : state) {
        screen.dm->Ticks().ProcessTick(screen.ticks[i++ % kTicks]);
        if (i % kTicksPerFrame == 0) QApplication::processEvents();
    }
    QApplication::processEvents();
}

// The same without any repaint: what the views' bookkeeping costs.
void BM_WholeScreenNoPaint(benchmark::State& state) {
    Screen& screen = TheScreen();
    std::size_t i = 0;
    for (auto _ : state) screen.dm->Ticks().ProcessTick(screen.ticks[i++ % kTicks]);
    QApplication::processEvents();
}

BENCHMARK(BM_ModelOnly);
BENCHMARK(BM_WholeScreen);
BENCHMARK(BM_WholeScreenNoPaint);

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int result = corvane::bench::RunWithRatios(
        argc, argv,
        {{"BM_WholeScreen", "BM_ModelOnly"}, {"BM_WholeScreenNoPaint", "BM_ModelOnly"}});
    corvane::theScreen.reset();
    return result;
}
