// A file written front to back by many whole-buffer writes (the analysis data files). Every open and
// write passes the file-layer failure seam; every failure raises platform::FileError with the full
// path and the system's reason, and never leaves part of a write at the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class OutputFile {
public:
    // Creates the file, or empties an existing one. Raises FileError when it cannot be created.
    explicit OutputFile(std::string path);
    // Closes the file; writes nothing.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all `size` bytes, retrying partial writes and EINTR. On any other error, or a write that
    // takes no bytes, cuts the file back to its length before this call and raises FileError.
    // Every few MiB the written bytes are handed to the disk's write-back without waiting for it.
    void Write(const char* data, std::size_t size);

    // Bytes written so far: the file's length.
    std::uint64_t Length() const { return length_; }
    // Cuts the file back to `length` bytes (best effort: the caller is already failing).
    void TruncateTo(std::uint64_t length) noexcept;

    const std::string& Path() const { return path_; }

private:
    [[noreturn]] void RaiseWriteError(int errorNumber, std::uint64_t lengthBefore);

    std::string path_;
    int fd_ = -1;
    std::uint64_t length_ = 0;
    std::uint64_t writtenBack_ = 0; // bytes handed to the disk's write-back so far
};

} // namespace platform
