// Cost of a MULTI-BIN run against the work it is made of: on a normalised series of 10^6 samples at 64 µs
// with the page's defaults (714.52 ms nominal, ± 0.214 ms, calibration span 2 ms, exclusion 0.2 ms,
// step 0.05 ms; suggested 4096, so 4096, 2048, 1024 and 512 bins), DoMultiBin is timed against the four
// period searches and four noise calibrations of the same counts run one by one in the same process.
// The ratio shows what the saved state, its restore and the progress texts add. Thread CPU time, the
// best of a few alternating rounds, so that other work on a busy machine does not enter the ratio; one
// thread, so that the calling thread's time is the whole work (bench_parallel_passes times every core).
#include "bench/NoiseSeriesController.h"
#include "bench/ThreadClock.h"
#include "minipresto/EditDerivedValues.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/MultiBinCounts.h"
#include "minipresto/PlainPageControls.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

namespace {

constexpr std::size_t kSamples = 1000000;
constexpr double kTsamp = 64e-6; // s
constexpr int kRounds = 3;

// The four searches and calibrations of a run, one after the other, from the same edits.
bool RunOneByOne(TMiniPrestoController& c, std::string& error) {
    const double nominal = TMiniPrestoController::ParseDecimal(c.edPeriodMs->Text());
    const double halfRange = TMiniPrestoController::ParseDecimal(c.edSearchRangeMs->Text());
    const double span = TMiniPrestoController::ParseDecimal(c.edCalSpanMs->Text());
    const double exclusion = TMiniPrestoController::ParseDecimal(c.edCalExcludeMs->Text());
    const double step = TMiniPrestoController::ParseDecimal(c.edCalStepMs->Text());
    TMPBinSuggestion suggestion;
    SuggestProfileBins(nominal, c.Header.tsamp, suggestion);
    for (const std::int32_t bins : MultiBinCounts(suggestion.Bins)) {
        TMPPeriodSearchResult search;
        if (!c.SearchPeriod(nominal, halfRange, bins, search, error))
            return false;
        TMPNoiseCalibrationResult calibration;
        if (!c.CalibrateNoise(search.BestPeriodMs, bins, span, exclusion, step, calibration, error))
            return false;
    }
    return true;
}

void BM_MultiBin(benchmark::State& state) {
    TMPPlainPageControls* page = nullptr;
    const auto controller = tessoral_bench::NoiseSeriesController(kSamples, kTsamp, &page);
    double multiBinSeconds = 1e30;
    double oneByOneSeconds = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            std::string error;
            double start = tessoral_bench::ThreadSeconds();
            if (!RunOneByOne(*controller, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            oneByOneSeconds = std::min(oneByOneSeconds, tessoral_bench::ThreadSeconds() - start);
            std::vector<TMPMultiBinResult> rows;
            start = tessoral_bench::ThreadSeconds();
            if (!controller->DoMultiBin(rows, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            multiBinSeconds = std::min(multiBinSeconds, tessoral_bench::ThreadSeconds() - start);
            benchmark::DoNotOptimize(rows.data());
        }
    }
    state.counters["multibin_ms"] = multiBinSeconds * 1e3;
    state.counters["one_by_one_ms"] = oneByOneSeconds * 1e3;
    state.counters["ratio"] = multiBinSeconds / oneByOneSeconds;
}
BENCHMARK(BM_MultiBin)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    platform::SetWorkerThreadCount(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
