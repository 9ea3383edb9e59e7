// MACD, KDJ, RSI and BOLL over 20,000 bars: the shipped library's formulas through the
// engine (SetProgram + Run) against plain loops of the same definitions, with the ratio.

#include <QString>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "bench/formula/HandWritten.h"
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

void BM_Engine(benchmark::State& state) {
    const Bars& b = TheBars();
    if (Programs().size() != 4) {
        state.SkipWithError("Chart.ind not found or incomplete");
        return;
    }
    TGS gs;
    gs.AddSeries("open", b.open.data(), kBars);
    gs.AddSeries("high", b.high.data(), kBars);
    gs.AddSeries("low", b.low.data(), kBars);
    gs.AddSeries("close", b.close.data(), kBars);
    for (auto _ : state) {
        for (const QString& program : Programs()) {
            gs.SetProgram(program);
            benchmark::DoNotOptimize(gs.LastRunResult);
        }
    }
}
BENCHMARK(BM_Engine)->Unit(benchmark::kMicrosecond);

void BM_HandWritten(benchmark::State& state) {
    const Bars& b = TheBars();
    for (auto _ : state) {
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

// Keeps each benchmark's time per iteration so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto engine = reporter.times.find("BM_Engine");
    const auto hand = reporter.times.find("BM_HandWritten");
    if (engine != reporter.times.end() && hand != reporter.times.end() && hand->second > 0)
        std::printf("ratio engine/hand-written (MACD+KDJ+RSI+BOLL, %d bars): %.2f\n", kBars,
                    engine->second / hand->second);
    benchmark::Shutdown();
    return 0;
}
