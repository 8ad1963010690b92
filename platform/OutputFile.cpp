#include "platform/OutputFile.h"

#include "platform/FileError.h"
#include "platform/FileFaults.h"
#include "platform/HeldFolders.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// A write that takes no bytes of a regular file means the device has no room left.
constexpr int kNothingWrittenError = ENOSPC;
// A data file of hundreds of MiB is pushed to the disk while it is written, so the disk works while
// the next lines are formatted and the fsync that later makes the file durable finds little left.
constexpr std::uint64_t kWriteBehindBytes = std::uint64_t{8} << 20;

std::string Reason(int errorNumber) {
    return SystemErrorMessage(errorNumber) + ".";
}

} // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    int errorNumber = 0;
    if (TakeFileFault(FileStep::Open, errorNumber, 0, path_))
        throw FileError("Cannot create " + path_ + ": " + Reason(errorNumber));
    // Linux has no mandatory exclusive open; the data files are ours alone while they are written.
    fd_ = OpenFileToWrite(path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, errorNumber, 0666);
    if (fd_ < 0)
        throw FileError("Cannot create " + path_ + ": " + Reason(errorNumber));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void OutputFile::Write(const char* data, std::size_t size) {
    const std::uint64_t lengthBefore = length_;
    int errorNumber = 0;
    if (TakeFileFault(FileStep::Write, errorNumber, size, path_))
        RaiseWriteError(errorNumber, lengthBefore);
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            RaiseWriteError(errno, lengthBefore);
        }
        if (written == 0)
            RaiseWriteError(kNothingWrittenError, lengthBefore);
        data += written;
        size -= static_cast<std::size_t>(written);
        length_ += static_cast<std::uint64_t>(written);
    }
    if (length_ - writtenBack_ >= kWriteBehindBytes) {
        // Only a start of the write-back: a failure shows where the caller makes the file durable.
        ::sync_file_range(fd_, static_cast<off_t>(writtenBack_), static_cast<off_t>(length_ - writtenBack_),
                          SYNC_FILE_RANGE_WRITE);
        writtenBack_ = length_;
    }
}

void OutputFile::TruncateTo(std::uint64_t length) noexcept {
    if (fd_ < 0 || length > length_)
        return;
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR)
            return;
    }
    if (::lseek(fd_, static_cast<off_t>(length), SEEK_SET) >= 0)
        length_ = length;
    writtenBack_ = std::min(writtenBack_, length);
}

void OutputFile::RaiseWriteError(int errorNumber, std::uint64_t lengthBefore) {
    // A short write would leave part of the caller's bytes at the end of the file.
    TruncateTo(lengthBefore);
    throw FileError("Cannot write " + path_ + ": " + Reason(errorNumber));
}

} // namespace platform
