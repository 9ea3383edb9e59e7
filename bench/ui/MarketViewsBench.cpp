// The cost of one tick through the whole trading screen at a realistic account size (100
// products, 1,000 open positions, 200 pending orders, window 1600 x 900 on the offscreen
// platform): the tick store, the model observers and the main window's tick handler with the
// quote list, the tiles, the positions grid, the account grid and the status line. Repaints
// are let run once every 16 ticks, as a screen refreshing 60 times a second sees a stream of
// 1,000 ticks a second. The baseline is the model alone (tick store, observers and account
// recomputation), as in the model benchmark.
//
// With --sim-cpu the program instead starts corvane-sim (beside it in build/bin) at 1,000
// ticks a second, logs in to the practice account, opens the trading screen and prints the
// share of one core that this client used over ten seconds.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchAccount.h"
#include "RatioReporter.h"
#include "SyncSession.h"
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

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

int SimulatorCpuShare() {
    QTemporaryDir folder;
    const QString sim =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/corvane-sim"));
    QProcess server;
    const int trade = 24791, quote = 24792, chart = 24793;
    server.start(
        sim,
        {QStringLiteral("--trade-port"), QString::number(trade), QStringLiteral("--quote-port"),
         QString::number(quote), QStringLiteral("--chart-port"), QString::number(chart),
         QStringLiteral("--news-port"), QStringLiteral("-1"), QStringLiteral("--control-port"),
         QStringLiteral("-1"), QStringLiteral("--db"), folder.filePath(QStringLiteral("sim.db")),
         QStringLiteral("--seed"), QStringLiteral(CORVANE_SIM_SEED), QStringLiteral("--tick-rate"),
         QStringLiteral("1000"), QStringLiteral("--history-days"), QStringLiteral("2")});
    if (!server.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(sim));
        return 1;
    }
    RunEventLoop(1500);

    auto distribution = std::make_unique<TSoftDistribution>();
    distribution->SoftName = QStringLiteral("Corvane");
    distribution->TradeHostName = QStringLiteral("Practice");
    distribution->TradeHost = distribution->TradeHostB = QStringLiteral("127.0.0.1");
    distribution->TradePort = trade;
    distribution->TickPort = quote;
    distribution->DataHost = distribution->DataHost2 = QStringLiteral("127.0.0.1");
    distribution->DataPort = chart;
    auto dm = std::make_unique<TAppDM>(std::move(distribution));
    QString message;
    int serverNumber = 0, line = 0;
    const QString account = QStringLiteral("80001001");
    if (!test::Sync(*dm).Login(account, account, message, serverNumber, line, 0) ||
        !test::Sync(*dm).LoadAccountData(message)) {
        std::fprintf(stderr, "login failed: %s\n", qPrintable(message));
        server.kill();
        return 1;
    }
    {
        TfrmExplorer window(*dm);
        window.resize(1600, 900);
        window.show();
        RunEventLoop(3000);
        const double cpu0 = CpuSeconds();
        QElapsedTimer wait;
        wait.start();
        RunEventLoop(10000);
        const double cpu = CpuSeconds() - cpu0;
        const double seconds = wait.elapsed() / 1000.0;
        std::printf(
            "Client CPU while corvane-sim sends 1,000 ticks/s: %.1f %% of one core over %.1f s\n",
            100.0 * cpu / seconds, seconds);
    }
    dm.reset();
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--sim-cpu") == 0) return corvane::SimulatorCpuShare();
    const int result = corvane::bench::RunWithRatios(
        argc, argv,
        {{"BM_WholeScreen", "BM_ModelOnly"}, {"BM_WholeScreenNoPaint", "BM_ModelOnly"}});
    corvane::theScreen.reset();
    return result;
}
