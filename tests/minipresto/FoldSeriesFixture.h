// A normalised series owned by a test, lent to the fold and the validation passes as a TFoldSeries, and
// the noise-and-pulse samples the tests make their series from.
#pragma once

#include "minipresto/FoldKernel.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tessoral_test {

struct FoldSeriesData {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    double tsamp = 0.0;
    double mean = 0.0;
    double sigma = 1.0;

    TFoldSeries View() const {
        return {samples.data(), mask.data(), static_cast<std::int64_t>(samples.size()), tsamp, mean, sigma};
    }
};

// `n` samples of Gaussian noise (sigma 1) drawn from `seed`, sample i plus pulse(i), added in the type
// `pulse` returns (float or double).
template <typename Pulse> std::vector<float> NoisySamples(std::size_t n, unsigned seed, Pulse pulse) {
    std::vector<float> samples(n);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = static_cast<float>(noise(random) + pulse(i));
    return samples;
}

// Those samples at `tsamp`, every one valid, with mean 0 and sigma 1.
template <typename Pulse>
FoldSeriesData NoisyFoldSeries(std::size_t n, double tsamp, unsigned seed, Pulse pulse) {
    FoldSeriesData s;
    s.tsamp = tsamp;
    s.samples = NoisySamples(n, seed, pulse);
    s.mask.assign(n, 1);
    return s;
}

} // namespace tessoral_test
