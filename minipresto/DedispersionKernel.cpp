#include "minipresto/DedispersionKernel.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {
// Rows of one batch, and its most spectra (its sums take 16 bytes each).
constexpr std::int64_t kBatchBytes = std::int64_t{16} << 20;
constexpr std::int64_t kLargestBatch = 64 * DedispersionKernel::kBlockSpectra;
// Rows of one piece of a batch's fill, read (and unpacked) by one thread.
constexpr std::int64_t kFillPieceBytes = std::int64_t{256} << 10;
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

std::int64_t DedispersionKernel::BatchSpectraFor(std::int32_t nchans) {
    const auto rowBytes = static_cast<std::int64_t>(RowFloats(std::max(nchans, 1)) * sizeof(float));
    const std::int64_t blocks =
        std::clamp<std::int64_t>(kBatchBytes / rowBytes / kBlockSpectra, 1, kLargestBatch / kBlockSpectra);
    return blocks * kBlockSpectra;
}

std::uint64_t DedispersionKernel::WorkingBytes(std::int32_t nchans, std::int64_t initialSpectraDiscarded) {
    const auto channels = static_cast<std::uint64_t>(nchans);
    const auto batch = static_cast<std::uint64_t>(BatchSpectraFor(nchans));
    const std::uint64_t rows =
        static_cast<std::uint64_t>(initialSpectraDiscarded) + 1 + batch + kDedispersionGroupReach;
    std::uint64_t ring = 0;
    std::uint64_t shifts = 0;
    if (__builtin_mul_overflow(rows, static_cast<std::uint64_t>(RowFloats(nchans)) * sizeof(float), &ring) ||
        // Shift, column and weights, and with RFI cleaning the block split and the usable list.
        __builtin_mul_overflow(channels, 4 * sizeof(std::int64_t) + 2 * sizeof(double) + sizeof(std::int32_t),
                               &shifts) ||
        // A batch's sums and channel counts.
        __builtin_add_overflow(ring, shifts + 2 * batch * sizeof(double), &ring))
        return UINT64_MAX;
    return ring;
}

DedispersionKernel::DedispersionKernel(double fch1, double foff, std::int32_t nchans, double tsampSec,
                                       double dm, const DedispersionDelays& delays, const RfiCleaning* rfi,
                                       std::vector<float>& rawSeries, std::vector<std::uint8_t>& validMask,
                                       int threads)
    : nchans_(nchans), discarded_(delays.InitialSpectraDiscarded), batch_(BatchSpectraFor(nchans)),
      rows_(delays.InitialSpectraDiscarded + 1 + batch_), rowFloats_(RowFloats(nchans)),
      ringFloats_(rows_ * rowFloats_), rfi_(rfi), wide_(HasWideDedispersionVectors()),
      threads_(std::max(threads, 1)),
      fillPiece_(std::clamp<std::int64_t>(
          kFillPieceBytes / (rowFloats_ * static_cast<std::int64_t>(sizeof(float))), 1, kBlockSpectra)),
      rawSeries_(rawSeries), validMask_(validMask) {
    const auto channels = static_cast<std::size_t>(nchans);
    if (rfi_ && (rfi_->ChannelLevel.size() < channels || rfi_->ChannelNoise.size() < channels ||
                 rfi_->Permanent.size() < channels || rfi_->BlockSamples < 1))
        throw std::runtime_error(kMaskOverflow);
    ring_.assign(static_cast<std::size_t>((rows_ + kDedispersionGroupReach) * rowFloats_), 0.0f);
    wholeShift_.resize(channels);
    columnOffset_.resize(channels);
    batchSums_.resize(static_cast<std::size_t>(batch_));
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
        batchUsed_.resize(static_cast<std::size_t>(batch_));
    }
}

void DedispersionKernel::PushBatch(std::int64_t count, const Fill& fill) {
    // Pieces of the fill in batch order, each within one stretch of the ring.
    struct FillPiece {
        std::int64_t Row;
        std::int64_t First;
        std::int64_t Spectra;
    };
    const std::int64_t slot = pushed_ % rows_;
    std::vector<FillPiece> pieces;
    pieces.reserve(static_cast<std::size_t>(count / fillPiece_ + 2));
    for (std::int64_t first = 0; first < count;) {
        const std::int64_t row = (slot + first) % rows_;
        const std::int64_t spectra = std::min({fillPiece_, count - first, rows_ - row});
        pieces.push_back({row, first, spectra});
        first += spectra;
    }
    platform::ParallelFor(pieces.size(), threads_, [&](std::size_t i) {
        const FillPiece& piece = pieces[i];
        fill(ring_.data() + piece.Row * rowFloats_, piece.First, piece.Spectra, rowFloats_);
    });
    if (slot + count > rows_ || slot < kDedispersionGroupReach)
        RepeatFirstRows();
    pushed_ += count;
    Produce();
}

// Output sample s belongs to spectrum D + s and needs spectra s - 1 to D + s; after each batch every
// sample whose spectra are in is made, so the ring needs D + 1 spectra of history besides the batch.
void DedispersionKernel::Produce() {
    // The first sample may reach one spectrum before the file: it is summed alone.
    if (produced_ == 0 && pushed_ > discarded_) {
        bool valid = false;
        float value = 0.0f;
        if (rfi_) {
            std::int64_t used = 0;
            const double sum = SumOneCleaned(discarded_, used);
            value = CleanedValue(sum, used, valid);
            ++evaluated_;
            channelSamplesUsed_ += used;
            neutralFilled_ += valid ? 0 : 1;
        } else {
            value = PlainValue(SumOne(discarded_), valid);
        }
        Append(value, valid);
    }
    const std::int64_t first = discarded_ + produced_;
    const std::int64_t samples = pushed_ - first;
    if (samples <= 0)
        return;
    // Each tile's samples go straight into the series; only the running statistics, which take the
    // samples in order, are left to this thread.
    const std::size_t base = rawSeries_.size();
    rawSeries_.resize(base + static_cast<std::size_t>(samples));
    validMask_.resize(base + static_cast<std::size_t>(samples));
    float* const values = rawSeries_.data() + base;
    std::uint8_t* const valid = validMask_.data() + base;
    const std::int64_t tiles = (samples + kTileSpectra - 1) / kTileSpectra;
    tileCounts_.assign(static_cast<std::size_t>(tiles), {});
    platform::ParallelFor(static_cast<std::size_t>(tiles), threads_, [&](std::size_t tile) {
        const std::int64_t offset = static_cast<std::int64_t>(tile) * kTileSpectra;
        const std::int64_t count = std::min(kTileSpectra, samples - offset);
        double* const sums = batchSums_.data() + offset;
        double* const used = rfi_ ? batchUsed_.data() + offset : nullptr;
        SumRange(first + offset, count, sums, used);
        CleanedCounts& counts = tileCounts_[tile];
        for (std::int64_t i = 0; i < count; ++i) {
            bool ok = false;
            if (rfi_) {
                const auto usable = static_cast<std::int64_t>(used[i]);
                values[offset + i] = CleanedValue(sums[i], usable, ok);
                counts.ChannelSamplesUsed += usable;
                counts.NeutralFilled += ok ? 0 : 1;
            } else {
                values[offset + i] = PlainValue(sums[i], ok);
            }
            valid[offset + i] = ok ? 1 : 0;
        }
    });
    for (const CleanedCounts& counts : tileCounts_) {
        channelSamplesUsed_ += counts.ChannelSamplesUsed;
        neutralFilled_ += counts.NeutralFilled;
    }
    if (rfi_)
        evaluated_ += samples;
    for (std::int64_t i = 0; i < samples; ++i)
        statistics_.Add(values[i]);
    produced_ += samples;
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

float DedispersionKernel::PlainValue(double sum, bool& valid) const {
    // One NaN or infinite sample would otherwise poison its whole normalisation block.
    valid = std::isfinite(sum);
    return valid ? static_cast<float>(sum / static_cast<double>(nchans_)) : 0.0f;
}

void DedispersionKernel::SumRange(std::int64_t first, std::int64_t count, double* sums, double* used) const {
    const DedispersionTileSource source{ring_.data(),         ringFloats_,        rowFloats_,       nchans_,
                                        columnOffset_.data(), nearWeight_.data(), farWeight_.data()};
    std::int64_t done = 0;
    for (const bool wide : {true, false}) {
        if (wide && !wide_)
            continue;
        const std::int64_t groups = (count - done) / DedispersionGroupSamples(wide);
        if (groups == 0)
            continue;
        const std::int64_t groupFirst = first + done;
        // Spectrum groupFirst - 1, the earliest that the groups read of a channel without shift.
        const std::int64_t firstIndex = ((groupFirst - 1) % rows_) * rowFloats_;
        if (rfi_) {
            const RfiCleaning& rfi = *rfi_;
            // Every spectrum the groups read lies in a block up to that of their last spectrum; one check
            // of that block's row covers them all (the earliest, groupFirst - 1 - D, is not before the
            // file).
            MaskRow((groupFirst + groups * DedispersionGroupSamples(wide) - 1) / rfi.BlockSamples);
            const CleanedTileSource cleaned{
                cleanChannels_.data(),   static_cast<std::int64_t>(cleanChannels_.size()),
                rfi.ChannelLevel.data(), rfi.ChannelNoise.data(),
                shiftBlocks_.data(),     shiftRemainder_.data(),
                rfi.Mask.data(),         nchans_,
                rfi.BlockSamples};
            SumCleanedDedispersionTile(source, cleaned, firstIndex, groupFirst, groups, wide, sums + done,
                                       used + done);
        } else {
            SumDedispersionTile(source, firstIndex, groups, wide, sums + done);
        }
        done += groups * DedispersionGroupSamples(wide);
    }
    for (; done < count; ++done) {
        if (rfi_) {
            std::int64_t usable = 0;
            sums[done] = SumOneCleaned(first + done, usable);
            used[done] = static_cast<double>(usable);
        } else {
            sums[done] = SumOne(first + done);
        }
    }
}

double DedispersionKernel::SumOne(std::int64_t spectrum) const {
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
    return sum;
}

const std::uint8_t* DedispersionKernel::MaskRow(std::int64_t block) const {
    const auto channels = static_cast<std::uint64_t>(nchans_);
    const auto first = static_cast<std::uint64_t>(block) * channels;
    if (block < 0 || first >= rfi_->Mask.size() || rfi_->Mask.size() - first < channels)
        throw std::runtime_error(kMaskOverflow);
    return rfi_->Mask.data() + first;
}

double DedispersionKernel::SumOneCleaned(std::int64_t spectrum, std::int64_t& used) const {
    const RfiCleaning& rfi = *rfi_;
    const std::int64_t blockLength = rfi.BlockSamples;
    const std::int64_t block = spectrum / blockLength;
    const std::int64_t offset = spectrum % blockLength;
    double sum = 0.0;
    used = 0;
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
    return sum;
}

float DedispersionKernel::CleanedValue(double sum, std::int64_t used, bool& valid) const {
    const float mean = used > 0 ? static_cast<float>(sum / static_cast<double>(used)) : 0.0f;
    valid = !(used == 0 || used < rfi_->MinimumGoodChannels || !std::isfinite(mean));
    return valid ? mean : 0.0f;
}
