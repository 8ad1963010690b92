/*
 * Works out the block geometry, sizes the cell table, then accumulates statistics as spectra
 * arrive. The calls go in order: ComputeRfiGeometry, then ResetRfiCellTable, then one
 * RfiStatisticsPass built on that table, fed by AddSpectra. AddSpectra cuts each batch into runs
 * at block ends, serially. It then hands disjoint channel ranges to worker threads, which feed
 * every run through AddRun and CloseCells. The per-channel Sums, Squares and Counts carry a block
 * that is still open across calls, as do Block, SpectraInBlock and SpectraDone.
 */
#include "minipresto/RfiStatistics.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr double kFiniteShare = 0.9; // of the spectra of a block
constexpr std::int32_t kFewestFiniteSamples = 2;
constexpr std::uint32_t kFloatExponentBits = 0x7f800000u;
constexpr int kSpectraTogether = 4;
// Floats per 64-byte line, 16 for a 4-byte float, so channel pieces start on line boundaries.
constexpr std::int64_t kChannelsPerLine = 64 / sizeof(float);

std::int64_t CeilDiv(std::int64_t numerator, std::int64_t denominator) {
    // For positive arguments only; 10 and 4 give 2 + 1 = 3.
    return numerator / denominator + (numerator % denominator != 0);
}

} // namespace

std::string ComputeRfiGeometry(double blockSeconds, double sampleTime, std::int64_t channels,
                               std::int64_t spectra, RfiGeometry& geometry) {
    if (channels < 1 || !(sampleTime > 0.0) || spectra < 1)
        return "Invalid filterbank geometry for RFI analysis.";
    const char kTooLarge[] = "RFI analysis geometry exceeds 32-bit limits.";
    // Rounded to the nearest whole spectrum; 2.0 s at a tsamp of 64e-6 s asks for 31250. A NaN
    // request fails both comparisons below and keeps the 64-spectrum floor.
    const double requested = std::floor(blockSeconds / sampleTime + 0.5);
    std::int64_t blockLength = kRfiShortestBlock;
    if (requested > static_cast<double>(spectra))
        blockLength = spectra;
    else if (requested > kRfiShortestBlock)
        blockLength = static_cast<std::int64_t>(requested);
    // A file shorter than 64 spectra becomes a single block of all its spectra.
    blockLength = std::min(blockLength, spectra);
    std::int64_t blocks = CeilDiv(spectra, blockLength);
    std::int64_t cells = 0;
    if (__builtin_mul_overflow(blocks, channels, &cells))
        return kTooLarge;
    // With 10,000,000 cells the factor is 3, so B triples and K falls to about a third.
    if (cells > kRfiCellLimit) {
        // Once only: the cell count is not compared with the limit again.
        const std::int64_t factor = CeilDiv(cells, kRfiCellLimit);
        if (__builtin_mul_overflow(blockLength, factor, &blockLength) || blockLength > spectra)
            blockLength = spectra;
        blocks = CeilDiv(spectra, blockLength);
        if (__builtin_mul_overflow(blocks, channels, &cells))
            return kTooLarge;
    }
    // BlockSpectra and the run sizes are stored as int32, so B and K must fit it.
    if (blockLength < 1 || blockLength > kInt32Max || blocks < 1 || blocks > kInt32Max || cells < 1)
        return kTooLarge;
    // Written only on success; the caller tells success by the empty string.
    geometry = {blockLength, blocks, cells};
    return {};
}

void ResetRfiCellTable(RfiCellTable& table, const RfiGeometry& geometry, std::int64_t channels,
                       std::int64_t spectra, double sampleTime) {
    table.Channels = channels;
    table.Blocks = geometry.Blocks;
    table.BlockLength = geometry.BlockLength;
    table.Spectra = spectra;
    table.SampleTime = sampleTime;
    // assign replaces whatever an earlier file left, so a reused table starts from zeros and a
    // clear mask.
    table.Mean.assign(geometry.Cells, 0.0f);
    table.Sigma.assign(geometry.Cells, 0.0f);
    table.BlockSpectra.assign(geometry.Blocks, 0);
    table.Mask.assign(geometry.Cells, 0);
}

// The accumulators are sized from table.Channels, so the table must already be reset for the file.
RfiStatisticsPass::RfiStatisticsPass(RfiCellTable& table, int threads)
    : Table(table), Threads(std::max(threads, 1)), Sums(table.Channels, 0.0), Squares(table.Channels, 0.0),
      Counts(table.Channels, 0) {}

void RfiStatisticsPass::AddSpectra(const float* spectra, std::int64_t count) {
    // The stretches of spectra between block ends, in order.
    Runs.clear();
    // With B = 100 and N = 250 (K = 3), a batch of 120 gives a run of 100 closing block 0 and an
    // open run of 20. A next batch of 130 gives a run of 80 closing block 1 and a run of 50 that
    // closes block 2, because SpectraDone reaches N.
    for (std::int64_t first = 0; first < count;) {
        // Up to the end of the block, or of the file while the table expects more spectra.
        std::int64_t run = std::min(count - first, Table.BlockLength - SpectraInBlock);
        if (SpectraDone < Table.Spectra)
            run = std::min(run, Table.Spectra - SpectraDone);
        SpectraInBlock += run;
        SpectraDone += run;
        const bool closes = SpectraInBlock == Table.BlockLength || SpectraDone == Table.Spectra;
        if (closes && Block >= Table.Blocks)
            throw std::runtime_error("Internal RFI block index overflow.");
        // SpectraInBlock is read after this run is added, so a closing run carries its block's
        // full spectrum count.
        Runs.push_back({first, run, Block, closes, static_cast<std::int32_t>(SpectraInBlock)});
        if (closes) {
            // Set here in the serial part, so the threads below never write BlockSpectra.
            Table.BlockSpectra[Block] = static_cast<std::int32_t>(SpectraInBlock);
            ++Block;
            SpectraInBlock = 0;
        }
        first += run;
    }
    // Each channel's sums take its spectra in order whichever thread holds the channel, so the channels
    // are shared out in pieces of whole cache lines.
    const std::int64_t channels = Table.Channels;
    // With C = 4096 and 4 threads, 4096 / 16 = 256 is clamped to 16 pieces of 256 channels. With C
    // = 10 it is clamped to one piece, rounded up to 16 channels and cut to 10 by `end`.
    const std::int64_t pieces =
        std::clamp<std::int64_t>(channels / kChannelsPerLine, 1, std::int64_t{4} * Threads);
    const std::int64_t perPiece = (channels + pieces - 1) / pieces;
    const std::int64_t piece = (perPiece + kChannelsPerLine - 1) / kChannelsPerLine * kChannelsPerLine;
    // Each task owns its channels' accumulators and cells, so no two threads write the same
    // element. Each task walks the runs in order, so a block's cells close before the next block's
    // spectra are added.
    platform::ParallelFor(static_cast<std::size_t>((channels + piece - 1) / piece), Threads,
                          [&](std::size_t i) {
                              const std::int64_t first = static_cast<std::int64_t>(i) * piece;
                              const std::int64_t end = std::min(channels, first + piece);
                              for (const Run& run : Runs) {
                                  // The batch is flat, one spectrum of C floats after another.
                                  AddRun(spectra + run.First * channels, run.Count, first, end);
                                  if (run.Closes)
                                      CloseCells(run.Block, run.BlockSpectra, first, end);
                              }
                          });
}

void RfiStatisticsPass::AddRun(const float* spectra, std::int64_t count, std::int64_t firstChannel,
                               std::int64_t endChannel) {
    const std::int64_t channels = Table.Channels;
    double* sums = Sums.data();
    double* squares = Squares.data();
    std::int32_t* counts = Counts.data();
    // Integer tests on the bits keep the loop free of branches, so the channels run in vector lanes:
    // a NaN or an infinity (all exponent bits set) adds 0 and no count.
    const auto finite = [](float value) {
        // 1 when some exponent bit is clear, 0 for a NaN or an infinity.
        return static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(value) & kFloatExponentBits) !=
                                          kFloatExponentBits);
    };
    const auto finiteValue = [](float value, std::uint32_t finite) {
        // 0u - 1 is all ones and keeps the bits, and 0u - 0 clears them to +0.0f. A non-finite
        // sample therefore adds exactly 0.
        return static_cast<double>(std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) & (0u - finite)));
    };
    std::int64_t s = 0;
    // Four spectra per pass over the channels: each channel's sums load and store once for the four,
    // and still take the spectra one after another.
    for (; s + kSpectraTogether <= count; s += kSpectraTogether) {
        const float* spectrum = spectra + s * channels;
        for (std::int64_t c = firstChannel; c < endChannel; ++c) {
            double sum = sums[c], square = squares[c];
            std::int32_t finiteCount = counts[c];
            for (int k = 0; k < kSpectraTogether; ++k) {
                const float raw = spectrum[k * channels + c];
                const std::uint32_t isFinite = finite(raw);
                const double value = finiteValue(raw, isFinite);
                sum += value;
                square += value * value;
                finiteCount += static_cast<std::int32_t>(isFinite);
            }
            sums[c] = sum;
            squares[c] = square;
            counts[c] = finiteCount;
        }
    }
    // The remaining count % 4 spectra.
    for (; s < count; ++s) {
        const float* spectrum = spectra + s * channels;
        for (std::int64_t c = firstChannel; c < endChannel; ++c) {
            const std::uint32_t isFinite = finite(spectrum[c]);
            const double value = finiteValue(spectrum[c], isFinite);
            sums[c] += value;
            squares[c] += value * value;
            counts[c] += static_cast<std::int32_t>(isFinite);
        }
    }
}

void RfiStatisticsPass::CloseCells(std::int64_t block, std::int32_t spectra, std::int64_t firstChannel,
                                   std::int64_t endChannel) {
    const std::int64_t channels = Table.Channels;
    // A 64-spectrum block needs floor(57.6) = 57 finite samples; a 1-spectrum block needs 0 here,
    // but the floor of 2 below masks it.
    const double needed = std::floor(kFiniteShare * static_cast<double>(spectra));
    for (std::int64_t c = firstChannel; c < endChannel; ++c) {
        const std::int64_t cell = block * channels + c;
        const std::int32_t n = Counts[c];
        if (n < kFewestFiniteSamples || n < needed) {
            Table.Mask[cell] = 1;
            Table.Mean[cell] = 0.0f;
            Table.Sigma[cell] = 0.0f;
        } else {
            // One-pass population variance: loses precision for a large level with a small spread.
            const double mean = Sums[c] / n;
            // Rounding can drive the difference slightly negative, and the clamp keeps sqrt real.
            const double variance = std::max(Squares[c] / n - mean * mean, 0.0);
            Table.Mean[cell] = static_cast<float>(mean);
            Table.Sigma[cell] = static_cast<float>(std::sqrt(variance));
        }
        // Cleared for every channel in range, masked or not, so the next block starts from zero.
        Sums[c] = 0.0;
        Squares[c] = 0.0;
        Counts[c] = 0;
    }
}
