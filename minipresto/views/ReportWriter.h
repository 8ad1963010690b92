// The writer of every MiniPRESTO text report: section banners and "label: value" lines appended to
// a line sink. The page's memos implement the sink, tests and file writers collect
// the lines in ReportLines, so the reports are built and checked without a widget.
#pragma once

#include <string>
#include <vector>

class ReportLineSink {
public:
    virtual ~ReportLineSink() = default;
    virtual void AddLine(const std::string& line) = 0;
    virtual void Clear() = 0;
};

// The lines of a report in memory.
class ReportLines final : public ReportLineSink {
public:
    void AddLine(const std::string& line) override { lines_.push_back(line); }
    void Clear() override { lines_.clear(); }
    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines joined with '\n', as a memo shows them.
    std::string Text() const;

private:
    std::vector<std::string> lines_;
};

// An empty line, "[ " + title + " ]" and 78 '-'.
void AppendReportSection(ReportLineSink& memo, const std::string& title);

// label + ": " + value, written as passed: no alignment, no truncation.
void AppendReportLine(ReportLineSink& memo, const std::string& label, const std::string& value);

// 78 '=' under a report's title.
std::string ReportTitleRule();
