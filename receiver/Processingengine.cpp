/*
 * Runs a recording's two worker threads, which share only the host's atomic words and counters.
 * The read thread sits inside the RTL-SDR driver's blocking read and pushes each buffer into the
 * run's acquisition engine; AirSpy transfers reach the same engine as float blocks through
 * AirspyRxCallback. The processing thread pops blocks, cuts them into whole FFT frames and sends
 * each finished spectrum either to Band Watch or, reversed, to the filterbank writer.
 * StopRequested halts both sides, and TargetReached is stored before it once the last spectrum is
 * written. Each thread sets its finished word and signals the engine on the way out, so that a
 * waiting loop wakes.
 */
#include "receiver/Processingengine.h"

#include "app/DateValue.h"
#include "filterbank/Filterbankwriter.h"
#include "platform/UsableProcessors.h"
#include "receiver/Fftprocessor.h"
#include "receiver/Headerastronomy.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

namespace {

// Elements reserved up front in each pending buffer, so that appending blocks seldom reallocates
// while frames are being cut from it.
constexpr std::size_t kPendingReserve = 1048576;
constexpr std::uint32_t kMaxFftwThreads = 4;
// Bounds how long an empty FIFO keeps the main loop from rechecking the stop and target words.
constexpr std::uint32_t kDataWaitMs = 100;

using SteadyClock = std::chrono::steady_clock;

// Elapsed time on the monotonic clock, truncated to whole microseconds; it feeds the timing
// counters.
std::uint64_t MicrosecondsSince(SteadyClock::time_point start) {
    const auto elapsed = SteadyClock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

// FFTW's worker threads meet at every transform; for the frame sizes a recording uses (a few
// thousand points) that meeting costs more than the transform, and on a busy machine it cut the
// road's throughput twentyfold. Threads are asked for only where a transform is large enough.
constexpr std::uint32_t kThreadedFftMinPoints = 32768;

// For example, 4096 points gives 1 thread, and 65536 points on 8 usable processors gives min(8, 4)
// = 4; the max keeps a processor count of 0 at 1.
std::uint32_t FftwThreadCount(std::uint32_t fftSize) {
    if (fftSize < kThreadedFftMinPoints)
        return 1;
    const auto processors = static_cast<std::uint32_t>(platform::UsableProcessorCount());
    return std::max(1u, std::min(processors, kMaxFftwThreads));
}

// One run of the processing loop. The writer belongs to the caller, so that it is closed (and its
// buffered spectra flushed) on every way out, an exception included.
class ProcessingRun {
public:
    ProcessingRun(TRecordingHost& host, TFilterbankWriter& writer) : host_(host), writer_(writer) {}

    void Execute() {
        // The plan is copied once, and the buffers are sized from it before the processor is
        // configured. The file is opened only after configuration succeeds, so a bad configuration
        // leaves no file behind.
        const SteadyClock::time_point started = SteadyClock::now();
        plan_ = host_.RunPlan();
        pendingBytes_.reserve(kPendingReserve);
        pendingFloats_.reserve(kPendingReserve);
        spectrum_.assign(plan_.OutputChannels, 0.0);
        output_.assign(plan_.OutputChannels, 0.0f);

        TFFTProcessorConfig config;
        config.fftSize = plan_.InternalFftSize;
        config.outputChannels = plan_.OutputChannels;
        config.fftsPerIntegration = plan_.FftsPerIntegration;
        config.windowEnabled = true;
        config.windowType = plan_.FftWindowType;
        config.fftwThreads = FftwThreadCount(plan_.InternalFftSize);
        // Fail has already requested the stop; ProcessingFinished is set here because the normal
        // exit path below is skipped.
        if (!processor_.Configure(config)) {
            Fail("FFT initialization failed: " + processor_.LastError());
            host_.ProcessingFinished.store(1);
            return;
        }
        // Only observations open a file; in Band Watch the writer stays closed, and if OpenOutput
        // fails its stop request makes MainLoop return at its first check.
        if (host_.IsObserving())
            OpenOutput();
        MainLoop();
        CloseOutput();
        // Covers the whole run from plan to close, time spent waiting for data included.
        AtomicAdd64(host_.total_microseconds, MicrosecondsSince(started));
        host_.ProcessingFinished.store(1);
    }

    // A writer that fails while flushing its last spectra has lost them: that is a write failure too.
    void CloseOutput() {
        // Public so that TProcessingThread can still close the file after an exception.
        if (writer_.IsOpen() && !writer_.Close())
            Fail(WriteFailedText());
    }

private:
    // Every failure kind, FFT errors included, is counted in write_errors and turns into a stop
    // request, so HandleRtlBlock and HandleAirspyTransfer refuse further blocks.
    void Fail(const std::string& text) {
        host_.LatchSdrError(text);
        AtomicIncrement64(host_.write_errors);
        host_.StopRequested.store(1);
    }

    std::string WriteFailedText() const {
        return "Filterbank write failed: " + plan_.RunOutputPath +
               ". Check free disk space and output-device connection.";
    }

    void OpenOutput() {
        TFilterbankMetadata metadata;
        metadata.SourceName = plan_.SourceName;
        metadata.SrcRaj = plan_.SourceRaj;
        metadata.SrcDej = plan_.SourceDecj;
        metadata.CenterFrequencyHz = plan_.CenterFrequencyHz;
        metadata.SampleRateHz = plan_.SampleRateHz;
        metadata.ChannelCount = plan_.OutputChannels;
        metadata.TsampSeconds = plan_.TsampSec;
        // The start time is taken when the file opens, after FFT setup; these host fields are read
        // only once ProcessingFinished is seen.
        NowUtcAndLocal(host_.RunStartLocal, host_.RunStartUtc);
        metadata.StartTime = host_.RunStartUtc;

        double azimuth = 0.0;
        double zenith = 0.0;
        // When the conversion fails, no file is opened and StartAltAzValid stays false for whoever
        // reads the start fields.
        host_.StartAltAzValid =
            EquatorialToHorizontal(host_.RunStartUtc, plan_.SourceRaj, plan_.SourceDecj,
                                   plan_.ObservatoryLatitude, plan_.ObservatoryLongitude, azimuth, zenith);
        if (!host_.StartAltAzValid) {
            Fail("Recording start: cannot calculate azimuth/zenith. Check source and observatory "
                 "coordinates.");
            return;
        }
        // The same angles go into the file header and onto the host.
        metadata.AzStart = host_.StartAzimuthDeg = azimuth;
        metadata.ZaStart = host_.StartZenithDeg = zenith;
        if (!writer_.Open(plan_.RunOutputPath, metadata))
            Fail("Cannot open filterbank output: " + plan_.RunOutputPath +
                 ". Check folder permissions, filename, disk space and whether the file is in use.");
    }

    // Makes the driver's blocking ReadAsync return so the read thread can finish; skipped when the
    // RTL device is not open.
    void CancelRtlRead() {
        TRTLDevice& rtl = host_.RunRtlDevice();
        if (rtl.IsOpen())
            rtl.CancelAsync();
    }

    void MainLoop() {
        for (;;) {
            if (host_.TargetReached.load() != 0 || host_.IsStopRequested())
                return;
            TAcquisitionEngine& engine = host_.RunEngine();
            std::unique_ptr<TAcquisitionBlock> block;
            // An empty FIFO waits up to kDataWaitMs for data or SignalData, then the words are
            // rechecked at the top of the loop.
            if (!engine.PopBlock(block)) {
                if (host_.IsStopRequested() && host_.ReaderFinished.load() != 0)
                    return;
                engine.WaitForData(kDataWaitMs);
                continue;
            }
            if (block->kind == kAcquisitionBlockFloats)
                pendingFloats_.insert(pendingFloats_.end(), block->floatSamples.begin(),
                                      block->floatSamples.end());
            else
                pendingBytes_.insert(pendingBytes_.end(), block->byteSamples.begin(),
                                     block->byteSamples.end());
            // The block is released before the frames are processed.
            block.reset();
            ProcessFrames();
        }
    }

    // Every whole frame in the pending buffer; the rest waits for the next block.
    void ProcessFrames() {
        // The float buffer is chosen whenever it holds anything.
        const bool floats = !pendingFloats_.empty();
        const std::size_t frameLength = 2 * static_cast<std::size_t>(plan_.InternalFftSize);
        const std::size_t pending = floats ? pendingFloats_.size() : pendingBytes_.size();
        std::size_t t = 0;
        // With 20000 pending and N = 4096, frames start at 0 and 8192, and 3616 elements stay for
        // the next block. The frameLength > 0 test stops a zero FFT size from looping forever.
        while (pending - t >= frameLength && frameLength > 0 && !host_.IsStopRequested()) {
            const bool observing = host_.IsObserving();
            if (observing && AtomicRead64(host_.spectra_written) >= plan_.TargetSpectra) {
                host_.StopRequested.store(1);
                CancelRtlRead();
                break;
            }
            // ready says whether this frame finished a spectrum in spectrum_; frames that do not
            // are counted but deliver nothing.
            bool ready = false;
            const SteadyClock::time_point before = SteadyClock::now();
            const bool processed =
                floats ? processor_.ProcessFloats(pendingFloats_.data() + t, plan_.InternalFftSize, spectrum_,
                                                  ready)
                       : processor_.ProcessBytes(pendingBytes_.data() + t,
                                                 static_cast<std::uint32_t>(frameLength), spectrum_, ready);
            // fft_frames and fft_microseconds count every attempt, a failing one included; the
            // processed counters below count only successes.
            AtomicAdd64(host_.fft_microseconds, MicrosecondsSince(before));
            AtomicIncrement64(host_.fft_frames);
            if (!processed) {
                Fail("FFT processing failed: " + processor_.LastError());
                break;
            }
            // t moves only after a successful frame, so a failed frame is not erased.
            t += frameLength;
            AtomicAdd64(host_.complex_samples_processed, plan_.InternalFftSize);
            AtomicIncrement64(host_.fft_frames_processed);
            if (!ready)
                continue;
            AtomicIncrement64(host_.ready_spectra);
            // Band Watch gets spectrum_ in processor order and never writes; an observation writes
            // only while the writer is open.
            if (host_.IsBandWatching())
                host_.DeliverBandWatchSpectrum(spectrum_);
            else if (observing && writer_.IsOpen() && WriteSpectrum())
                break;
        }
        // The consumed prefix is dropped, so a partial frame moves to the front to be completed by
        // the next block.
        if (floats)
            pendingFloats_.erase(pendingFloats_.begin(),
                                 pendingFloats_.begin() + static_cast<std::ptrdiff_t>(t));
        else
            pendingBytes_.erase(pendingBytes_.begin(),
                                pendingBytes_.begin() + static_cast<std::ptrdiff_t>(t));
    }

    // True when the target has just been reached and the frame loop must end.
    bool WriteSpectrum() {
        // With 4 channels, output_[0] = spectrum_[3] and output_[3] = spectrum_[0].
        const std::size_t channels = output_.size();
        // Channel 0 of the file is the highest frequency.
        for (std::size_t i = 0; i < channels; ++i)
            output_[i] = static_cast<float>(spectrum_[channels - 1 - i]);
        const SteadyClock::time_point before = SteadyClock::now();
        const bool written = writer_.WriteSpectrum(output_);
        AtomicAdd64(host_.writer_microseconds, MicrosecondsSince(before));
        if (!written) {
            Fail(WriteFailedText());
            return false;
        }
        const std::uint64_t count = AtomicIncrement64(host_.spectra_written);
        // Four bytes per channel, one float each.
        AtomicAdd64(host_.written_data_bytes, 4 * static_cast<std::uint64_t>(channels));
        if (count < plan_.TargetSpectra)
            return false;
        // Target before stop, so that a callback that sees the stop also sees the target.
        host_.TargetReached.store(1);
        host_.StopRequested.store(1);
        // The read is cancelled and any engine waiter woken so that both threads notice the stop
        // promptly.
        CancelRtlRead();
        host_.RunEngine().SignalData();
        return true;
    }

    TRecordingHost& host_;
    TFilterbankWriter& writer_;
    TRecordingPlan plan_;
    TFFTProcessor processor_;
    std::vector<std::uint8_t> pendingBytes_;
    std::vector<float> pendingFloats_;
    std::vector<double> spectrum_;
    std::vector<float> output_;
};

// The latched text of a thread that ended by an exception: its message after the prefix, or the
// fallback sentence when it carries none.
std::string ExceptionText(const char* prefix, const std::exception& error, const char* fallback) {
    // A null or empty message falls back to the fixed sentence.
    const char* message = error.what();
    return message && *message ? prefix + std::string(message) : fallback;
}

constexpr char kReaderUnexpected[] = "RTL-SDR reader terminated with an unexpected exception.";
constexpr char kProcessingUnexpected[] = "Processing thread terminated with an unexpected exception.";

} // namespace

// RunMode, StopRequested and TargetReached are not reset here; they are left to the caller.
void TRecordingHost::ResetRunCounters() {
    for (TAtomic64* counter : {&complex_samples_processed, &fft_frames_processed, &spectra_written,
                               &written_data_bytes, &write_errors, &fft_frames, &ready_spectra,
                               &fft_microseconds, &writer_microseconds, &total_microseconds})
        AtomicStore64(*counter, 0);
    AtomicStore64(library_dropped_samples, 0);
    RtlReadResult.store(0);
    ReaderFinished.store(0);
    ProcessingFinished.store(0);
    StartAzimuthDeg = 0.0;
    StartZenithDeg = 0.0;
    StartAltAzValid = false;
}

// Default no-ops for hosts that do not run Band Watch.
void TRecordingHost::DeliverBandWatchSpectrum(const std::vector<double>&) {}

void TRecordingHost::SampleIqLevels(const std::uint8_t*, std::uint32_t) {}

// length is in bytes and each I/Q pair is 2 bytes, so 16384 bytes are sampled as 8192 pairs.
void TRecordingHost::HandleRtlBlock(const std::uint8_t* buffer, std::uint32_t length) {
    if (TargetReached.load() != 0 || StopRequested.load() != 0)
        return;
    if (IsBandWatching())
        SampleIqLevels(buffer, length / 2);
    RunEngine().PushByteBlock(buffer, length);
}

void TRecordingHost::HandleAirspyTransfer(const float* samples, std::uint32_t complexCount,
                                          std::uint64_t droppedBefore) {
    if (TargetReached.load() != 0 || StopRequested.load() != 0)
        return;
    // Drops are added only while the run still accepts blocks.
    if (droppedBefore != 0)
        AtomicAdd64(library_dropped_samples, droppedBefore);
    RunEngine().PushFloatBlock(samples, complexCount);
}

// A null context drops the buffer.
void RtlReadCallback(unsigned char* buffer, std::uint32_t length, void* context) {
    if (context)
        static_cast<TRecordingHost*>(context)->HandleRtlBlock(buffer, length);
}

int AirspyRxCallback(airspy_transfer* transfer) {
    // Samples the library lost never reach the FIFO's counters; they are counted here so that a
    // recording with a gap is not judged complete.
    if (transfer && transfer->ctx && transfer->samples && transfer->sample_count > 0)
        static_cast<TRecordingHost*>(transfer->ctx)
            ->HandleAirspyTransfer(static_cast<const float*>(transfer->samples),
                                   static_cast<std::uint32_t>(transfer->sample_count),
                                   transfer->dropped_samples);
    // Returning 0 keeps the library streaming; after a stop, blocks are refused in
    // HandleAirspyTransfer instead.
    return 0;
}

std::uint32_t RtlReadBufferBytes(std::uint32_t sampleRateHz) {
    constexpr std::uint32_t kLargestBufferBytes = 262144;
    constexpr std::uint64_t kTransferBytes = 16384;
    constexpr std::uint64_t kBytesPerPair = 2;
    constexpr std::uint64_t kSpanMs = 100;
    // 64-bit arithmetic keeps rate × 200 from overflowing. At 2048000 Hz, spanBytes = 409600,
    // which is 25 transfers, capped to 262144; at 250000 Hz, 50000 bytes rounds up to 4 transfers,
    // 65536 bytes.
    const std::uint64_t spanBytes = std::uint64_t(sampleRateHz) * kBytesPerPair * kSpanMs / 1000;
    const std::uint64_t transfers =
        std::max<std::uint64_t>((spanBytes + kTransferBytes - 1) / kTransferBytes, 1);
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(transfers * kTransferBytes, kLargestBufferBytes));
}

void TRtlReadThread::Execute() {
    // Stays -1 when the read throws, matching the header's meaning for RtlReadResult.
    std::int32_t code = -1;
    try {
        code = host_.RunRtlDevice().ReadAsync(RtlReadCallback, &host_, 0,
                                              RtlReadBufferBytes(host_.RunPlan().SampleRateHz));
        // A return after a stop request, such as one from CancelRtlRead, is expected; any other
        // return is latched as a failure.
        if (!host_.IsStopRequested())
            host_.LatchSdrError("RTL-SDR ReadAsync ended unexpectedly; driver code=" + std::to_string(code) +
                                ". Check USB connection, driver and competing SDR applications.");
    } catch (const std::exception& error) {
        code = -1;
        host_.LatchSdrError(ExceptionText("RTL-SDR reader exception: ", error, kReaderUnexpected));
    } catch (...) {
        code = -1;
        host_.LatchSdrError(kReaderUnexpected);
    }
    host_.RtlReadResult.store(code);
    host_.ReaderFinished.store(1);
    // Wakes a processing loop waiting on an empty FIFO so it sees ReaderFinished.
    host_.RunEngine().SignalData();
}

void TProcessingThread::Execute() {
    TFilterbankWriter writer;
    std::unique_ptr<ProcessingRun> run;
    try {
        run = std::make_unique<ProcessingRun>(host_, writer);
        run->Execute();
        // On the normal path the run has already closed the output and set ProcessingFinished.
        return;
    } catch (const std::exception& error) {
        host_.LatchSdrError(ExceptionText("Processing thread exception: ", error, kProcessingUnexpected));
    } catch (...) {
        host_.LatchSdrError(kProcessingUnexpected);
    }
    try {
        // run is null when construction threw, and then there is nothing to close.
        if (run)
            run->CloseOutput();
    } catch (...) {
        // Closing is all that is left to try; the first error is already latched.
    }
    // The stop makes the receiver callbacks refuse blocks, and the signal lets any waiter see the
    // finished word.
    host_.StopRequested.store(1);
    host_.ProcessingFinished.store(1);
    host_.RunEngine().SignalData();
}
