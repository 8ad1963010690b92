// A second thread that exchanges two names again and again (renameat2 with RENAME_EXCHANGE, a random
// 0-200 us apart) while a save reads: a file or folder of the archive or the recording with a link to
// somewhere else. Stopped, it leaves both names as it found them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <thread>

namespace tessoral_test {

class TNameSwapper {
public:
    TNameSwapper(std::string first, std::string second, unsigned seed)
        : first_(std::move(first)), second_(std::move(second)), generator_(seed), thread_([this] { Run(); }) {
    }
    ~TNameSwapper() { Stop(); }
    TNameSwapper(const TNameSwapper&) = delete;
    TNameSwapper& operator=(const TNameSwapper&) = delete;

    void Stop() {
        if (!thread_.joinable())
            return;
        stop_ = true;
        thread_.join();
        if (exchanged_)
            Exchange();
    }
    int Swaps() const { return swaps_; }
    bool Failed() const { return failed_; }

    // Whether the file system can exchange the two names at all (it is tried twice, so they stay).
    static bool Supported(const std::string& first, const std::string& second) {
        return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0 &&
               ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0;
    }

private:
    static constexpr int kLongestPauseMicroseconds = 200;

    void Exchange() {
        if (::renameat2(AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(), RENAME_EXCHANGE) != 0) {
            failed_ = true;
            return;
        }
        exchanged_ = !exchanged_;
        ++swaps_;
    }
    void Run() {
        std::uniform_int_distribution<int> pause(0, kLongestPauseMicroseconds);
        while (!stop_ && !failed_) {
            Exchange();
            std::this_thread::sleep_for(std::chrono::microseconds(pause(generator_)));
        }
    }

    std::string first_, second_;
    std::mt19937 generator_;
    std::atomic<bool> stop_{false};
    bool exchanged_ = false;
    bool failed_ = false;
    int swaps_ = 0;
    std::thread thread_;
};

} // namespace tessoral_test
