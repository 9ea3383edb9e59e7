// MACD, KDJ, RSI and BOLL over 20,000 bars: the shipped library's formulas through the
// engine against plain loops of the same definitions. A chart compiles a formula once and
// runs it on every change, so the run (four engines, each holding its compiled program) and
// the compilation with its first run (SetProgram) are measured apart, each with its ratio
// to the plain loops.

#include <QString>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/RatioReporter.h"
#include "bench/formula/HandWritten.h"
#include "core/VectorState.h"
#include "formula/GS.h"
#include "formula/Indicators.h"

namespace {

using corvane::TGS;
using corvane::TIndicators;
namespace hw = corvane::handwritten;

constexpr int kBars = 19998;  // one AddSeries call takes at most this many values

struct Bars {
    hw::Series open, high, low, close;
};

const Bars& TheBars() {
    static const Bars bars = [] {
        Bars b;
        std::mt19937 rng(42);
        std::normal_distribution<double> step(0, 0.004);
        double price = 1.3;
        for (int i = 0; i < kBars; ++i) {
            const double o = price;
            const double c = o + step(rng);
            b.open.push_back(o);
            b.close.push_back(c);
            b.high.push_back(std::max(o, c) + std::fabs(step(rng)) / 2);
            b.low.push_back(std::min(o, c) - std::fabs(step(rng)) / 2);
            price = c;
        }
        return b;
    }();
    return bars;
}

const QStringList& Programs() {
    static const QStringList programs = [] {
        TIndicators lib;
        QStringList list;
        if (!lib.LoadFromFile(QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/Chart.ind"))) return list;
        for (const char* name : {"MACD", "KDJ", "RSI", "BOLL"})
            if (auto* ind = lib.Find(name)) list << ind->ProgramText();
        return list;
    }();
    return programs;
}

// Engines holding the bars and one compiled program each.
struct Engines {
    std::vector<std::unique_ptr<TGS>> engines;
    explicit Engines(bool compile) {
        const Bars& b = TheBars();
        for (const QString& program : Programs()) {
            auto gs = std::make_unique<TGS>();
            gs->AddSeries("open", b.open.data(), kBars);
            gs->AddSeries("high", b.high.data(), kBars);
            gs->AddSeries("low", b.low.data(), kBars);
            gs->AddSeries("close", b.close.data(), kBars);
            if (compile) gs->SetProgram(program);
            engines.push_back(std::move(gs));
        }
    }
};

// The compiled programs run again, as a chart runs them on a new bar.
void BM_EngineRun(benchmark::State& state) {
    if (Programs().size() != 4) {
        state.SkipWithError("Chart.ind not found or incomplete");
        return;
    }
    Engines e(true);
    for (auto& gs : e.engines)
        if (gs->LastRunResult < 0) {
            state.SkipWithError("a program did not compile or run");
            return;
        }
    for (auto _ : state) {
        for (auto& gs : e.engines) benchmark::DoNotOptimize(gs->Run());
    }
}
BENCHMARK(BM_EngineRun)->Unit(benchmark::kMicrosecond);

// The programs compiled and run once (SetProgram), as when a chart adds the indicators.
void BM_EngineCompileAndRun(benchmark::State& state) {
    if (Programs().size() != 4) {
        state.SkipWithError("Chart.ind not found or incomplete");
        return;
    }
    Engines e(false);
    for (auto _ : state) {
        for (std::size_t i = 0; i < e.engines.size(); ++i) {
            e.engines[i]->SetProgram(Programs()[qsizetype(i)]);
            benchmark::DoNotOptimize(e.engines[i]->LastRunResult);
        }
    }
}
BENCHMARK(BM_EngineCompileAndRun)->Unit(benchmark::kMicrosecond);

void BM_HandWritten(benchmark::State& state) {
    const Bars& b = TheBars();
    for (auto _ : state) {
        // The engine's loops run with the wide registers' upper halves cleared (see
        // core/VectorState.h); so do these, whatever ran before them in this process.
        corvane::ClearUpperVectorHalves();
        auto macd = hw::ComputeMacd(b.close);
        auto kdj = hw::ComputeKdj(b.high, b.low, b.close);
        auto r1 = hw::ComputeRsi(b.close, 6);
        auto r2 = hw::ComputeRsi(b.close, 12);
        auto r3 = hw::ComputeRsi(b.close, 24);
        auto boll = hw::ComputeBoll(b.close);
        benchmark::DoNotOptimize(macd.macd.data());
        benchmark::DoNotOptimize(kdj.j.data());
        benchmark::DoNotOptimize(r1.data());
        benchmark::DoNotOptimize(r2.data());
        benchmark::DoNotOptimize(r3.data());
        benchmark::DoNotOptimize(boll.lb.data());
    }
}
BENCHMARK(BM_HandWritten)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::printf("MACD+KDJ+RSI+BOLL over %d bars\n", kBars);
    return corvane::bench::RunWithRatios(
        argc, argv,
        {{"BM_EngineRun", "BM_HandWritten"}, {"BM_EngineCompileAndRun", "BM_HandWritten"}});
}
