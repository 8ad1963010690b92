// An open file descriptor that closes itself: the platform layer's file code holds every descriptor so,
// so that no early return can leak one.
#pragma once

#include <cerrno>
#include <unistd.h>

namespace platform {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close is reported, not lost.
    bool Close(int& errorNumber) {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            errorNumber = errno;
            return false;
        }
        return true;
    }

private:
    int fd_;
};

} // namespace platform
