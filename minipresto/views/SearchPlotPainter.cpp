/*
 * Paints the period-search plot: panel, frame, period and score ticks with labels, grey dotted
 * predicted-period line, red dashed best-period line, blue curve and grey cursor line. It stops
 * after the panel when the plot area is too small, and after the frame when the curve is not
 * usable. Every position comes from the SearchPlotLayout scale and mappers with the same pw, so
 * the drawn curve, markers and cursor lookup agree. The pen colour found on entry is used for
 * labels and is set back before the later returns.
 */
#include "minipresto/views/SearchPlotPainter.h"

#include "app/NumberText.h"
#include "filterbank/InspectionCanvas.h"
#include "minipresto/views/PlotPanel.h"
#include "minipresto/views/PlotScale.h"
#include "minipresto/views/SearchPlotLayout.h"

#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <algorithm>

namespace {

const char kTitle[] = "Period Search - Reduced Chi-Square vs Period (ms)";
constexpr int kPeriodTicks = 6; // intervals
constexpr int kScoreTicks = 4;
constexpr int kTickLength = 4;
constexpr int kPeriodLabelGap = 2; // below the tick's end
// Score labels end at column 51, left of the ticks, which run from column 54 to the frame at 58.
constexpr int kScoreLabelRight = 51;
constexpr int kCurveWidth = 2;
const QColor kMarkerGrey(128, 128, 128);

} // namespace

void PaintSearchPlot(QPainter& canvas, int width, int height, const TSearchPlotData& plot) {
    DrawPlotPanel(canvas, width, height, kTitle);
    // The plot width excludes both side margins; the same pw must reach SearchPlotX and
    // SearchCursorIndex.
    const int pw = width - 2 * kSearchPlotSideMargin;
    const int ph = height - kPlotTopMargin - kPlotBottomMargin;
    if (pw <= kPlotMinExtent || ph <= kPlotMinExtent)
        return;
    // Kept so labels and the final pen use the caller's text colour.
    const QColor text = canvas.pen().color();
    const int left = kSearchPlotSideMargin;
    const int top = kPlotTopMargin;
    const int bottom = top + ph;
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(left, top, pw, ph);
    // Absent vectors read as empty, so SearchPlotUsable rejects them instead of the painter
    // dereferencing null.
    const std::vector<double> none;
    const std::vector<double>& periods = plot.Periods ? *plot.Periods : none;
    const std::vector<double>& scores = plot.Scores ? *plot.Scores : none;
    if (!SearchPlotUsable(plot.Searched, periods, scores)) {
        canvas.setPen(QPen(text, 1, Qt::SolidLine));
        return;
    }
    const TSearchPlotScale scale = SearchPlotScaleOf(periods, scores);

    for (int t = 0; t <= kPeriodTicks; ++t) {
        // Seven ticks at fractions 0, 1/6 ... 1 of the period span; each label is the period at
        // that fraction with 4 decimals.
        const double f = static_cast<double>(t) / kPeriodTicks;
        const int x = left + AxisPixel(f, pw);
        canvas.setPen(QPen(Qt::black, 1));
        canvas.drawLine(x, bottom, x, bottom + kTickLength);
        const std::string label = FormatFixed(scale.X0 + f * scale.XRange, 4);
        canvas.setPen(text);
        CanvasTextOut(canvas, x - PlotTextWidth(canvas, label) / 2, bottom + kTickLength + kPeriodLabelGap,
                      label);
    }
    // The score axis runs downward: t = 0 is the top, labelled with the padded highest score, and
    // t = 4 the bottom, labelled YMin.
    const double highest = scale.YMin + scale.YRange;
    for (int t = 0; t <= kScoreTicks; ++t) {
        const double f = static_cast<double>(t) / kScoreTicks;
        const int y = top + AxisPixel(f, ph);
        canvas.setPen(QPen(Qt::black, 1));
        canvas.drawLine(left - kTickLength, y, left, y);
        const std::string label = FormatFixed(highest - f * scale.YRange, 2, 10);
        canvas.setPen(text);
        CanvasTextOut(canvas, kScoreLabelRight - PlotTextWidth(canvas, label), y - PlotTextHeight(canvas) / 2,
                      label);
    }

    const double x1 = periods.back();
    // The predicted line is drawn only inside the curve's period span, so it cannot fall outside
    // the frame.
    if (plot.PredictionValid && scale.X0 <= plot.PredictedTopoMs && plot.PredictedTopoMs <= x1) {
        const int x = SearchPlotX(scale, plot.PredictedTopoMs, pw);
        canvas.setPen(QPen(kMarkerGrey, 1, Qt::DotLine));
        canvas.drawLine(x, top, x, bottom);
    }
    const std::vector<double>& finePeriods = plot.FinePeriods ? *plot.FinePeriods : none;
    const std::vector<double>& fineScores = plot.FineScores ? *plot.FineScores : none;
    // When the search gave no positive best period, this falls back to the highest fine or coarse
    // score.
    const double best = SearchPlotBestPeriod(plot.BestPeriodMs, finePeriods, fineScores, periods, scores);
    if (scale.X0 <= best && best <= x1) {
        const int x = SearchPlotX(scale, best, pw);
        canvas.setPen(QPen(Qt::red, 1, Qt::DashLine));
        canvas.drawLine(x, top, x, bottom);
    }

    QPolygon curve;
    // One point per period; SearchPlotUsable guarantees scores has the same count.
    curve.reserve(static_cast<int>(periods.size()));
    for (std::size_t i = 0; i < periods.size(); ++i)
        curve.append(QPoint(SearchPlotX(scale, periods[i], pw), SearchPlotY(scale, scores[i], ph)));
    canvas.setPen(QPen(Qt::blue, kCurveWidth, Qt::SolidLine));
    canvas.drawPolyline(curve);

    if (plot.CursorActive) {
        // Clamped to the frame columns, so a cursor over a margin draws on the frame edge.
        const int x = std::clamp(plot.CursorX, left, left + pw);
        canvas.setPen(QPen(kMarkerGrey, 1, Qt::DotLine));
        canvas.drawLine(x, top, x, bottom);
    }
    // Restores the caller's text colour with a plain one-pixel pen.
    canvas.setPen(QPen(text, 1, Qt::SolidLine));
}
