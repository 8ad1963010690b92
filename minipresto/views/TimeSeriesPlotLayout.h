// Everything the time-series plot draws, worked out from the paint box size and the normalised
// series: frame, ticks with labels, zero line, and the curve as one min/max stroke per pixel column
// (long series) or a polyline through every sample (short ones). The painter only draws it.
#pragma once

#include "minipresto/views/PlotScale.h"

#include <cstdint>
#include <optional>
#include <vector>

constexpr int kTimeSeriesLeftMargin = 58;
constexpr int kTimeSeriesRightMargin = 58;

// A vertical stroke at pixel column X from the row of the column's maximum to that of its minimum.
struct TColumnStroke {
    int X = 0;
    int YMax = 0;
    int YMin = 0;
    bool operator==(const TColumnStroke&) const = default;
};

struct TTimeSeriesPlotLayout {
    int PlotWidth = 0;      // pw
    int PlotHeight = 0;     // ph
    bool HasFrame = false;  // false: the panel alone
    bool HasSeries = false; // false: the empty frame, no axes
    double Lo = 0.0;        // value range after padding
    double Hi = 0.0;
    double DurationSec = 0.0;
    std::vector<TPlotTick> YTicks; // rows, labels right-aligned left of the frame
    std::vector<TPlotTick> XTicks; // columns, labels centred below the frame
    std::optional<int> ZeroLineY;
    std::vector<TColumnStroke> Columns; // the dense case
    std::vector<TPlotPoint> Polyline;   // the sparse case
};

// True when the series has more than twice as many samples as the plot has pixel columns: then each
// column is drawn as one stroke over its samples' range.
bool TimeSeriesUsesColumns(std::int64_t samples, int plotWidth);

// The plot of `count` samples at `tsamp` seconds in a paint box of width x height pixels; `built` is
// whether a series exists. Reads the samples in place, once each.
TTimeSeriesPlotLayout LayoutTimeSeriesPlot(int width, int height, bool built, const float* samples,
                                           std::int64_t count, double tsamp);
