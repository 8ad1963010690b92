// The null-distribution plot's arithmetic: bin counts, the histogram's range, the three layouts of the
// value axis at their boundaries, and the boxes too small for a plot.
#include "minipresto/views/NullPlotLayout.h"

#include "tests/app/RegionalLocales.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numeric>

namespace {

std::vector<double> Ramp(std::size_t n) {
    std::vector<double> values(n);
    std::iota(values.begin(), values.end(), 0.0);
    return values;
}

// The cases pin down the rule: the bin count is the square root of the value count, truncated and
// kept within 12 and 40. 600 gives 24.49 and becomes 24; 1560 gives 39.50 and becomes 39, not 40;
// 2000 gives 44.7 and is held at 40.
TEST(NullPlotLayout, BinCountFollowsTheSquareRootWithinTwelveAndForty) {
    const std::pair<std::size_t, int> cases[] = {{1, 12},    {20, 12},   {144, 12},  {169, 13},   {600, 24},
                                                 {1560, 39}, {1600, 40}, {2000, 40}, {100000, 40}};
    for (const auto& [n, bins] : cases)
        EXPECT_EQ(NullHistogramBinCount(n), bins) << n;
}

TEST(NullPlotLayout, HistogramOfEqualValuesAndOfTheLargestValue) {
    // A lone value is widened by 0.5 on each side, to 6.75 .. 7.75. In 12 bins of 1/12, (7.25 -
    // 6.75) x 12 = 6 puts it in bin 6.
    const TNullHistogram single = BinNullDistribution({7.25});
    EXPECT_EQ(single.Lo, 6.75);
    EXPECT_EQ(single.Hi, 7.75);
    ASSERT_EQ(single.Counts.size(), 12u);
    EXPECT_EQ(single.Counts[6], 1);
    EXPECT_EQ(single.MaxCount, 1);

    // 400 values give the square root 20 as the bin count. Equal values are widened like the lone
    // one, so all of them land in the middle bin, 10.
    const TNullHistogram equal = BinNullDistribution(std::vector<double>(400, 3.0)); // 20 bins
    ASSERT_EQ(equal.Counts.size(), 20u);
    EXPECT_EQ(equal.Counts[10], 400);
    EXPECT_EQ(equal.MaxCount, 400);

    // 0 .. 19 over 12 bins of 19/12: value v falls into trunc(12 v / 19), the largest into bin 11.
    const TNullHistogram ramp = BinNullDistribution(Ramp(20));
    // Integer division gives the same truncation as the histogram. The std::min is needed because
    // v = 19 gives 12 x 19 / 19 = 12, one past the last bin.
    std::vector<int> expected(12, 0);
    for (int v = 0; v < 20; ++v)
        ++expected[std::min(11, 12 * v / 19)];
    EXPECT_EQ(ramp.Counts, expected);
    // 18 gives 216 / 19 = 11.37, so bin 11. 19 gives 12, which is clamped to 11.
    EXPECT_EQ(ramp.Counts[11], 2); // 18 and 19
}

TEST(NullPlotLayout, TitlesAndBoxesTooSmallForAPlot) {
    const std::vector<double> values = Ramp(50);
    struct Case {
        int width, height, selection;
        bool data;
        const char* title;
        bool frame, histogram;
    };
    // Selection 0 shows its frame but no histogram even with data, and selections 1 and 2 without
    // data show only the frame. The frame needs at least 129 pixels of width and 81 of height: 128
    // and 80 show nothing.
    const Case cases[] = {
        {500, 300, 0, true, "Calibration Null Distribution", true, false},
        {500, 300, 1, false, "Calibrate Noise - Off-Peak Null Distribution", true, false},
        {500, 300, 2, false, "Phase Scramble - Null Distribution", true, false},
        {500, 300, 2, true, "Phase Scramble - Null Distribution", true, true},
        {128, 300, 1, true, "Calibrate Noise - Off-Peak Null Distribution", false, false},
        {129, 300, 1, true, "Calibrate Noise - Off-Peak Null Distribution", true, true},
        {500, 80, 1, true, "Calibrate Noise - Off-Peak Null Distribution", false, false},
        {500, 81, 1, true, "Calibrate Noise - Off-Peak Null Distribution", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " selection " << c.selection);
        const TNullPlotLayout plot = LayoutNullDistribution(c.width, c.height, c.selection,
                                                            c.data ? values : std::vector<double>{}, 25.0);
        EXPECT_EQ(plot.Title, c.title);
        EXPECT_EQ(plot.FrameShown, c.frame);
        EXPECT_EQ(plot.HistogramShown, c.histogram);
        // Bars are produced exactly when the histogram is shown, never for a frame alone.
        EXPECT_EQ(plot.Bars.empty(), !c.histogram);
    }
    // A right break in a box 129 wide leaves 15 pixels for the histogram: frame only.
    const TNullPlotLayout narrow = LayoutNullDistribution(129, 300, 1, values, 1000.0);
    EXPECT_TRUE(narrow.FrameShown);
    EXPECT_FALSE(narrow.HistogramShown);
}

TEST(NullPlotLayout, TheAxisBreaksOnlyStrictlyBeyondAThirdOfTheRange) {
    // Holds one regional setting for the test's scope, so tick labels such as "199.5" have a
    // single known form.
    tessoral_test::RegionalScope scope(tessoral_test::kRegionalCases[0]);
    const std::vector<double> values = Ramp(400); // 0 .. 399, 20 bins, 20 values each
    const double range = 399.0;
    // The break threshold lies 35 % of the data range beyond either end: 399 + 139.65 = 538.65 on
    // the right and -139.65 on the left. Sitting exactly on it must not break the axis.
    const double rightEdge = 399.0 + 0.35 * range, leftEdge = 0.0 - 0.35 * range;
    // The expected positions put the plot area at x 54 and y 30, with w by h = 400 by 200 inside
    // the 508 by 260 box.
    const int width = 508, height = 260, w = 400, h = 200;

    const TNullPlotLayout atEdge = LayoutNullDistribution(width, height, 1, values, rightEdge);
    EXPECT_EQ(atEdge.Break, TNullAxisBreak::None);
    const TNullPlotLayout leftAtEdge = LayoutNullDistribution(width, height, 1, values, leftEdge);
    EXPECT_EQ(leftAtEdge.Break, TNullAxisBreak::None);

    // One representable step past the edge is already strictly beyond it, so the axis breaks.
    const TNullPlotLayout right =
        LayoutNullDistribution(width, height, 1, values, std::nextafter(rightEdge, 1e9));
    ASSERT_EQ(right.Break, TNullAxisBreak::Right);
    // With a right break, the data take the first 76 % of the width (304 px) and the candidate
    // sits at 92 % (368 px). The break mark is drawn 12 px after the last bar.
    EXPECT_EQ(right.CandidateX, 54 + 368); // 92 % of 400
    EXPECT_EQ(right.Bars.front().X1, 54);
    EXPECT_EQ(right.Bars.back().X2, 54 + 304); // 76 %
    EXPECT_EQ(right.BreakMarkX, 54 + 304 + 12);
    EXPECT_TRUE(right.CandidateLabelShown);
    // Five value ticks cover only the data, 0 .. 399. The middle tick, 199.5, sits at 152, half of
    // the 304 px the bars use.
    ASSERT_EQ(right.ValueTicks.size(), 5u);
    EXPECT_EQ(right.ValueTicks[0].Position, 54);
    EXPECT_EQ(right.ValueTicks[2].Position, 54 + 152);
    EXPECT_EQ(right.ValueTicks[2].Label, "199.5");
    EXPECT_EQ(right.ValueTicks[4].Label, "399.0");

    // -1000 is far below -139.65, so selection 2 breaks on the left. The bars then start at 24 %
    // and the candidate sits at 8 %.
    const TNullPlotLayout left = LayoutNullDistribution(width, height, 2, values, -1000.0);
    ASSERT_EQ(left.Break, TNullAxisBreak::Left);
    EXPECT_EQ(left.CandidateX, 54 + 32);      // 8 %
    EXPECT_EQ(left.Bars.front().X1, 54 + 96); // from 24 %
    EXPECT_EQ(left.Bars.back().X2, 54 + 400);
    EXPECT_EQ(left.BreakMarkX, 54 + 96 - 12);
    EXPECT_EQ(left.CandidateLabel, "-1000.0");

    // Every bin holds 20: full-height bars, count ticks 20, 15, 10, 5, 0 from the top.
    for (const TNullPlotBar& bar : right.Bars) {
        // With every bin at the maximum count, each bar is h - 1 = 199 px tall, from y 31 to the
        // baseline at 230.
        EXPECT_EQ(bar.Y1, 30 + h - (h - 1));
        EXPECT_EQ(bar.Y2, 30 + h);
    }
    ASSERT_EQ(right.CountTicks.size(), 5u);
    const char* counts[] = {"20", "15", "10", "5", "0"};
    for (int k = 0; k < 5; ++k) {
        // The count ticks are h / 4 = 50 px apart, running from the maximum count at the top to 0
        // at the baseline.
        EXPECT_EQ(right.CountTicks[k].Position, 30 + 50 * k);
        EXPECT_EQ(right.CountTicks[k].Label, counts[k]);
    }

    // Unbroken: the axis from 0 - 5 % to the candidate + 5 % of the span, six ticks, no candidate label.
    const double a0 = -0.05 * rightEdge, span = 1.1 * rightEdge;
    EXPECT_FALSE(atEdge.CandidateLabelShown);
    ASSERT_EQ(atEdge.ValueTicks.size(), 6u);
    EXPECT_EQ(atEdge.ValueTicks[5].Position, 54 + w);
    // a0 is -5 % of the candidate, because the data start at 0. trunc(x + 0.5) rounds half up for
    // these non-negative pixel offsets.
    EXPECT_EQ(atEdge.CandidateX, 54 + static_cast<int>(std::trunc((rightEdge - a0) / span * w + 0.5)));
    EXPECT_EQ(atEdge.Bars.front().X1, 54 + static_cast<int>(std::trunc(-a0 / span * w + 0.5)));
    EXPECT_EQ(atEdge.Bars.back().X2, 54 + static_cast<int>(std::trunc((399.0 - a0) / span * w + 0.5)));
    // Unbroken, the candidate lies right of the last bar but still inside the plot area, its
    // margin being the 5 % added to the span.
    EXPECT_GT(atEdge.CandidateX, atEdge.Bars.back().X2);
    EXPECT_LT(atEdge.CandidateX, 54 + w);
}

} // namespace
