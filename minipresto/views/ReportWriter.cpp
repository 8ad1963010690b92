/*
 * Appends banners and "label: value" lines to any ReportLineSink in call order, and joins the
 * lines collected in ReportLines into one text.
 */
#include "minipresto/views/ReportWriter.h"

namespace {
constexpr std::size_t kReportRuleWidth = 78;
} // namespace

std::string ReportLines::Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // A separator goes only between lines, so {"a", "b"} gives "a\nb", with no trailing
        // newline.
        if (i > 0)
            text += '\n';
        text += lines_[i];
    }
    return text;
}

void AppendReportSection(ReportLineSink& memo, const std::string& title) {
    memo.AddLine("");
    memo.AddLine("[ " + title + " ]");
    memo.AddLine(std::string(kReportRuleWidth, '-'));
}

void AppendReportLine(ReportLineSink& memo, const std::string& label, const std::string& value) {
    memo.AddLine(label + ": " + value);
}

std::string ReportTitleRule() {
    return std::string(kReportRuleWidth, '=');
}
