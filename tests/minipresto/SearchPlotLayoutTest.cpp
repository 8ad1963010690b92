/*
 * Checks the search-plot helpers on a 400 x 200 plot area: when a plot can be drawn, the score
 * scale with its 4 % padding, the mapping of periods to columns from 58 and of scores to rows from
 * 30 down to 230 with clamping, the fallbacks for the best period, and the cursor's nearest point.
 */
#include "minipresto/views/SearchPlotLayout.h"

#include <gtest/gtest.h>

namespace {

// The paint box less 116 columns and 60 rows of margin.
constexpr int kPw = 400; // a 516 x 260 paint box
constexpr int kPh = 200;

TEST(SearchPlotLayout, UsableNeedsASearchAndTwoMatchingPoints) {
    EXPECT_TRUE(SearchPlotUsable(true, {1, 2}, {0, 0}));
    EXPECT_FALSE(SearchPlotUsable(false, {1, 2}, {0, 0}));
    EXPECT_FALSE(SearchPlotUsable(true, {1}, {0}));
    EXPECT_FALSE(SearchPlotUsable(true, {1, 2, 3}, {0, 0}));
}

TEST(SearchPlotLayout, ScoresArePaddedByFourPercentAndAFlatCurveLiesInTheMiddle) {
    const TSearchPlotScale scale = SearchPlotScaleOf({100.0, 100.5, 101.0}, {2.0, 12.0, 7.0});
    EXPECT_EQ(scale.X0, 100.0);
    EXPECT_EQ(scale.XRange, 1.0);
    EXPECT_DOUBLE_EQ(scale.YMin, 1.6);
    EXPECT_DOUBLE_EQ(scale.YRange, 10.8);
    // Rows: top 30, bottom 230; 12 is 0.4 / 10.8 of 200 below the top.
    EXPECT_EQ(SearchPlotY(scale, 12.0, kPh), 30 + 200 - 193);
    EXPECT_EQ(SearchPlotY(scale, 2.0, kPh), 230 - 7);
    // Scores beyond the scale clamp to the top and bottom rows.
    EXPECT_EQ(SearchPlotY(scale, 1e9, kPh), 30);
    EXPECT_EQ(SearchPlotY(scale, -1e9, kPh), 230);
    EXPECT_EQ(SearchPlotX(scale, 100.0, kPw), 58);
    // 100.5 is half of XRange, so it lies half of 400 columns past 58.
    EXPECT_EQ(SearchPlotX(scale, 100.5, kPw), 258);
    EXPECT_EQ(SearchPlotX(scale, 101.0, kPw), 458);

    const TSearchPlotScale flat = SearchPlotScaleOf({5.0, 5.0}, {3.0, 3.0});
    // Equal periods give an XRange of 1 instead of 0.
    EXPECT_EQ(flat.XRange, 1.0);
    EXPECT_DOUBLE_EQ(flat.YMin, 2.96); // labels 3.04 .. 2.96
    EXPECT_NEAR(flat.YRange, 0.08, 1e-12);
    EXPECT_EQ(SearchPlotY(flat, 3.0, kPh), 130);
}

TEST(SearchPlotLayout, BestPeriodFallsBackToTheFirstHighestFineThenCurvePoint) {
    const std::vector<double> periods{1, 2, 3, 4};
    const std::vector<double> scores{5, 9, 9, 1};
    EXPECT_EQ(SearchPlotBestPeriod(2.5, {2.2}, {100}, periods, scores), 2.5);
    EXPECT_EQ(SearchPlotBestPeriod(0.0, {2.2, 2.4, 2.6}, {3, 8, 8}, periods, scores), 2.4);
    // Fine lists of unequal length are skipped, so the curve is used; its first 9 lies at period
    // 2.
    EXPECT_EQ(SearchPlotBestPeriod(0.0, {2.2, 2.4}, {3}, periods, scores), 2.0);
    EXPECT_EQ(SearchPlotBestPeriod(0.0, {}, {}, periods, scores), 2.0);
}

TEST(SearchPlotLayout, CursorReadsTheNearestPointAndTheFrameEdgesReadTheEnds) {
    const std::vector<double> periods{10.0, 10.1, 10.2, 10.25, 10.4};
    EXPECT_EQ(SearchCursorIndex(periods, 58, kPw), 0u);
    EXPECT_EQ(SearchCursorIndex(periods, 58 + kPw, kPw), 4u);
    // 400 columns span 0.4 ms here, 0.001 ms each; 10.24 is 0.01 from 10.25 but 0.04 from 10.2.
    EXPECT_EQ(SearchCursorIndex(periods, 58 + 250, kPw), 3u); // 10.25
    EXPECT_EQ(SearchCursorIndex(periods, 58 + 240, kPw), 3u); // 10.24
    // Column 58 + 100 is 8.5, equally near 8 and 9: the first.
    EXPECT_EQ(SearchCursorIndex({8.0, 9.0, 10.0}, 58 + 100, kPw), 0u);
    EXPECT_EQ(SearchCursorReadout(250.0045, 219.94646),
              "Period cursor: 250.004500 ms    Reduced chi-square: 219.9465");
}

} // namespace
