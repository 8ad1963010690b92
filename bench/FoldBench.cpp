// Cost of the fold kernel, the innermost loop of the period search and the validation passes, on a
// normalised series of 10^7 samples at 100 and 4096 bins, next to two sums of the same series: the
// plain loop (one read and one dependent addition per sample, so it runs at the adder's latency) and a
// vectorised sum with independent accumulators (the memory floor: what one read of the series costs).
// Each fold benchmark reports ns per sample and its ratio to both sums measured in the same process,
// all in the thread's CPU time, so that other work on a busy machine does not enter the ratios.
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

// Independent accumulators, which the compiler keeps in vector registers: the loop runs as fast as
// the samples arrive from memory.
double VectorSum(const std::vector<float>& samples) {
    constexpr std::size_t kLanes = 16;
    double lanes[kLanes] = {};
    const std::size_t whole = samples.size() / kLanes * kLanes;
    for (std::size_t i = 0; i < whole; i += kLanes)
        for (std::size_t lane = 0; lane < kLanes; ++lane)
            lanes[lane] += samples[i + lane];
    double total = 0.0;
    for (double lane : lanes)
        total += lane;
    for (std::size_t i = whole; i < samples.size(); ++i)
        total += samples[i];
    return total;
}

// Seconds per pass of a sum, best of a few.
template <typename Sum> double SumSeconds(Sum sum) {
    double best = 1e30;
    for (int r = 0; r < kSumRepeats; ++r) {
        const double start = tessoral_bench::ThreadSeconds();
        benchmark::DoNotOptimize(sum(Series().samples));
        best = std::min(best, tessoral_bench::ThreadSeconds() - start);
    }
    return best;
}

double PlainSumSeconds() {
    return SumSeconds(PlainSum);
}

double VectorSumSeconds() {
    return SumSeconds(VectorSum);
}

void BM_PlainSum(benchmark::State& state) {
    Series(); // generated once, outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainSum(Series().samples));
    state.counters["ns_per_sample"] = PlainSumSeconds() * 1e9 / kSamples;
}
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMillisecond);

void BM_VectorSum(benchmark::State& state) {
    Series();
    for (auto _ : state)
        benchmark::DoNotOptimize(VectorSum(Series().samples));
    state.counters["ns_per_sample"] = VectorSumSeconds() * 1e9 / kSamples;
}
BENCHMARK(BM_VectorSum)->Unit(benchmark::kMillisecond);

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
    state.counters["x_vector_sum"] = foldSeconds / VectorSumSeconds();
}
BENCHMARK(BM_FoldScore)->Arg(100)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
