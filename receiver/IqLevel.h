// The measurements of the automatic gain search: raw RTL-SDR I/Q byte sums sampled on the read thread
// and the noise level of each Band Watch spectrum from the processing thread, both collected only
// while a measurement window is open (IqSamplingActive = 1); the noise and stability arithmetic; and
// the RTL-SDR tuner gain-table probe. The GUI thread (the search) opens, resets and reads the window.
#pragma once

#include "platform/DynamicLibrary.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TIqLevelStats {
    std::uint32_t PairCount = 0;
    // I and Q are the raw unsigned byte values 0..255
    double SumI = 0.0;
    double SumQ = 0.0;
    double SumII = 0.0;
    double SumQQ = 0.0;
    bool Clipping = false;
};

constexpr std::uint32_t kNoiseWindowCapacity = 64;

// Process-wide measurement objects. IqLevelLock guards IqLevelStats and the four AutoGainNoise*
// objects; the words are atomics; IqLastSampleTick belongs to the read thread during a run and is
// reset by the GUI thread between runs.
extern std::mutex IqLevelLock;
extern TIqLevelStats IqLevelStats;
extern std::atomic<std::int32_t> IqSamplingActive;       // 1 while a measurement window is open
extern std::atomic<std::int32_t> IqClipSeen;             // 1 once a sampled byte reached the rails
extern std::atomic<std::uint32_t> IqLastSampleTick;      // ms tick of the last sampled buffer
extern double AutoGainNoiseLevels[kNoiseWindowCapacity]; // dB, oldest first
extern std::uint32_t AutoGainNoiseCount;
extern bool AutoGainNoiseFailed;
extern std::uint32_t AutoGainLastNoiseTick; // ms tick of the last level; the window start after a reset

// GUI thread: empties the sums and the noise window and starts the window's spacing from now.
void ResetIqMonitor();

// RTL-SDR read thread: at most one buffer per 100 ms, up to 2048 evenly spaced pairs of it.
// `bytes` holds interleaved unsigned 8-bit I, Q; `pairs` is the driver's byte length / 2.
void SampleIqLevels(const std::uint8_t* bytes, std::uint32_t pairs);

// Processing thread, for each Band Watch spectrum: at most one noise level per 100 ms, up to 64.
void FeedAutoGainNoiseWindow(const std::vector<double>& spectrum);

// The median power of the spectrum in dB, leaving out a tenth of the band at each edge and the
// three channels around DC; false for fewer than 8 channels or a kept value that is not in (0, 1e300).
bool SpectrumNoiseLevelDb(const std::vector<double>& spectrum, double& level);

// Median of the values (0 for none); the mean of the two middle ones for an even count.
double MedianOf(std::vector<double> values);

// At least 20 finite levels whose halves differ by at most 0.5 dB and whose 10-90 % spread is at most
// 1.5 dB; `level` is then their median.
bool IsNoiseWindowStable(const std::vector<double>& levels, double& level);

// Reads an RTL-SDR tuner's gain table through its own load of the driver; the device and library it
// opened stay with the probe until it is destroyed. GUI thread, before any run opens the receiver.
class TRtlGainProbe {
public:
    TRtlGainProbe() = default;
    ~TRtlGainProbe();
    TRtlGainProbe(const TRtlGainProbe&) = delete;
    TRtlGainProbe& operator=(const TRtlGainProbe&) = delete;

    // The distinct gains in dB, ascending; false with the sentence for the user in `error`.
    bool ReadGainTable(const std::string& path, std::int32_t index, std::vector<double>& gains,
                       std::string& error);

private:
    using CloseFunction = int (*)(void*);
    platform::DynamicLibrary library_;
    void* device_ = nullptr;
    CloseFunction close_ = nullptr;
};
