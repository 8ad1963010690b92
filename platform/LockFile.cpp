#include "platform/LockFile.h"

#include "platform/FileFaults.h"
#include "platform/HeldFolders.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {
constexpr int kLockAttempts = 8;
constexpr auto kFolderLockPoll = std::chrono::milliseconds(5);
} // namespace

LockFile::~LockFile() {
    Release();
}

bool LockFile::Acquire(const std::string& path, int& errorNumber) {
    Release();
    if (TakeFileFault(FileStep::Lock, errorNumber, 0, path))
        return false;
    // A holder that releases unlinks the file; a lock taken on that unlinked file would be worthless,
    // so the locked descriptor must still be the file at `path`. A link at the name is never followed
    // (ELOOP): it would create or lock a file wherever it leads.
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // The folder is held for the name check below and the release, so both see the locked file's
        // folder whatever becomes of the folder's name.
        AtPath at;
        if (!ResolveAt(path, HeldUse::Change, at, errorNumber))
            return false;
        int fd = ::openat(at.dirFd, at.name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            errorNumber = errno;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            errorNumber = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            return false;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 &&
            ::fstatat(at.dirFd, at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            path_ = path;
            folder_ = at.folder;
            name_ = at.name;
            return true;
        }
        ::close(fd);
    }
    errorNumber = EBUSY;
    return false;
}

void LockFile::Release() {
    if (fd_ < 0)
        return;
    // Unlink while still holding the lock, so no other holder ever locks a file we then remove.
    if (onRelease_ == OnRelease::RemoveFile)
        ::unlinkat(folder_ ? folder_->get() : AT_FDCWD, name_.c_str(), 0);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    folder_.reset();
    name_.clear();
}

FolderLock::~FolderLock() {
    Release();
}

bool FolderLock::Acquire(const std::string& folder, int waitMs, int& errorNumber) {
    Release();
    if (TakeFileFault(FileStep::Lock, errorNumber, 0, folder))
        return false;
    const int fd = OpenFolder(folder, HeldUse::Change, errorNumber);
    if (fd < 0)
        return false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= giveUp) {
            errorNumber = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(kFolderLockPoll);
    }
    fd_ = fd;
    return true;
}

void FolderLock::Release() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

} // namespace platform
