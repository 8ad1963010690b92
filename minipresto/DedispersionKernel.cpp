#include "minipresto/DedispersionKernel.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {
// A channel whose noise is this small or not finite cannot be flattened and is left out.
constexpr double kSmallestChannelNoise = 1e-20;
const char kMaskOverflow[] = "Internal RFI mask index overflow during dedispersion.";

// Rows of 256 channels or more, a multiple of 32, are an even number of 64-byte cache lines: rows that
// far apart share a handful of cache sets, and the columns that the sums read over consecutive rows
// would evict each other. One more line makes the count odd and spreads the rows over every set.
std::int64_t RowFloats(std::int32_t nchans) {
    constexpr std::int32_t kFloatsPerLine = 64 / sizeof(float);
    return nchans >= 256 && nchans % (2 * kFloatsPerLine) == 0 ? nchans + kFloatsPerLine : nchans;
}
} // namespace

void RawSeriesStatistics::Add(float value) {
    if (count_ == 0) {
        minimum_ = maximum_ = value;
    } else if (value < minimum_) {
        minimum_ = value;
        minimumIndex_ = count_;
    } else if (value > maximum_) {
        maximum_ = value;
        maximumIndex_ = count_;
    }
    const double v = value;
    sum_ += v;
    sumOfSquares_ += v * v;
    ++count_;
}

void RawSeriesStatistics::Finish(TMPTimeSeriesStats& stats) const {
    stats.Samples = count_;
    if (count_ == 0)
        return;
    stats.Minimum = minimum_;
    stats.Maximum = maximum_;
    stats.MinimumIndex = minimumIndex_;
    stats.MaximumIndex = maximumIndex_;
    const double n = static_cast<double>(count_);
    stats.Mean = sum_ / n;
    stats.Rms = std::sqrt(sumOfSquares_ / n);
    double variance = sumOfSquares_ / n - stats.Mean * stats.Mean;
    if (variance < 0.0)
        variance = 0.0;
    stats.StdDev = std::sqrt(variance);
}

std::uint64_t DedispersionKernel::WorkingBytes(std::int32_t nchans, std::int64_t initialSpectraDiscarded) {
    const auto channels = static_cast<std::uint64_t>(nchans);
    const std::uint64_t rows =
        static_cast<std::uint64_t>(initialSpectraDiscarded) + 1 + kBlockSpectra + kDedispersionGroupReach;
    std::uint64_t ring = 0;
    std::uint64_t shifts = 0;
    if (__builtin_mul_overflow(rows, static_cast<std::uint64_t>(RowFloats(nchans)) * sizeof(float), &ring) ||
        // Shift, column and weights, a tile's sums, and with RFI cleaning the block split, the usable list
        // and a tile's channel counts.
        __builtin_mul_overflow(channels, 4 * sizeof(std::int64_t) + 2 * sizeof(double) + sizeof(std::int32_t),
                               &shifts) ||
        __builtin_add_overflow(ring, shifts + 2 * kTileSpectra * sizeof(double), &ring))
        return UINT64_MAX;
    return ring;
}

DedispersionKernel::DedispersionKernel(double fch1, double foff, std::int32_t nchans, double tsampSec,
                                       double dm, const DedispersionDelays& delays, const RfiCleaning* rfi,
                                       std::vector<float>& rawSeries, std::vector<std::uint8_t>& validMask)
    : nchans_(nchans), discarded_(delays.InitialSpectraDiscarded),
      rows_(delays.InitialSpectraDiscarded + 1 + kBlockSpectra), rowFloats_(RowFloats(nchans)),
      ringFloats_(rows_ * rowFloats_), rfi_(rfi), wide_(HasWideDedispersionVectors()), rawSeries_(rawSeries),
      validMask_(validMask) {
    const auto channels = static_cast<std::size_t>(nchans);
    if (rfi_ && (rfi_->ChannelLevel.size() < channels || rfi_->ChannelNoise.size() < channels ||
                 rfi_->Permanent.size() < channels || rfi_->BlockSamples < 1))
        throw std::runtime_error(kMaskOverflow);
    ring_.assign(static_cast<std::size_t>((rows_ + kDedispersionGroupReach) * rowFloats_), 0.0f);
    wholeShift_.resize(channels);
    columnOffset_.resize(channels);
    tileSums_.resize(kTileSpectra);
    nearWeight_.resize(channels);
    farWeight_.resize(channels);
    for (std::int32_t c = 0; c < nchans; ++c) {
        const double shift = ChannelShiftSamples(fch1 + c * foff, delays.LowFrequencyMHz, dm, tsampSec);
        const double whole = std::floor(shift);
        wholeShift_[c] = static_cast<std::int64_t>(whole);
        columnOffset_[c] = c - wholeShift_[c] * rowFloats_;
        farWeight_[c] = shift - whole;
        nearWeight_[c] = 1.0 - farWeight_[c];
    }
    if (rfi_) {
        const std::int64_t block = rfi_->BlockSamples;
        shiftBlocks_.resize(channels);
        shiftRemainder_.resize(channels);
        for (std::int32_t c = 0; c < nchans; ++c) {
            shiftBlocks_[c] = wholeShift_[c] / block;
            shiftRemainder_[c] = wholeShift_[c] % block;
            const double noise = rfi_->ChannelNoise[c];
            if (!rfi_->Permanent[c] && noise > kSmallestChannelNoise && std::isfinite(noise))
                cleanChannels_.push_back(c);
        }
        tileUsed_.resize(kTileSpectra);
    }
}

// Output sample s belongs to spectrum D + s and needs spectra s - 1 to D + s; after each block every
// sample whose spectra are in is made, so the ring needs D + 1 spectra of history besides the block.
void DedispersionKernel::Produce() {
    for (;;) {
        const std::int64_t spectrum = discarded_ + produced_;
        const std::int64_t available = pushed_ - spectrum;
        if (available <= 0)
            return;
        // The first sample may reach one spectrum before the file.
        if (spectrum > discarded_ && available >= DedispersionGroupSamples(false))
            // Narrow groups for what is left when there are too few samples for a wide one.
            ProduceTile(spectrum, wide_ && available >= DedispersionGroupSamples(true));
        else if (rfi_)
            ProduceOneCleaned(spectrum);
        else
            ProduceOne(spectrum);
    }
}

void DedispersionKernel::RepeatFirstRows() {
    std::memcpy(ring_.data() + ringFloats_, ring_.data(),
                static_cast<std::size_t>(kDedispersionGroupReach * rowFloats_) * sizeof(float));
}

const float* DedispersionKernel::Row(std::int64_t spectrum) const {
    return ring_.data() + (spectrum % rows_) * rowFloats_;
}

void DedispersionKernel::Append(float value, bool valid) {
    rawSeries_.push_back(value);
    validMask_.push_back(valid ? 1 : 0);
    statistics_.Add(value);
    ++produced_;
}

void DedispersionKernel::ProduceTile(std::int64_t first, bool wide) {
    const std::int64_t count = std::min(pushed_ - first, kTileSpectra) / DedispersionGroupSamples(wide) *
                               DedispersionGroupSamples(wide);
    const std::int64_t groups = count / DedispersionGroupSamples(wide);
    const DedispersionTileSource source{ring_.data(),         ringFloats_,        rowFloats_,       nchans_,
                                        columnOffset_.data(), nearWeight_.data(), farWeight_.data()};
    // Spectrum first - 1, the earliest that the tile reads of a channel without shift.
    const std::int64_t firstIndex = ((first - 1) % rows_) * rowFloats_;
    if (rfi_) {
        const RfiCleaning& rfi = *rfi_;
        // Every spectrum the tile reads lies in a block up to that of its last spectrum; one check of
        // that block's row covers them all (the earliest, first - 1 - D, is not before the file).
        MaskRow((first + count - 1) / rfi.BlockSamples);
        const CleanedTileSource cleaned{
            cleanChannels_.data(),   static_cast<std::int64_t>(cleanChannels_.size()),
            rfi.ChannelLevel.data(), rfi.ChannelNoise.data(),
            shiftBlocks_.data(),     shiftRemainder_.data(),
            rfi.Mask.data(),         nchans_,
            rfi.BlockSamples};
        SumCleanedDedispersionTile(source, cleaned, firstIndex, first, groups, wide, tileSums_.data(),
                                   tileUsed_.data());
        for (std::int64_t i = 0; i < count; ++i)
            AppendCleaned(tileSums_[i], static_cast<std::int64_t>(tileUsed_[i]));
        return;
    }
    SumDedispersionTile(source, firstIndex, groups, wide, tileSums_.data());
    const double channels = nchans_;
    for (std::int64_t i = 0; i < count; ++i) {
        // One NaN or infinite sample would otherwise poison its whole normalisation block.
        if (std::isfinite(tileSums_[i]))
            Append(static_cast<float>(tileSums_[i] / channels), true);
        else
            Append(0.0f, false);
    }
}

void DedispersionKernel::ProduceOne(std::int64_t spectrum) {
    double sum = 0.0;
    for (std::int32_t c = 0; c < nchans_; ++c) {
        const std::int64_t k = wholeShift_[c];
        const double nearValue = Row(spectrum - k)[c];
        // Only the first sample's most delayed channel (a delay of exactly D) has no earlier spectrum;
        // its weight is 0 there.
        if (spectrum - k - 1 < 0)
            sum += nearValue;
        else
            sum += nearWeight_[c] * nearValue + farWeight_[c] * static_cast<double>(Row(spectrum - k - 1)[c]);
    }
    if (std::isfinite(sum))
        Append(static_cast<float>(sum / nchans_), true);
    else
        Append(0.0f, false);
}

const std::uint8_t* DedispersionKernel::MaskRow(std::int64_t block) const {
    const auto channels = static_cast<std::uint64_t>(nchans_);
    const auto first = static_cast<std::uint64_t>(block) * channels;
    if (block < 0 || first >= rfi_->Mask.size() || rfi_->Mask.size() - first < channels)
        throw std::runtime_error(kMaskOverflow);
    return rfi_->Mask.data() + first;
}

void DedispersionKernel::ProduceOneCleaned(std::int64_t spectrum) {
    const RfiCleaning& rfi = *rfi_;
    const std::int64_t blockLength = rfi.BlockSamples;
    const std::int64_t block = spectrum / blockLength;
    const std::int64_t offset = spectrum % blockLength;
    double sum = 0.0;
    std::int64_t used = 0;
    for (const std::int32_t c : cleanChannels_) {
        const std::int64_t k = wholeShift_[c];
        // spectrum - k, split into its block and its place in the block.
        std::int64_t nearestBlock = block - shiftBlocks_[c];
        std::int64_t nearestOffset = offset - shiftRemainder_[c];
        if (nearestOffset < 0) {
            nearestOffset += blockLength;
            --nearestBlock;
        }
        const bool hasEarlier = spectrum - k - 1 >= 0;
        if (MaskRow(nearestBlock)[c])
            continue;
        if (hasEarlier && MaskRow(nearestOffset == 0 ? nearestBlock - 1 : nearestBlock)[c])
            continue;
        const double noise = rfi.ChannelNoise[c];
        const double level = rfi.ChannelLevel[c];
        const double nearValue = (static_cast<double>(Row(spectrum - k)[c]) - level) / noise;
        double value = nearValue;
        if (hasEarlier) {
            const double farValue = (static_cast<double>(Row(spectrum - k - 1)[c]) - level) / noise;
            value = nearWeight_[c] * nearValue + farWeight_[c] * farValue;
        }
        // A NaN or infinite sample in the file is left out like a masked cell.
        if (!std::isfinite(value))
            continue;
        sum += value;
        ++used;
    }
    AppendCleaned(sum, used);
}

void DedispersionKernel::AppendCleaned(double sum, std::int64_t used) {
    ++evaluated_;
    channelSamplesUsed_ += used;
    const float mean = used > 0 ? static_cast<float>(sum / static_cast<double>(used)) : 0.0f;
    if (used == 0 || used < rfi_->MinimumGoodChannels || !std::isfinite(mean)) {
        ++neutralFilled_;
        Append(0.0f, false);
    } else {
        Append(mean, true);
    }
}
