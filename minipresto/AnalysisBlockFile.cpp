#include "minipresto/AnalysisBlockFile.h"

#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/uio.h>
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

void BlockFile::ReadRowsAt(std::int64_t position, void* data, std::int64_t count, std::int64_t rowBytes,
                           std::int64_t strideBytes) {
    if (rowBytes == strideBytes) {
        ReadAt(position, data, count * rowBytes);
        return;
    }
    // One scattered read per IOV_MAX rows; a short read resumes inside the row where it stopped.
    iovec rows[IOV_MAX];
    auto* next = static_cast<char*>(data);
    std::int64_t done = 0; // bytes of the current row already read
    while (count > 0) {
        const int batch = static_cast<int>(std::min<std::int64_t>(count, IOV_MAX));
        for (int i = 0; i < batch; ++i)
            rows[i] = {next + i * strideBytes, static_cast<std::size_t>(rowBytes)};
        rows[0].iov_base = next + done;
        rows[0].iov_len -= static_cast<std::size_t>(done);
        const ssize_t got = ::preadv(fd_, rows, batch, position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("Stream read error");
        position += got;
        const std::int64_t through = done + got; // bytes from the start of the current row
        next += through / rowBytes * strideBytes;
        count -= through / rowBytes;
        done = through % rowBytes;
    }
}
