// Google Benchmark's console output, and besides it each benchmark's
// aggregates by benchmark name, so that a program can print its subject's
// figures as ratios against a baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports)
            if (run.run_type == Run::RT_Aggregate && !run.error_occurred)
                aggregates_[run.run_name.function_name][run.aggregate_name] = run.GetAdjustedRealTime();
    }

    // The benchmark's aggregate ("median", or a statistic the benchmark
    // adds) of the wall-clock time per iteration, in its time unit; 0 when
    // it did not run.
    double Aggregate(const std::string& benchmark, const std::string& statistic = "median") const {
        const auto found = aggregates_.find(benchmark);
        if (found == aggregates_.end()) return 0;
        const auto value = found->second.find(statistic);
        return value == found->second.end() ? 0 : value->second;
    }

    // Whether every named benchmark has the statistic, so a ratio of them means something.
    bool Has(const std::vector<std::string>& benchmarks, const std::string& statistic = "median") const {
        for (const std::string& name : benchmarks)
            if (Aggregate(name, statistic) <= 0) return false;
        return true;
    }

private:
    std::map<std::string, std::map<std::string, double>> aggregates_;
};

}  // namespace bench
