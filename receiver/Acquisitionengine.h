// The bounded FIFO of sample blocks between the receiver callbacks (producer) and the processing
// thread (consumer), with the integrity counters and input-level statistics that the UI timer,
// the automatic gain search, the integrity report and the JSON sidecar read through GetStats.
#pragma once

#include "platform/AutoResetEvent.h"
#include "receiver/Atomic64.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

constexpr std::int32_t kAcquisitionBlockBytes = 0;  // interleaved unsigned 8-bit I, Q (RTL-SDR)
constexpr std::int32_t kAcquisitionBlockFloats = 1; // interleaved float32 I, Q (AirSpy)

constexpr std::uint32_t kFifoBlocksDefault = 32;
constexpr std::uint32_t kFifoBlocksBandWatch = 32;
constexpr std::uint32_t kFifoBlocksObservation = 1024;

struct TAcquisitionBlock {
    std::int32_t kind = kAcquisitionBlockBytes;
    std::vector<std::uint8_t> byteSamples; // kind 0 only: an even number of bytes
    std::vector<float> floatSamples;       // kind 1 only: two values per complex sample
};

// A snapshot of the engine's counters (named as the JSON sidecar names them) and, for float input,
// of the level statistics over every sixteenth complex sample.
struct TAcquisitionStats {
    std::uint64_t callback_blocks = 0;
    std::uint64_t callback_bytes = 0;
    std::uint64_t accepted_blocks = 0;
    std::uint64_t accepted_bytes = 0;
    std::uint64_t dropped_blocks = 0;
    std::uint64_t dropped_bytes = 0;
    std::uint64_t odd_trailing_bytes = 0;
    std::uint64_t complex_samples_accepted = 0;
    std::uint64_t processed_blocks = 0;
    std::uint64_t maximum_depth = 0;
    std::uint64_t depth_samples = 0;
    std::uint64_t depth_sum = 0;
    std::uint64_t first_drop_queue_depth = 0;
    std::uint64_t first_drop_accepted_blocks = 0;
    std::uint64_t first_drop_processed_blocks = 0;

    std::uint64_t diagnostic_complex_samples = 0;
    double sum_i_squared = 0.0;
    double sum_q_squared = 0.0;
    double peak_abs = 0.0;
    std::uint64_t over_90_values = 0;
    std::uint64_t over_99_values = 0;
};

class TAcquisitionEngine {
public:
    TAcquisitionEngine();
    ~TAcquisitionEngine();
    TAcquisitionEngine(const TAcquisitionEngine&) = delete;
    TAcquisitionEngine& operator=(const TAcquisitionEngine&) = delete;

    // Capacity in blocks, 0 taken as 1. Change it only while no run is active.
    void SetMaxQueueDepth(std::uint32_t depth);
    std::uint32_t MaxQueueDepth() const { return maxQueueDepth_.load(); }

    // Frees every queued block (counted neither processed nor dropped) and zeroes all counters and
    // level statistics; the depth and the data event stay as they are.
    void Reset();

    // Producer side; never waits. True when the block was queued; a full queue drops the new block.
    bool PushByteBlock(const std::uint8_t* data, std::uint32_t length);
    bool PushFloatBlock(const float* iq, std::uint32_t complexCount);

    // Consumer side: takes the front block, which the caller then owns. One data event may stand
    // for several queued blocks, so a woken consumer pops until this returns false, then waits.
    bool PopBlock(std::unique_ptr<TAcquisitionBlock>& block);
    platform::WaitResult WaitForData(std::uint32_t timeoutMs);
    void SignalData();

    TAcquisitionStats GetStats();

private:
    bool Enqueue(std::unique_ptr<TAcquisitionBlock> block, std::uint64_t bytes, std::uint64_t complexSamples);
    void CountDrop(std::uint64_t bytes);

    std::mutex queueLock_;
    platform::AutoResetEvent dataEvent_;
    std::mutex statisticsLock_;
    std::deque<std::unique_ptr<TAcquisitionBlock>> queue_;
    std::atomic<std::uint32_t> maxQueueDepth_{kFifoBlocksDefault};

    TAtomic64 callbackBlocks_{0};
    TAtomic64 callbackBytes_{0};
    TAtomic64 acceptedBlocks_{0};
    TAtomic64 acceptedBytes_{0};
    TAtomic64 droppedBlocks_{0};
    TAtomic64 droppedBytes_{0};
    TAtomic64 oddTrailingBytes_{0};
    TAtomic64 complexSamplesAccepted_{0};
    TAtomic64 processedBlocks_{0};
    TAtomic64 maximumDepth_{0};
    TAtomic64 depthSamples_{0};
    TAtomic64 depthSum_{0};
    TAtomic64 firstDropQueueDepth_{0};
    TAtomic64 firstDropAcceptedBlocks_{0};
    TAtomic64 firstDropProcessedBlocks_{0};

    // Guarded by statisticsLock_.
    std::uint64_t diagnosticComplexSamples_ = 0;
    double sumISquared_ = 0.0;
    double sumQSquared_ = 0.0;
    double peakAbs_ = 0.0;
    std::uint64_t over90Values_ = 0;
    std::uint64_t over99Values_ = 0;
};
