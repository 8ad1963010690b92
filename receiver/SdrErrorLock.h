// The lock around FirstSdrError: worker threads latch the first receiver error under it and the
// UI timer reports it. One process-wide object owns the lock for the life of the program.
#pragma once

#include <mutex>

class TSdrErrorLockOwner {
public:
    std::mutex& Lock() { return lock_; }

private:
    std::mutex lock_;
};
