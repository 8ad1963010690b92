/*
 * Runs the RFI analysis of a filterbank file. RunRfiAnalysis derives the block geometry, checks
 * the whole working set against physical memory before sizing the verdicts and the block x channel
 * cell table, and rejects read sizes that 32-bit I/O cannot take. MeasureCells then reads every
 * spectrum once in batches, splitting each batch into pieces that worker threads read (and decode
 * when packed), and feeds each batch to the statistics pass. ClassifyRfiChannels follows, the mask
 * moves from the table to the result, and FillRecord writes the counts and settings into the
 * record.
 */
#include "minipresto/RfiAnalysis.h"

#include "minipresto/AnalysisBlockFile.h"

#include "minipresto/RfiStatistics.h"
#include "minipresto/SigprocReader.h"

#include "app/Formatting.h"
#include "platform/Memory.h"
#include "platform/SystemError.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace {

// These are the largest single read in bytes and in floats; reads are kept within a signed 32-bit
// byte count.
constexpr std::int64_t kLargestReadBytes = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kLargestReadFloats = kLargestReadBytes / static_cast<std::int64_t>(sizeof(float));
// Status text and message processing come every 16384 spectra and at the end.
constexpr std::int64_t kSpectraPerStatusText = 16384;
// This radius is recorded in the info; the classification uses its own radius of the same value.
constexpr std::int32_t kNeighbourRadius = 8;
constexpr std::int32_t kFewestGoodChannels = 8;
// The batch target is 8 MiB, with at most 16 read blocks per batch and about 256 KiB per parallel
// read piece.
constexpr std::int64_t kRfiBatchBytes = std::int64_t{8} << 20;
constexpr std::int64_t kRfiLargestBatchBlocks = 16;
constexpr std::int64_t kRfiReadPieceBytes = std::int64_t{256} << 10;

// Saturates at UINT64_MAX, so an overflowing size still compares above physical memory and is
// refused.
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Spectra read at a time: whole read blocks of about kRfiBatchBytes of floats, so that every worker
// thread has a share of each batch to read and of its channels to measure.
std::int64_t RfiBatchSpectra(std::int64_t channels) {
    // With 1024 channels a spectrum is 4096 bytes: 8 MiB / 4096 / 1024 = 2 blocks, or 2048
    // spectra. 64 channels give 32, clamped to 16 blocks; 16384 channels give 0, raised to 1
    // block.
    const std::int64_t spectrumBytes = channels * static_cast<std::int64_t>(sizeof(float));
    return std::clamp<std::int64_t>(kRfiBatchBytes / spectrumBytes / kRfiReadSpectra, 1,
                                    kRfiLargestBatchBlocks) *
           kRfiReadSpectra;
}

// Everything the analysis holds at once: per cell two float statistics and a mask byte, per block its
// length, per channel the running sums and the verdicts, and one read batch.
std::uint64_t WorkingBytes(const RfiGeometry& geometry, std::int64_t channels,
                           std::uint64_t packedBlockBytes) {
    // Each cell takes 9 bytes. Each channel takes 46 bytes plus its column of the float batch:
    // with 1024 channels, 46 + 2048 × 4 = 8238 bytes.
    constexpr std::uint64_t kPerCell = 2 * sizeof(float) + 1;
    constexpr std::uint64_t kPerChannel = 2 * sizeof(double) + sizeof(std::int32_t) // running sums
                                          + 3 * sizeof(double) + 2;                 // verdicts
    std::uint64_t bytes = SaturatingProduct(static_cast<std::uint64_t>(geometry.Cells), kPerCell);
    bytes = SaturatingSum(bytes, static_cast<std::uint64_t>(geometry.Blocks) * sizeof(std::int32_t));
    bytes = SaturatingSum(bytes, SaturatingProduct(static_cast<std::uint64_t>(channels),
                                                   kPerChannel + RfiBatchSpectra(channels) * sizeof(float)));
    return SaturatingSum(bytes, packedBlockBytes);
}

std::string NotEnoughMemory(std::uint64_t bytes) {
    return "Not enough memory to build the time series: the RFI analysis needs " +
           FormatByteSizeShort(bytes) + ".";
}

RfiThresholds ThresholdsOf(const TMPRfiSettings& settings) {
    RfiThresholds thresholds;
    thresholds.Block = settings.block_threshold;
    thresholds.Occupancy = settings.permanent_occupancy;
    thresholds.Broadband = settings.broadband_fraction;
    thresholds.Narrowband = settings.persistent_threshold;
    return thresholds;
}

// Reads every spectrum once, a batch at a time, each read block by its own thread, into the statistics
// pass.
void MeasureCells(const std::string& path, const TMPSigprocHeader& header, std::int64_t headerSize,
                  std::int64_t bytesPerSpectrum, AnalysisProgress& progress, RfiCellTable& table) {
    const std::int64_t channels = table.Channels;
    const std::int64_t spectra = table.Spectra;
    const bool packed = header.nbits != 32;
    const std::int64_t batch = RfiBatchSpectra(channels);
    std::vector<float> values(batch * channels);
    // Raw bytes are kept only for packed input; 32-bit floats are read straight into values.
    std::vector<std::uint8_t> packedBytes(packed ? batch * bytesPerSpectrum : 0);
    BlockFile file(path);
    std::int64_t position = headerSize;
    progress.SetPosition(0);
    progress.SetStatus("RFI analysis: measuring channel statistics...");
    progress.ProcessMessages();
    const int threads = platform::WorkerThreadCount();
    RfiStatisticsPass pass(table, threads);
    // Rows of one piece of a batch's read: a few hundred KiB.
    const std::int64_t piece =
        std::clamp<std::int64_t>(kRfiReadPieceBytes / (channels * 4), 1, kRfiReadSpectra);
    for (std::int64_t done = 0; done < spectra;) {
        const std::int64_t count = std::min(batch, spectra - done);
        // Each read block of the batch is checked before any thread reads. It must be within the
        // 32-bit limit, and float input must hold exactly channels floats per spectrum. A failure
        // throws the runtime_error that RunRfiAnalysis turns into its Failed text.
        for (std::int64_t block = 0; block < count; block += kRfiReadSpectra) {
            const std::int64_t chunk = std::min(kRfiReadSpectra, count - block);
            const std::int64_t bytes = chunk * bytesPerSpectrum;
            if (bytes < 1 || bytes > kLargestReadBytes)
                throw std::runtime_error("RFI analysis read exceeds the 32-bit stream limit.");
            if (!packed && bytes != chunk * channels * static_cast<std::int64_t>(sizeof(float)))
                throw std::runtime_error("Unexpected float32 RFI block size.");
        }
        // Each piece reads its own byte range with ReadAt into its own rows of values (and of
        // packedBytes), so pieces share no buffer space. An exception in a piece reaches this
        // thread through the pool.
        platform::ParallelFor(static_cast<std::size_t>((count + piece - 1) / piece), threads,
                              [&](std::size_t i) {
                                  const std::int64_t first = static_cast<std::int64_t>(i) * piece;
                                  const std::int64_t rows = std::min(piece, count - first);
                                  const std::int64_t at = position + first * bytesPerSpectrum;
                                  float* const target = values.data() + first * channels;
                                  if (!packed) {
                                      file.ReadAt(at, target, rows * bytesPerSpectrum);
                                      return;
                                  }
                                  std::uint8_t* const source = packedBytes.data() + first * bytesPerSpectrum;
                                  file.ReadAt(at, source, rows * bytesPerSpectrum);
                                  DecodePacked2Bit(source, rows * bytesPerSpectrum, target, rows * channels);
                              });
        // Runs after ParallelFor returns, so the pass sees the whole batch.
        position += count * bytesPerSpectrum;
        pass.AddSpectra(values.data(), count);
        // The bar and the texts as if the batch had been read a block at a time.
        for (std::int64_t block = 0; block < count; block += kRfiReadSpectra) {
            done += std::min(kRfiReadSpectra, count - block);
            // This is the per-mille position within the analysis share: 3072 of 10000 spectra
            // gives 400 × 3072 / 10000 = 122.
            progress.SetPosition(static_cast<int>(kRfiProgressShare * done / spectra));
            // Batches are whole read blocks except at the end, so done passes through every
            // multiple of 16384 and the text appears there.
            if (done % kSpectraPerStatusText == 0 || done == spectra) {
                progress.SetStatus("RFI analysis: " + std::to_string(done) + " / " + std::to_string(spectra));
                progress.ProcessMessages();
            }
        }
    }
}

void FillRecord(const RfiCellTable& table, const TMPRfiSettings& settings, const RfiAnalysisResult& result,
                TMPDedispersionInfo& info) {
    const RfiChannelVerdicts& verdicts = result.Channels;
    const std::int64_t channels = table.Channels;
    info.rfi_enabled = true;
    info.Block_duration_s = static_cast<double>(table.BlockLength) * table.SampleTime;
    info.block_samples = static_cast<std::int32_t>(table.BlockLength);
    info.Time_blocks = static_cast<std::int32_t>(table.Blocks);
    info.Requested_block_s = settings.block_seconds;
    info.Block_threshold = settings.block_threshold;
    info.Permanent_occupancy_fraction = settings.permanent_occupancy;
    info.Broadband_fraction = settings.broadband_fraction;
    info.Persistent_narrowband_threshold = settings.persistent_threshold;
    info.Neighbour_radius = kNeighbourRadius;
    info.Channels = static_cast<std::int32_t>(channels);
    auto count = [](const std::vector<std::uint8_t>& codes, std::uint8_t code) {
        return static_cast<std::int32_t>(std::count(codes.begin(), codes.end(), code));
    };
    info.permanent_channels = count(verdicts.Permanent, 1);
    info.bandpass_noise_channels = count(verdicts.Class, kRfiClassBandpassNoise);
    info.persistent_narrowband_channels = count(verdicts.Class, kRfiClassNarrowband);
    info.occupancy_channels = count(verdicts.Class, kRfiClassOccupancy);
    // A cell counts once, whether its channel is permanent, its mask byte is set, or both.
    std::int64_t masked = 0;
    for (std::int64_t k = 0; k < table.Blocks; ++k) {
        const std::uint8_t* block = result.Mask.data() + k * channels;
        for (std::int64_t c = 0; c < channels; ++c)
            masked += verdicts.Permanent[c] != 0 || block[c] != 0;
    }
    info.masked_cells = masked;
    info.total_cells = table.Blocks * channels;
    info.broadband_blocks = verdicts.BroadbandBlocks;
    info.broadband_seconds = verdicts.BroadbandSeconds;
    // The minimum is at least half the channels, rounded up, and at least 8, but never more than
    // exist: 10 channels give 8, 1024 give 512, and 4 give 4.
    const std::int64_t half = (channels + 1) / 2;
    info.minimum_good_channels =
        static_cast<std::int32_t>(std::min(channels, std::max<std::int64_t>(kFewestGoodChannels, half)));
    info.InputSpectra = table.Spectra;
}

} // namespace

RfiAnalysisOutcome RunRfiAnalysis(const std::string& path, const TMPSigprocHeader& header,
                                  std::int64_t headerSize, std::int64_t spectra,
                                  const TMPRfiSettings& settings, AnalysisProgress& progress,
                                  RfiAnalysisResult& result, TMPDedispersionInfo& info, std::string& error) {
    error.clear();
    RfiGeometry geometry;
    error = ComputeRfiGeometry(settings.block_seconds, header.tsamp, header.nchans, spectra, geometry);
    if (!error.empty())
        return RfiAnalysisOutcome::Failed;
    const std::int64_t channels = header.nchans;
    const std::int64_t bytesPerSpectrum = SigprocBytesPerSpectrum(header);
    // Only 2-bit input keeps a raw batch, which adds batch spectra × bytes per spectrum to the
    // estimate.
    const std::uint64_t packedBlockBytes =
        header.nbits == 2 && bytesPerSpectrum > 0
            ? SaturatingProduct(RfiBatchSpectra(channels), bytesPerSpectrum)
            : 0;
    // Sized before anything is allocated: Linux would grant an impossible allocation and kill the
    // process when its pages are touched.
    const std::uint64_t needed = WorkingBytes(geometry, channels, packedBlockBytes);
    const std::uint64_t physical = platform::PhysicalMemoryBytes();
    // A physical size of 0 skips the check.
    if (physical != 0 && needed > physical) {
        error = NotEnoughMemory(needed);
        return RfiAnalysisOutcome::Failed;
    }
    RfiCellTable table;
    try {
        // A fault reported by platform::TakeAllocationFault takes the same way out as a refused
        // allocation.
        if (platform::TakeAllocationFault())
            throw std::bad_alloc();
        result.Channels.Reset(channels);
        ResetRfiCellTable(table, geometry, channels, spectra, header.tsamp);
    } catch (const std::bad_alloc&) {
        error = NotEnoughMemory(needed);
        return RfiAnalysisOutcome::Failed;
    }
    // Set only after sizing succeeded, because AnalyseRfi moves the outputs to the caller only
    // when BlockLength is above zero.
    result.BlockLength = static_cast<std::int32_t>(geometry.BlockLength);
    // The mask is the table's while the analysis works on it, the caller's on every way out.
    auto fail = [&](const std::string& text) {
        error = text;
        result.Mask = std::move(table.Mask);
        return RfiAnalysisOutcome::Failed;
    };

    if (bytesPerSpectrum <= 0)
        return fail("Invalid spectrum size during RFI analysis.");
    // 1024 spectra of floats must fit the 32-bit byte limit, which allows at most 524287 channels.
    // Packed spectra may take at most 2097151 bytes each.
    if (kRfiReadSpectra * channels > kLargestReadFloats)
        return fail("RFI read block is too large for 32-bit I/O.");
    if (header.nbits == 2 && bytesPerSpectrum > kLargestReadBytes / kRfiReadSpectra)
        return fail("Packed RFI read block is too large for 32-bit I/O.");
    try {
        MeasureCells(path, header, headerSize, bytesPerSpectrum, progress, table);
    } catch (const std::runtime_error& failure) {
        return fail(failure.what());
    } catch (const std::bad_alloc&) {
        return fail(NotEnoughMemory(needed));
    }
    // Classification reads and extends table.Mask, so the mask moves to the result only
    // afterwards. FillRecord counts result.Mask, so it must follow the move.
    ClassifyRfiChannels(table, ThresholdsOf(settings), result.Channels);
    result.Mask = std::move(table.Mask);
    FillRecord(table, settings, result, info);
    // Since each cell counts once, equality means every cell is excluded.
    if (info.masked_cells >= info.total_cells)
        return RfiAnalysisOutcome::AllMasked;
    progress.SetStatus("RFI analysis complete - dedispersing cleaned data...");
    progress.ProcessMessages();
    return RfiAnalysisOutcome::Analysed;
}
