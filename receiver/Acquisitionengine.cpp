/*
 * Receiver callbacks copy each delivered block into a heap TAcquisitionBlock and append it to a
 * bounded deque under queueLock_, then set the data event. The processing thread pops blocks from
 * the front and owns them from then on. A full queue drops the new block instead of waiting, so
 * the producer side never blocks. Integrity counters are separate 64-bit atomics, while the float
 * level statistics are summed under statisticsLock_. GetStats copies both into one
 * TAcquisitionStats, and Reset empties the queue and zeroes everything at construction and
 * destruction.
 */
#include "receiver/Acquisitionengine.h"

#include <cmath>
#include <new>

namespace {

// Level statistics look at every sixteenth complex sample: enough for the level meter and the gain
// search, cheap enough for the driver's delivery thread.
constexpr std::uint32_t kLevelSampleStride = 16;
// A value above 0.99 is also above 0.9, so the over-90 count includes every over-99 value.
constexpr double kLevelHigh = 0.9;
constexpr double kLevelClipping = 0.99;
constexpr std::uint64_t kBytesPerComplexFloat = 8;

// First-drop records keep the value of the first drop that saw them at 0.
void StoreIfZero(TAtomic64& counter, std::uint64_t value) {
    // Only a counter still at 0 takes the value, so the first drop wins. A value of 0 itself
    // leaves the record open for the next drop to fill.
    std::uint64_t expected = 0;
    counter.compare_exchange_strong(expected, value);
}

} // namespace

TAcquisitionEngine::TAcquisitionEngine() {
    Reset();
}

TAcquisitionEngine::~TAcquisitionEngine() {
    // Frees any blocks the consumer never popped.
    Reset();
}

void TAcquisitionEngine::SetMaxQueueDepth(std::uint32_t depth) {
    // 0 becomes 1 because a capacity of 0 would fail the size() < depth test in Enqueue and drop
    // every block.
    maxQueueDepth_.store(depth == 0 ? 1 : depth);
}

void TAcquisitionEngine::Reset() {
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        while (!queue_.empty())
            queue_.pop_front();
    }
    for (TAtomic64* counter : {&callbackBlocks_, &callbackBytes_, &acceptedBlocks_, &acceptedBytes_,
                               &droppedBlocks_, &droppedBytes_, &oddTrailingBytes_, &complexSamplesAccepted_,
                               &processedBlocks_, &maximumDepth_, &depthSamples_, &depthSum_,
                               &firstDropQueueDepth_, &firstDropAcceptedBlocks_, &firstDropProcessedBlocks_})
        AtomicStore64(*counter, 0);
    std::lock_guard<std::mutex> lock(statisticsLock_);
    diagnosticComplexSamples_ = 0;
    sumISquared_ = 0.0;
    sumQSquared_ = 0.0;
    peakAbs_ = 0.0;
    over90Values_ = 0;
    over99Values_ = 0;
}

void TAcquisitionEngine::CountDrop(std::uint64_t bytes) {
    AtomicIncrement64(droppedBlocks_);
    AtomicAdd64(droppedBytes_, bytes);
}

bool TAcquisitionEngine::Enqueue(std::unique_ptr<TAcquisitionBlock> block, std::uint64_t bytes,
                                 std::uint64_t complexSamples) {
    bool appended = false;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        // Depth statistics are taken only on acceptance, under the same lock, from the length just
        // after the push. With a capacity of 32 and 31 blocks queued, the block is taken,
        // depthSum_ grows by 32 and maximumDepth_ becomes 32; the next block finds 32 queued and
        // is dropped.
        if (queue_.size() < maxQueueDepth_.load()) {
            queue_.push_back(std::move(block));
            appended = true;
            const std::uint64_t length = queue_.size();
            AtomicIncrement64(depthSamples_);
            AtomicAdd64(depthSum_, length);
            AtomicFetchMax64(maximumDepth_, length);
        }
    }
    if (appended) {
        AtomicIncrement64(acceptedBlocks_);
        AtomicAdd64(acceptedBytes_, bytes);
        AtomicAdd64(complexSamplesAccepted_, complexSamples);
        dataEvent_.Set();
        return true;
    }
    // Blocks already queued are never discarded to make room: the newest block is the one lost.
    block.reset();
    // Records the capacity and the accepted and processed counts at the moment of the first drop;
    // later drops leave these records as they are.
    StoreIfZero(firstDropQueueDepth_, maxQueueDepth_.load());
    StoreIfZero(firstDropAcceptedBlocks_, AtomicRead64(acceptedBlocks_));
    StoreIfZero(firstDropProcessedBlocks_, AtomicRead64(processedBlocks_));
    CountDrop(bytes);
    return false;
}

bool TAcquisitionEngine::PushByteBlock(const std::uint8_t* data, std::uint32_t length) {
    // Every callback is counted before any check, even one with no data.
    AtomicIncrement64(callbackBlocks_);
    AtomicAdd64(callbackBytes_, length);
    if (!data || length == 0)
        return false;
    // An odd last byte would split an I, Q pair, so it is cut off and counted. Length 4097 queues
    // 4096 bytes as 2048 complex samples and adds 1 to oddTrailingBytes_; length 1 leaves nothing
    // and returns false without counting a drop.
    const std::uint32_t even = length & ~std::uint32_t{1};
    if (length != even)
        AtomicIncrement64(oddTrailingBytes_);
    if (even == 0)
        return false;

    std::unique_ptr<TAcquisitionBlock> block;
    // A failed allocation counts as a drop of the even byte count but leaves the first-drop
    // records alone, because only Enqueue sets them.
    try {
        block = std::make_unique<TAcquisitionBlock>();
        block->kind = kAcquisitionBlockBytes;
        block->byteSamples.assign(data, data + even);
    } catch (const std::bad_alloc&) {
        CountDrop(even);
        return false;
    }
    return Enqueue(std::move(block), even, even / 2);
}

bool TAcquisitionEngine::PushFloatBlock(const float* iq, std::uint32_t complexCount) {
    // Computed in 64 bits, so 8 times any 32-bit count fits.
    const std::uint64_t bytes = kBytesPerComplexFloat * complexCount;
    AtomicIncrement64(callbackBlocks_);
    AtomicAdd64(callbackBytes_, bytes);
    if (!iq || complexCount == 0)
        return false;

    // Counted before the queue decision, so a dropped block still shows in the level meter.
    std::uint64_t examined = 0, over90 = 0, over99 = 0;
    double sumI2 = 0.0, sumQ2 = 0.0, peak = 0.0;
    // Sums are kept locally and merged under statisticsLock_ once per block, which keeps the lock
    // short. With complexCount 100, k takes 0, 16, ..., 96, so 7 complex samples and 14 magnitudes
    // are examined.
    for (std::uint32_t k = 0; k < complexCount; k += kLevelSampleStride) {
        const double i = iq[2 * std::size_t{k}];
        const double q = iq[2 * std::size_t{k} + 1];
        sumI2 += i * i;
        sumQ2 += q * q;
        for (double magnitude : {std::fabs(i), std::fabs(q)}) {
            if (magnitude > peak)
                peak = magnitude;
            over90 += magnitude > kLevelHigh;
            over99 += magnitude > kLevelClipping;
        }
        ++examined;
    }
    {
        std::lock_guard<std::mutex> lock(statisticsLock_);
        diagnosticComplexSamples_ += examined;
        sumISquared_ += sumI2;
        sumQSquared_ += sumQ2;
        if (peak > peakAbs_)
            peakAbs_ = peak;
        over90Values_ += over90;
        over99Values_ += over99;
    }

    std::unique_ptr<TAcquisitionBlock> block;
    try {
        block = std::make_unique<TAcquisitionBlock>();
        block->kind = kAcquisitionBlockFloats;
        block->floatSamples.assign(iq, iq + 2 * std::size_t{complexCount});
    } catch (const std::bad_alloc&) {
        CountDrop(bytes);
        return false;
    }
    return Enqueue(std::move(block), bytes, complexCount);
}

bool TAcquisitionEngine::PopBlock(std::unique_ptr<TAcquisitionBlock>& block) {
    // Cleared first, so a false return always leaves block empty.
    block.reset();
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        if (!queue_.empty()) {
            block = std::move(queue_.front());
            queue_.pop_front();
        }
    }
    if (!block)
        return false;
    AtomicIncrement64(processedBlocks_);
    return true;
}

platform::WaitResult TAcquisitionEngine::WaitForData(std::uint32_t timeoutMs) {
    return dataEvent_.Wait(timeoutMs);
}

void TAcquisitionEngine::SignalData() {
    dataEvent_.Set();
}

TAcquisitionStats TAcquisitionEngine::GetStats() {
    // Each atomic is read separately, so the counters can come from slightly different moments
    // during a run. The level fields are copied under one lock and agree with each other.
    TAcquisitionStats stats;
    stats.callback_blocks = AtomicRead64(callbackBlocks_);
    stats.callback_bytes = AtomicRead64(callbackBytes_);
    stats.accepted_blocks = AtomicRead64(acceptedBlocks_);
    stats.accepted_bytes = AtomicRead64(acceptedBytes_);
    stats.dropped_blocks = AtomicRead64(droppedBlocks_);
    stats.dropped_bytes = AtomicRead64(droppedBytes_);
    stats.odd_trailing_bytes = AtomicRead64(oddTrailingBytes_);
    stats.complex_samples_accepted = AtomicRead64(complexSamplesAccepted_);
    stats.processed_blocks = AtomicRead64(processedBlocks_);
    stats.maximum_depth = AtomicRead64(maximumDepth_);
    stats.depth_samples = AtomicRead64(depthSamples_);
    stats.depth_sum = AtomicRead64(depthSum_);
    stats.first_drop_queue_depth = AtomicRead64(firstDropQueueDepth_);
    stats.first_drop_accepted_blocks = AtomicRead64(firstDropAcceptedBlocks_);
    stats.first_drop_processed_blocks = AtomicRead64(firstDropProcessedBlocks_);
    std::lock_guard<std::mutex> lock(statisticsLock_);
    stats.diagnostic_complex_samples = diagnosticComplexSamples_;
    stats.sum_i_squared = sumISquared_;
    stats.sum_q_squared = sumQSquared_;
    stats.peak_abs = peakAbs_;
    stats.over_90_values = over90Values_;
    stats.over_99_values = over99Values_;
    return stats;
}
