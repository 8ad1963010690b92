// The calling thread's CPU time, which the fold-heavy benchmarks time their work and its reference
// with, so that other work on a busy machine does not enter their ratios; and the whole process's, which
// over a wall time says how many CPUs a parallel pass really had.
#pragma once

#include <ctime>

namespace tessoral_bench {

inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

inline double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

} // namespace tessoral_bench
