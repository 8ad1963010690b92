/*
 * Checks the grid the period search walks: CoarsePass steps from lo to hi and lands exactly on hi,
 * FinePass lays a finer grid around a centre clipped to the window, the plot helpers thin a pass
 * to at most 161 even points, and MergeSearchCurves joins plot and fine curves in ascending
 * period.
 */
#include "minipresto/PeriodSearchGrid.h"

#include <gtest/gtest.h>

namespace {

struct PassCase {
    const char* name;
    double centre;
    double halfRange;
    std::int32_t trials;
    double lastStep; // hi - the trial before hi
};

class CoarsePassCases : public testing::TestWithParam<PassCase> {};

// TenMs spans 20 ms, so 20 / 0.005 + 1 = 4001 trials, and Tutorial's 0.15 ms gives 31. Tiny's
// 0.002 ms rounds to 1 yet yields 2 trials, with one step covering the whole span.
TEST_P(CoarsePassCases, TrialCountAndLastTrialExactlyHi) {
    const PassCase& c = GetParam();
    const double lo = c.centre - c.halfRange;
    const double hi = c.centre + c.halfRange;
    const TSearchPass pass = CoarsePass(lo, hi);
    EXPECT_EQ(pass.Trials, c.trials);
    EXPECT_EQ(pass.Period(0), lo);
    EXPECT_EQ(pass.Period(pass.Trials - 1), hi);
    // Only the last step may be short, and the tolerance absorbs rounding in the subtraction.
    EXPECT_NEAR(hi - pass.Period(pass.Trials - 2), c.lastStep, 1e-9);
    for (std::int32_t i = 1; i < pass.Trials; ++i)
        ASSERT_GT(pass.Period(i), pass.Period(i - 1));
}

// 2h / 0.005 + 1 trials, rounded to the nearest; 0.428 ms is 85 full steps and one of 0.003 ms.
INSTANTIATE_TEST_SUITE_P(PeriodSearchGrid, CoarsePassCases,
                         testing::Values(PassCase{"TenMs", 714.52, 10.0, 4001, 0.005},
                                         PassCase{"Default", 714.52, 0.214, 87, 0.003},
                                         PassCase{"Tiny", 714.52, 0.001, 2, 0.002},
                                         PassCase{"Tutorial", 250.0, 0.075, 31, 0.005}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fine trials step 0.0005 ms over centre ± 0.01 ms. That gives 41 with the centre at index 20 when
// inside the window, but only the upper 21 when the centre is lo.
TEST(PeriodSearchGrid, FinePassIsClippedToTheWindow) {
    const double lo = 249.925;
    const double hi = 250.075;
    const TSearchPass atLo = FinePass(lo, lo, hi);
    EXPECT_EQ(atLo.Lo, lo);
    EXPECT_DOUBLE_EQ(atLo.Hi, lo + 0.01);
    EXPECT_EQ(atLo.Trials, 21);
    const TSearchPass inside = FinePass(250.0, lo, hi);
    EXPECT_EQ(inside.Trials, 41);
    EXPECT_DOUBLE_EQ(inside.Period(20), 250.0);
    EXPECT_EQ(inside.Period(40), inside.Hi);
    // A window narrower than one fine step still has its two ends.
    const TSearchPass tiny = FinePass(100.0, 99.9999, 100.0001);
    EXPECT_EQ(tiny.Trials, 2);
    EXPECT_EQ(tiny.Period(0), 99.9999);
    EXPECT_EQ(tiny.Period(1), 100.0001);
}

// Larger counts thin to 161, smaller ones stay and one becomes two. At k = 40 of 161 over 10..30,
// the period is 10 + 40 × 20 / 160 = 15.
TEST(PeriodSearchGrid, PlotPassHasAtMost161EvenPoints) {
    EXPECT_EQ(PlotTrialCount(4001), 161);
    EXPECT_EQ(PlotTrialCount(87), 87);
    EXPECT_EQ(PlotTrialCount(2), 2);
    EXPECT_EQ(PlotTrialCount(1), 2);
    EXPECT_DOUBLE_EQ(PlotTrialPeriod(10.0, 30.0, 0, 161), 10.0);
    EXPECT_DOUBLE_EQ(PlotTrialPeriod(10.0, 30.0, 40, 161), 15.0);
    EXPECT_DOUBLE_EQ(PlotTrialPeriod(10.0, 30.0, 160, 161), 30.0);
}

TEST(PeriodSearchGrid, MergeKeepsAscendingOrderAndTheFinePointOfAPair) {
    // 3.0 + 5e-10 falls within the same-period tolerance of fine 3.0, so only the fine point (−30)
    // stays. 4.0 and 4.0 + 2e-9 are far enough apart that both stay, plot point first.
    const TSearchCurve plot{{1.0, 2.0, 3.0 + 5e-10, 4.0, 6.0}, {10, 20, 30, 40, 60}};
    const TSearchCurve fine{{2.5, 3.0, 3.5, 4.0 + 2e-9, 7.0}, {-25, -30, -35, -40, -70}};
    const TSearchCurve merged = MergeSearchCurves(plot, fine);
    const std::vector<double> periods{1.0, 2.0, 2.5, 3.0, 3.5, 4.0, 4.0 + 2e-9, 6.0, 7.0};
    const std::vector<double> scores{10, 20, -25, -30, -35, 40, -40, 60, -70};
    EXPECT_EQ(merged.Periods, periods);
    EXPECT_EQ(merged.Scores, scores);
    EXPECT_EQ(MergeSearchCurves(plot, {}).Periods, plot.Periods);
    EXPECT_EQ(MergeSearchCurves({}, fine).Scores, fine.Scores);
}

} // namespace
