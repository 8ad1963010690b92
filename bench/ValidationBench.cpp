// Cost of the validation passes on a normalised series of one hour at 1 ms (3.6 x 10^6 samples): the
// noise calibration at its defaults (the candidate and 73 off-peak folds) against 74 single folds of the
// same series, and the phase scramble at its defaults (10 s, 2000 trials, 100 bins) against one fold,
// each ratio measured in the same process. Thread CPU time on one worker thread, so that other work on
// a busy machine does not enter the ratios; the fold reference is the mean of many folds, which is what
// the passes' thousands of folds pay (a fold's cost varies by some 10 % with what the other cores do to
// the caches), not the fastest of a few.
#include "bench/GoalLine.h"
#include "bench/RateReporter.h"
#include "bench/SilentProgress.h"
#include "bench/ThreadClock.h"
#include "minipresto/FoldKernel.h"
#include "minipresto/NoiseCalibration.h"
#include "minipresto/PhaseScramble.h"
#include "tests/minipresto/WorkerThreads.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::int64_t kSamples = 3600000;
constexpr double kTsamp = 0.001;
constexpr double kPeriodMs = 714.52;
constexpr int kBins = 100;
constexpr int kFoldRepeats = 30;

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

template <typename Work> double ThreadSecondsOf(Work work) {
    const double start = tessoral_bench::ThreadSeconds();
    work();
    return tessoral_bench::ThreadSeconds() - start;
}

// The mean thread CPU time of one fold of the series at the candidate period.
double MeanFoldSeconds() {
    const TFoldSeries series = Series().View();
    return ThreadSecondsOf([&] {
               for (int r = 0; r < kFoldRepeats; ++r)
                   benchmark::DoNotOptimize(FoldReducedChiSquare(series, kPeriodMs / 1000.0, kBins, 1));
           }) /
           kFoldRepeats;
}

// The passes' work on the calling thread alone, so that its CPU time is all of it.
constexpr int kPassThreads = 1;

void BM_NoiseCalibration(benchmark::State& state) {
    const TFoldSeries series = Series().View();
    tessoral_bench::TSilentProgress progress;
    const tessoral_test::ScopedWorkerThreads oneThread(kPassThreads);
    double seconds = 1e30;
    for (auto _ : state) {
        seconds = std::min(seconds, ThreadSecondsOf([&] {
                               TMPNoiseCalibrationResult result;
                               std::vector<double> null;
                               std::string message;
                               RunNoiseCalibration(
                                   [&](double p) { return FoldReducedChiSquare(series, p, kBins, 1); },
                                   kPeriodMs, kBins, 2.0, 0.2, 0.05, progress, result, null, message);
                               benchmark::DoNotOptimize(result);
                           }));
    }
    state.counters["x_74_folds"] = seconds / (74.0 * MeanFoldSeconds());
}
BENCHMARK(BM_NoiseCalibration)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PhaseScramble(benchmark::State& state) {
    const TFoldSeries series = Series().View();
    tessoral_bench::TSilentProgress progress;
    const tessoral_test::ScopedWorkerThreads oneThread(kPassThreads);
    double seconds = 1e30;
    for (auto _ : state) {
        seconds = std::min(seconds, ThreadSecondsOf([&] {
                               TMPPhaseScrambleResult result;
                               std::vector<double> null;
                               std::string message;
                               RunPhaseScramble(series, kPeriodMs, kBins, 10.0, 2000, 123456789u, progress,
                                                result, null, message);
                               benchmark::DoNotOptimize(result);
                           }));
    }
    state.counters["x_one_fold"] = seconds / MeanFoldSeconds();
}
BENCHMARK(BM_PhaseScramble)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tessoral_bench::TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The calibration is its folds and nothing else of weight.
    const auto calibration = reporter.counters.find("BM_NoiseCalibration.x_74_folds");
    tessoral_bench::PrintGoalAtMost(
        "noise calibration on one thread / 74 mean folds",
        calibration != reporter.counters.end() ? calibration->second : tessoral_bench::kNotMeasured, 1.1);
    benchmark::Shutdown();
    return 0;
}
