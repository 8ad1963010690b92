#include "platform/Files.h"

#include "platform/FileFaults.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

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

bool WriteAll(int fd, const char* data, std::size_t size, int& errorNumber) {
    if (TakeFileFault(FileStep::Write, errorNumber, size))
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
template <typename Sink> bool ReadChunks(int fd, std::size_t chunkSize, int& errorNumber, Sink sink) {
    std::vector<char> buffer(chunkSize);
    for (;;) {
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

bool SyncFd(int fd, int& errorNumber) {
    if (TakeFileFault(FileStep::Sync, errorNumber))
        return false;
    if (::fsync(fd) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

bool SyncPath(const std::string& path, int& errorNumber) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        errorNumber = errno;
        return false;
    }
    return SyncFd(fd.get(), errorNumber);
}

} // namespace

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileSize(const std::string& path, std::uint64_t& size, int& errorNumber) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        errorNumber = errno;
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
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
    if (TakeFileFault(FileStep::Open, errorNumber))
        return false;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        errorNumber = errno;
        return false;
    }
    return ReadChunks(fd.get(), 1 << 16, errorNumber, [&](const char* data, std::size_t size) {
        bytes.append(data, size);
        return true;
    });
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, int& errorNumber) {
    if (TakeFileFault(FileStep::Open, errorNumber))
        return false;
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        errorNumber = errno;
        return false;
    }
    return WriteAll(fd.get(), bytes.data(), bytes.size(), errorNumber) && SyncFd(fd.get(), errorNumber) &&
           fd.Close(errorNumber);
}

bool CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path,
                    int& errorNumber) {
    if (TakeFileFault(FileStep::CreateTemp, errorNumber))
        return false;
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/" + prefix + "XXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor fd(::mkstemps(name.data(), 4));
    if (fd.get() < 0) {
        errorNumber = errno;
        return false;
    }
    // mkstemps makes the file private (0600); a temporary file that is later moved over a catalogue,
    // settings file or sidecar must carry the permissions of any new file, or the replaced file
    // silently stops being readable by the other users of the machine.
    if (::fchmod(fd.get(), kNewFileMode & ~CurrentUmask()) != 0) {
        errorNumber = errno;
        ::unlink(name.data());
        return false;
    }
    if (!fd.Close(errorNumber)) {
        ::unlink(name.data());
        return false;
    }
    path.assign(name.data());
    return true;
}

bool ReplaceFileDurably(const std::string& source, const std::string& target, int& errorNumber) {
    if (!SyncPath(source, errorNumber))
        return false;
    if (TakeFileFault(FileStep::Replace, errorNumber))
        return false;
    if (::rename(source.c_str(), target.c_str()) != 0) {
        errorNumber = errno;
        return false;
    }
    return SyncPath(FolderOf(target), errorNumber);
}

bool MoveFileNoReplace(const std::string& source, const std::string& target, int& errorNumber) {
    if (!SyncPath(source, errorNumber))
        return false;
    if (TakeFileFault(FileStep::Move, errorNumber))
        return false;
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // Some file systems lack renameat2; a hard link refuses an existing target just as well.
        if (errno != EINVAL && errno != ENOSYS) {
            errorNumber = errno;
            return false;
        }
        if (::link(source.c_str(), target.c_str()) != 0) {
            errorNumber = errno;
            return false;
        }
        ::unlink(source.c_str());
    }
    return SyncPath(FolderOf(target), errorNumber);
}

bool CopyFileOverwrite(const std::string& source, const std::string& target, int& errorNumber) {
    if (TakeFileFault(FileStep::Copy, errorNumber))
        return false;
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        errorNumber = errno;
        return false;
    }
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        errorNumber = errno;
        return false;
    }
    bool copied = ReadChunks(in.get(), 1 << 20, errorNumber, [&](const char* data, std::size_t size) {
        return WriteAll(out.get(), data, size, errorNumber);
    });
    return copied && SyncFd(out.get(), errorNumber) && out.Close(errorNumber);
}

bool DeleteFile(const std::string& path, int& errorNumber) {
    if (TakeFileFault(FileStep::Delete, errorNumber))
        return false;
    if (::unlink(path.c_str()) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

} // namespace platform
