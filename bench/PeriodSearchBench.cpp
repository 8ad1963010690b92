// Cost of the period search against the folds it makes: a default search (±0.214 ms around 714.52 ms,
// 100 bins) and a 10 ms search (4001 coarse trials) on a normalised series of 10^6 samples. Each
// reports its time, the mean time of one FoldScore of the same series measured in the same run, the
// ratio of the search to that fold times the number of folds the search made (coarse, fine, plot and
// the final fold), and the ratio to the same trial periods folded in a plain loop: what the search adds
// besides the folds is its bookkeeping and message pumping.
// The search runs at one thread here (its speed-up on every core is bench_parallel_passes's): the goal is
// that the search at one thread costs at most 1.1 x its folds.
// Thread CPU time, so that other work on a busy machine does not enter the ratio. The fold reference is
// a mean, not the fastest of a few folds: on a shared machine a fold's cost varies by some 10 % with
// what the other cores do to the caches, and the search's thousands of folds pay the mean.
#include "bench/GoalLine.h"
#include "bench/NoiseSeriesController.h"
#include "bench/RateReporter.h"
#include "bench/ThreadClock.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PeriodSearchGrid.h"
#include "minipresto/PlainPageControls.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kSamples = 1000000;
constexpr double kTsamp = 64e-6;      // s
constexpr double kNominalMs = 714.52; // a slow pulsar
constexpr std::int32_t kBins = 100;
constexpr int kFoldRepeats = 100;
constexpr double kGoalPerFold = 1.1;

double Fold(const TMiniPrestoController& controller, double periodMs) {
    return controller.FoldScore(periodMs / 1000.0, kBins, 1, nullptr, nullptr);
}

// Seconds to fold the search's own trial periods one after the other, nothing else done.
double FoldTrialsInALoop(const TMiniPrestoController& controller, const TMPPeriodSearchResult& result,
                         double halfRangeMs) {
    const double lo = result.CentrePeriodMs - halfRangeMs;
    const double hi = result.CentrePeriodMs + halfRangeMs;
    const TSearchPass coarse = CoarsePass(lo, hi);
    const TSearchPass fine = FinePass(result.BestCoarsePeriodMs, lo, hi);
    const std::int32_t plot = PlotTrialCount(coarse.Trials);
    const double start = tessoral_bench::ThreadSeconds();
    double sum = 0.0;
    for (std::int32_t i = 0; i < coarse.Trials; ++i)
        sum += Fold(controller, coarse.Period(i));
    for (std::int32_t i = 0; i < fine.Trials; ++i)
        sum += Fold(controller, fine.Period(i));
    for (std::int32_t i = 0; i < plot; ++i)
        sum += Fold(controller, PlotTrialPeriod(lo, hi, i, plot));
    sum += Fold(controller, result.BestPeriodMs);
    benchmark::DoNotOptimize(sum);
    return tessoral_bench::ThreadSeconds() - start;
}

void BM_SearchPeriod(benchmark::State& state) {
    const double halfRangeMs = static_cast<double>(state.range(0)) / 1000.0;
    const auto controller = tessoral_bench::NoiseSeriesController(kSamples, kTsamp);
    double searchSeconds = 1e30;
    TMPPeriodSearchResult result;
    for (auto _ : state) {
        std::string error;
        const double start = tessoral_bench::ThreadSeconds();
        if (!controller->SearchPeriod(kNominalMs, halfRangeMs, kBins, result, error))
            state.SkipWithError(error.c_str());
        searchSeconds = std::min(searchSeconds, tessoral_bench::ThreadSeconds() - start);
    }
    const double foldStart = tessoral_bench::ThreadSeconds();
    for (int r = 0; r < kFoldRepeats; ++r)
        benchmark::DoNotOptimize(Fold(*controller, kNominalMs));
    const double foldSeconds = (tessoral_bench::ThreadSeconds() - foldStart) / kFoldRepeats;
    const double loopSeconds = FoldTrialsInALoop(*controller, result, halfRangeMs);
    const double folds = result.CoarseTrials + result.FineTrials + PlotTrialCount(result.CoarseTrials) + 1;
    state.counters["folds"] = folds;
    state.counters["search_ms"] = searchSeconds * 1e3;
    state.counters["fold_ms"] = foldSeconds * 1e3;
    state.counters["loop_ms"] = loopSeconds * 1e3;
    state.counters["x_folds"] = searchSeconds / (foldSeconds * folds);
    state.counters["x_loop"] = searchSeconds / loopSeconds;
}
// Half-ranges in µs: 214 (the page's default) and 10,000.
BENCHMARK(BM_SearchPeriod)->Arg(214)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    platform::SetWorkerThreadCount(1);
    benchmark::Initialize(&argc, argv);
    tessoral_bench::TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* halfRange : {"214", "10000"}) {
        const std::string key = std::string("BM_SearchPeriod/") + halfRange;
        const auto found = reporter.counters.find(key + ".x_folds");
        tessoral_bench::PrintGoalAtMost(
            std::string("period search +/-") + halfRange + " us at one thread / (trials x one fold)",
            found == reporter.counters.end() ? tessoral_bench::kNotMeasured : found->second, kGoalPerFold);
    }
    return 0;
}
