// A controller holding a normalised series as a build leaves it, made in the test: Gaussian noise
// (sigma 1) from a fixed seed plus the pulse the test describes, every sample valid, mean 0, sigma 1.
#pragma once

#include "minipresto/Miniprestocontroller.h"

#include <cstddef>
#include <random>

namespace tessoral_test {

// Sample i is noise + pulse(i), added in the type `pulse` returns (float or double).
template <typename Pulse>
void SetNoisySeries(TMiniPrestoController& c, std::size_t samples, double tsamp, unsigned seed, Pulse pulse) {
    c.Header.tsamp = tsamp;
    c.NormalizedSeries.resize(samples);
    c.ValidMask.assign(samples, 1);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (std::size_t i = 0; i < samples; ++i)
        c.NormalizedSeries[i] = static_cast<float>(noise(random) + pulse(i));
    c.NormMean = 0.0;
    c.NormSigma = 1.0;
    c.SeriesBuilt = true;
}

} // namespace tessoral_test
