/*
 * Works out everything the time-series plot draws from the paint box size and the sample array:
 * plot extent, padded value range, labelled ticks, an optional zero line and the curve.
 * LayoutTimeSeriesPlot fills the result in stages and returns early, so a small box leaves
 * HasFrame false and missing or unusable data leaves HasSeries false with no ticks or curve. The
 * curve takes one of two forms chosen by TimeSeriesUsesColumns: a min/max stroke per pixel column
 * when samples outnumber columns more than twice, else a polyline through every sample.
 */
#include "minipresto/views/TimeSeriesPlotLayout.h"

#include "app/NumberText.h"

#include <algorithm>

namespace {

constexpr int kYTickDivisions = 4;
constexpr int kXTickDivisions = 5;
constexpr double kValuePadFraction = 0.03;
constexpr double kFlatHalfRange = 1.0;
constexpr double kWholeSecondsFrom = 100.0; // x labels drop their decimal from 100 s on
constexpr int kYLabelPrecision = 10;
constexpr int kXLabelPrecision = 12;

// Needs count of at least 1. A flat series is widened by 1 each way; otherwise 3 % is padded each
// side, so samples 0..10 give lo -0.3 and hi 10.3.
void FindRange(const float* samples, std::int64_t count, double& lo, double& hi) {
    lo = samples[0];
    hi = samples[0];
    for (std::int64_t i = 1; i < count; ++i) {
        const double v = samples[i];
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
    }
    if (hi <= lo) {
        lo -= kFlatHalfRange;
        hi += kFlatHalfRange;
    } else {
        const double pad = kValuePadFraction * (hi - lo);
        lo -= pad;
        hi += pad;
    }
}

std::vector<TColumnStroke> ColumnStrokes(const float* samples, std::int64_t count, int plotWidth, double lo,
                                         double range, int plotHeight) {
    std::vector<TColumnStroke> strokes;
    strokes.reserve(plotWidth);
    const double n = static_cast<double>(count);
    for (int c = 0; c < plotWidth; ++c) {
        // Column c covers samples [c*n/pw, (c+1)*n/pw); with 1000 samples over 200 columns, column
        // 3 covers samples 15 to 19.
        std::int64_t i0 = static_cast<std::int64_t>(static_cast<double>(c) / plotWidth * n);
        std::int64_t i1 = static_cast<std::int64_t>(static_cast<double>(c + 1) / plotWidth * n);
        // Forces at least one sample per column when columns outnumber samples.
        if (i1 <= i0)
            i1 = i0 + 1;
        i0 = std::max<std::int64_t>(i0, 0);
        i1 = std::min(i1, count);
        // Stops once a column starts past the last sample.
        if (i0 >= count)
            break;
        float lowest = samples[i0];
        float highest = samples[i0];
        for (std::int64_t i = i0 + 1; i < i1; ++i) {
            lowest = std::min(lowest, samples[i]);
            highest = std::max(highest, samples[i]);
        }
        // YMax is the row of the highest value, so each stroke runs from the column's maximum down
        // to its minimum.
        strokes.push_back({kTimeSeriesLeftMargin + c,
                           ValuePixelY(highest, lo, range, kPlotTopMargin, plotHeight),
                           ValuePixelY(lowest, lo, range, kPlotTopMargin, plotHeight)});
    }
    return strokes;
}

std::vector<TPlotPoint> Polyline(const float* samples, std::int64_t count, int plotWidth, double lo,
                                 double range, int plotHeight) {
    std::vector<TPlotPoint> points;
    points.reserve(count);
    // The x fraction is i / (count - 1), so the first sample is at the left edge and the last at
    // the right; the caller ensures count >= 2.
    const double last = static_cast<double>(count - 1);
    for (std::int64_t i = 0; i < count; ++i)
        points.push_back({kTimeSeriesLeftMargin + AxisPixel(static_cast<double>(i) / last, plotWidth),
                          ValuePixelY(samples[i], lo, range, kPlotTopMargin, plotHeight)});
    return points;
}

} // namespace

bool TimeSeriesUsesColumns(std::int64_t samples, int plotWidth) {
    // With plotWidth 400, columns are used from 801 samples on.
    return 2 * static_cast<std::int64_t>(plotWidth) < samples;
}

TTimeSeriesPlotLayout LayoutTimeSeriesPlot(int width, int height, bool built, const float* samples,
                                           std::int64_t count, double tsamp) {
    TTimeSeriesPlotLayout plot;
    plot.PlotWidth = width - kTimeSeriesLeftMargin - kTimeSeriesRightMargin;
    plot.PlotHeight = height - kPlotTopMargin - kPlotBottomMargin;
    if (plot.PlotWidth <= kPlotMinExtent || plot.PlotHeight <= kPlotMinExtent)
        return plot;
    plot.HasFrame = true;
    // The negated test also rejects a NaN tsamp.
    if (!built || !samples || count < 2 || !(tsamp > 0.0))
        return plot;
    plot.HasSeries = true;

    FindRange(samples, count, plot.Lo, plot.Hi);
    const double range = plot.Hi - plot.Lo;
    // Duration spans count - 1 sample intervals, from first sample to last.
    plot.DurationSec = static_cast<double>(count - 1) * tsamp;
    const int pw = plot.PlotWidth;
    const int ph = plot.PlotHeight;
    const int baseline = kPlotTopMargin + ph;

    for (int j = 0; j <= kYTickDivisions; ++j) {
        const double f = static_cast<double>(j) / kYTickDivisions;
        // Ticks run top to bottom: j = 0 is the top row, labelled Hi.
        plot.YTicks.push_back(
            {AxisPixel(f, ph) + kPlotTopMargin, FormatFixed(plot.Hi - f * range, 2, kYLabelPrecision)});
    }
    // One decimal below 100 s, none from then on.
    const int xDecimals = plot.DurationSec < kWholeSecondsFrom ? 1 : 0;
    for (int k = 0; k <= kXTickDivisions; ++k) {
        const double f = static_cast<double>(k) / kXTickDivisions;
        plot.XTicks.push_back({AxisPixel(f, pw) + kTimeSeriesLeftMargin,
                               FormatFixed(f * plot.DurationSec, xDecimals, kXLabelPrecision)});
    }
    // A zero line exists only when the padded range straddles zero; its row is measured up from
    // the baseline by zero's fraction of the range.
    if (plot.Lo < 0.0 && plot.Hi > 0.0)
        plot.ZeroLineY = baseline - AxisPixel((0.0 - plot.Lo) / range, ph);

    if (TimeSeriesUsesColumns(count, pw))
        plot.Columns = ColumnStrokes(samples, count, pw, plot.Lo, range, ph);
    else
        plot.Polyline = Polyline(samples, count, pw, plot.Lo, range, ph);
    return plot;
}
