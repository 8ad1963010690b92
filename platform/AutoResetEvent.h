// An auto-reset event: Set() wakes one waiter, or the next one to wait, and the event then clears
// itself. Several Set() calls before a wait wake it once. Used between a producer and one consumer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

enum class WaitResult { Signalled, TimedOut };

class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set();
    // Waits at most timeoutMs milliseconds for the event; a signalled event is cleared on return.
    WaitResult Wait(std::uint32_t timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

} // namespace platform
