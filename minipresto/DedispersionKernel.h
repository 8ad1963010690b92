// The inner loop of the build: spectra go into a history ring, and each output sample sums every
// channel at its delayed time, linearly interpolated between the two nearest spectra, in double.
// With RFI cleaning it leaves out rejected channels and masked cells and flattens the bandpass first.
// Used by the build pass (DedispersedSeries.h); tests drive it directly.
#pragma once

#include "minipresto/DedispersionDelays.h"
#include "minipresto/DedispersionInfo.h"
#include "minipresto/DedispersionTile.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

// The RFI analysis's results as the dedispersion reads them (borrowed for the pass).
struct RfiCleaning {
    std::span<const double> ChannelLevel;    // nchans
    std::span<const double> ChannelNoise;    // nchans
    std::span<const std::uint8_t> Permanent; // nchans, non-zero = channel rejected for the whole file
    std::span<const std::uint8_t> Mask;      // block x nchans + channel, non-zero = cell masked
    std::int32_t BlockSamples = 1;           // spectra per RFI block
    std::int32_t MinimumGoodChannels = 0;    // fewer usable channels give a neutral, invalid sample
};

// Running minimum, maximum (first occurrence wins), sum and sum of squares of the raw series.
class RawSeriesStatistics {
public:
    void Add(float value);
    // Fills samples, extremes, mean, RMS and the population standard deviation.
    void Finish(TMPTimeSeriesStats& stats) const;

private:
    std::int64_t count_ = 0;
    float minimum_ = 0.0f;
    float maximum_ = 0.0f;
    std::int64_t minimumIndex_ = 0;
    std::int64_t maximumIndex_ = 0;
    double sum_ = 0.0;
    double sumOfSquares_ = 0.0;
};

class DedispersionKernel {
public:
    // Output samples summed at a time (DedispersionTile.h).
    static constexpr std::int64_t kTileSpectra = 256;

    // Spectra the ring takes at a time: one read block of the file.
    static constexpr std::int64_t kBlockSpectra = 1024;

    // Bytes the ring (history, one block and the repeated first rows), the per-channel tables and a
    // tile's sums take.
    static std::uint64_t WorkingBytes(std::int32_t nchans, std::int64_t initialSpectraDiscarded);

    // Allocates the zero-filled ring (throws std::bad_alloc). The channel frequencies fch1 + c x foff
    // give each channel's shift below delays.InitialSpectraDiscarded. rfi may be null (no cleaning);
    // it and the two series must outlive the kernel.
    DedispersionKernel(double fch1, double foff, std::int32_t nchans, double tsampSec, double dm,
                       const DedispersionDelays& delays, const RfiCleaning* rfi,
                       std::vector<float>& rawSeries, std::vector<std::uint8_t>& validMask);
    DedispersionKernel(const DedispersionKernel&) = delete;
    DedispersionKernel& operator=(const DedispersionKernel&) = delete;

    // Takes the next count spectra of the file (at most kBlockSpectra): fill(rows, spectra, rowFloats)
    // is called once or, where the ring wraps, twice, to write that many spectra of nchans floats
    // straight into the ring's rows, rowFloats apart. Then appends every output sample whose spectra
    // are all in. Throws std::runtime_error when an RFI cell lies beyond the mask; whatever fill throws
    // passes through.
    template <typename Fill> void PushBlock(std::int64_t count, Fill&& fill) {
        const std::int64_t slot = pushed_ % rows_;
        const std::int64_t firstPart = std::min(count, rows_ - slot);
        fill(ring_.data() + slot * rowFloats_, firstPart, rowFloats_);
        if (firstPart < count)
            fill(ring_.data(), count - firstPart, rowFloats_);
        if (firstPart < count || slot < kDedispersionGroupReach)
            RepeatFirstRows();
        pushed_ += count;
        Produce();
    }

    const RawSeriesStatistics& Statistics() const { return statistics_; }
    // RFI cleaning only: samples given the neutral value, usable channels summed over all samples,
    // samples evaluated.
    std::int64_t NeutralFilledSamples() const { return neutralFilled_; }
    std::int64_t ChannelSamplesUsed() const { return channelSamplesUsed_; }
    std::int64_t EvaluatedSamples() const { return evaluated_; }

private:
    void Produce();
    // As many whole groups of samples from spectrum first on as are in and fit a tile.
    void ProduceTile(std::int64_t first, bool wide);
    void ProduceOne(std::int64_t spectrum);
    void ProduceOneCleaned(std::int64_t spectrum);
    // Copies the ring's first kDedispersionGroupReach rows past its end.
    void RepeatFirstRows();
    // Ring row of spectrum `spectrum` (not negative).
    const float* Row(std::int64_t spectrum) const;
    // Counts a cleaned sample's channels and appends their mean, or the neutral value when too few.
    void AppendCleaned(double sum, std::int64_t used);
    void Append(float value, bool valid);
    // The mask row of RFI block `block` (nchans cells); throws when the mask has no such row.
    const std::uint8_t* MaskRow(std::int64_t block) const;

    const std::int32_t nchans_;
    const std::int64_t discarded_; // D
    const std::int64_t rows_;      // ring depth: D + 1 spectra of history and a block
    // Floats from one ring row to the next: nchans, and a cache line more where rows of a whole
    // number of pairs of cache lines would fall into the same few cache sets.
    const std::int64_t rowFloats_;
    const std::int64_t ringFloats_;
    const RfiCleaning* const rfi_;
    const bool wide_; // the processor has AVX2
    // rows_ rows and then the first kDedispersionGroupReach rows once more, so that the consecutive
    // spectra of any group are evenly spaced whatever row they start at.
    std::vector<float> ring_;
    std::vector<std::int64_t> wholeShift_;
    // c minus the channel's whole shift in rows of rowFloats_, as an index offset of ring_.
    std::vector<std::int64_t> columnOffset_;
    std::vector<double> nearWeight_; // 1 - fraction: weight of the spectrum nearest the delayed time
    std::vector<double> farWeight_;  // fraction: weight of the one before it
    // A tile's sums and, with RFI cleaning, channel counts, kept between the channel blocks.
    std::vector<double> tileSums_;
    std::vector<double> tileUsed_;
    // RFI cleaning: the channels that are neither rejected nor of unusable noise, in file order, and
    // each channel's shift split into whole RFI blocks and the remainder, so that the block of a
    // delayed spectrum follows from the output spectrum's own block without a division per channel.
    std::vector<std::int32_t> cleanChannels_;
    std::vector<std::int64_t> shiftBlocks_;
    std::vector<std::int64_t> shiftRemainder_;
    std::int64_t pushed_ = 0;
    std::int64_t produced_ = 0;
    std::vector<float>& rawSeries_;
    std::vector<std::uint8_t>& validMask_;
    RawSeriesStatistics statistics_;
    std::int64_t neutralFilled_ = 0;
    std::int64_t channelSamplesUsed_ = 0;
    std::int64_t evaluated_ = 0;
};
