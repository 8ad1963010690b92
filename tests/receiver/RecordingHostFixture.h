// A recording host without a window: the run-state words, counters and first-error latch of
// TRecordingHost over its own FIFO and RTL-SDR binding, plus a small run driver that starts the
// processing thread and a receiver stream the way run control does and waits for both sides to
// finish. Tests and the road benchmark record through it.
#pragma once

#include "receiver/Processingengine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <libairspy/airspy.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessoral_test {

// The recorded spectra's total power folded at `period` seconds into 20 bins: the strongest bin over
// the median one. About 1 + the simulated pulse strength at the pulse's period, about 1 elsewhere.
inline double FoldedPulseContrast(const std::string& fileBytes, std::uint32_t channels, std::uint64_t spectra,
                                  double tsamp, double period) {
    constexpr int kBins = 20;
    std::vector<double> sum(kBins, 0.0);
    std::vector<int> count(kBins, 0);
    const std::size_t header = fileBytes.size() - spectra * channels * 4;
    std::vector<float> values(channels);
    for (std::uint64_t s = 0; s < spectra; ++s) {
        std::memcpy(values.data(), fileBytes.data() + header + s * channels * 4, channels * 4);
        double power = 0.0;
        for (float v : values)
            power += v;
        const double phase = std::fmod((s + 0.5) * tsamp, period) / period;
        const int bin = std::min(kBins - 1, static_cast<int>(phase * kBins));
        sum[bin] += power;
        ++count[bin];
    }
    std::vector<double> profile(kBins);
    for (int b = 0; b < kBins; ++b)
        profile[b] = sum[b] / std::max(1, count[b]);
    std::sort(profile.begin(), profile.end());
    return profile.back() / profile[kBins / 2];
}

class RecordingHost final : public TRecordingHost {
public:
    void LatchSdrError(const std::string& text) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (firstError_.empty())
            firstError_ = text;
        ++latched_;
    }
    void DeliverBandWatchSpectrum(const std::vector<double>&) override { ++bandWatchSpectra; }
    TAcquisitionEngine& RunEngine() override {
        if (engineCallsBeforeThrow >= 0 && engineCalls_++ == engineCallsBeforeThrow)
            throw std::runtime_error(engineThrowMessage);
        return engine;
    }
    TRTLDevice& RunRtlDevice() override { return rtl; }
    TRecordingPlan RunPlan() override { return plan; }

    std::string FirstError() {
        std::lock_guard<std::mutex> guard(lock_);
        return firstError_;
    }
    void ClearFirstError() {
        std::lock_guard<std::mutex> guard(lock_);
        firstError_.clear();
    }
    int Latched() {
        std::lock_guard<std::mutex> guard(lock_);
        return latched_;
    }

    // Run control in short: counters and words reset, FIFO sized, the processing thread started,
    // then the receiver's stream. An AirSpy stream counts as the finished read side once started.
    void Start(std::int32_t mode, bool airspy, std::uint32_t fifoDepth = kFifoBlocksObservation) {
        StartProcessing(mode, fifoDepth);
        if (airspy) {
            airspyStarted = airspy_start_rx(airspyDevice, AirspyRxCallback, this) == AIRSPY_SUCCESS;
            ReaderFinished.store(1);
        } else {
            reader = std::make_unique<TRtlReadThread>(*this);
            reader->Start();
        }
    }

    // The run without a receiver stream: the caller delivers blocks through AirspyRxCallback itself.
    void StartProcessing(std::int32_t mode, std::uint32_t fifoDepth = kFifoBlocksObservation) {
        engine.Reset();
        ResetRunCounters();
        engine.SetMaxQueueDepth(fifoDepth);
        StopRequested.store(0);
        TargetReached.store(0);
        RunMode.store(mode);
        processing = std::make_unique<TProcessingThread>(*this);
        processing->Start();
    }

    // Waits (at most `limit`) until both sides report finished, as the UI timer does; on time-out
    // requests the stop itself. Then joins the threads and stops the AirSpy stream.
    bool FinishWithin(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool finished = false;
        while (!(finished = ReaderFinished.load() != 0 && ProcessingFinished.load() != 0) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!finished)
            RequestStop();
        if (reader)
            reader->WaitFor();
        reader.reset();
        if (processing)
            processing->WaitFor();
        processing.reset();
        if (airspyStarted)
            airspy_stop_rx(airspyDevice);
        airspyStarted = false;
        RunMode.store(kRunIdle);
        return finished;
    }

    void RequestStop() {
        StopRequested.store(1);
        if (airspyStarted)
            airspy_stop_rx(airspyDevice);
        if (rtl.IsOpen())
            rtl.CancelAsync();
        engine.SignalData();
    }

    TAcquisitionEngine engine;
    TRTLDevice rtl;
    TRecordingPlan plan;
    airspy_device* airspyDevice = nullptr;
    bool airspyStarted = false;
    std::unique_ptr<TRtlReadThread> reader;
    std::unique_ptr<TProcessingThread> processing;
    std::atomic<int> bandWatchSpectra{0};
    int engineCallsBeforeThrow = -1;
    std::string engineThrowMessage = "engine gone";

private:
    std::mutex lock_;
    std::string firstError_;
    int latched_ = 0;
    std::atomic<int> engineCalls_{0};
};

} // namespace tessoral_test
