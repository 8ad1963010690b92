// The thread counts the analysis passes are checked at, a guard that fixes the worker threads for one
// test and gives the processor count back on every way out, and one that removes the workers' faults
// and delays a test has set.
#pragma once

#include "platform/WorkerFaults.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace tessoral_test {

// One, two and the processor count (at least three, so that work is also split unevenly), each once and
// one thread first.
inline std::vector<int> PassThreadCounts() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return {1, 2, std::max(3, cores)};
}

class ScopedWorkerThreads {
public:
    explicit ScopedWorkerThreads(int threads) { platform::SetWorkerThreadCount(threads); }
    ~ScopedWorkerThreads() { platform::SetWorkerThreadCount(0); }
    ScopedWorkerThreads(const ScopedWorkerThreads&) = delete;
    ScopedWorkerThreads& operator=(const ScopedWorkerThreads&) = delete;
};

class ScopedWorkerFaults {
public:
    ScopedWorkerFaults() = default;
    ~ScopedWorkerFaults() { platform::ClearWorkerFaults(); }
    ScopedWorkerFaults(const ScopedWorkerFaults&) = delete;
    ScopedWorkerFaults& operator=(const ScopedWorkerFaults&) = delete;
};

} // namespace tessoral_test
