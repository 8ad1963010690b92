/*
 * Measures a folded profile in two passes: the first finds the extremes, the peak bin, the mean
 * and the population spread, and the second finds the off-pulse mean and RMS that scale the S/N.
 * The off-pulse bins are those outside a circular window around the peak.
 */
#include "minipresto/ProfileStatistics.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int32_t kOnPulseFraction = 20; // the window is a twentieth of the bins each side
constexpr std::int32_t kMinOnPulseHalfWidth = 2;
constexpr int kMinOffPulseBins = 4;
constexpr double kNegligible = 1e-20;

} // namespace

std::int32_t OnPulseHalfWidth(std::int32_t bins) {
    return std::max(bins / kOnPulseFraction, kMinOnPulseHalfWidth);
}

TProfileStatistics MeasureProfile(const std::vector<double>& profile) {
    TProfileStatistics stats;
    if (profile.empty())
        return stats;
    const std::int32_t bins = static_cast<std::int32_t>(profile.size());
    stats.Min = profile[0];
    stats.Max = profile[0];
    double sum = 0.0;
    for (std::int32_t i = 0; i < bins; ++i) {
        const double v = profile[i];
        if (v < stats.Min)
            stats.Min = v;
        if (v > stats.Max) {
            stats.Max = v;
            stats.PeakBin = i;
        }
        sum += v;
    }
    stats.Mean = sum / bins;
    double squares = 0.0;
    for (double v : profile)
        squares += (v - stats.Mean) * (v - stats.Mean);
    stats.StdDev = std::sqrt(squares / bins);

    const std::int32_t halfWidth = OnPulseHalfWidth(bins);
    double offSum = 0.0;
    int offCount = 0;
    // This is the circular distance from the peak. With 100 bins, half-width 5 and the peak at bin
    // 2, bin 98 is 96 away directly but 4 around the end, so it stays on-pulse.
    const auto isOffPulse = [&](std::int32_t i) {
        std::int32_t distance = std::abs(i - stats.PeakBin);
        if (distance > bins / 2)
            distance = bins - distance;
        return distance > halfWidth;
    };
    for (std::int32_t i = 0; i < bins; ++i) {
        if (isOffPulse(i)) {
            offSum += profile[i];
            ++offCount;
        }
    }
    // Once the window fits, the off-pulse bins number bins minus (2 × halfWidth + 1), so 100 bins
    // leave 89.
    if (offCount < kMinOffPulseBins)
        return stats;
    const double offMean = offSum / offCount;
    double offSquares = 0.0;
    for (std::int32_t i = 0; i < bins; ++i)
        if (isOffPulse(i))
            offSquares += (profile[i] - offMean) * (profile[i] - offMean);
    const double offRms = std::sqrt(offSquares / offCount);
    if (offRms > kNegligible) {
        stats.SnrLinear = (stats.Max - offMean) / offRms;
        // A peak at or below the off-pulse mean leaves SnrDb at 0 instead of taking the log of a
        // non-positive value.
        if (stats.SnrLinear > kNegligible)
            stats.SnrDb = 10.0 * std::log10(stats.SnrLinear);
    }
    return stats;
}
