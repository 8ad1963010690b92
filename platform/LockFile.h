// An exclusive lock file: flock(LOCK_EX|LOCK_NB) on a file that, by default, exists only while it is
// held; a kept lock file stays in place after its release (the archive's Archive.lock). A second holder,
// in this or another process, is refused at once; the lock dies with its process and is never inherited
// by a program the process starts.
#pragma once

#include "platform/FileDescriptor.h"

#include <memory>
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
    std::shared_ptr<const FileDescriptor> folder_; // the held folder of the lock, when there is one
    std::string name_;                             // relative to folder_, else the whole path
};

// An exclusive lock on a folder itself (flock on the open folder), waited for: it makes a short
// read-modify-write of a file in that folder one process at a time without leaving a lock file behind.
// Like a lock file, it is refused to a second holder in the same process and dies with its process.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits up to `waitMs` for the lock; false with the errno (EBUSY when another holder kept it).
    bool Acquire(const std::string& folder, int waitMs, int& errorNumber);
    void Release();

private:
    int fd_ = -1;
};

} // namespace platform
