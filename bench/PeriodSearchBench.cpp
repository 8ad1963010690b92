// Cost of the period search against the folds it makes: a default search (±0.214 ms around 714.52 ms,
// 100 bins) and a 10 ms search (4001 coarse trials) on a normalised series of 10^6 samples. Each
// reports its time, the time of one FoldScore of the same series measured in the same run, and the
// ratio of the search to that fold times the number of folds the search made (coarse, fine, plot and
// the final fold): what the search adds besides the folds is its bookkeeping and message pumping.
// Thread CPU time, so that other work on a busy machine does not enter the ratio.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PeriodSearchGrid.h"
#include "minipresto/PlainPageControls.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <ctime>
#include <memory>
#include <random>

namespace {

constexpr std::size_t kSamples = 1000000;
constexpr double kTsamp = 64e-6;      // s
constexpr double kNominalMs = 714.52; // a slow pulsar
constexpr std::int32_t kBins = 100;
constexpr int kFoldRepeats = 5;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::unique_ptr<TMiniPrestoController> MakeController() {
    auto controller = std::make_unique<TMiniPrestoController>(std::make_unique<TMPPlainPageControls>());
    controller->Header.tsamp = kTsamp;
    controller->NormalizedSeries.resize(kSamples);
    controller->ValidMask.assign(kSamples, 1);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (float& v : controller->NormalizedSeries)
        v = noise(random);
    controller->NormMean = 0.0;
    controller->NormSigma = 1.0;
    controller->SeriesBuilt = true;
    return controller;
}

void BM_SearchPeriod(benchmark::State& state) {
    const double halfRangeMs = static_cast<double>(state.range(0)) / 1000.0;
    const auto controller = MakeController();
    double searchSeconds = 1e30;
    TMPPeriodSearchResult result;
    for (auto _ : state) {
        std::string error;
        const double start = ThreadSeconds();
        if (!controller->SearchPeriod(kNominalMs, halfRangeMs, kBins, result, error))
            state.SkipWithError(error.c_str());
        searchSeconds = std::min(searchSeconds, ThreadSeconds() - start);
    }
    double foldSeconds = 1e30;
    for (int r = 0; r < kFoldRepeats; ++r) {
        const double start = ThreadSeconds();
        benchmark::DoNotOptimize(controller->FoldScore(kNominalMs / 1000.0, kBins, 1, nullptr, nullptr));
        foldSeconds = std::min(foldSeconds, ThreadSeconds() - start);
    }
    const double folds = result.CoarseTrials + result.FineTrials + PlotTrialCount(result.CoarseTrials) + 1;
    state.counters["folds"] = folds;
    state.counters["search_ms"] = searchSeconds * 1e3;
    state.counters["fold_ms"] = foldSeconds * 1e3;
    state.counters["x_folds"] = searchSeconds / (foldSeconds * folds);
}
// Half-ranges in µs: 214 (the page's default) and 10,000.
BENCHMARK(BM_SearchPeriod)->Arg(214)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
