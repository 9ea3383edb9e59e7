#pragma once
// Console reporter that also remembers each benchmark's time per iteration, so a benchmark
// program can print ratios against a baseline measured in the same run: of the wall-clock
// time and of the CPU time of the benchmark's thread (steadier on a shared machine). With
// --benchmark_repetitions=N the ratios are of the medians of the repetitions; on a noisy
// machine add --benchmark_enable_random_interleaving=true, so that the repetitions of the
// benchmarks compared take turns instead of running one benchmark's after the other's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times_[run.run_name.str()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.str()] = {run.GetAdjustedRealTime(),
                                                run.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "name / baseline = ratio" for each pair whose times were measured.
    void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        const auto& times = medians_.empty() ? times_ : medians_;
        std::printf("\nRatios (time per iteration%s, lower is better; wall clock, CPU):\n",
                    medians_.empty() ? "" : ", medians of the repetitions");
        for (const auto& [name, baseline] : pairs) {
            auto a = times.find(name), b = times.find(baseline);
            if (a == times.end() || b == times.end() || b->second.first <= 0) continue;
            const auto& [wall, cpu] = a->second;
            const auto& [baseWall, baseCpu] = b->second;
            std::printf("  %-40s / %-30s = %.2fx   CPU %.2fx\n", name.c_str(), baseline.c_str(),
                        wall / baseWall, baseCpu > 0 ? cpu / baseCpu : 0.0);
        }
    }

private:
    std::map<std::string, std::pair<double, double>> times_;    // wall, CPU per iteration
    std::map<std::string, std::pair<double, double>> medians_;  // the same, medians
};

// Runs the registered benchmarks and prints the ratios of the given pairs.
inline int RunWithRatios(int argc, char** argv,
                         const std::vector<std::pair<std::string, std::string>>& pairs) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(pairs);
    benchmark::Shutdown();
    return 0;
}

}  // namespace corvane::bench
