// Turns a hang into a failure: a thread that waits for the guarded work to end and, when it has not
// ended after a generous time, says what hung and ends the test program, since a thread stuck in a wait
// cannot be made to return. It judges no speed: the time is many times what the work takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tessoral_test {

class HangWatchdog {
public:
    explicit HangWatchdog(std::string what, std::chrono::seconds patience = std::chrono::seconds(60))
        : what_(std::move(what)), thread_([this, patience] { Watch(patience); }) {}
    ~HangWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    void Watch(std::chrono::seconds patience) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, patience, [this] { return ended_; }))
            return;
        std::fprintf(stderr, "HUNG: %s did not end within %lld s\n", what_.c_str(),
                     static_cast<long long>(patience.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }

    const std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::thread thread_;
};

} // namespace tessoral_test
