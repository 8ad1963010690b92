// The inner loop of the build: spectra go into a history ring, and each output sample sums every
// channel at its delayed time, linearly interpolated between the two nearest spectra, in double.
// With RFI cleaning it leaves out rejected channels and masked cells and flattens the bandpass first.
// A batch of spectra is read into the ring and its samples summed on the worker threads, each sample
// by one thread exactly as alone, and appended in order.
// Used by the build pass (DedispersedSeries.h); tests drive it directly.
#pragma once

#include "minipresto/DedispersionDelays.h"
#include "minipresto/DedispersionInfo.h"
#include "minipresto/DedispersionTile.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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
    // Output samples summed by one piece of work (DedispersionTile.h).
    static constexpr std::int64_t kTileSpectra = 128;

    // Spectra of one read block of the file; a batch is a whole number of them.
    static constexpr std::int64_t kBlockSpectra = 1024;

    // Spectra the ring takes at a time for a file of nchans channels: whole read blocks, enough for
    // every worker thread to sum many tiles of them, few enough to keep the ring small.
    static std::int64_t BatchSpectraFor(std::int32_t nchans);

    // Bytes the ring (history, one batch and the repeated first rows), the per-channel tables and a
    // batch's sums take.
    static std::uint64_t WorkingBytes(std::int32_t nchans, std::int64_t initialSpectraDiscarded);

    // Allocates the zero-filled ring (throws std::bad_alloc). The channel frequencies fch1 + c x foff
    // give each channel's shift below delays.InitialSpectraDiscarded. rfi may be null (no cleaning);
    // it and the two series must outlive the kernel. The work is spread over `threads` threads.
    DedispersionKernel(double fch1, double foff, std::int32_t nchans, double tsampSec, double dm,
                       const DedispersionDelays& delays, const RfiCleaning* rfi,
                       std::vector<float>& rawSeries, std::vector<std::uint8_t>& validMask, int threads);
    DedispersionKernel(const DedispersionKernel&) = delete;
    DedispersionKernel& operator=(const DedispersionKernel&) = delete;

    std::int64_t BatchSpectra() const { return batch_; }

    // Writes spectra first .. first + spectra - 1 of the batch (counted from the batch's first), nchans
    // floats each, into rows rowFloats apart. Runs on several threads at once, each for its own spectra.
    using Fill =
        std::function<void(float* rows, std::int64_t first, std::int64_t spectra, std::int64_t rowFloats)>;

    // Takes the next count spectra of the file (at most BatchSpectra()) through fill, straight into the
    // ring, then sums every output sample whose spectra are all in, tiles of them on the worker threads,
    // and appends them in order. Every sample is the same to the last bit whatever the thread count.
    // Throws std::runtime_error when an RFI cell lies beyond the mask; whatever fill throws passes
    // through.
    void PushBatch(std::int64_t count, const Fill& fill);

    const RawSeriesStatistics& Statistics() const { return statistics_; }
    // RFI cleaning only: samples given the neutral value, usable channels summed over all samples,
    // samples evaluated.
    std::int64_t NeutralFilledSamples() const { return neutralFilled_; }
    std::int64_t ChannelSamplesUsed() const { return channelSamplesUsed_; }
    std::int64_t EvaluatedSamples() const { return evaluated_; }

private:
    void Produce();
    // The sums (and with RFI cleaning the usable channels) of count samples from spectrum first on:
    // whole groups in vectors, the rest one by one. Touches nothing but sums and used.
    void SumRange(std::int64_t first, std::int64_t count, double* sums, double* used) const;
    // One sample's sum over every channel; the sum over the usable channels and their count.
    double SumOne(std::int64_t spectrum) const;
    double SumOneCleaned(std::int64_t spectrum, std::int64_t& used) const;
    // Copies the ring's first kDedispersionGroupReach rows past its end.
    void RepeatFirstRows();
    // Ring row of spectrum `spectrum` (not negative).
    const float* Row(std::int64_t spectrum) const;
    void Append(float value, bool valid);
    // A sample's value from its sum: the mean of the channels, or an invalid 0 when the sum is not
    // finite; with RFI cleaning the mean of the usable channels, or the neutral, invalid 0 when too few.
    float PlainValue(double sum, bool& valid) const;
    float CleanedValue(double sum, std::int64_t used, bool& valid) const;
    // The mask row of RFI block `block` (nchans cells); throws when the mask has no such row.
    const std::uint8_t* MaskRow(std::int64_t block) const;

    const std::int32_t nchans_;
    const std::int64_t discarded_; // D
    const std::int64_t batch_;     // spectra taken at a time
    const std::int64_t rows_;      // ring depth: D + 1 spectra of history and a batch
    // Floats from one ring row to the next: nchans, and a cache line more where rows of a whole
    // number of pairs of cache lines would fall into the same few cache sets.
    const std::int64_t rowFloats_;
    const std::int64_t ringFloats_;
    const RfiCleaning* const rfi_;
    const bool wide_; // the processor has AVX2
    const int threads_;
    // Spectra of one piece of a batch's fill: about a few hundred KiB of rows.
    const std::int64_t fillPiece_;
    // rows_ rows and then the first kDedispersionGroupReach rows once more, so that the consecutive
    // spectra of any group are evenly spaced whatever row they start at.
    std::vector<float> ring_;
    std::vector<std::int64_t> wholeShift_;
    // c minus the channel's whole shift in rows of rowFloats_, as an index offset of ring_.
    std::vector<std::int64_t> columnOffset_;
    std::vector<double> nearWeight_; // 1 - fraction: weight of the spectrum nearest the delayed time
    std::vector<double> farWeight_;  // fraction: weight of the one before it
    // A batch's sums and, with RFI cleaning, usable channel counts, one slot per output sample.
    std::vector<double> batchSums_;
    std::vector<double> batchUsed_;
    // Each tile's counts of a batch, added up in order afterwards.
    struct CleanedCounts {
        std::int64_t ChannelSamplesUsed = 0;
        std::int64_t NeutralFilled = 0;
    };
    std::vector<CleanedCounts> tileCounts_;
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
