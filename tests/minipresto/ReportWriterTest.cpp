/*
 * Checks the report text helpers. A section appends three lines after any existing ones: a blank
 * line, the title in brackets, and 78 hyphens. The title rule is 78 equals signs. A field is the
 * label, a colon, a space and the value, with no padding, and lines are joined by newlines with
 * none after the last.
 */
#include "minipresto/views/ReportWriter.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportWriter, SectionIsAnEmptyLineTheBracketedTitleAndSeventyEightHyphens) {
    ReportLines memo;
    memo.AddLine("before");
    AppendReportSection(memo, "ABC");
    ASSERT_EQ(memo.Lines().size(), 4u);
    EXPECT_EQ(memo.Lines()[1], "");
    EXPECT_EQ(memo.Lines()[2], "[ ABC ]");
    EXPECT_EQ(memo.Lines()[3], std::string(78, '-'));
    EXPECT_EQ(ReportTitleRule(), std::string(78, '='));
}

TEST(ReportWriter, FieldIsLabelColonBlankValueWithoutAlignment) {
    ReportLines memo;
    AppendReportLine(memo, "X", "");
    AppendReportLine(memo, "Bits per sample", "32");
    AppendReportLine(memo, "", "  padded  ");
    EXPECT_EQ(memo.Text(), "X: \nBits per sample: 32\n:   padded  ");
    memo.Clear();
    EXPECT_TRUE(memo.Lines().empty());
}

} // namespace
