// The arithmetic of the profile and time-series plots, checked without pixels: which parts are drawn
// at which box sizes, tick positions and labels, the value-to-pixel map, the column envelopes of a
// long series and the circular smoothing. Expected values are worked out by hand from the plot rules.
#include "minipresto/views/ProfilePlotLayout.h"
#include "minipresto/views/TimeSeriesPlotLayout.h"
#include "platform/RegionalSettings.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

class PlotLayout : public ::testing::Test {
protected:
    void SetUp() override { platform::SetRegionalLocaleForTesting(QLocale(QLocale::English)); }
    void TearDown() override { platform::ResetRegionalLocaleForTesting(); }
};

std::vector<std::string> Labels(const std::vector<TPlotTick>& ticks) {
    std::vector<std::string> labels;
    for (const TPlotTick& tick : ticks)
        labels.push_back(tick.Label);
    return labels;
}

std::vector<int> Positions(const std::vector<TPlotTick>& ticks) {
    std::vector<int> positions;
    for (const TPlotTick& tick : ticks)
        positions.push_back(tick.Position);
    return positions;
}

TEST_F(PlotLayout, PixelMapsRoundHalfUpAndClamp) {
    EXPECT_EQ(AxisPixel(0.5, 141), 71); // 70.5 + 0.5
    EXPECT_EQ(AxisPixel(0.25, 10), 3);  // 2.5 + 0.5
    EXPECT_EQ(AxisPixel(std::numeric_limits<double>::quiet_NaN(), 100), 0);
    EXPECT_GT(AxisPixel(std::numeric_limits<double>::infinity(), 100), 1000000);
    EXPECT_EQ(ValuePixelY(0.0, -1.0, 2.0, 30, 140), 100);
    EXPECT_EQ(ValuePixelY(5.0, -1.0, 2.0, 30, 140), 30);   // above the range: top
    EXPECT_EQ(ValuePixelY(-5.0, -1.0, 2.0, 30, 140), 170); // below: bottom
}

TEST_F(PlotLayout, TimeSeriesBoxSizes) {
    const std::vector<float> series = {0.0f, 1.0f, 2.0f};
    struct TCase {
        int width;
        int height;
        bool frame;
    };
    // pw = W - 116 and ph = H - 60 must both exceed 10.
    for (const TCase& c :
         {TCase{126, 200, false}, TCase{127, 200, true}, TCase{400, 70, false}, TCase{400, 71, true}}) {
        const TTimeSeriesPlotLayout plot =
            LayoutTimeSeriesPlot(c.width, c.height, true, series.data(), 3, 0.1);
        EXPECT_EQ(plot.HasFrame, c.frame) << c.width << "x" << c.height;
        EXPECT_EQ(plot.HasSeries, c.frame) << c.width << "x" << c.height;
        EXPECT_EQ(plot.YTicks.empty(), !c.frame);
    }
}

TEST_F(PlotLayout, TimeSeriesWithoutSeriesShowsTheEmptyFrame) {
    const std::vector<float> one = {1.0f};
    const std::vector<float> two = {1.0f, 2.0f};
    for (const TTimeSeriesPlotLayout& plot : {LayoutTimeSeriesPlot(400, 200, false, two.data(), 2, 0.1),
                                              LayoutTimeSeriesPlot(400, 200, true, one.data(), 1, 0.1),
                                              LayoutTimeSeriesPlot(400, 200, true, two.data(), 2, 0.0)}) {
        EXPECT_TRUE(plot.HasFrame);
        EXPECT_FALSE(plot.HasSeries);
        EXPECT_TRUE(plot.YTicks.empty() && plot.XTicks.empty() && plot.Polyline.empty() &&
                    plot.Columns.empty());
    }
}

TEST_F(PlotLayout, TwoSamplesDrawOneSegmentAcrossThePlot) {
    const std::vector<float> series = {-1.0f, 3.0f};
    const TTimeSeriesPlotLayout plot = LayoutTimeSeriesPlot(400, 200, true, series.data(), 2, 0.25);
    // pw 284, ph 140; range -1.12 .. 3.12 (3 % pad); y of -1 = 170 - trunc(0.12 / 4.24 x 140 + 0.5) = 166.
    ASSERT_EQ(plot.Polyline.size(), 2u);
    EXPECT_EQ(plot.Polyline[0], (TPlotPoint{58, 166}));
    EXPECT_EQ(plot.Polyline[1], (TPlotPoint{58 + 284, 34}));
    // 0 to 0.25 s in fifths; 0.6 x 0.25 is the double just below 0.15, 0.25 is exact and rounds up.
    EXPECT_EQ(Labels(plot.XTicks), (std::vector<std::string>{"0.0", "0.1", "0.1", "0.1", "0.2", "0.3"}));
    EXPECT_EQ(Positions(plot.XTicks), (std::vector<int>{58, 115, 172, 228, 285, 342}));
    EXPECT_EQ(plot.YTicks.front().Label, "3.12");
    EXPECT_EQ(plot.YTicks.back().Label, "-1.12");
    EXPECT_EQ(plot.ZeroLineY, 170 - 37); // trunc(1.12 / 4.24 x 140 + 0.5) = 37
}

TEST_F(PlotLayout, ZeroSeriesSpansMinusOneToOne) {
    const std::vector<float> zeros(50, 0.0f);
    const TTimeSeriesPlotLayout plot = LayoutTimeSeriesPlot(400, 200, true, zeros.data(), 50, 0.1);
    EXPECT_EQ(Labels(plot.YTicks), (std::vector<std::string>{"1.00", "0.50", "0.00", "-0.50", "-1.00"}));
    EXPECT_EQ(Positions(plot.YTicks), (std::vector<int>{30, 65, 100, 135, 170}));
    EXPECT_EQ(plot.ZeroLineY, 100);
    for (const TPlotPoint& p : plot.Polyline)
        EXPECT_EQ(p.Y, 100);
}

TEST_F(PlotLayout, PositiveSeriesHasNoZeroLine) {
    const std::vector<float> series = {1.0f, 2.0f, 1.5f};
    EXPECT_FALSE(LayoutTimeSeriesPlot(400, 200, true, series.data(), 3, 0.1).ZeroLineY);
}

TEST_F(PlotLayout, ColumnsFromMoreThanTwiceThePlotWidth) {
    const int width = 216; // pw 100
    for (const auto& c : {std::pair{200, false}, std::pair{201, true}}) {
        const std::vector<float> series(c.first, 0.5f);
        const TTimeSeriesPlotLayout plot =
            LayoutTimeSeriesPlot(width, 200, true, series.data(), c.first, 0.1);
        EXPECT_EQ(TimeSeriesUsesColumns(c.first, 100), c.second);
        EXPECT_EQ(plot.Columns.size(), c.second ? 100u : 0u) << c.first;
        EXPECT_EQ(plot.Polyline.size(), c.second ? 0u : static_cast<std::size_t>(c.first)) << c.first;
    }
}

// 1000 samples over 100 columns: column c holds samples 10c .. 10c + 9. Each column gets a known low
// and high sample; the strokes must run between exactly their rows.
TEST_F(PlotLayout, ColumnStrokesSpanEachColumnsRange) {
    std::vector<float> series(1000, 0.0f);
    for (int c = 0; c < 100; ++c) {
        series[10 * c + (c % 5)] = static_cast<float>(c % 7);      // the column's high
        series[10 * c + 5 + (c % 5)] = -static_cast<float>(c % 5); // its low (or 0)
    }
    const TTimeSeriesPlotLayout plot = LayoutTimeSeriesPlot(216, 200, true, series.data(), 1000, 0.001);
    ASSERT_EQ(plot.Columns.size(), 100u);
    // Range -4 .. 6 padded by 0.3 each side; row of v = 170 - trunc((v + 4.3) / 10.6 x 140 + 0.5).
    const auto row = [](double v) { return 170 - static_cast<int>((v + 4.3) / 10.6 * 140 + 0.5); };
    for (int c = 0; c < 100; ++c) {
        EXPECT_EQ(plot.Columns[c].X, 58 + c);
        EXPECT_EQ(plot.Columns[c].YMax, row(c % 7)) << c;
        EXPECT_EQ(plot.Columns[c].YMin, row(-(c % 5))) << c;
    }
    EXPECT_EQ(Labels(plot.XTicks).back(), "1.0"); // 999 x 1 ms
}

TEST_F(PlotLayout, LongObservationsDropTheDecimal) {
    const std::vector<float> series = {0.0f, 1.0f};
    EXPECT_EQ(Labels(LayoutTimeSeriesPlot(400, 200, true, series.data(), 2, 99.9).XTicks).back(), "99.9");
    EXPECT_EQ(Labels(LayoutTimeSeriesPlot(400, 200, true, series.data(), 2, 100.0).XTicks),
              (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
}

TEST_F(PlotLayout, ProfileBeforeAFoldShowsThePhaseAxisOnly) {
    const TProfilePlotLayout plot = LayoutProfilePlot(700, 197, true, false, {});
    EXPECT_EQ(plot.Title, "2 Pulses of Best Profile - Smoothed");
    EXPECT_TRUE(plot.HasFrame);
    EXPECT_FALSE(plot.HasProfile);
    EXPECT_EQ(Labels(plot.PhaseTicks), (std::vector<std::string>{"0", "0.5", "1", "1.5", "2"}));
    // pw 592: x = 54 + trunc(phase / 2 x 592 + 0.5)
    EXPECT_EQ(Positions(plot.PhaseTicks), (std::vector<int>{54, 202, 350, 498, 646}));
    EXPECT_TRUE(plot.ValueTicks.empty());
    EXPECT_EQ(LayoutProfilePlot(700, 197, false, true, {1.0}).HasProfile, false); // one bin: nothing
    EXPECT_EQ(LayoutProfilePlot(700, 197, false, false, {}).Title, "2 Pulses of Best Profile - Raw");
}

TEST_F(PlotLayout, ProfileBoxSizes) {
    const std::vector<double> profile(16, 1.0);
    // pw = W - 108 and ph = H - 60 must both exceed 10.
    EXPECT_FALSE(LayoutProfilePlot(118, 197, false, true, profile).HasFrame);
    EXPECT_TRUE(LayoutProfilePlot(119, 197, false, true, profile).HasFrame);
    EXPECT_FALSE(LayoutProfilePlot(700, 70, false, true, profile).HasFrame);
    EXPECT_TRUE(LayoutProfilePlot(700, 71, false, true, profile).HasFrame);
    EXPECT_TRUE(LayoutProfilePlot(118, 197, false, true, profile).PhaseTicks.empty());
}

TEST_F(PlotLayout, FlatProfileIsAMiddleLine) {
    const TProfilePlotLayout plot = LayoutProfilePlot(700, 200, false, true, std::vector<double>(8, 2.5));
    // Range 0 becomes 1, then 2.46 .. 2.54; ph 140.
    EXPECT_EQ(Labels(plot.ValueTicks), (std::vector<std::string>{"2.54", "2.52", "2.50", "2.48", "2.46"}));
    ASSERT_EQ(plot.Curve.size(), 16u);
    for (const TPlotPoint& p : plot.Curve)
        EXPECT_EQ(p.Y, 100);
    EXPECT_EQ(plot.MeanLineY, 100);
}

TEST_F(PlotLayout, ProfileCurvePeakAndMeanLines) {
    const std::vector<double> profile = {0.0, 0.0, 4.0, 0.0};
    const TProfilePlotLayout plot = LayoutProfilePlot(508, 200, true, true, profile); // pw 400, ph 140
    // Four bins are drawn unsmoothed even with smoothing on.
    EXPECT_EQ(plot.Values, profile);
    // Range -0.16 .. 4.16; peak bin 2 at phase 0.625: x = 54 + trunc(0.3125 x 400 + 0.5), then + 200.
    EXPECT_EQ(plot.PeakLineX[0], 54 + 125);
    EXPECT_EQ(plot.PeakLineX[1], 54 + 325);
    EXPECT_EQ(plot.MeanLineY, 170 - static_cast<int>((1.0 + 0.16) / 4.32 * 140 + 0.5));
    ASSERT_EQ(plot.Curve.size(), 8u);
    // Point k at x = 54 + trunc((k + 0.5) / 8 x 400 + 0.5).
    EXPECT_EQ(plot.Curve[0], (TPlotPoint{54 + 25, 170 - 5}));
    EXPECT_EQ(plot.Curve[2], (TPlotPoint{54 + 125, 30 + 5}));
    EXPECT_EQ(plot.Curve[6], (TPlotPoint{54 + 325, 30 + 5}));
}

TEST_F(PlotLayout, SmoothedProfileDrivesAxesAndLines) {
    std::vector<double> profile(10, 0.0);
    profile[0] = 16.0; // the smoothed peak spreads over bins 8, 9, 0, 1, 2
    const TProfilePlotLayout plot = LayoutProfilePlot(508, 200, true, true, profile);
    EXPECT_EQ(plot.Values, (std::vector<double>{6, 4, 1, 0, 0, 0, 0, 0, 1, 4}));
    EXPECT_EQ(plot.ValueTicks.front().Label, "6.24"); // 6 + 0.04 x 6
    EXPECT_EQ(plot.PeakLineX[0], 54 + 10);            // bin 0 at phase 0.05: trunc(0.025 x 400 + 0.5)
}

TEST(SmoothProfile, WrapsAroundTheEnds) {
    std::vector<double> out = {99.0};
    SmoothProfileCircular({1, 2, 3, 4, 5}, out);
    // out[0] = (x[3] + 4 x[4] + 6 x[0] + 4 x[1] + x[2]) / 16
    EXPECT_EQ(out, (std::vector<double>{(4 + 20 + 6 + 8 + 3) / 16.0, (5 + 4 + 12 + 12 + 4) / 16.0, 3.0,
                                        (2 + 12 + 24 + 20 + 1) / 16.0, (3 + 16 + 30 + 4 + 2) / 16.0}));
    SmoothProfileCircular({1, 2, 3, 4}, out);
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3, 4}));
    SmoothProfileCircular({}, out);
    EXPECT_TRUE(out.empty());
}

} // namespace
