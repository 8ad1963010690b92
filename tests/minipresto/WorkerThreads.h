// The thread counts the analysis passes are checked at, and a guard that fixes the worker threads for
// one test and gives the processor count back on every way out.
#pragma once

#include "platform/WorkerPool.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace tessoral_test {

// One, two and the processor count, each once.
inline std::vector<int> PassThreadCounts() {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts{1, 2, cores};
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

class ScopedWorkerThreads {
public:
    explicit ScopedWorkerThreads(int threads) { platform::SetWorkerThreadCount(threads); }
    ~ScopedWorkerThreads() { platform::SetWorkerThreadCount(0); }
    ScopedWorkerThreads(const ScopedWorkerThreads&) = delete;
    ScopedWorkerThreads& operator=(const ScopedWorkerThreads&) = delete;
};

} // namespace tessoral_test
