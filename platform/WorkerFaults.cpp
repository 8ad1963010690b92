/*
 * Provides test hooks for worker code: two countdown faults, indexed by WorkerFault value, that
 * are armed with a skip count and taken by workers, and optional random sleeps drawn from one
 * seeded generator. ClearWorkerFaults disarms both faults and turns the delays off.
 */
#include "platform/WorkerFaults.h"

#include "platform/CountdownFault.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace platform {
namespace {

constexpr int kFaultKinds = 2;
CountdownFault faults[kFaultKinds];
std::atomic<unsigned> maxDelayMicroseconds{0};
std::mutex delayLock;
std::mt19937 delayDraws;

CountdownFault& FaultOf(WorkerFault fault) {
    return faults[static_cast<int>(fault)];
}

} // namespace

void InjectWorkerFault(WorkerFault fault, int skip) {
    FaultOf(fault).Arm(skip);
}

void SetWorkerPieceDelays(std::uint32_t seed, unsigned maxMicroseconds) {
    std::lock_guard<std::mutex> guard(delayLock);
    delayDraws.seed(seed);
    maxDelayMicroseconds.store(maxMicroseconds);
}

void ClearWorkerFaults() {
    for (CountdownFault& fault : faults)
        fault.Disarm();
    SetWorkerPieceDelays(0, 0);
}

bool TakeWorkerFault(WorkerFault fault) {
    return FaultOf(fault).Take();
}

void DelayWorkerPiece() {
    // The relaxed load skips the lock while delays are off; all draws share one generator, so they
    // are serialized under delayLock.
    const unsigned most = maxDelayMicroseconds.load(std::memory_order_relaxed);
    if (most == 0)
        return;
    unsigned wait = 0;
    {
        std::lock_guard<std::mutex> guard(delayLock);
        // The bounds are inclusive, so a maximum of 50 sleeps between 0 and 50 microseconds.
        wait = std::uniform_int_distribution<unsigned>(0, most)(delayDraws);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
}

} // namespace platform
