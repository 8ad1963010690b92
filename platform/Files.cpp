#include "platform/Files.h"

#include "platform/FileDescriptor.h"
#include "platform/FileFaults.h"
#include "platform/HeldFolders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

bool WriteAll(int fd, const std::string& path, const char* data, std::size_t size, int& errorNumber) {
    if (TakeFileFault(FileStep::Write, errorNumber, size, path))
        return false;
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            errorNumber = errno;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The mode that open() with 0666 would give a new file.
constexpr mode_t kNewFileMode = 0666;

// The process's file creation mask, read without changing it (umask() itself can only set it,
// which would race with other threads creating files).
mode_t CurrentUmask() {
    constexpr mode_t kUsualUmask = 022;
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return kUsualUmask;
    mode_t mask = kUsualUmask;
    char line[256];
    unsigned int value = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

// Reads `fd` to its end in chunks of `chunkSize`, handing each to `sink`; stops when the sink refuses.
template <typename Sink>
bool ReadChunks(int fd, const std::string& path, std::size_t chunkSize, int& errorNumber, Sink sink) {
    std::vector<char> buffer(chunkSize);
    for (;;) {
        if (TakeFileFault(FileStep::Read, errorNumber, 0, path))
            return false;
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            errorNumber = errno;
            return false;
        }
        if (got == 0)
            return true;
        if (!sink(buffer.data(), static_cast<std::size_t>(got)))
            return false;
    }
}

bool SyncFd(int fd, const std::string& path, int& errorNumber) {
    if (TakeFileFault(FileStep::Sync, errorNumber, 0, path))
        return false;
    if (::fsync(fd) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

// fstatat of the path's last name relative to its folder; `flags` as fstatat takes them.
bool StatAt(const std::string& path, struct stat& info, int flags, int& errorNumber) {
    AtPath at;
    if (!ResolveAt(path, HeldUse::Read, at, errorNumber))
        return false;
    if (::fstatat(at.dirFd, at.name.c_str(), &info, flags) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

bool SyncPath(const std::string& path, int& errorNumber) {
    // Non-blocking: a FIFO put in a staged file's place must not hang the save.
    FileDescriptor fd(OpenAt(path, HeldUse::Change, O_RDONLY | O_NONBLOCK | O_CLOEXEC, errorNumber));
    if (fd.get() < 0)
        return false;
    return SyncFd(fd.get(), path, errorNumber);
}

// A file about to be moved, opened and flushed, with the identity of what was flushed; -1 with the
// errno. The caller keeps the descriptor open until the move is checked, so that the file's inode number
// cannot pass to one made meanwhile.
int OpenSyncedSource(const std::string& path, struct stat& synced, int& errorNumber) {
    const int fd = OpenAt(path, HeldUse::Change, O_RDONLY | O_NONBLOCK | O_CLOEXEC, errorNumber);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &synced) != 0)
        errorNumber = errno;
    else if (SyncFd(fd, path, errorNumber))
        return fd;
    ::close(fd);
    return -1;
}

// Before a move into a held folder: a file with a second name (a hard link put at the source's name)
// shares its content with a file that may lie anywhere, and moved in, would make that file one of the
// held tree's.
bool MayMoveInto(const AtPath& to, const struct stat& synced, int& errorNumber) {
    if (!to.held || synced.st_nlink <= 1)
        return true;
    errorNumber = EEXIST;
    return false;
}

// After a move into a held folder: what now stands at the target must be the file that was flushed.
// Anything put at the source's name meanwhile (a link, a hard link to a file elsewhere) was moved in its
// stead; it is taken out again, and the move fails.
bool MovedWhatWasSynced(const AtPath& to, const struct stat& synced, int& errorNumber) {
    if (!to.held)
        return true;
    struct stat moved {};
    if (::fstatat(to.dirFd, to.name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0) {
        errorNumber = errno;
        return false;
    }
    if (moved.st_dev == synced.st_dev && moved.st_ino == synced.st_ino)
        return true;
    if (!S_ISDIR(moved.st_mode))
        ::unlinkat(to.dirFd, to.name.c_str(), 0);
    errorNumber = S_ISLNK(moved.st_mode) ? ELOOP : EEXIST;
    return false;
}

// A file opened to be read as its path is given, without ever blocking: only a regular file is kept, so a
// FIFO put at the name is refused (EINVAL) instead of waited on. -1 with the errno.
int OpenRegularToRead(const std::string& path, int& errorNumber) {
    const int fd = OpenAt(path, HeldUse::Read, O_RDONLY | O_NONBLOCK | O_CLOEXEC, errorNumber);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        errorNumber = errno;
    else if (!S_ISREG(info.st_mode))
        errorNumber = EINVAL;
    else
        return fd;
    ::close(fd);
    return -1;
}

// Copies what is left to read of `in` over `target` (created or truncated) and flushes it.
bool CopyFromDescriptor(int in, const std::string& source, const std::string& target, int& errorNumber) {
    FileDescriptor out(OpenFileToWrite(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, errorNumber, 0644));
    if (out.get() < 0)
        return false;
    bool copied = ReadChunks(in, source, 1 << 20, errorNumber, [&](const char* data, std::size_t size) {
        return WriteAll(out.get(), target, data, size, errorNumber);
    });
    return copied && SyncFd(out.get(), target, errorNumber) && out.Close(errorNumber);
}

bool SyncFolderPath(const std::string& folder, int& errorNumber) {
    FileDescriptor fd(OpenFolder(folder, HeldUse::Change, errorNumber));
    if (fd.get() < 0)
        return false;
    return SyncFd(fd.get(), folder, errorNumber);
}

// Makes a rename into `at`'s folder durable: the very folder it was made in, when that is held. It is
// opened again through its held descriptor, which may be a place only (a folder held without read
// permission), and fsync takes no such descriptor.
bool SyncFolderOf(const AtPath& at, const std::string& path, int& errorNumber) {
    if (!at.held)
        return SyncPath(FolderOf(path), errorNumber);
    FileDescriptor folder(::openat(at.dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        errorNumber = errno;
        return false;
    }
    return SyncFd(folder.get(), FolderOf(path), errorNumber);
}

// Creates a new file (O_EXCL, never through a link) in the folder, its name the template's with the
// six 'X' before the suffix made unique; -1 with the errno.
int CreateUniqueAt(int folderFd, std::vector<char>& name, int& errorNumber) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kAttempts = 1000;
    constexpr std::size_t kUniqueChars = 6;
    constexpr std::size_t kSuffixChars = sizeof kTempFileSuffix - 1;
    if (name.size() - 1 < kUniqueChars + kSuffixChars) {
        errorNumber = EINVAL;
        return -1;
    }
    const std::size_t end = name.size() - 1 - kSuffixChars;
    thread_local std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        for (std::size_t i = end - kUniqueChars; i < end; ++i)
            name[i] = kLetters[generator() % (sizeof kLetters - 1)];
        const int fd =
            ::openat(folderFd, name.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            errorNumber = errno;
            return -1;
        }
    }
    errorNumber = EEXIST;
    return -1;
}

} // namespace

bool FileExists(const std::string& path) {
    struct stat info {};
    int ignored = 0;
    return StatAt(path, info, 0, ignored) && S_ISREG(info.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat info {};
    int ignored = 0;
    return !path.empty() && StatAt(path, info, 0, ignored) && S_ISDIR(info.st_mode);
}

bool FileSize(const std::string& path, std::uint64_t& size, int& errorNumber) {
    struct stat info {};
    if (!StatAt(path, info, 0, errorNumber))
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool FilePermissions(const std::string& path, unsigned& permissions, bool& writable, int& errorNumber) {
    AtPath at;
    if (!ResolveAt(path, HeldUse::Read, at, errorNumber))
        return false;
    struct stat info {};
    if (::fstatat(at.dirFd, at.name.c_str(), &info, 0) != 0) {
        errorNumber = errno;
        return false;
    }
    permissions = static_cast<unsigned>(info.st_mode) & 07777u;
    writable = ::geteuid() == 0 ? (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
                                : ::faccessat(at.dirFd, at.name.c_str(), W_OK, 0) == 0;
    return true;
}

bool SetFilePermissions(const std::string& path, unsigned permissions, int& errorNumber) {
    // The file at the name itself, never what a link there leads to: Linux has no fchmodat that leaves a
    // link alone, so the name is opened as a place without following a link, judged, and changed
    // through that descriptor (which needs no read permission, as chmod needs none).
    FileDescriptor fd(OpenAt(path, HeldUse::Change, O_PATH | O_NOFOLLOW | O_CLOEXEC, errorNumber));
    if (fd.get() < 0)
        return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        errorNumber = errno;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        errorNumber = S_ISLNK(info.st_mode) ? ELOOP : EINVAL;
        return false;
    }
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd.get());
    if (::chmod(byDescriptor.c_str(), static_cast<mode_t>(permissions)) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool ReadWholeFile(const std::string& path, std::string& bytes, int& errorNumber) {
    bytes.clear();
    if (TakeFileFault(FileStep::Open, errorNumber, 0, path))
        return false;
    FileDescriptor fd(OpenRegularToRead(path, errorNumber));
    if (fd.get() < 0)
        return false;
    return ReadChunks(fd.get(), path, 1 << 16, errorNumber, [&](const char* data, std::size_t size) {
        bytes.append(data, size);
        return true;
    });
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, int& errorNumber) {
    if (TakeFileFault(FileStep::Open, errorNumber, 0, path))
        return false;
    FileDescriptor fd(OpenFileToWrite(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, errorNumber, 0644));
    if (fd.get() < 0)
        return false;
    return WriteAll(fd.get(), path, bytes.data(), bytes.size(), errorNumber) &&
           SyncFd(fd.get(), path, errorNumber) && fd.Close(errorNumber);
}

bool CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path,
                    int& errorNumber) {
    std::string pattern =
        (folder.empty() ? std::string(".") : folder) + "/" + prefix + "XXXXXX" + kTempFileSuffix;
    if (TakeFileFault(FileStep::CreateTemp, errorNumber, 0, pattern))
        return false;
    AtPath at;
    if (!ResolveAt(pattern, HeldUse::Change, at, errorNumber))
        return false;
    std::vector<char> name(at.name.begin(), at.name.end());
    name.push_back('\0');
    FileDescriptor fd(CreateUniqueAt(at.dirFd, name, errorNumber));
    if (fd.get() < 0)
        return false;
    // A new unique file is private (0600); a temporary file that is later moved over a catalogue,
    // settings file or sidecar must carry the permissions of any new file, or the replaced file
    // silently stops being readable by the other users of the machine.
    if (::fchmod(fd.get(), kNewFileMode & ~CurrentUmask()) != 0) {
        errorNumber = errno;
        ::unlinkat(at.dirFd, name.data(), 0);
        return false;
    }
    if (!fd.Close(errorNumber)) {
        ::unlinkat(at.dirFd, name.data(), 0);
        return false;
    }
    path = pattern.substr(0, pattern.size() - at.name.size()) + name.data();
    return true;
}

bool IsTempFileName(const std::string& name, const std::string& prefix) {
    const std::string suffix = kTempFileSuffix;
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ReplaceFileDurably(const std::string& source, const std::string& target, int& errorNumber) {
    struct stat synced {};
    FileDescriptor moving(OpenSyncedSource(source, synced, errorNumber));
    if (moving.get() < 0)
        return false;
    if (TakeFileFault(FileStep::Replace, errorNumber, 0, target))
        return false;
    AtPath from, to;
    if (!ResolveAt(source, HeldUse::Change, from, errorNumber) ||
        !ResolveAt(target, HeldUse::Change, to, errorNumber) || !MayMoveInto(to, synced, errorNumber))
        return false;
    if (::renameat(from.dirFd, from.name.c_str(), to.dirFd, to.name.c_str()) != 0) {
        errorNumber = errno;
        return false;
    }
    return MovedWhatWasSynced(to, synced, errorNumber) && SyncFolderOf(to, target, errorNumber);
}

bool MoveFileNoReplace(const std::string& source, const std::string& target, int& errorNumber) {
    struct stat synced {};
    FileDescriptor moving(OpenSyncedSource(source, synced, errorNumber));
    if (moving.get() < 0)
        return false;
    if (TakeFileFault(FileStep::Move, errorNumber, 0, target))
        return false;
    AtPath from, to;
    if (!ResolveAt(source, HeldUse::Change, from, errorNumber) ||
        !ResolveAt(target, HeldUse::Change, to, errorNumber) || !MayMoveInto(to, synced, errorNumber))
        return false;
    if (::renameat2(from.dirFd, from.name.c_str(), to.dirFd, to.name.c_str(), RENAME_NOREPLACE) != 0) {
        // Some file systems lack renameat2; a hard link refuses an existing target just as well.
        if (errno != EINVAL && errno != ENOSYS) {
            errorNumber = errno;
            return false;
        }
        if (::linkat(from.dirFd, from.name.c_str(), to.dirFd, to.name.c_str(), 0) != 0) {
            errorNumber = errno;
            return false;
        }
        ::unlinkat(from.dirFd, from.name.c_str(), 0);
    }
    return MovedWhatWasSynced(to, synced, errorNumber) && SyncFolderOf(to, target, errorNumber);
}

bool CopyFileOverwrite(const std::string& source, const std::string& target, int& errorNumber) {
    if (TakeFileFault(FileStep::Copy, errorNumber, 0, target))
        return false;
    FileDescriptor in(OpenRegularToRead(source, errorNumber));
    if (in.get() < 0)
        return false;
    return CopyFromDescriptor(in.get(), source, target, errorNumber);
}

bool DeleteFile(const std::string& path, int& errorNumber) {
    if (TakeFileFault(FileStep::Delete, errorNumber, 0, path))
        return false;
    AtPath at;
    if (!ResolveAt(path, HeldUse::Change, at, errorNumber))
        return false;
    if (::unlinkat(at.dirFd, at.name.c_str(), 0) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

bool WriteNewFile(const std::string& path, const std::string& bytes, int& errorNumber) {
    if (TakeFileFault(FileStep::Open, errorNumber, 0, path))
        return false;
    FileDescriptor fd(OpenAt(path, HeldUse::Change, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             errorNumber, 0644));
    if (fd.get() < 0)
        return false;
    return WriteAll(fd.get(), path, bytes.data(), bytes.size(), errorNumber) &&
           SyncFd(fd.get(), path, errorNumber) && fd.Close(errorNumber);
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

BoundedRead ReadableFile::Open(const std::string& path, ReadFrom from, int& errorNumber) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_ = path;
    size_ = 0;
    if (TakeFileFault(FileStep::Open, errorNumber, 0, path))
        return BoundedRead::OpenFailed;
    const bool archive = from == ReadFrom::Archive;
    const int fd = OpenAt(path, archive ? HeldUse::ArchiveRead : HeldUse::Read,
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC, errorNumber);
    if (fd < 0) {
        // A link at an archive file's name or on its way, or something else than a folder there: the
        // file the archive means is not there.
        const bool notThatFile = archive && (errorNumber == ELOOP || errorNumber == ENOTDIR);
        return errorNumber == ENOENT || notThatFile ? BoundedRead::Missing : BoundedRead::OpenFailed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        errorNumber = errno;
        ::close(fd);
        return BoundedRead::OpenFailed;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return BoundedRead::NotRegular;
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
    return BoundedRead::Done;
}

BoundedRead ReadableFile::ReadBounded(std::uint64_t limit, std::string& bytes, int& errorNumber) {
    bytes.clear();
    if (fd_ < 0) {
        errorNumber = EBADF;
        return BoundedRead::ReadFailed;
    }
    if (size_ > limit)
        return BoundedRead::TooLarge;
    // Sized to the file (a small metadata file needs no 64 KiB buffer cleared for it); a file that
    // grows meanwhile is read on in further chunks up to the limit.
    constexpr std::uint64_t kSmallestChunk = 1 << 12, kLargestChunk = 1 << 16;
    const std::size_t chunk =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(size_ + 1, kSmallestChunk, kLargestChunk));
    bool tooLarge = false;
    bool read = ReadChunks(fd_, path_, chunk, errorNumber, [&](const char* data, std::size_t size) {
        if (bytes.size() + size > limit) {
            tooLarge = true;
            return false;
        }
        bytes.append(data, size);
        return true;
    });
    if (tooLarge) {
        bytes.clear();
        return BoundedRead::TooLarge;
    }
    return read ? BoundedRead::Done : BoundedRead::ReadFailed;
}

bool ReadableFile::CopyTo(const std::string& target, int& errorNumber) {
    if (fd_ < 0) {
        errorNumber = EBADF;
        return false;
    }
    if (TakeFileFault(FileStep::Copy, errorNumber, 0, target))
        return false;
    return CopyFromDescriptor(fd_, path_, target, errorNumber);
}

bool ReadableFile::RealPath(std::string& resolved, int& errorNumber) const {
    if (fd_ < 0) {
        errorNumber = EBADF;
        return false;
    }
    if (TakeFileFault(FileStep::Inspect, errorNumber, 0, path_))
        return false;
    // The kernel's name of the open file: where it lies now, whatever stands at the name it was opened by.
    const std::string link = "/proc/self/fd/" + std::to_string(fd_);
    std::vector<char> name(PATH_MAX + 1);
    const ssize_t length = ::readlink(link.c_str(), name.data(), name.size());
    if (length < 0) {
        errorNumber = errno;
        return false;
    }
    if (static_cast<std::size_t>(length) >= name.size()) {
        errorNumber = ENAMETOOLONG;
        return false;
    }
    resolved.assign(name.data(), static_cast<std::size_t>(length));
    return true;
}

BoundedRead ReadFileBounded(const std::string& path, std::uint64_t limit, std::string& bytes,
                            int& errorNumber, ReadFrom from) {
    bytes.clear();
    ReadableFile file;
    const BoundedRead opened = file.Open(path, from, errorNumber);
    return opened == BoundedRead::Done ? file.ReadBounded(limit, bytes, errorNumber) : opened;
}

namespace {
EntryKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}
} // namespace

bool PathKind(const std::string& path, EntryKind& kind, int& errorNumber) {
    if (TakeFileFault(FileStep::Inspect, errorNumber, 0, path))
        return false;
    struct stat info {};
    if (!StatAt(path, info, AT_SYMLINK_NOFOLLOW, errorNumber))
        return false;
    kind = IsHeldFolder(path) ? EntryKind::Folder : KindOf(info.st_mode);
    return true;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, int& errorNumber) {
    entries.clear();
    errorNumber = 0;
    if (TakeFileFault(FileStep::List, errorNumber, 0, folder))
        return false;
    const int folderFd = OpenFolder(folder, HeldUse::Read, errorNumber);
    if (folderFd < 0)
        return false;
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        errorNumber = errno;
        ::close(folderFd);
        return false;
    }
    const int dirFd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (!entry) {
            errorNumber = errno;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // d_type may be DT_UNKNOWN on some file systems; lstat always answers, and never follows a link.
        struct stat info {};
        FolderEntry item;
        item.name = name;
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            item.kind = KindOf(info.st_mode);
        if (item.kind != EntryKind::Folder && IsHeldFolder(folder + "/" + name))
            item.kind = EntryKind::Folder;
        entries.push_back(item);
    }
    ::closedir(dir);
    return errorNumber == 0;
}

bool RealPath(const std::string& path, std::string& resolved, int& errorNumber) {
    if (TakeFileFault(FileStep::Inspect, errorNumber, 0, path))
        return false;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        errorNumber = errno;
        return false;
    }
    resolved = real;
    std::free(real);
    return true;
}

bool MakeFolder(const std::string& folder, int& errorNumber) {
    if (TakeFileFault(FileStep::MakeFolder, errorNumber, 0, folder))
        return false;
    AtPath at;
    if (!ResolveAt(folder, HeldUse::Change, at, errorNumber))
        return false;
    if (::mkdirat(at.dirFd, at.name.c_str(), 0777) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

bool RemoveFolder(const std::string& folder, int& errorNumber) {
    if (TakeFileFault(FileStep::RemoveFolder, errorNumber, 0, folder))
        return false;
    AtPath at;
    if (!ResolveAt(folder, HeldUse::Change, at, errorNumber))
        return false;
    if (::unlinkat(at.dirFd, at.name.c_str(), AT_REMOVEDIR) != 0) {
        errorNumber = errno;
        return false;
    }
    ForgetHeldFolder(folder);
    return true;
}

bool SyncFolder(const std::string& folder, int& errorNumber) {
    return SyncFolderPath(folder, errorNumber);
}

} // namespace platform
