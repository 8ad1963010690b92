#include "minipresto/exports/MiniPrestoCsvWriter.h"

namespace {
constexpr std::string_view kLineEnd = "\r\n";
} // namespace

TMiniPrestoCsvWriter::TMiniPrestoCsvWriter(const std::string& path)
    : file_(std::make_unique<platform::OutputFile>(path)) {
    buffer_.reserve(kBufferBytes);
}

void TMiniPrestoCsvWriter::WriteLine(std::string_view line) {
    const std::size_t length = line.size();
    if (!buffer_.empty() && buffer_.size() + length + kLineEnd.size() > kBufferBytes)
        Flush();
    if (length + kLineEnd.size() <= kBufferBytes) {
        buffer_.append(line);
        buffer_.append(kLineEnd);
        return;
    }
    // Too long for the buffer, which the flush above has emptied: straight to the file. Should the
    // line end fail to follow, the line goes too, so the file still ends with a whole line.
    const std::uint64_t lineStart = file_->Length();
    file_->Write(line.data(), line.size());
    try {
        file_->Write(kLineEnd.data(), kLineEnd.size());
    } catch (...) {
        file_->TruncateTo(lineStart);
        throw;
    }
}

void TMiniPrestoCsvWriter::Flush() {
    if (buffer_.empty())
        return;
    file_->Write(buffer_.data(), buffer_.size());
    buffer_.clear();
}
