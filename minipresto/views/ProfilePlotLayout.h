// Everything the profile plot draws, worked out from the paint box size and the folded profile: two
// rotations of the profile (raw or smoothed), the phase axis 0 to 2, the value axis, the mean line and
// a peak line in each rotation. The painter only draws it.
#pragma once

#include "minipresto/views/PlotScale.h"

#include <optional>
#include <string>
#include <vector>

constexpr int kProfileLeftMargin = 54;
constexpr int kProfileRightMargin = 54;

// Five-tap circular smoothing with weights 1 4 6 4 1 / 16; the profile wraps around (bin 0's left
// neighbours are the last two bins). Profiles of 4 bins or fewer are copied unchanged.
void SmoothProfileCircular(const std::vector<double>& input, std::vector<double>& output);

struct TProfilePlotLayout {
    std::string Title;
    int PlotWidth = 0;       // pw
    int PlotHeight = 0;      // ph
    bool HasFrame = false;   // false: the panel alone
    bool HasProfile = false; // false: frame and phase axis only
    std::vector<TPlotTick> PhaseTicks;
    std::vector<TPlotTick> ValueTicks;
    double Min = 0.0; // value range after widening
    double Max = 0.0;
    std::vector<double> Values; // the profile as drawn (smoothed or not)
    std::optional<int> MeanLineY;
    int PeakLineX[2] = {0, 0};
    std::vector<TPlotPoint> Curve; // 2 x bins points
};

// The plot in a paint box of width x height pixels; `folded` is whether a profile exists.
TProfilePlotLayout LayoutProfilePlot(int width, int height, bool smoothed, bool folded,
                                     const std::vector<double>& profile);
