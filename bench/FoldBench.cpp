// Cost of the fold kernel, the innermost loop of the period search and the validation passes, on a
// normalised series of 10^7 samples at 100 and 4096 bins, next to a plain loop that only sums the same
// series (one read and one addition per sample). Each fold benchmark reports ns per sample and its
// ratio to the plain sum measured in the same process, both in the thread's CPU time, so that other
// work on a busy machine does not enter the ratio.
#include "bench/ThreadClock.h"
#include "minipresto/FoldKernel.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::int64_t kSamples = 10000000;
constexpr double kTsamp = 64e-6;       // s
constexpr double kPeriodSec = 0.71452; // a slow pulsar: ~11,000 samples per rotation
constexpr int kSumRepeats = 5;

struct TBenchSeries {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    TBenchSeries() : samples(kSamples), mask(kSamples, 1) {
        std::mt19937 random(1);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        for (float& v : samples)
            v = noise(random);
        // A few masked stretches, as RFI leaves them.
        for (std::int64_t start = 1000000; start < kSamples; start += 3000000)
            for (std::int64_t i = start; i < start + 20000; ++i) {
                mask[i] = 0;
                samples[i] = 0.0f;
            }
    }
    TFoldSeries View() const { return {samples.data(), mask.data(), kSamples, kTsamp, 0.0, 1.0}; }
};

const TBenchSeries& Series() {
    static const TBenchSeries series;
    return series;
}

double PlainSum(const std::vector<float>& samples) {
    double total = 0.0;
    for (float v : samples)
        total += v;
    return total;
}

// Seconds per pass of the plain sum, best of a few.
double PlainSumSeconds() {
    double best = 1e30;
    for (int r = 0; r < kSumRepeats; ++r) {
        const double start = tessoral_bench::ThreadSeconds();
        benchmark::DoNotOptimize(PlainSum(Series().samples));
        best = std::min(best, tessoral_bench::ThreadSeconds() - start);
    }
    return best;
}

void BM_PlainSum(benchmark::State& state) {
    Series(); // generated once, outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainSum(Series().samples));
    state.counters["ns_per_sample"] = PlainSumSeconds() * 1e9 / kSamples;
}
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMillisecond);

void BM_FoldScore(benchmark::State& state) {
    const int bins = static_cast<int>(state.range(0));
    const TFoldSeries series = Series().View();
    double foldSeconds = 1e30;
    for (auto _ : state) {
        const double start = tessoral_bench::ThreadSeconds();
        benchmark::DoNotOptimize(FoldReducedChiSquare(series, kPeriodSec, bins, 1));
        foldSeconds = std::min(foldSeconds, tessoral_bench::ThreadSeconds() - start);
    }
    state.counters["ns_per_sample"] = foldSeconds * 1e9 / kSamples;
    state.counters["x_plain_sum"] = foldSeconds / PlainSumSeconds();
}
BENCHMARK(BM_FoldScore)->Arg(100)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
