/*
 * Classifies channels and masks cells of a block x channel statistics table in five stages that
 * ClassifyRfiChannels runs in order over shared state. table.Mask gains cells in the first and
 * last stages and is read by every stage. verdicts.Permanent grows in the first four stages and
 * limits each later one. The first stage sets each channel's level and noise as medians of its
 * unmasked cell means and sigmas, which later stages compare across the band. Scales are the
 * median absolute deviation times 1.4826, with floors that keep them positive.
 */
#include "minipresto/RfiClassification.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMadScale = 1.4826;     // MAD of a Gaussian is 0.6745 sigma
constexpr double kSmallestScale = 1e-20; // smallest usable noise and lower bound of every scale
constexpr double kSigmaScaleFloor = 0.1; // x channel noise
constexpr double kSmallestLogNoiseSpread = 1e-12;
constexpr double kLogNoiseThreshold = 6.0;   // fixed, whatever the block threshold
constexpr std::int64_t kNeighbourRadius = 8; // channels either side
constexpr std::size_t kFewestNeighbours = 4;
constexpr std::size_t kFewestResiduals = 8;
constexpr double kNarrowbandScatterFloor = 0.25; // x median good-channel noise

bool UsableNoise(double noise) {
    return noise > kSmallestScale && std::isfinite(noise);
}

void Reject(RfiChannelVerdicts& verdicts, std::int64_t channel, std::uint8_t reason) {
    verdicts.Permanent[channel] = 1;
    verdicts.Class[channel] = reason;
}

// A: level and noise of every channel from its unmasked cells, then the robust test of those cells.
void MeasureChannelsAndTestCells(RfiCellTable& table, double threshold, RfiChannelVerdicts& verdicts,
                                 std::vector<double>& logNoises) {
    const std::int64_t channels = table.Channels;
    std::vector<double> means, sigmas;
    means.reserve(table.Blocks);
    sigmas.reserve(table.Blocks);
    for (std::int64_t c = 0; c < channels; ++c) {
        means.clear();
        sigmas.clear();
        for (std::int64_t k = 0; k < table.Blocks; ++k) {
            const std::int64_t cell = k * channels + c;
            if (table.Mask[cell] != 0)
                continue;
            means.push_back(table.Mean[cell]);
            const double sigma = table.Sigma[cell];
            if (sigma > 0.0 && std::isfinite(sigma))
                sigmas.push_back(sigma);
        }
        // A channel with no unmasked cell, or no positive finite sigma among them, is rejected
        // with Level 0 and Noise 1 from Reset.
        if (means.empty() || sigmas.empty()) {
            Reject(verdicts, c, kRfiClassBandpassNoise);
            continue;
        }
        const double level = MedianOf(means);
        const double noise = MedianOf(sigmas);
        verdicts.Level[c] = level;
        verdicts.Noise[c] = noise;
        if (!UsableNoise(noise)) {
            Reject(verdicts, c, kRfiClassBandpassNoise);
            continue;
        }
        // Only channels that pass get a log noise, so the noise-outlier stage never takes the log
        // of an unusable value for a channel still good.
        logNoises.push_back(std::log(noise));
        const double meanSpread = RobustSigmaAbout(means, level);
        const double sigmaSpread = RobustSigmaAbout(sigmas, noise);
        const double sigmaScale = std::max(sigmaSpread, std::max(kSigmaScaleFloor * noise, kSmallestScale));
        for (std::int64_t k = 0; k < table.Blocks; ++k) {
            const std::int64_t cell = k * channels + c;
            if (table.Mask[cell] != 0)
                continue;
            const double spectra = std::max<std::int32_t>(table.BlockSpectra[k], 1);
            // A block mean scatters by noise / sqrt(n) at least, however steady the channel looked.
            const double meanScale =
                std::max(meanSpread, std::max(noise / std::sqrt(spectra), kSmallestScale));
            // Example: level 10, noise 2, 100 spectra in the block and a narrower mean spread give
            // a mean scale of 2 / 10 = 0.2. With threshold 5, a block mean of 11.1 scores 5.5 and
            // its cell is masked.
            if (std::fabs(table.Mean[cell] - level) / meanScale > threshold ||
                std::fabs(table.Sigma[cell] - noise) / sigmaScale > threshold)
                table.Mask[cell] = 1;
        }
    }
}

// B: channels whose noise stands out of the band's log-noise distribution.
void RejectNoiseOutliers(const std::vector<double>& logNoises, RfiChannelVerdicts& verdicts) {
    if (logNoises.empty())
        return;
    const double centre = MedianOf(logNoises);
    const double spread = RobustSigmaAbout(logNoises, centre);
    // A spread at or below 1e-12, or NaN, rejects nothing, so a band of equal noises keeps every
    // channel.
    if (!(spread > kSmallestLogNoiseSpread))
        return;
    // Example: centre 0 and spread 0.1 reject a channel whose noise has log 0.7, since 0.7 / 0.1 =
    // 7 exceeds 6.
    for (std::size_t c = 0; c < verdicts.Permanent.size(); ++c)
        if (verdicts.Permanent[c] == 0 &&
            std::fabs(std::log(verdicts.Noise[c]) - centre) / spread > kLogNoiseThreshold)
            Reject(verdicts, c, kRfiClassBandpassNoise);
}

// C: a steady carrier lifts its channel's level above the median of its good neighbours.
void RejectNarrowband(double threshold, RfiChannelVerdicts& verdicts) {
    const std::int64_t channels = verdicts.Permanent.size();
    std::vector<double> residual(channels, 0.0);
    std::vector<std::uint8_t> hasResidual(channels, 0);
    std::vector<double> residuals, noises, neighbours;
    for (std::int64_t c = 0; c < channels; ++c) {
        if (verdicts.Permanent[c] != 0)
            continue;
        if (UsableNoise(verdicts.Noise[c]))
            noises.push_back(verdicts.Noise[c]);
        neighbours.clear();
        // Neighbours are the good channels within 8 either side, clipped at the band edges. Fewer
        // than 4 leave the channel without a residual, so it is not judged.
        const std::int64_t last = std::min(channels - 1, c + kNeighbourRadius);
        for (std::int64_t j = std::max<std::int64_t>(0, c - kNeighbourRadius); j <= last; ++j)
            if (j != c && verdicts.Permanent[j] == 0)
                neighbours.push_back(verdicts.Level[j]);
        if (neighbours.size() < kFewestNeighbours)
            continue;
        residual[c] = verdicts.Level[c] - MedianOf(neighbours);
        hasResidual[c] = 1;
        residuals.push_back(residual[c]);
    }
    if (residuals.size() < kFewestResiduals || noises.empty())
        return;
    const double centre = MedianOf(residuals);
    // The scale is at least a quarter of the median good-channel noise. With residual spread 0.1,
    // median noise 2 and threshold 5, a channel needs a residual 2.5 above the centre. All
    // residuals exist before any rejection, so one rejection does not move another channel's test.
    const double scale = std::max(RobustSigmaAbout(residuals, centre),
                                  std::max(kNarrowbandScatterFloor * MedianOf(noises), kSmallestScale));
    // Only an excess counts: a channel below its neighbours is a filter edge or a notch, not a carrier.
    for (std::int64_t c = 0; c < channels; ++c)
        if (verdicts.Permanent[c] == 0 && hasResidual[c] != 0 && residual[c] - centre > threshold * scale)
            Reject(verdicts, c, kRfiClassNarrowband);
}

// D: channels masked in too many blocks.
void RejectOccupied(const RfiCellTable& table, double fraction, RfiChannelVerdicts& verdicts) {
    for (std::int64_t c = 0; c < table.Channels; ++c) {
        if (verdicts.Permanent[c] != 0)
            continue;
        std::int64_t masked = 0;
        for (std::int64_t k = 0; k < table.Blocks; ++k)
            masked += table.Mask[k * table.Channels + c] != 0;
        // Channels rejected earlier keep the occupancy 0 from Reset. With 10 blocks, 3 masked
        // cells give 0.3, which a fraction of 0.25 rejects.
        verdicts.Occupancy[c] = static_cast<double>(masked) / static_cast<double>(table.Blocks);
        if (verdicts.Occupancy[c] > fraction)
            Reject(verdicts, c, kRfiClassOccupancy);
    }
}

// E: a block in which enough of the good channels are masked is masked in every channel.
void MaskBroadbandBlocks(RfiCellTable& table, double fraction, RfiChannelVerdicts& verdicts) {
    // Good channels are those left after the occupancy stage; with none, no block is judged.
    const std::int64_t good = std::count(verdicts.Permanent.begin(), verdicts.Permanent.end(), 0);
    if (good == 0)
        return;
    for (std::int64_t k = 0; k < table.Blocks; ++k) {
        std::uint8_t* block = table.Mask.data() + k * table.Channels;
        std::int64_t masked = 0;
        for (std::int64_t c = 0; c < table.Channels; ++c)
            masked += verdicts.Permanent[c] == 0 && block[c] != 0;
        // The fraction is inclusive: 50 of 100 good channels masked meet a fraction of 0.5, and
        // the whole block, permanent channels too, is masked.
        if (static_cast<double>(masked) / static_cast<double>(good) < fraction)
            continue;
        std::fill(block, block + table.Channels, 1);
        ++verdicts.BroadbandBlocks;
        // A short last block counts at its true length.
        const std::int64_t spectra = std::min(table.BlockLength, table.Spectra - k * table.BlockLength);
        // With 2500 spectra in blocks of 1000, block 2 adds 500 × the sample time.
        verdicts.BroadbandSeconds += static_cast<double>(spectra) * table.SampleTime;
    }
}

} // namespace

// Any other code reads "none".
std::string RfiChannelClassName(std::uint8_t code) {
    switch (code) {
    case kRfiClassBandpassNoise:
        return "bandpass/noise";
    case kRfiClassNarrowband:
        return "persistent narrowband";
    case kRfiClassOccupancy:
        return "persistent occupancy";
    default:
        return "none";
    }
}

// Works on a sorted copy. An empty input gives 0, and an even count averages the middle two: {1,
// 3, 5, 7} gives 4.
double MedianOf(const std::vector<double>& values) {
    if (values.empty())
        return 0.0;
    std::vector<double> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1)
        return sorted[middle];
    return 0.5 * (sorted[middle - 1] + sorted[middle]);
}

// Example: {1, 2, 3, 4, 100} about 3 has deviations {2, 1, 0, 1, 97} with median 1, giving 1.4826;
// the outlier does not pull it.
double RobustSigmaAbout(const std::vector<double>& values, double centre) {
    if (values.empty())
        return 0.0;
    std::vector<double> deviations(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        deviations[i] = std::fabs(values[i] - centre);
    return kMadScale * MedianOf(deviations);
}

// Noise starts at 1 rather than 0. The verdicts must be reset to the channel count before
// ClassifyRfiChannels indexes them.
void RfiChannelVerdicts::Reset(std::int64_t channels) {
    Level.assign(channels, 0.0);
    Noise.assign(channels, 1.0);
    Permanent.assign(channels, 0);
    Class.assign(channels, kRfiClassNone);
    Occupancy.assign(channels, 0.0);
    BroadbandBlocks = 0;
    BroadbandSeconds = 0.0;
}

void ClassifyRfiChannels(RfiCellTable& table, const RfiThresholds& thresholds, RfiChannelVerdicts& verdicts) {
    std::vector<double> logNoises;
    logNoises.reserve(table.Channels);
    MeasureChannelsAndTestCells(table, thresholds.Block, verdicts, logNoises);
    RejectNoiseOutliers(logNoises, verdicts);
    RejectNarrowband(thresholds.Narrowband, verdicts);
    RejectOccupied(table, thresholds.Occupancy, verdicts);
    MaskBroadbandBlocks(table, thresholds.Broadband, verdicts);
}
