/*
 * Turns a null distribution and a candidate value into pixel numbers for the null-distribution
 * plot, with no drawing. BinNullDistribution finds the value range and counts values into a
 * square-root number of bins. LayoutNullDistribution sizes the plot area and picks the title. It
 * then decides whether the value axis breaks: when the candidate lies far to one side, the
 * histogram is squeezed into part of the width and the candidate is parked near the opposite edge.
 * Otherwise a single padded axis covers both the null and the candidate. From that choice it fills
 * in the bars, the count and value ticks and the candidate's x position.
 */
#include "minipresto/views/NullPlotLayout.h"

#include "app/NumberText.h"
#include "minipresto/ValidationPlotKind.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds half up by adding 0.5 and truncating toward zero, so 2.5 gives 3 and 2.4 gives 2.
int Nearest(double x) {
    return static_cast<int>(std::trunc(x + 0.5));
}

int Trunc(double x) {
    return static_cast<int>(std::trunc(x));
}

// How far beyond the null's range (in ranges) the candidate must lie before the axis breaks.
constexpr double kBreakDistance = 0.35;

} // namespace

std::int32_t NullHistogramBinCount(std::size_t values) {
    // Square root of the value count, rounded and clamped to 12..40: 100 values give 10, which is
    // raised to 12; 900 give 30; 2000 give 44.7, rounded to 45 and cut to 40.
    return std::clamp(Nearest(std::sqrt(static_cast<double>(values))), 12, 40);
}

TNullHistogram BinNullDistribution(const std::vector<double>& values) {
    TNullHistogram histogram;
    if (values.empty())
        return histogram;
    histogram.Lo = histogram.Hi = values.front();
    for (double x : values) {
        if (x < histogram.Lo)
            histogram.Lo = x;
        if (x > histogram.Hi)
            histogram.Hi = x;
    }
    // All values equal (or a single value) would make the range zero and divide by zero below;
    // widening by 0.5 each side gives range 1, so every 3.0 lands at f = 0.5, in bin 6 of 12.
    if (histogram.Hi <= histogram.Lo) {
        histogram.Lo -= 0.5;
        histogram.Hi += 0.5;
    }
    const double range = histogram.Hi - histogram.Lo;
    const std::int32_t bins = NullHistogramBinCount(values.size());
    histogram.Counts.assign(bins, 0);
    for (double x : values) {
        const double f = std::clamp((x - histogram.Lo) / range, 0.0, 1.0);
        // A value equal to Hi gives f = 1 and bin = bins, one past the end; the min puts it in the
        // last bin.
        const std::int32_t bin = std::min(Trunc(bins * f), bins - 1);
        ++histogram.Counts[bin];
    }
    // Stays at least 1 so that later divisions by MaxCount cannot divide by zero.
    histogram.MaxCount = std::max(1, *std::max_element(histogram.Counts.begin(), histogram.Counts.end()));
    return histogram;
}

TNullPlotLayout LayoutNullDistribution(int width, int height, std::int32_t selection,
                                       const std::vector<double>& values, double candidate) {
    TNullPlotLayout plot;
    plot.Title = selection == kValidationPlotCalibration ? "Calibrate Noise - Off-Peak Null Distribution"
                 : selection == kValidationPlotScramble  ? "Phase Scramble - Null Distribution"
                                                         : "Calibration Null Distribution";
    const int w = width - 2 * kNullPlotLeft;
    const int h = height - 2 * kNullPlotTop;
    plot.PlotWidth = w;
    plot.PlotHeight = h;
    // Too small an area leaves only the panel and title; PlotWidth and PlotHeight are still set
    // for the caller.
    if (w <= 20 || h <= 20)
        return plot;
    plot.FrameShown = true;
    // With no selection or no values the frame is drawn empty.
    if (selection == 0 || values.empty())
        return plot;

    const TNullHistogram histogram = BinNullDistribution(values);
    const double lo = histogram.Lo, range = histogram.Hi - histogram.Lo;
    const double reach = kBreakDistance * range;
    int left = kNullPlotLeft, right = kNullPlotLeft + w;
    double a0 = 0.0, span = 1.0;
    // Right break when the candidate is beyond Hi by more than 0.35 of the null's range. With Lo
    // 0, Hi 10 and w 492, reach is 3.5, so a candidate of 14 breaks: the histogram spans x 54..427
    // and the candidate line sits at 54 + 452 = 506.
    if (histogram.Hi + reach < candidate) {
        plot.Break = TNullAxisBreak::Right;
        right = kNullPlotLeft + Trunc(0.76 * w);
        plot.CandidateX = kNullPlotLeft + Trunc(0.92 * w);
    } else if (lo - reach > candidate) {
        plot.Break = TNullAxisBreak::Left;
        left = kNullPlotLeft + Trunc(0.24 * w);
        plot.CandidateX = kNullPlotLeft + Trunc(0.08 * w);
    } else {
        a0 = std::min(lo, candidate);
        double a1 = std::max(histogram.Hi, candidate);
        span = a1 - a0;
        // Written as a negated comparison so that a NaN span falls back to 1 as well as a zero
        // span.
        if (!(span > 0.0))
            span = 1.0;
        const double pad = 0.05 * span;
        a0 -= pad;
        a1 += pad;
        span = a1 - a0;
    }
    // Only the break layouts can fail here, because their histogram gets 76% of w. For example, w
    // 25 gives 19 pixels and the frame stays empty.
    if (right - left <= 20)
        return plot;
    plot.HistogramShown = true;

    const std::int32_t maxCount = histogram.MaxCount;
    // Five count ticks from the top, labelled maxCount, down to the bottom, labelled 0.
    for (int k = 0; k <= 4; ++k)
        plot.CountTicks.push_back(
            {kNullPlotTop + Nearest(h * k / 4.0), FormatInteger(Nearest(maxCount * (1.0 - k / 4.0)))});

    const auto bins = static_cast<std::int32_t>(histogram.Counts.size());
    const int bottom = kNullPlotTop + h;
    for (std::int32_t i = 0; i < bins; ++i) {
        int x1 = 0, x2 = 0;
        // Broken axes share the squeezed span [left, right] evenly among the bins. The single axis
        // maps each bin's value edges through a0 and span, so the bars line up with the value
        // ticks.
        if (plot.Break != TNullAxisBreak::None) {
            x1 = left + Trunc(static_cast<double>(i) / bins * (right - left));
            x2 = left + Trunc(static_cast<double>(i + 1) / bins * (right - left));
        } else {
            const double e1 = lo + range * i / bins, e2 = lo + range * (i + 1) / bins;
            x1 = kNullPlotLeft + Nearest((e1 - a0) / span * w);
            x2 = kNullPlotLeft + Nearest((e2 - a0) / span * w);
        }
        // Rounding can give adjacent edges the same pixel; each bar keeps at least one pixel of
        // width.
        if (x1 >= x2)
            x2 = x1 + 1;
        // Scaled to h - 1, so the tallest bar stops one pixel below the frame's top line.
        const int barHeight = Nearest(static_cast<double>(histogram.Counts[i]) / maxCount * (h - 1));
        plot.Bars.push_back({x1, bottom - barHeight, x2, bottom});
    }

    if (plot.Break != TNullAxisBreak::None) {
        // Broken axes label only the histogram's own range, in quarters; the candidate gets its
        // value printed beside its line instead of on the axis.
        for (int k = 0; k <= 4; ++k)
            plot.ValueTicks.push_back(
                {left + Nearest((right - left) * k / 4.0), FormatFixed(lo + range * k / 4.0, 1, 12)});
        // The break mark sits 12 pixels into the gap, on the side where the axis was cut.
        plot.BreakMarkX = plot.Break == TNullAxisBreak::Right ? right + 12 : left - 12;
        plot.CandidateLabelShown = true;
        plot.CandidateLabel = FormatFixed(candidate, 1, 14);
    } else {
        for (int k = 0; k <= 5; ++k)
            plot.ValueTicks.push_back(
                {kNullPlotLeft + Nearest(w * k / 5.0), FormatFixed(a0 + span * k / 5.0, 1, 12)});
        plot.CandidateX = kNullPlotLeft + Nearest((candidate - a0) / span * w);
    }
    // Keeps the candidate line inside the frame whichever branch set CandidateX.
    plot.CandidateX = std::clamp(plot.CandidateX, kNullPlotLeft, kNullPlotLeft + w);
    return plot;
}
