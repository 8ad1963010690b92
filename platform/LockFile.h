// An exclusive lock file: flock(LOCK_EX|LOCK_NB) on a file that exists only while it is held.
// A second holder, in this or another process, is refused at once; the lock dies with its process.
#pragma once

#include <string>

namespace platform {

class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Creates `path` if absent and locks it; false with the errno when it is held or cannot be made.
    bool Acquire(const std::string& path, int& errorNumber);
    // Removes the lock file and unlocks it (as a delete-on-close handle would).
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace platform
