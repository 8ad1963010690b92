/*
 * Builds the dedispersed time series of a filterbank file. CheckDedispersionInput refuses formats
 * and values the pass cannot use. BuildDedispersedSeries computes the channel delays, sizes every
 * buffer against physical memory before allocating, then reads the file in batches that
 * DedispersionKernel fills and dedisperses. A refusal before reading returns Refused and a failure
 * while reading returns Failed, each with its reason in error. With RFI mitigation the progress
 * bar continues from where the RFI analysis stopped.
 */
#include "minipresto/DedispersedSeries.h"

#include "app/Formatting.h"
#include "minipresto/AnalysisBlockFile.h"
#include "minipresto/SigprocReader.h"
#include "platform/Memory.h"
#include "platform/SystemError.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The status text and a message pump run every this many spectra and at the last one.
constexpr std::int64_t kSpectraPerStatusText = 16384;
constexpr int kRfiProgressShare = 400; // per mille already used by the RFI analysis
constexpr int kProgressScale = 1000;
// Every block's byte count must fit a signed 32-bit count, as every read of the analysis does.
constexpr std::int64_t kLargestReadBytes = INT32_MAX;
// The largest float count of one read block under the same 32-bit limit.
constexpr std::int64_t kLargestReadFloats = INT32_MAX / static_cast<std::int64_t>(sizeof(float));
// Raw float, mask byte and normalised float per output sample.
constexpr std::uint64_t kSeriesBytesPerSample = 2 * sizeof(float) + 1;

// A runtime_error, so the outer catch of the sizing step turns any refusal into the error text and
// the Refused outcome.
class MemoryRefusal : public std::runtime_error {
public:
    MemoryRefusal(const std::string& what, std::uint64_t bytes)
        : std::runtime_error("Not enough memory to build the time series: " + what + " needs " +
                             FormatByteSizeShort(bytes) + ".") {}
};

// Saturates at UINT64_MAX instead of wrapping, so an oversized request still compares above any
// memory limit.
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Sizes every buffer of the pass before any is allocated; Linux would grant an impossible allocation
// and kill the process when the pages are touched.
void CheckMemory(std::uint64_t ringBytes, std::uint64_t bufferBytes, std::uint64_t seriesBytes,
                 std::int64_t historySpectra) {
    // When physical memory reads as zero, the limit is treated as unlimited, and only the
    // history-depth check can refuse.
    const std::uint64_t physical = platform::PhysicalMemoryBytes();
    const std::uint64_t limit = physical == 0 ? UINT64_MAX : physical;
    // The history depth is a 32-bit count of the build record.
    if (ringBytes > limit || historySpectra > INT32_MAX)
        throw MemoryRefusal("the history ring", ringBytes);
    if (bufferBytes > limit)
        throw MemoryRefusal("the read buffers", bufferBytes);
    if (seriesBytes > limit)
        throw MemoryRefusal("the time series", seriesBytes);
    const std::uint64_t total = SaturatingSum(SaturatingSum(ringBytes, bufferBytes), seriesBytes);
    if (total > limit)
        throw MemoryRefusal("the history ring, read buffers and time series together", total);
}

// Allocation with the test seam in front, so that tests can make any of them fail.
template <typename T> void Allocate(std::vector<T>& buffer, std::uint64_t count) {
    if (platform::TakeAllocationFault())
        throw std::bad_alloc();
    buffer.resize(static_cast<std::size_t>(count));
}

// Maps the spectra done to per mille. With RFI the pass takes the last 600, so 500 of 1000 done
// gives 400 + 300 = 700. The 128-bit product keeps share times done from overflowing.
int ProgressPosition(std::int64_t done, std::int64_t total, bool rfi) {
    const int share = rfi ? kProgressScale - kRfiProgressShare : kProgressScale;
    const auto part = static_cast<int>(static_cast<__int128>(share) * done / total);
    return rfi ? kRfiProgressShare + part : part;
}

} // namespace

// Tests in order and writes only the first failing reason. The format comes first, then the
// channels, the spectrum size, tsamp, the DM and the spectrum count.
bool CheckDedispersionInput(const TMPSigprocHeader& header, double dm, std::int64_t spectrumCount,
                            std::string& error) {
    if (header.nbits != 32 && header.nbits != 2)
        error = "MiniPresto processing currently supports 32-bit float and packed unsigned 2-bit filterbank "
                "data.";
    else if (header.nifs != 1)
        error = "Current MiniPresto processing supports only nifs = 1.";
    else if (header.nchans < 1)
        error = "Invalid number of filterbank channels.";
    else if (SigprocBytesPerSpectrum(header) <= 0)
        error = "Filterbank spectrum does not end on a byte boundary.";
    else if (!(header.tsamp > 0.0) || !std::isfinite(header.tsamp))
        error = "Invalid SIGPROC tsamp.";
    else if (dm < 0.0)
        error = "Dispersion measure cannot be negative.";
    else if (!std::isfinite(dm))
        error = "Invalid dispersion measure (DM).";
    else if (spectrumCount <= 0)
        error = "No complete spectra found.";
    else
        return true;
    return false;
}

// Returns Refused before the file is opened, Failed once reading has started, and Built on
// success. The delay figures are written into info even when the delays are refused.
DedispersionOutcome BuildDedispersedSeries(const DedispersedSeriesInput& input, AnalysisProgress& progress,
                                           std::vector<float>& rawSeries,
                                           std::vector<std::uint8_t>& validMask, TMPTimeSeriesStats& stats,
                                           TMPDedispersionInfo& info, std::string& error) {
    error.clear();
    const TMPSigprocHeader& header = input.Header;
    const std::int64_t total = input.SpectrumCount;
    const bool rfi = input.Rfi != nullptr;

    DedispersionDelays delays;
    const bool delaysOk = ComputeDedispersionDelays(header.fch1, header.foff, header.nchans, header.tsamp,
                                                    input.Dm, total, delays, error);
    info.DispersionMeasure = input.Dm;
    info.LowFrequencyMHz = delays.LowFrequencyMHz;
    info.HighFrequencyMHz = delays.HighFrequencyMHz;
    info.BandDelaySec = delays.BandDelaySec;
    info.MaxShiftSamples = delays.MaxShiftSamples;
    const std::int64_t discarded = delays.InitialSpectraDiscarded;
    // The discarded count and the history depth are clamped to the 32-bit fields of the record;
    // the history is two spectra more than those discarded.
    info.InitialSpectraDiscarded = static_cast<std::int32_t>(std::min<std::int64_t>(discarded, INT32_MAX));
    info.HistorySpectra = static_cast<std::int32_t>(std::min<std::int64_t>(discarded + 2, INT32_MAX));
    info.InputSpectra = total;
    if (!delaysOk)
        return DedispersionOutcome::Refused;

    const auto channels = static_cast<std::int64_t>(header.nchans);
    const std::int64_t bytesPerSpectrum = SigprocBytesPerSpectrum(header);
    const std::int64_t blockFloats = kDedispersionBlockSpectra * channels;
    if (blockFloats < 1 || blockFloats > kLargestReadFloats) {
        error = "Read block too large for 32-bit I/O.";
        return DedispersionOutcome::Refused;
    }
    const bool packed = header.nbits == 2;
    const std::int64_t blockBytes = kDedispersionBlockSpectra * bytesPerSpectrum;
    // Packed input also reads into a byte buffer, so its block byte count must fit the same limit.
    if (packed && (blockBytes < 1 || blockBytes > kLargestReadBytes)) {
        error = "Packed 2-bit read block too large for 32-bit I/O.";
        return DedispersionOutcome::Refused;
    }
    // The packed bytes of a whole batch, each piece unpacked by the thread that read it.
    const std::int64_t batchBytes = DedispersionKernel::BatchSpectraFor(header.nchans) * bytesPerSpectrum;

    // One output for each spectrum beyond those discarded for the delay.
    const auto outputs = static_cast<std::uint64_t>(total - discarded);
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<DedispersionKernel> kernel;
    try {
        const std::uint64_t ringBytes = DedispersionKernel::WorkingBytes(header.nchans, discarded);
        // Float samples are read straight into the ring; packed ones need a byte buffer first.
        const std::uint64_t bufferBytes = packed ? static_cast<std::uint64_t>(batchBytes) : 0;
        const std::uint64_t seriesBytes = SaturatingProduct(outputs, kSeriesBytesPerSample);
        CheckMemory(ringBytes, bufferBytes, seriesBytes, discarded + 2);
        // Each allocation turns a bad_alloc into a refusal naming that buffer and its size, which
        // then becomes Refused through the outer catch.
        try {
            if (platform::TakeAllocationFault())
                throw std::bad_alloc();
            kernel = std::make_unique<DedispersionKernel>(
                header.fch1, header.foff, header.nchans, header.tsamp, input.Dm, delays, input.Rfi, rawSeries,
                validMask, platform::WorkerThreadCount());
        } catch (const std::bad_alloc&) {
            throw MemoryRefusal("the history ring", ringBytes);
        }
        try {
            if (packed)
                Allocate(bytes, static_cast<std::uint64_t>(batchBytes));
        } catch (const std::bad_alloc&) {
            throw MemoryRefusal("the read buffers", bufferBytes);
        }
        try {
            if (platform::TakeAllocationFault())
                throw std::bad_alloc();
            // Capacity for every output is reserved before reading, and the large-page advice
            // covers that reserved range.
            rawSeries.reserve(static_cast<std::size_t>(outputs));
            validMask.reserve(static_cast<std::size_t>(outputs));
            platform::AdviseLargePages(rawSeries.data(), outputs * sizeof(float));
            platform::AdviseLargePages(validMask.data(), outputs);
        } catch (const std::bad_alloc&) {
            throw MemoryRefusal("the time series", seriesBytes);
        }
    } catch (const std::runtime_error& refusal) {
        error = refusal.what();
        return DedispersionOutcome::Refused;
    }

    try {
        // A file that cannot be opened throws a runtime_error here and ends as Failed.
        BlockFile file(input.Path);
        progress.SetPosition(rfi ? kRfiProgressShare : 0);
        progress.SetStatus(rfi      ? "Applying RFI mask, flattening bandpass and dedispersing..."
                           : packed ? "Reading 2-bit filterbank, unpacking and dedispersing..."
                                    : "Reading and dedispersing filterbank...");
        progress.ProcessMessages();

        const std::string countPrefix = rfi ? "RFI-cleaned dedispersion: " : "Dedispersion: ";
        const std::int64_t batch = kernel->BatchSpectra();
        std::int64_t position = input.HeaderSize;
        // Each batch advances position by its bytes and done by its spectra; the last batch may be
        // shorter than the rest.
        for (std::int64_t done = 0; done < total;) {
            const std::int64_t count = std::min(batch, total - done);
            // Every read block of the batch is checked against the 32-bit limit before any thread
            // reads.
            for (std::int64_t block = 0; block < count; block += kDedispersionBlockSpectra) {
                const std::int64_t byteCount =
                    std::min(kDedispersionBlockSpectra, count - block) * bytesPerSpectrum;
                if (byteCount < 1 || byteCount > kLargestReadBytes)
                    throw std::runtime_error("Read block exceeds the 32-bit stream limit.");
            }
            // Float rows are read straight into the ring, so a spectrum must be exactly channels
            // floats.
            if (!packed && bytesPerSpectrum != channels * static_cast<std::int64_t>(sizeof(float)))
                throw std::runtime_error("Unexpected float32 block size.");
            // Each piece of the batch is read (and unpacked) by its own thread straight into the ring.
            kernel->PushBatch(
                count, [&](float* rows, std::int64_t first, std::int64_t spectra, std::int64_t rowFloats) {
                    // first is the spectrum offset of this piece within the batch, so with
                    // 4096-byte spectra a first of 100 reads from position + 409600.
                    const std::int64_t at = position + first * bytesPerSpectrum;
                    if (!packed) {
                        file.ReadRowsAt(at, rows, spectra, bytesPerSpectrum,
                                        rowFloats * static_cast<std::int64_t>(sizeof(float)));
                        return;
                    }
                    // Each piece uses its own slice of the shared byte buffer, so no two threads
                    // write the same bytes.
                    std::uint8_t* const packedRows = bytes.data() + first * bytesPerSpectrum;
                    file.ReadAt(at, packedRows, spectra * bytesPerSpectrum);
                    // When ring rows carry no padding, the whole piece decodes in one call;
                    // otherwise it decodes row by row so each spectrum lands at its stride.
                    if (rowFloats == channels) {
                        DecodePacked2Bit(packedRows, spectra * bytesPerSpectrum, rows, spectra * channels);
                        return;
                    }
                    for (std::int64_t i = 0; i < spectra; ++i)
                        DecodePacked2Bit(packedRows + i * bytesPerSpectrum, bytesPerSpectrum,
                                         rows + i * rowFloats, channels);
                });
            position += count * bytesPerSpectrum;
            // The bar and the texts as if the batch had been taken a read block at a time.
            for (std::int64_t block = 0; block < count; block += kDedispersionBlockSpectra) {
                done += std::min(kDedispersionBlockSpectra, count - block);
                progress.SetPosition(ProgressPosition(done, total, rfi));
                // The bar moves on every block, but the count text and the message pump run only
                // at multiples of the status step or at the end.
                if (done % kSpectraPerStatusText == 0 || done == total) {
                    progress.SetStatus(countPrefix + std::to_string(done) + " / " + std::to_string(total));
                    progress.ProcessMessages();
                }
            }
        }

        kernel->Statistics().Finish(stats);
        info.OutputSamples = stats.Samples;
        // Zero samples after every batch has been read counts as a failure, not as an empty
        // series.
        if (stats.Samples == 0)
            throw std::runtime_error("No dedispersed samples were generated.");
        // The RFI counts are filled only for a mitigated pass, and the average of good channels is
        // left as it was when nothing was evaluated.
        if (rfi) {
            info.neutral_filled_samples = kernel->NeutralFilledSamples();
            info.good_channel_samples = kernel->ChannelSamplesUsed();
            info.evaluated_samples = kernel->EvaluatedSamples();
            if (info.evaluated_samples > 0)
                info.average_good_channels = static_cast<double>(info.good_channel_samples) /
                                             static_cast<double>(info.evaluated_samples);
        }
        return DedispersionOutcome::Built;
    } catch (const std::runtime_error& failure) {
        error = failure.what();
        return DedispersionOutcome::Failed;
    } catch (const std::bad_alloc&) {
        // Refused after the sizes were checked, in a worker's piece or by a machine that ran short since.
        error = "Not enough memory to build the time series.";
        return DedispersionOutcome::Failed;
    }
}
