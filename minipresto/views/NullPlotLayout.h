// The null-distribution plot of the VALIDATION page worked out as numbers: title, histogram of the
// selected null, bars, ticks, the broken value axis when the candidate lies far outside the null, and
// the candidate's line. The painter only draws what this says; tests check it without a canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// trunc(sqrt(n) + 0.5) within [12, 40].
std::int32_t NullHistogramBinCount(std::size_t values);

struct TNullHistogram {
    double Lo = 0.0; // lowered by 0.5 (and Hi raised) when all values are equal
    double Hi = 0.0;
    std::vector<std::int32_t> Counts;
    std::int32_t MaxCount = 1; // at least 1
};
TNullHistogram BinNullDistribution(const std::vector<double>& values);

enum class TNullAxisBreak { None, Right, Left };

struct TNullPlotBar {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0; // Rectangle(X1, Y1, X2, Y2)
};

struct TNullPlotTick {
    int Position = 0;
    std::string Label;
};

struct TNullPlotLayout {
    std::string Title;
    bool FrameShown = false; // false: the panel and title only
    int PlotWidth = 0;       // w; the plot area starts at (54, 30)
    int PlotHeight = 0;      // h
    bool HistogramShown = false;
    TNullAxisBreak Break = TNullAxisBreak::None;
    std::vector<TNullPlotTick> CountTicks; // y positions
    std::vector<TNullPlotBar> Bars;
    std::vector<TNullPlotTick> ValueTicks; // x positions
    int BreakMarkX = 0;                    // centre of the two strokes on the axis line (break layouts)
    bool CandidateLabelShown = false;      // break layouts: the candidate's value under its line
    std::string CandidateLabel;
    int CandidateX = 0;
};

constexpr int kNullPlotLeft = 54;
constexpr int kNullPlotTop = 30;

// selection: 0 none, 1 Calibrate Noise, 2 Phase Scramble; width and height of the box's client area.
TNullPlotLayout LayoutNullDistribution(int width, int height, std::int32_t selection,
                                       const std::vector<double>& values, double candidate);
