// Local baseline normalisation: the raw total-power series standardised block by block with each
// block's own mean and population standard deviation over its valid samples. Used by the controller's
// NormalizeTimeSeries at the end of every build, and by the benchmark.
#pragma once

#include <cstdint>
#include <vector>

// Samples per block for a block duration and tsamp (both s, positive): the nearest whole number,
// halves upward, at least 2.
std::int32_t NormalizationBlockSamples(double blockSeconds, double tsampSec);

// normalized := n values, (x - block mean) / block sigma at valid samples and 0 elsewhere. A block
// with fewer than 2 valid samples or a sigma of 1e-20 or less becomes invalid as a whole in mask.
// mean and sd are those of all normalised valid values; true when sd is above 0. False at once for an
// empty series, a mask of another length or blockSamples below 2.
bool LocalBlockNormalize(const std::vector<float>& raw, std::vector<std::uint8_t>& mask,
                         std::uint32_t blockSamples, std::vector<float>& normalized, double& mean,
                         double& sd);
