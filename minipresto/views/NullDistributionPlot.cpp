// The VALIDATION page's null-distribution plot: the controller's painter draws the layout that
// NullPlotLayout works out from the selected null and its candidate. Called from the paint box's
// paint handler only; it reads the controller's plot state and changes nothing.
#include "filterbank/InspectionCanvas.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/NullPlotLayout.h"
#include "minipresto/views/PlotPanel.h"

#include <QPainter>
#include <QPen>

namespace {

constexpr int kTickLength = 4;
constexpr int kCountLabelGap = 3; // between a count label's right end and its tick
constexpr int kValueLabelGap = 2; // between a value tick's end and its label's top
constexpr int kCandidateWidth = 2;
const QColor kSkyBlue(0xA6, 0xCA, 0xF0);
const QColor kNavy(0x00, 0x00, 0x80);

// The canvas's Rectangle(x1, y1, x2, y2): right and bottom edges on x2 - 1 and y2 - 1.
void CanvasRectangle(QPainter& canvas, int x1, int y1, int x2, int y2) {
    if (x2 - x1 < 1 || y2 - y1 < 1)
        return;
    if (x2 - x1 == 1 || y2 - y1 == 1)
        canvas.drawLine(x1, y1, x2 - 1, y2 - 1);
    else
        canvas.drawRect(x1, y1, x2 - 1 - x1, y2 - 1 - y1);
}

void PaintNullPlot(QPainter& canvas, int width, int height, const TNullPlotLayout& plot) {
    DrawPlotPanel(canvas, width, height, plot.Title);
    if (!plot.FrameShown)
        return;
    const QColor text = canvas.pen().color();
    const int w = plot.PlotWidth;
    const int h = plot.PlotHeight;
    const int bottom = kNullPlotTop + h;
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(kNullPlotLeft, kNullPlotTop, w, h);
    if (!plot.HistogramShown) {
        canvas.setPen(QPen(text, 1, Qt::SolidLine));
        return;
    }

    const int countLabelRight = kNullPlotLeft - kTickLength - kCountLabelGap;
    for (const TNullPlotTick& tick : plot.CountTicks) {
        canvas.setPen(QPen(Qt::black, 1));
        canvas.drawLine(kNullPlotLeft - kTickLength, tick.Position, kNullPlotLeft, tick.Position);
        canvas.setPen(text);
        CanvasTextOut(canvas, countLabelRight - PlotTextWidth(canvas, tick.Label),
                      tick.Position - PlotTextHeight(canvas) / 2, tick.Label);
    }

    canvas.setPen(QPen(kNavy, 1, Qt::SolidLine));
    canvas.setBrush(kSkyBlue);
    for (const TNullPlotBar& bar : plot.Bars)
        CanvasRectangle(canvas, bar.X1, bar.Y1, bar.X2, bar.Y2);
    canvas.setBrush(Qt::NoBrush);

    const int labelTop = bottom + kTickLength + kValueLabelGap;
    for (const TNullPlotTick& tick : plot.ValueTicks) {
        canvas.setPen(QPen(Qt::black, 1));
        canvas.drawLine(tick.Position, bottom, tick.Position, bottom + kTickLength);
        canvas.setPen(text);
        CanvasTextOut(canvas, tick.Position - PlotTextWidth(canvas, tick.Label) / 2, labelTop, tick.Label);
    }
    if (plot.Break != TNullAxisBreak::None) {
        const int bx = plot.BreakMarkX;
        canvas.setPen(QPen(Qt::black, 1));
        canvas.drawLine(bx - 5, bottom + 4, bx + 1, bottom - 4);
        canvas.drawLine(bx + 2, bottom + 4, bx + 8, bottom - 4);
    }
    if (plot.CandidateLabelShown) {
        canvas.setPen(text);
        CanvasTextOut(canvas, plot.CandidateX - PlotTextWidth(canvas, plot.CandidateLabel) / 2, labelTop,
                      plot.CandidateLabel);
    }

    canvas.setPen(QPen(Qt::red, kCandidateWidth, Qt::SolidLine));
    canvas.drawLine(plot.CandidateX, kNullPlotTop, plot.CandidateX, bottom);
    canvas.setPen(QPen(text, 1, Qt::SolidLine));
}

} // namespace

void TMiniPrestoController::PaintNullDistribution(QPainter& canvas) const {
    if (!PaintBoxCalibration)
        return;
    const int width = PaintBoxCalibration->ClientWidth();
    const int height = PaintBoxCalibration->ClientHeight();
    PaintNullPlot(canvas, width, height,
                  LayoutNullDistribution(width, height, ValidationPlotSelection, ValidationPlotData,
                                         ValidationPlotCandidate));
}
