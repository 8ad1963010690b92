/*
 * Works out everything the profile plot draws: two rotations of a folded profile across phase 0 to
 * 2. LayoutProfilePlot sizes the plot from the box and its margins, and stops with only the panel
 * when the area is 10 pixels or less. The phase ticks come next; a profile is drawn only if one is
 * folded and has at least 2 bins. The values, raw or smoothed by SmoothProfileCircular, give a
 * padded value range. That range places the value ticks, the mean line, a peak line in each
 * rotation and the 2 x n curve points.
 */
#include "minipresto/views/ProfilePlotLayout.h"

#include "app/NumberText.h"

namespace {

constexpr int kSmoothingTaps = 5;
constexpr int kPhaseTicks = 4; // phase 0 to 2 in halves
constexpr int kValueDivisions = 4;
constexpr double kValuePadFraction = 0.04;
constexpr int kPhaseLabelPrecision = 8;
constexpr int kValueLabelPrecision = 10;
constexpr int kRotations = 2;
const char kSmoothedTitle[] = "2 Pulses of Best Profile - Smoothed";
const char kRawTitle[] = "2 Pulses of Best Profile - Raw";

} // namespace

void SmoothProfileCircular(const std::vector<double>& input, std::vector<double>& output) {
    output.clear();
    const std::size_t n = input.size();
    // The five taps reach two bins each way; with fewer than 5 bins they would wrap onto the same
    // bins more than once.
    if (n < kSmoothingTaps) {
        output = input;
        return;
    }
    output.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting keeps the unsigned index from wrapping below zero: with n 5
        // and i 0, the far-left and left neighbours are bins 3 and 4.
        const double farLeft = input[(i + n - 2) % n];
        const double left = input[(i + n - 1) % n];
        const double right = input[(i + 1) % n];
        const double farRight = input[(i + 2) % n];
        output[i] = (farLeft + 4.0 * left + 6.0 * input[i] + 4.0 * right + farRight) / 16.0;
    }
}

TProfilePlotLayout LayoutProfilePlot(int width, int height, bool smoothed, bool folded,
                                     const std::vector<double>& profile) {
    TProfilePlotLayout plot;
    plot.Title = smoothed ? kSmoothedTitle : kRawTitle;
    plot.PlotWidth = width - kProfileLeftMargin - kProfileRightMargin;
    plot.PlotHeight = height - kPlotTopMargin - kPlotBottomMargin;
    if (plot.PlotWidth <= kPlotMinExtent || plot.PlotHeight <= kPlotMinExtent)
        return plot;
    plot.HasFrame = true;
    const int pw = plot.PlotWidth;
    const int ph = plot.PlotHeight;

    for (int t = 0; t <= kPhaseTicks; ++t) {
        const double phase = t * 0.5;
        // Phase t/2 sits at fraction phase/2 of the width. Labels use 0 decimals for whole phases
        // and 1 for halves (t % 2).
        plot.PhaseTicks.push_back({kProfileLeftMargin + AxisPixel(phase / kRotations, pw),
                                   FormatFixed(phase, t % 2, kPhaseLabelPrecision)});
    }
    if (!folded || profile.size() < 2)
        return plot;
    plot.HasProfile = true;

    if (smoothed)
        SmoothProfileCircular(profile, plot.Values);
    else
        plot.Values = profile;
    const std::vector<double>& d = plot.Values;
    const std::size_t n = d.size();

    double min = d[0];
    double max = d[0];
    double sum = 0.0;
    std::size_t peak = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (d[i] < min)
            min = d[i];
        // Strict comparison: with ties, the peak is the first bin holding the maximum.
        if (d[i] > max) {
            max = d[i];
            peak = i;
        }
        sum += d[i];
    }
    double range = max - min;
    // A flat profile gets range 1, so all 5.0 values become the range 4.96..5.04 after the 4%
    // padding.
    if (range <= 0.0)
        range = 1.0;
    min -= kValuePadFraction * range;
    max += kValuePadFraction * range;
    range = max - min;
    plot.Min = min;
    plot.Max = max;

    for (int t = 0; t <= kValueDivisions; ++t) {
        const double f = static_cast<double>(t) / kValueDivisions;
        // Tick 0 at the top is labelled Max and tick 4 at the bottom Min, with 2 decimals.
        plot.ValueTicks.push_back(
            {kPlotTopMargin + AxisPixel(f, ph), FormatFixed(max - f * range, 2, kValueLabelPrecision)});
    }
    const double mean = sum / static_cast<double>(n);
    if (min <= mean && mean <= max)
        plot.MeanLineY = kPlotTopMargin + ph - AxisPixel((mean - min) / range, ph);
    // The peak is placed at its bin's centre. With n 64 and peak bin 16, peakPhase is 16.5/64 ≈
    // 0.258, so the lines fall at fractions 0.129 and 0.629 of the width.
    const double peakPhase = (static_cast<double>(peak) + 0.5) / static_cast<double>(n);
    for (int r = 0; r < kRotations; ++r)
        plot.PeakLineX[r] = kProfileLeftMargin + AxisPixel((r + peakPhase) / kRotations, pw);

    const double points = static_cast<double>(kRotations * n);
    plot.Curve.reserve(kRotations * n);
    // Point k shows bin k mod n at the centre of its 1/(2n) slot. The two rotations repeat the
    // same values, and ValuePixelY clamps each y into the plot area.
    for (std::size_t k = 0; k < kRotations * n; ++k)
        plot.Curve.push_back({kProfileLeftMargin + AxisPixel((static_cast<double>(k) + 0.5) / points, pw),
                              ValuePixelY(d[k % n], min, range, kPlotTopMargin, ph)});
    return plot;
}
