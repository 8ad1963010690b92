/*
 * Shared export helpers: TRowProgress spaces its progress reports by row count, PhaseProgress
 * scales a phase's position into per mille, and the control-text helpers copy a text into one
 * line.
 */
#include "minipresto/exports/ExportFrame.h"

#include "minipresto/exports/MiniPrestoCsvWriter.h"

#include <cmath>
#include <utility>

TRowProgress::TRowProgress(const TExportProgress& report, int base, int span, std::uint64_t total,
                           std::string text)
    : report_(report), base_(base), span_(span), total_(total), text_(std::move(text)) {}

std::uint64_t TRowProgress::RowsWritten(std::uint64_t count) {
    if (count > 0) {
        rowsWritten_ += count - 1;
        RowWritten();
    }
    // nextMark_ starts at 0, so the first row always reports, and RowsWritten(0) before any row
    // returns 1.
    return nextMark_ > rowsWritten_ ? nextMark_ - rowsWritten_ : 1;
}

void TRowProgress::RowWritten() {
    ++rowsWritten_;
    if (total_ == 0 || rowsWritten_ < nextMark_)
        return;
    const double share = std::trunc(static_cast<double>(rowsWritten_) * span_ / static_cast<double>(total_));
    report_(base_ + static_cast<int>(share), text_);
    // Example with total 1000 and span 830: row 1 reports base + 0 and sets the mark to 12, then
    // 23, and so on.
    nextMark_ = total_ / 100 + rowsWritten_ + 1;
}

int PhaseProgress(int base, std::int64_t span, std::int64_t done, std::int64_t count) {
    return count > 0 ? base + static_cast<int>(done * span / count) : base;
}

void AppendControlText(std::string& line, std::string_view text) {
    for (char c : text)
        line.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

void WriteControlTextLine(TMiniPrestoCsvWriter& writer, std::string& line, std::string_view prefix,
                          std::string_view text) {
    line.assign(prefix);
    AppendControlText(line, text);
    writer.WriteLine(line);
}
