#pragma once
// Console reporter that also remembers each benchmark's wall and CPU time per iteration, so a
// benchmark program can print ratios against a baseline measured in the same run. On a loaded
// machine the wall ratio swings with the other processes; the CPU ratio swings less.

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
                times_[run.benchmark_name()] = {run.GetAdjustedRealTime(),
                                                run.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "name / baseline = wall ratio, CPU ratio" for each pair whose times were measured.
    void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        std::printf("\nRatios (time per iteration, lower is better):\n");
        for (const auto& [name, baseline] : pairs) {
            auto a = times_.find(name), b = times_.find(baseline);
            if (a == times_.end() || b == times_.end() || b->second.wall <= 0) continue;
            std::printf("  %-40s / %-30s = %.2fx wall", name.c_str(), baseline.c_str(),
                        a->second.wall / b->second.wall);
            if (b->second.cpu > 0) std::printf(", %.2fx CPU", a->second.cpu / b->second.cpu);
            std::printf("\n");
        }
    }

private:
    struct Times {
        double wall = 0;
        double cpu = 0;
    };
    std::map<std::string, Times> times_;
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
