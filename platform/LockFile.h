// An exclusive lock file: flock(LOCK_EX|LOCK_NB) on a file that, by default, exists only while it is
// held; a kept lock file stays in place after its release (the archive's Archive.lock). A second holder,
// in this or another process, is refused at once; the lock dies with its process and is never inherited
// by a program the process starts.
#pragma once

#include <string>

namespace platform {

class LockFile {
public:
    enum class OnRelease { RemoveFile, KeepFile };

    explicit LockFile(OnRelease onRelease = OnRelease::RemoveFile) : onRelease_(onRelease) {}
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Creates `path` if absent and locks it; false with the errno when it is held or cannot be made,
    // ELOOP when a link stands at the name.
    bool Acquire(const std::string& path, int& errorNumber);
    // Unlocks it; removes the lock file first unless it is kept (as a delete-on-close handle would).
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    OnRelease onRelease_;
    int fd_ = -1;
    std::string path_;
};

} // namespace platform
