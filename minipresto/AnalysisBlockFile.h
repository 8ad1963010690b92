// A filterbank file as the analysis passes read it (the time-series build and the RFI analysis):
// exact-count reads at given positions, anything but a regular file refused, and the analysis
// reader's texts for a file that cannot be opened or ends early (shrunk since it was opened).
#pragma once

#include <cstdint>
#include <string>

class BlockFile {
public:
    // Throws std::runtime_error "Cannot open file "<path>". <reason>".
    explicit BlockFile(const std::string& path);
    ~BlockFile();
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    // Throws std::runtime_error "Stream read error" when the file ends first.
    void ReadAt(std::int64_t position, void* data, std::int64_t size);
    // The same read of count rows of rowBytes each, placed strideBytes apart in data.
    void ReadRowsAt(std::int64_t position, void* data, std::int64_t count, std::int64_t rowBytes,
                    std::int64_t strideBytes);

private:
    int fd_ = -1;
};
