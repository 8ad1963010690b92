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

void TMiniPrestoCsvWriter::WriteLines(std::string_view lines) {
    while (!lines.empty()) {
        // The longest run of whole lines that still fits beside the buffered ones: line by line,
        // WriteLine would append exactly these and flush at the first line that does not fit.
        const std::size_t room = kBufferBytes - buffer_.size();
        std::size_t fits = 0;
        if (lines.size() <= room) {
            fits = lines.size();
        } else {
            const std::size_t lastEnd = lines.substr(0, room).rfind('\n');
            fits = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
        }
        if (fits == 0) {
            if (!buffer_.empty()) {
                Flush();
                continue;
            }
            // One line longer than the buffer: it goes to the file alone, as WriteLine sends it.
            const std::size_t end = lines.find('\n') + 1;
            WriteLine(lines.substr(0, end - kLineEnd.size()));
            lines.remove_prefix(end);
            continue;
        }
        if (buffer_.empty() && fits < lines.size()) {
            // These lines would fill the buffer and be flushed before the next one: written from
            // here, without the copy.
            file_->Write(lines.data(), fits);
        } else {
            buffer_.append(lines.substr(0, fits));
        }
        lines.remove_prefix(fits);
    }
}

void TMiniPrestoCsvWriter::Flush() {
    if (buffer_.empty())
        return;
    file_->Write(buffer_.data(), buffer_.size());
    buffer_.clear();
}
