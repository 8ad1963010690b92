// The engine shared by the simulated librtlsdr and libairspy: the test's switches, the call log with
// injected errors, and a stream of noise plus a periodic pulse replayed from precomputed tables.
// Each simulated library holds one SimCore and exports its C functions on top of it.
#pragma once

#include "tests/sim/SimControl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class SampleKind {
    UnsignedBytes, // interleaved I/Q bytes around 127.5, as the RTL2832U delivers them
    Float32,       // interleaved float32 I/Q, as libairspy's FLOAT32_IQ type
};

struct SimDefaults {
    SampleKind kind = SampleKind::UnsignedBytes;
    double noiseSigmaAt0Db = 1.0; // noise standard deviation at 0 dB gain, in output units
    double startGainDb = 0.0;
    std::vector<std::string> deviceNames;
    std::vector<int> gainTable;
    std::vector<uint32_t> sampleRates;
    uint8_t referenceRegister = 0;
};

class SimCore final : public SimControl {
public:
    explicit SimCore(SimDefaults defaults);
    SimCore(const SimCore&) = delete;
    SimCore& operator=(const SimCore&) = delete;

    void Reset() override;
    void SetDevices(uint32_t count, const std::vector<std::string>& names) override;
    void SetGainTable(const std::vector<int>& tenthsDb) override;
    void SetSampleRates(const std::vector<uint32_t>& ratesHz) override;
    void SetReferenceRegister(uint8_t value) override;
    void SetError(const std::string& call, int code, uint32_t afterCalls) override;
    void SetPulse(double periodSeconds, double dutyCycle, double strength) override;
    void SetPaced(bool paced) override;
    void SetTransferSamples(uint32_t complexSamples) override;
    void SetStall(uint64_t afterSamples) override;
    void ClearStall() override;
    void DropSamples(uint64_t afterSamples, uint64_t count) override;
    void EndStreamAfter(uint64_t afterSamples, int code) override;
    std::vector<std::string> Calls() override;
    void ClearCalls() override;
    uint64_t SamplesDelivered() override;
    double NoiseSigma() override;

    // Logs "call(arguments)" and answers the injected error code for it, 0 when there is none.
    int Enter(const char* call, const std::string& arguments);

    uint32_t DeviceCount();
    // False when the device has no name (or does not exist).
    bool DeviceName(uint32_t index, std::string& name);
    std::vector<int> GainTable();
    std::vector<uint32_t> SampleRates();
    uint8_t ReferenceRegister();
    uint32_t TransferSamples();

    // The receiver's overall gain, which sets the noise level of what is streamed next.
    void SetGainDb(double gainDb);

    // Called with each block: its samples (bytes or floats, interleaved I/Q), the number of complex
    // samples, and how many were lost just before it. Returning false ends the stream.
    using Deliver = std::function<bool(const void* block, size_t complexSamples, uint64_t droppedBefore)>;
    // Streams blocks of `blockSamples` complex samples until `stop` is set (then wake it with
    // WakeStreams), `deliver` refuses, or an early end the test asked for. Returns 0, or the early
    // end's code.
    int Stream(uint32_t sampleRateHz, size_t blockSamples, const std::atomic<bool>& stop,
               const Deliver& deliver);
    void WakeStreams();

private:
    struct ErrorRule {
        int code = 0;
        uint32_t successesLeft = 0;
    };
    struct Tables {
        double sigma = -1.0;
        double onFactor = -1.0;
        std::vector<uint8_t> offBytes, onBytes;
        std::vector<float> offFloats, onFloats;
    };

    void ResetLocked();
    void BuildTables(Tables& tables, double sigma, double onFactor) const;
    // Sleeps until `until` unless stopped first; false when stopped.
    bool WaitUntil(std::chrono::steady_clock::time_point until, const std::atomic<bool>& stop);

    const SimDefaults defaults_;
    std::mutex mutex_;
    std::condition_variable wake_;
    uint32_t deviceCount_ = 0;
    std::vector<std::string> deviceNames_;
    std::vector<int> gainTable_;
    std::vector<uint32_t> sampleRates_;
    uint8_t referenceRegister_ = 0;
    std::map<std::string, ErrorRule> errors_;
    std::vector<std::string> calls_;
    double pulsePeriodSeconds_ = 0.0;
    double pulseDuty_ = 0.0;
    double pulseStrength_ = 0.0;
    bool paced_ = true;
    uint32_t transferSamples_ = 0;
    bool stallArmed_ = false;
    uint64_t stallAfter_ = 0;
    bool dropArmed_ = false;
    uint64_t dropAfter_ = 0;
    uint64_t dropCount_ = 0;
    bool endArmed_ = false;
    uint64_t endAfter_ = 0;
    int endCode_ = 0;
    double gainDb_ = 0.0;
    std::atomic<uint64_t> samplesDelivered_{0};
};

// Decimal text of call arguments for the log.
std::string Args(std::initializer_list<long long> values);

} // namespace sim
