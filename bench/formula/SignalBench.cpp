// The signal tester on the shipped moving-average crossover (MACross.txt) against a
// hand-written loop making the same trades, equity curve and report figures, with the ratios: the
// whole engine path (SetProgram + ReadSignals + RunBacktest), a run of the program already set (Run
// instead of SetProgram, as a chart does for new bars), the tester alone (ReadSignals +
// RunBacktest), and the engine path with the look-ahead check that corvane-formula adds. Then a
// sweep of 100 combinations (FAST 5..14 by SLOW 25..34), which compiles the program once per worker
// and runs it with each combination's inputs: on two worker threads and on one, each against
// one run of the program already compiled (the like of one combination), and two workers
// against one.
//
// The engine holds at most 19,999 values per series and takes 19,998 per AddSeries call, so
// the history is 19,998 bars, not 20,000.

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "bench/RatioReporter.h"
#include "bench/formula/HandWritten.h"
#include "core/VectorState.h"
#include "formula/GS.h"
#include "formula/SignalTester.h"
#include "formula/Sweep.h"

namespace {

using namespace corvane;
namespace hw = corvane::handwritten;

constexpr int kBars = 19998;
constexpr int kFast = 10, kSlow = 30;  // as in MACross.txt

const BarTable& TheBars() {
    static const BarTable bars = [] {
        BarTable t;
        t.names = {"open", "close"};
        t.columns.resize(2);
        std::mt19937 rng(7);
        std::normal_distribution<double> step(0, 0.004);
        double price = 1.3;
        for (int i = 0; i < kBars; ++i) {
            t.columns[0].push_back(price);
            price += step(rng);
            t.columns[1].push_back(price);
            price += step(rng) / 4;  // a gap to the next open
        }
        return t;
    }();
    return bars;
}

const QString& Program() {
    static const QString text = [] {
        QFile f(QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/MACross.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    return text;
}

struct HandTrade {
    int entryBar = 0, exitBar = 0;
    double entryPrice = 0, exitPrice = 0, profit = 0;
};

// What the tester reports, made by hand: the trades, the equity at each close and the figures
// of the report (wins and losses, the largest of each, the largest drawdown).
struct HandResult {
    std::vector<HandTrade> trades;
    std::vector<double> equity;
    double net = 0, grossProfit = 0, grossLoss = 0, largestWin = 0, largestLoss = 0;
    int wins = 0, losses = 0;
    double maxDrawdown = 0;
};

// The crossover and the tester's rules for entries only (each entry reverses), by hand.
HandResult HandWritten(const hw::Series& open, const hw::Series& close) {
    const hw::Series fast = hw::Ma(close, kFast), slow = hw::Ma(close, kSlow);
    const std::size_t n = close.size();
    HandResult r;
    r.equity.resize(n);
    int position = 0;  // 1 long, -1 short
    double entry = 0, realized = 0;
    int entryBar = 0;
    auto closeAt = [&](std::size_t b, double price) {
        const double profit = (price - entry) * position;
        r.trades.push_back({entryBar, int(b), entry, price, profit});
        realized += profit;
    };
    for (std::size_t b = 0; b < n; ++b) {
        // The example has no signal until its slow average is complete on the bar before.
        if (b >= 1 && b - 1 >= static_cast<std::size_t>(kSlow)) {
            const std::size_t s = b - 1;
            const bool up = fast[s - 1] < slow[s - 1] && fast[s] > slow[s];
            const bool down = slow[s - 1] < fast[s - 1] && slow[s] > fast[s];
            const int side = up ? 1 : -1;
            if (up != down && position != side) {
                if (position != 0) closeAt(b, open[b]);
                position = side;
                entry = open[b];
                entryBar = int(b);
            }
        }
        r.equity[b] = realized + (position != 0 ? (close[b] - entry) * position : 0);
    }
    if (position != 0)
        r.trades.push_back(
            {entryBar, int(n - 1), entry, close[n - 1], (close[n - 1] - entry) * position});
    for (const HandTrade& t : r.trades) {
        r.net += t.profit;
        if (t.profit > 0) {
            r.grossProfit += t.profit;
            r.largestWin = ++r.wins == 1 ? t.profit : std::max(r.largestWin, t.profit);
        } else if (t.profit < 0) {
            r.grossLoss += t.profit;
            r.largestLoss = ++r.losses == 1 ? t.profit : std::min(r.largestLoss, t.profit);
        }
    }
    double peak = 0;
    for (const double e : r.equity) {
        peak = std::max(peak, e);
        r.maxDrawdown = std::max(r.maxDrawdown, peak - e);
    }
    return r;
}

BacktestResult EngineRun(TGS& gs, bool setProgram = true) {
    const BarTable& bars = TheBars();
    if (setProgram)
        gs.SetProgram(Program());
    else
        gs.Run();
    const TradeSignals signals = ReadSignals(gs, bars.BarCount());
    return RunBacktest(bars.columns[0], bars.columns[1], signals, {});
}

// Both paths must make the same trades, else the ratio means nothing.
bool SameTrades() {
    static const bool same = [] {
        TGS gs;
        TheBars().LoadInto(gs, kBars);
        const BacktestResult e = EngineRun(gs);
        const HandResult h = HandWritten(TheBars().columns[0], TheBars().columns[1]);
        std::printf(
            "trades: engine %zu, hand-written %zu; net profit %.10g / %.10g; largest drawdown "
            "%.10g / %.10g\n",
            e.trades.size(), h.trades.size(), e.figures.netProfit, h.net, e.figures.maxDrawdown,
            h.maxDrawdown);
        return e.trades.size() == h.trades.size() && e.figures.wins == h.wins &&
               std::fabs(e.figures.netProfit - h.net) < 1e-9 &&
               std::fabs(e.figures.maxDrawdown - h.maxDrawdown) < 1e-9;
    }();
    return same;
}

void BM_SignalTest_Engine(benchmark::State& state) {
    if (Program().isEmpty() || !SameTrades()) {
        state.SkipWithError("MACross.txt not found, or the trades differ");
        return;
    }
    TGS gs;
    TheBars().LoadInto(gs, kBars);
    for (auto _ : state) {
        const BacktestResult r = EngineRun(gs);
        benchmark::DoNotOptimize(r.figures.netProfit);
    }
}
BENCHMARK(BM_SignalTest_Engine)->Unit(benchmark::kMicrosecond);

void BM_SignalTest_EngineRunAgain(benchmark::State& state) {
    if (Program().isEmpty() || !SameTrades()) {
        state.SkipWithError("MACross.txt not found, or the trades differ");
        return;
    }
    TGS gs;
    TheBars().LoadInto(gs, kBars);
    gs.SetProgram(Program());
    for (auto _ : state) {
        const BacktestResult r = EngineRun(gs, false);
        benchmark::DoNotOptimize(r.figures.netProfit);
    }
}
BENCHMARK(BM_SignalTest_EngineRunAgain)->Unit(benchmark::kMicrosecond);

void BM_SignalTest_TesterOnly(benchmark::State& state) {
    if (Program().isEmpty()) {
        state.SkipWithError("MACross.txt not found");
        return;
    }
    TGS gs;
    TheBars().LoadInto(gs, kBars);
    gs.SetProgram(Program());
    for (auto _ : state) {
        const TradeSignals signals = ReadSignals(gs, kBars);
        const BacktestResult r =
            RunBacktest(TheBars().columns[0], TheBars().columns[1], signals, {});
        benchmark::DoNotOptimize(r.figures.netProfit);
    }
}
BENCHMARK(BM_SignalTest_TesterOnly)->Unit(benchmark::kMicrosecond);

void BM_SignalTest_EngineWithLookAheadCheck(benchmark::State& state) {
    if (Program().isEmpty()) {
        state.SkipWithError("MACross.txt not found");
        return;
    }
    TGS gs;
    TheBars().LoadInto(gs, kBars);
    for (auto _ : state) {
        const BacktestResult r = EngineRun(gs);
        const TradeSignals signals = ReadSignals(gs, kBars);
        int kind = -1;
        benchmark::DoNotOptimize(FindLookAhead(Program(), TheBars(), signals, r, kind));
    }
}
BENCHMARK(BM_SignalTest_EngineWithLookAheadCheck)->Unit(benchmark::kMicrosecond);

void Sweep100(benchmark::State& state, int workers) {
    if (Program().isEmpty()) {
        state.SkipWithError("MACross.txt not found");
        return;
    }
    std::vector<SweepInput> inputs(2);
    ParseSweepInput(QStringLiteral("FAST=5:14:1"), inputs[0]);
    ParseSweepInput(QStringLiteral("SLOW=25:34:1"), inputs[1]);
    if (!CheckSweep(Program(), TheBars(), inputs).isEmpty()) {
        state.SkipWithError("the sweep is refused");
        return;
    }
    SweepHooks hooks;
    hooks.workers = workers;
    for (auto _ : state) {
        const SweepResult r = RunSweep(Program(), TheBars(), inputs, {}, hooks);
        benchmark::DoNotOptimize(r.rows.data());
    }
}

void BM_Sweep100_TwoWorkers(benchmark::State& state) {
    Sweep100(state, 2);
}
BENCHMARK(BM_Sweep100_TwoWorkers)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same on one thread: how much the second worker gains on this machine at this moment.
void BM_Sweep100_OneWorker(benchmark::State& state) {
    Sweep100(state, 1);
}
BENCHMARK(BM_Sweep100_OneWorker)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SignalTest_HandWritten(benchmark::State& state) {
    for (auto _ : state) {
        // The engine's loops run with the wide registers' upper halves cleared (see
        // core/VectorState.h); so do these, whatever ran before them in this process.
        ClearUpperVectorHalves();
        const HandResult r = HandWritten(TheBars().columns[0], TheBars().columns[1]);
        benchmark::DoNotOptimize(r.net);
    }
}
BENCHMARK(BM_SignalTest_HandWritten)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Both sides allocate arrays of 20,000 values on every run. Above the allocator's mapping
    // threshold each such array is mapped afresh and its pages faulted in, and freed memory at
    // the top of the heap is given back; whether that happens depends on what ran before (the
    // thresholds move): the hand loop's time flipped between two speeds from run to run. Every
    // array comes from the heap here and stays, on both sides.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return corvane::bench::RunWithRatios(
        argc, argv,
        {{"BM_SignalTest_Engine", "BM_SignalTest_HandWritten"},
         {"BM_SignalTest_EngineRunAgain", "BM_SignalTest_HandWritten"},
         {"BM_SignalTest_TesterOnly", "BM_SignalTest_HandWritten"},
         {"BM_SignalTest_EngineWithLookAheadCheck", "BM_SignalTest_HandWritten"},
         {"BM_Sweep100_TwoWorkers/real_time", "BM_SignalTest_EngineRunAgain"},
         {"BM_Sweep100_OneWorker/real_time", "BM_SignalTest_EngineRunAgain"},
         {"BM_Sweep100_TwoWorkers/real_time", "BM_Sweep100_OneWorker/real_time"}});
}
