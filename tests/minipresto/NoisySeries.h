// A controller holding a normalised series as a build leaves it, made in the test: Gaussian noise
// (sigma 1) from a fixed seed plus the pulse the test describes, every sample valid, mean 0, sigma 1.
#pragma once

#include "minipresto/Miniprestocontroller.h"
#include "tests/minipresto/FoldSeriesFixture.h"

#include <cstddef>

namespace tessoral_test {

// Sample i is noise + pulse(i), as NoisySamples makes it.
template <typename Pulse>
void SetNoisySeries(TMiniPrestoController& c, std::size_t samples, double tsamp, unsigned seed, Pulse pulse) {
    c.Header.tsamp = tsamp;
    c.NormalizedSeries = NoisySamples(samples, seed, pulse);
    c.ValidMask.assign(samples, 1);
    c.NormMean = 0.0;
    c.NormSigma = 1.0;
    c.SeriesBuilt = true;
}

} // namespace tessoral_test
