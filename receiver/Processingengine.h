// The worker threads of a recording and what they share with the main window. TRecordingHost holds
// the six run-state words, the run counters and the start-of-run fields; the main window is one
// (tests and benchmarks bring their own). TProcessingThread takes sample blocks from the FIFO,
// channelises them and hands each spectrum to Band Watch or appends it, highest frequency first, to
// the filterbank file; TRtlReadThread lives inside the RTL-SDR driver's blocking read, whose callback
// feeds the FIFO. Run control creates both, starts them and, once both finished words are set, joins
// and deletes them (read thread first). Neither touches a widget or the log: failures are latched.
#pragma once

#include "receiver/Acquisitionengine.h"
#include "receiver/Atomic64.h"
#include "receiver/Rtldevice.h"

#include <atomic>
#include <cstdint>
#include <libairspy/airspy.h>
#include <string>
#include <thread>
#include <vector>

constexpr std::int32_t kRunIdle = 0;
constexpr std::int32_t kRunBandWatch = 1;
constexpr std::int32_t kRunObservation = 2;

// The RTL-SDR driver's buffer size asked for by the read thread, in bytes: 262144, or at sample
// rates (Hz) where that would span more than 100 ms, the fewest whole 16384-byte USB transfers that
// span 100 ms. The level sampling and the noise levels of the automatic gain search take at most one
// buffer or spectrum burst per 100 ms, so a buffer of 100 ms or a little more feeds them each time,
// where one of half a second (0.25 MS/s) would starve their measurement windows.
std::uint32_t RtlReadBufferBytes(std::uint32_t sampleRateHz);

// Everything a run's threads read from the validated configuration and the source and observatory
// metadata; fixed from the run's start to its end.
struct TRecordingPlan {
    std::uint32_t CenterFrequencyHz = 0;
    std::uint32_t SampleRateHz = 0;
    std::uint32_t OutputChannels = 0;  // C
    std::uint32_t InternalFftSize = 0; // N
    std::int32_t FftWindowType = 0;
    std::uint32_t FftsPerIntegration = 1;
    double TsampSec = 0.0;
    std::uint64_t TargetSpectra = 0;
    std::string RunOutputPath;
    std::string SourceName;
    double SourceRaj = 0.0;            // packed hhmmss.s
    double SourceDecj = 0.0;           // packed ddmmss.s
    double ObservatoryLatitude = 0.0;  // degrees north
    double ObservatoryLongitude = 0.0; // degrees east
};

// The state a run's worker threads share with their owner. Words and counters are atomics (sequentially
// consistent); the start-of-run fields are written by the processing thread before its main loop and
// read only after ProcessingFinished is seen.
class TRecordingHost {
public:
    // Run-state words.
    std::atomic<std::int32_t> RunMode{kRunIdle};
    std::atomic<std::int32_t> StopRequested{0};
    std::atomic<std::int32_t> TargetReached{0};
    std::atomic<std::int32_t> ReaderFinished{0};
    std::atomic<std::int32_t> ProcessingFinished{0};
    std::atomic<std::int32_t> RtlReadResult{0}; // -1 when the read raised

    // Run counters, named as the JSON sidecar names them; reset at each run start.
    TAtomic64 complex_samples_processed{0};
    TAtomic64 fft_frames_processed{0};
    TAtomic64 spectra_written{0};
    TAtomic64 written_data_bytes{0};
    TAtomic64 write_errors{0};
    TAtomic64 fft_frames{0};
    TAtomic64 ready_spectra{0};
    TAtomic64 fft_microseconds{0};
    TAtomic64 writer_microseconds{0};
    TAtomic64 total_microseconds{0};
    // Complex samples the AirSpy library reports lost before a transfer it delivered during the run.
    TAtomic64 library_dropped_samples{0};

    // Start of an observation, set by the processing thread.
    double RunStartLocal = 0.0; // date values, 0 = unset
    double RunStartUtc = 0.0;
    double StartAzimuthDeg = 0.0;
    double StartZenithDeg = 0.0;
    bool StartAltAzValid = false;

    bool IsStopRequested() const { return StopRequested.load() != 0; }
    bool IsObserving() const { return RunMode.load() == kRunObservation; }
    bool IsBandWatching() const { return RunMode.load() == kRunBandWatch; }

    // The run counters, the finished words, the read code and the start azimuth, zenith angle and
    // their valid flag back to 0.
    void ResetRunCounters();

    // Keeps the text when no error of this run is latched yet; any thread.
    virtual void LatchSdrError(const std::string& text) = 0;
    // Processing thread, Band Watch runs: one integrated spectrum, channel 0 the lowest frequency.
    virtual void DeliverBandWatchSpectrum(const std::vector<double>& spectrum);
    // RTL-SDR read thread, Band Watch runs: the I/Q level sampling of the automatic gain search.
    virtual void SampleIqLevels(const std::uint8_t* iq, std::uint32_t pairs);
    virtual TAcquisitionEngine& RunEngine() = 0;
    virtual TRTLDevice& RunRtlDevice() = 0;
    virtual TRecordingPlan RunPlan() = 0;

    // The receiver callbacks: refused after the target or a stop request, otherwise queued without
    // waiting (a full FIFO drops and counts the block).
    void HandleRtlBlock(const std::uint8_t* buffer, std::uint32_t length);
    void HandleAirspyTransfer(const float* samples, std::uint32_t complexCount,
                              std::uint64_t droppedBefore = 0);

protected:
    TRecordingHost() = default;
    ~TRecordingHost() = default;
};

// The driver callbacks, context = the TRecordingHost.
void RtlReadCallback(unsigned char* buffer, std::uint32_t length, void* context);
int AirspyRxCallback(airspy_transfer* transfer);

// A worker thread that is created idle, started once and joined by its owner (never by itself).
class TRecordingThread {
public:
    virtual ~TRecordingThread() { Join(); }
    TRecordingThread(const TRecordingThread&) = delete;
    TRecordingThread& operator=(const TRecordingThread&) = delete;

    void Start() {
        thread_ = std::thread([this] { Execute(); });
    }
    // Blocks until Execute has returned; at once when the thread never started.
    virtual void WaitFor() { Join(); }

protected:
    TRecordingThread() = default;
    virtual void Execute() = 0;

private:
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    std::thread thread_;
};

class TRtlReadThread : public TRecordingThread {
public:
    explicit TRtlReadThread(TRecordingHost& host) : host_(host) {}

protected:
    void Execute() override;

private:
    TRecordingHost& host_;
};

class TProcessingThread : public TRecordingThread {
public:
    explicit TProcessingThread(TRecordingHost& host) : host_(host) {}

protected:
    void Execute() override;

private:
    TRecordingHost& host_;
};
