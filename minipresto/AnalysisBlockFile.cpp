#include "minipresto/AnalysisBlockFile.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

BlockFile::BlockFile(const std::string& path) {
    // O_NONBLOCK: a named pipe put in the file's place must not wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    int error = errno;
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
        error = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0)
        throw std::runtime_error("Cannot open file \"" + path + "\". " + platform::SystemErrorMessage(error));
}

BlockFile::~BlockFile() {
    ::close(fd_);
}

void BlockFile::ReadAt(std::int64_t position, void* data, std::int64_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::pread(fd_, bytes, static_cast<std::size_t>(size), position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("Stream read error");
        bytes += got;
        position += got;
        size -= got;
    }
}
