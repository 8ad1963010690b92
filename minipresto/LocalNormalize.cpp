#include "minipresto/LocalNormalize.h"

#include "platform/Memory.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr std::int32_t kMinimumBlockSamples = 2;
constexpr double kSmallestBlockSigma = 1e-20;

// Mean and sum of squared deviations in one pass, without the cancellation of sum-of-squares forms.
struct RunningMoments {
    std::int64_t count = 0;
    double mean = 0.0;
    double squaredDeviations = 0.0;

    void Add(double x) {
        ++count;
        const double delta = x - mean;
        mean += delta / static_cast<double>(count);
        squaredDeviations += (x - mean) * delta;
    }
    double PopulationSigma() const { return std::sqrt(squaredDeviations / static_cast<double>(count)); }
};

} // namespace

std::int32_t NormalizationBlockSamples(double blockSeconds, double tsampSec) {
    const double samples = std::floor(blockSeconds / tsampSec + 0.5);
    // A block longer than any series is one block; the conversion must not overflow.
    if (!(samples < static_cast<double>(INT32_MAX)))
        return INT32_MAX;
    return std::max(kMinimumBlockSamples, static_cast<std::int32_t>(samples));
}

bool LocalBlockNormalize(const std::vector<float>& raw, std::vector<std::uint8_t>& mask,
                         std::uint32_t blockSamples, std::vector<float>& normalized, double& mean,
                         double& sd) {
    mean = 0.0;
    sd = 0.0;
    const std::size_t n = raw.size();
    normalized.clear();
    normalized.reserve(n);
    platform::AdviseLargePages(normalized.data(), n * sizeof(float));
    normalized.resize(n, 0.0f);
    if (n == 0 || mask.size() != n || blockSamples < kMinimumBlockSamples)
        return false;

    RunningMoments overall;
    for (std::size_t first = 0; first < n; first += blockSamples) {
        const std::size_t end = std::min<std::size_t>(first + blockSamples, n);
        RunningMoments block;
        for (std::size_t i = first; i < end; ++i)
            if (mask[i])
                block.Add(raw[i]);
        const double sigma = block.count >= 2 ? block.PopulationSigma() : 0.0;
        if (block.count < 2 || sigma <= kSmallestBlockSigma || !std::isfinite(sigma)) {
            std::fill(mask.begin() + static_cast<std::ptrdiff_t>(first),
                      mask.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{0});
            continue;
        }
        for (std::size_t i = first; i < end; ++i) {
            if (!mask[i])
                continue;
            const double z = (raw[i] - block.mean) / sigma;
            normalized[i] = static_cast<float>(z);
            overall.Add(z);
        }
    }
    if (overall.count < 2)
        return false;
    mean = overall.mean;
    sd = overall.PopulationSigma();
    return sd > 0.0;
}
