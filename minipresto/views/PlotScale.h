// Pixel arithmetic that the MiniPRESTO plots share: margins, fraction-of-axis to pixel, value to pixel
// row, ticks with their label texts. Plain code: the plot layouts use it and tests check it without a
// window.
#pragma once

#include <string>

// Every MiniPRESTO plot keeps 30 pixels above and below its plot area and draws only its panel when
// the plot area is 10 pixels or less in either direction.
constexpr int kPlotTopMargin = 30;
constexpr int kPlotBottomMargin = 30;
constexpr int kPlotMinExtent = 10;

struct TPlotPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPlotPoint&) const = default;
};

// A tick at a pixel position along its axis, with the label drawn beside it.
struct TPlotTick {
    int Position = 0;
    std::string Label;
    bool operator==(const TPlotTick&) const = default;
};

// trunc(fraction x extent + 0.5): the pixel offset of a fraction of an axis that is `extent` pixels
// long. Safe for any double: NaN gives 0, huge values saturate far outside any plot.
int AxisPixel(double fraction, int extent);

// The pixel row of `value` on a value axis from `lo` (bottom row top + height) over `range`, clamped
// to [top, top + height].
int ValuePixelY(double value, double lo, double range, int top, int height);
