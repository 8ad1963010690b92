// What the three MiniPRESTO data files share besides the line writer: the progress callback, the
// row-count progress rule, and the copying of control texts into a line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TMiniPrestoCsvWriter;

// Reports progress per mille with a status text (the controller's SetProgress).
using TExportProgress = std::function<void(int value, const std::string& text)>;

// After every data row: progress base + trunc(rows x span / total), at most about 100 times a file.
class TRowProgress {
public:
    TRowProgress(const TExportProgress& report, int base, int span, std::uint64_t total, std::string text);
    void RowWritten();
    // Counts `count` rows at once, as many RowWritten calls would, when they end at or before the next
    // report; returns how many rows may follow before the next report is due (at least 1).
    std::uint64_t RowsWritten(std::uint64_t count);

private:
    const TExportProgress& report_;
    const int base_;
    const int span_;
    const std::uint64_t total_;
    const std::string text_;
    std::uint64_t rowsWritten_ = 0;
    std::uint64_t nextMark_ = 0;
};

// base + the integer part of done x span / count, in 64 bits: a mask of millions of one-channel blocks
// would overflow 32-bit arithmetic.
int PhaseProgress(int base, std::int64_t span, std::int64_t done, std::int64_t count);

// Appends a control's text as it stands, except that CR and LF become blanks: a file name may hold a
// line feed, which would otherwise split the line.
void AppendControlText(std::string& line, std::string_view text);

// Writes `prefix` and a control's text (as AppendControlText copies it) as one line, built in `line`.
void WriteControlTextLine(TMiniPrestoCsvWriter& writer, std::string& line, std::string_view prefix,
                          std::string_view text);
