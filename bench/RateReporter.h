// The console reporter of the benchmarks that print byte-rate ratios at the end: it keeps each run's
// rate under its function name, followed by "/" and its arguments when it has any.
#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

namespace tessoral_bench {

class TRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end() || run.error_occurred)
                continue;
            std::string key = run.run_name.function_name;
            if (!run.run_name.args.empty())
                key.append("/").append(run.run_name.args);
            rates[key] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

} // namespace tessoral_bench
