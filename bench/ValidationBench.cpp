// Cost of the validation passes on a normalised series of one hour at 1 ms (3.6 x 10^6 samples): the
// noise calibration at its defaults (the candidate and 73 off-peak folds) against 74 single folds of the
// same series, and the phase scramble at its defaults (10 s, 2000 trials, 100 bins) against one fold,
// each ratio measured in the same process.
#include "bench/SilentProgress.h"
#include "minipresto/FoldKernel.h"
#include "minipresto/NoiseCalibration.h"
#include "minipresto/PhaseScramble.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::int64_t kSamples = 3600000;
constexpr double kTsamp = 0.001;
constexpr double kPeriodMs = 714.52;
constexpr int kBins = 100;

struct TBenchSeries {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    TBenchSeries() : samples(kSamples), mask(kSamples, 1) {
        std::mt19937 random(2);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        for (std::int64_t i = 0; i < kSamples; ++i)
            samples[i] =
                noise(random) + (std::fmod(i * kTsamp / (kPeriodMs / 1000.0), 1.0) < 0.03 ? 0.5f : 0.0f);
    }
    TFoldSeries View() const { return {samples.data(), mask.data(), kSamples, kTsamp, 0.0, 1.0}; }
};

const TBenchSeries& Series() {
    static const TBenchSeries series;
    return series;
}

template <typename Work> double BestSeconds(int repeats, Work work) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

double SingleFoldSeconds() {
    const TFoldSeries series = Series().View();
    return BestSeconds(
        5, [&] { benchmark::DoNotOptimize(FoldReducedChiSquare(series, kPeriodMs / 1000.0, kBins, 1)); });
}

void BM_NoiseCalibration(benchmark::State& state) {
    const TFoldSeries series = Series().View();
    tessoral_bench::TSilentProgress progress;
    double seconds = 1e30;
    for (auto _ : state) {
        seconds = std::min(seconds, BestSeconds(1, [&] {
                               TMPNoiseCalibrationResult result;
                               std::vector<double> null;
                               std::string message;
                               RunNoiseCalibration(
                                   [&](double p) { return FoldReducedChiSquare(series, p, kBins, 1); },
                                   kPeriodMs, kBins, 2.0, 0.2, 0.05, progress, result, null, message);
                               benchmark::DoNotOptimize(result);
                           }));
    }
    state.counters["x_74_folds"] = seconds / (74.0 * SingleFoldSeconds());
}
BENCHMARK(BM_NoiseCalibration)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PhaseScramble(benchmark::State& state) {
    const TFoldSeries series = Series().View();
    tessoral_bench::TSilentProgress progress;
    double seconds = 1e30;
    for (auto _ : state) {
        seconds = std::min(seconds, BestSeconds(1, [&] {
                               TMPPhaseScrambleResult result;
                               std::vector<double> null;
                               std::string message;
                               RunPhaseScramble(series, kPeriodMs, kBins, 10.0, 2000, 123456789u, progress,
                                                result, null, message);
                               benchmark::DoNotOptimize(result);
                           }));
    }
    state.counters["x_one_fold"] = seconds / SingleFoldSeconds();
}
BENCHMARK(BM_PhaseScramble)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
