// The console reporter of the benchmarks that print ratios at the end: it keeps each run's byte rate,
// time (in the run's unit) and counters under its function name, followed by "/" and its arguments when
// it has any (a counter under that name, "." and the counter's).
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
            if (run.error_occurred)
                continue;
            std::string key = run.run_name.function_name;
            if (!run.run_name.args.empty())
                key.append("/").append(run.run_name.args);
            times[key] = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters)
                counters[key + "." + name] = counter.value;
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                rates[key] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
    std::map<std::string, double> times;
    std::map<std::string, double> counters;
};

} // namespace tessoral_bench
