#include "minipresto/views/PlotScale.h"

#include <algorithm>
#include <cmath>

namespace {
// Far beyond any paint box, yet well inside int after adding a margin.
constexpr double kPixelSaturation = 1.0e8;
} // namespace

int AxisPixel(double fraction, int extent) {
    const double pixels = fraction * extent + 0.5;
    if (std::isnan(pixels))
        return 0;
    return static_cast<int>(std::clamp(pixels, -kPixelSaturation, kPixelSaturation));
}

int ValuePixelY(double value, double lo, double range, int top, int height) {
    const int bottom = top + height;
    return std::clamp(bottom - AxisPixel((value - lo) / range, height), top, bottom);
}
