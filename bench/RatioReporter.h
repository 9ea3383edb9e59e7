#pragma once
// Console reporter that also remembers each benchmark's time per iteration, so a benchmark
// program can print ratios against a baseline measured in the same run.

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
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "name / baseline = ratio" for each pair whose times were measured.
    void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        std::printf("\nRatios (time per iteration, lower is better):\n");
        for (const auto& [name, baseline] : pairs) {
            auto a = seconds_.find(name), b = seconds_.find(baseline);
            if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) continue;
            std::printf("  %-40s / %-30s = %.2fx\n", name.c_str(), baseline.c_str(),
                        a->second / b->second);
        }
    }

private:
    std::map<std::string, double> seconds_;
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
