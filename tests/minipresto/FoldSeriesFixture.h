// A normalised series owned by a test, lent to the fold and the validation passes as a TFoldSeries.
#pragma once

#include "minipresto/FoldKernel.h"

#include <cstdint>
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

} // namespace tessoral_test
