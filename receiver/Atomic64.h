// 64-bit counters shared between the receiver's threads (FIFO counters, run counters): lock-free,
// readable at any time from the GUI thread. Return values follow the interlocked convention.
#pragma once

#include <atomic>
#include <cstdint>

using TAtomic64 = std::atomic<std::uint64_t>;

inline std::uint64_t AtomicRead64(const TAtomic64& value) {
    return value.load(std::memory_order_seq_cst);
}

// Returns the new value.
inline std::uint64_t AtomicAdd64(TAtomic64& value, std::uint64_t delta) {
    return value.fetch_add(delta, std::memory_order_seq_cst) + delta;
}

// Returns the new value.
inline std::uint64_t AtomicIncrement64(TAtomic64& value) {
    return AtomicAdd64(value, 1);
}

inline void AtomicStore64(TAtomic64& value, std::uint64_t newValue) {
    value.store(newValue, std::memory_order_seq_cst);
}

// Raises the value to candidate when candidate is larger (unsigned); returns the value before.
inline std::uint64_t AtomicFetchMax64(TAtomic64& value, std::uint64_t candidate) {
    std::uint64_t current = value.load(std::memory_order_seq_cst);
    while (current < candidate &&
           !value.compare_exchange_weak(current, candidate, std::memory_order_seq_cst)) {
    }
    return current;
}
