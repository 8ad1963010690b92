// Folders a test makes hard to use: one the user may write but not read, and FIFOs planted where a save
// writes, with a watchdog that turns a save blocked on one into a failure instead of a hang.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessoral_test {

// While it lives, `folder` has `mode` (0333, 0311: written, not read) and the calling thread has given
// up the capabilities that let root read past a folder's mode, so the kernel refuses this thread a read
// of the folder as it would any user's. Capabilities belong to a thread: the test's other threads keep
// theirs. Both come back at the end.
class TUnreadableFolder {
public:
    TUnreadableFolder(std::string folder, std::filesystem::perms mode) : folder_(std::move(folder)) {
        before_ = std::filesystem::status(folder_).permissions();
        std::filesystem::permissions(folder_, mode);
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            dropped[capability / 32].effective &= ~(std::uint32_t{1} << (capability % 32));
        restore_ = ::syscall(SYS_capset, &header_, dropped) == 0;
    }
    ~TUnreadableFolder() {
        if (restore_)
            ::syscall(SYS_capset, &header_, saved_);
        std::filesystem::permissions(folder_, before_);
    }
    TUnreadableFolder(const TUnreadableFolder&) = delete;
    TUnreadableFolder& operator=(const TUnreadableFolder&) = delete;

    // Whether this thread's read of the folder is refused now: a kernel or a sandbox that lets it
    // through leaves nothing to test.
    bool Unreadable() const {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd < 0 && errno == EACCES;
    }

private:
    std::string folder_;
    std::filesystem::perms before_{};
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool restore_ = false;
};

// Watches one operation that FIFOs planted below `folder` might block. When it has not ended after
// `patience`, the watchdog says so (Hung) and from then on keeps every FIFO below the folder open for
// reading and drained, so the blocked open and writes go on and the test ends with a failure, not a hang.
class TFifoWatchdog {
public:
    explicit TFifoWatchdog(std::string folder, std::chrono::seconds patience = std::chrono::seconds(60))
        : folder_(std::move(folder)), thread_([this, patience] { Watch(patience); }) {}
    ~TFifoWatchdog() { Stop(); }
    TFifoWatchdog(const TFifoWatchdog&) = delete;
    TFifoWatchdog& operator=(const TFifoWatchdog&) = delete;

    // The operation has ended.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    bool Hung() const { return hung_; }

private:
    void Watch(std::chrono::seconds patience) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_.wait_for(lock, patience, [this] { return done_; }))
            return;
        hung_ = true;
        std::vector<int> readers; // open until the end: a writer left without a reader would get SIGPIPE
        std::vector<std::string> opened;
        while (!ended_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; })) {
            std::error_code error;
            for (auto it = std::filesystem::recursive_directory_iterator(folder_, error);
                 !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
                const std::string path = it->path().string();
                if (it->is_fifo(error) && std::find(opened.begin(), opened.end(), path) == opened.end()) {
                    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        readers.push_back(fd);
                        opened.push_back(path);
                    }
                }
            }
            char buffer[1 << 16];
            for (const int fd : readers)
                while (::read(fd, buffer, sizeof buffer) > 0) {
                }
        }
        for (const int fd : readers)
            ::close(fd);
    }

    std::string folder_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::atomic<bool> hung_{false};
    std::thread thread_;
};

} // namespace tessoral_test
