/*
 * Draws the profile and time-series plots from layouts computed beforehand, adding no geometry of
 * its own. Each painter first draws the shared panel and title, then returns at once if the layout
 * has no frame. Otherwise it draws the frame and ticks in black, plus the labels in the text
 * colour that the panel left on the pen. It then adds the dotted silver guide lines and the navy
 * data on top. At the end it resets the pen to that text colour, 1 pixel solid, so the painter
 * ends in the state DrawPlotPanel left it in.
 */
#include "minipresto/views/PlotPainters.h"

#include "filterbank/InspectionCanvas.h"
#include "minipresto/views/PlotPanel.h"

#include <QPainter>
#include <QPen>
#include <QPolygon>

namespace {

const char kTimeSeriesTitle[] = "Normalized Time Series";
constexpr int kTickLength = 4;
constexpr int kYLabelGap = 3;  // between a label's right edge and its tick
constexpr int kXLabelGap = 2;  // between the tick's end and the label's top
constexpr int kCurveWidth = 2; // the profile; the time series is drawn 1 px wide

// Builds a QColor from the three-entry RGB arrays in PlotPainters.h.
QColor Rgb(const int (&rgb)[3]) {
    return QColor(rgb[0], rgb[1], rgb[2]);
}

// The frame on x = left and left + pw, y = top and top + ph.
void Frame(QPainter& canvas, int left, int plotWidth, int plotHeight) {
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(left, kPlotTopMargin, plotWidth, plotHeight);
}

// Each tick runs down from the baseline by kTickLength. Its label is centred on the tick, just
// below it. The pen switches between black and the text colour for every tick.
void BottomTicks(QPainter& canvas, const std::vector<TPlotTick>& ticks, int baseline, const QColor& text) {
    for (const TPlotTick& tick : ticks) {
        canvas.setPen(QPen(Qt::black, 1));
        canvas.drawLine(tick.Position, baseline, tick.Position, baseline + kTickLength);
        canvas.setPen(text);
        CanvasTextOut(canvas, tick.Position - PlotTextWidth(canvas, tick.Label) / 2,
                      baseline + kTickLength + kXLabelGap, tick.Label);
    }
}

// Ticks stick out left of the frame. Each label is right-aligned at labelRight and centred
// vertically on the tick by half the font height.
void LeftTicks(QPainter& canvas, const std::vector<TPlotTick>& ticks, int left, const QColor& text) {
    const int labelRight = left - kTickLength - kYLabelGap;
    for (const TPlotTick& tick : ticks) {
        canvas.setPen(QPen(Qt::black, 1));
        canvas.drawLine(left - kTickLength, tick.Position, left, tick.Position);
        canvas.setPen(text);
        CanvasTextOut(canvas, labelRight - PlotTextWidth(canvas, tick.Label),
                      tick.Position - PlotTextHeight(canvas) / 2, tick.Label);
    }
}

void Polyline(QPainter& canvas, const std::vector<TPlotPoint>& points) {
    QPolygon polygon;
    polygon.reserve(static_cast<int>(points.size()));
    for (const TPlotPoint& p : points)
        polygon.append(QPoint(p.X, p.Y));
    canvas.drawPolyline(polygon);
}

} // namespace

void PaintProfilePlot(QPainter& canvas, int width, int height, const TProfilePlotLayout& plot) {
    DrawPlotPanel(canvas, width, height, plot.Title);
    if (!plot.HasFrame)
        return;
    // DrawPlotPanel has just set the pen to the window-text colour; it is captured here for the
    // labels and for restoring the pen at the end.
    const QColor text = canvas.pen().color();
    const int pw = plot.PlotWidth;
    const int ph = plot.PlotHeight;
    const int baseline = kPlotTopMargin + ph;
    Frame(canvas, kProfileLeftMargin, pw, ph);
    // The phase axis is drawn even when there is no profile yet, as the layout fills PhaseTicks
    // before its profile check.
    BottomTicks(canvas, plot.PhaseTicks, baseline, text);
    if (plot.HasProfile) {
        LeftTicks(canvas, plot.ValueTicks, kProfileLeftMargin, text);
        canvas.setPen(QPen(Rgb(kPlotSilver), 1, Qt::DotLine));
        // MeanLineY is empty when the layout decided the mean falls outside the value range.
        if (plot.MeanLineY)
            canvas.drawLine(kProfileLeftMargin, *plot.MeanLineY, kProfileLeftMargin + pw, *plot.MeanLineY);
        for (int x : plot.PeakLineX)
            canvas.drawLine(x, kPlotTopMargin, x, baseline);
        canvas.setPen(QPen(Rgb(kPlotNavy), kCurveWidth, Qt::SolidLine));
        // The curve is drawn last, 2 pixels wide, so it lies over the dotted guides.
        Polyline(canvas, plot.Curve);
    }
    canvas.setPen(QPen(text, 1, Qt::SolidLine));
}

void PaintTimeSeriesPlot(QPainter& canvas, int width, int height, const TTimeSeriesPlotLayout& plot) {
    // The title is fixed here, unlike the profile plot, whose layout carries its own title.
    DrawPlotPanel(canvas, width, height, kTimeSeriesTitle);
    if (!plot.HasFrame)
        return;
    const QColor text = canvas.pen().color();
    const int pw = plot.PlotWidth;
    const int baseline = kPlotTopMargin + plot.PlotHeight;
    Frame(canvas, kTimeSeriesLeftMargin, pw, plot.PlotHeight);
    if (plot.HasSeries) {
        LeftTicks(canvas, plot.YTicks, kTimeSeriesLeftMargin, text);
        BottomTicks(canvas, plot.XTicks, baseline, text);
        if (plot.ZeroLineY) {
            canvas.setPen(QPen(Rgb(kPlotSilver), 1, Qt::DotLine));
            canvas.drawLine(kTimeSeriesLeftMargin, *plot.ZeroLineY, kTimeSeriesLeftMargin + pw,
                            *plot.ZeroLineY);
        }
        canvas.setPen(QPen(Rgb(kPlotNavy), 1, Qt::SolidLine));
        // One vertical stroke per column from YMax to YMin, drawn before the polyline so the line
        // lies on top.
        for (const TColumnStroke& column : plot.Columns)
            canvas.drawLine(column.X, column.YMax, column.X, column.YMin);
        Polyline(canvas, plot.Polyline);
    }
    canvas.setPen(QPen(text, 1, Qt::SolidLine));
}
