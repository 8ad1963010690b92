/*
 * Set and Wait share signalled_ under mutex_; Wait's predicate covers a Set made before waiting
 * and spurious wakeups, and clearing the flag lets one Set release one Wait.
 */
#include "platform/AutoResetEvent.h"

#include <chrono>

namespace platform {

void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_one();
}

WaitResult AutoResetEvent::Wait(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; }))
        return WaitResult::TimedOut;
    signalled_ = false;
    return WaitResult::Signalled;
}

} // namespace platform
