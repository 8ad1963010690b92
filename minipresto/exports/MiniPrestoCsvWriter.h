// The buffered line writer of the MiniPRESTO data files (DETECTION, VALIDATION, RFI MITIGATION):
// whole lines ending in CR LF, gathered in a 64 KiB buffer and written to the file in single writes.
// Used by the controller's exporters; a failed create or write raises platform::FileError.
#pragma once

#include "platform/OutputFile.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TMiniPrestoCsvWriter {
public:
    static constexpr std::size_t kBufferBytes = 65536;

    // Creates the file at `path` (an existing one is emptied). Raises platform::FileError.
    explicit TMiniPrestoCsvWriter(const std::string& path);
    // Closes the file; bytes still buffered are dropped.
    ~TMiniPrestoCsvWriter() = default;
    TMiniPrestoCsvWriter(const TMiniPrestoCsvWriter&) = delete;
    TMiniPrestoCsvWriter& operator=(const TMiniPrestoCsvWriter&) = delete;

    // Appends `line` (UTF-8, without its line end) and CR LF.
    void WriteLine(std::string_view line);
    // Appends whole lines that already end in CR LF and hold no other LF, with the same writes to the
    // file as WriteLine of each line in turn.
    void WriteLines(std::string_view lines);
    // Writes the buffered lines in one write and empties the buffer.
    void Flush();

private:
    std::unique_ptr<platform::OutputFile> file_;
    std::string buffer_;
};
