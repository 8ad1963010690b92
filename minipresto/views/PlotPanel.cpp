/*
 * Paints the common plot panel and measures text in the painter's current font. DrawPlotPanel
 * fills the whole box with the button colour and draws a two-ring raised edge from the application
 * palette. It then whitens the interior inside a three-pixel inset and centres the title near the
 * top. The two measuring functions let layouts and painters place labels with the same font that
 * draws them.
 */
#include "minipresto/views/PlotPanel.h"

#include "filterbank/InspectionCanvas.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace {

constexpr int kEdgeWidth = 2;     // two rings of the raised edge
constexpr int kInteriorInset = 3; // one button-face pixel between edge and interior
constexpr int kTitleTop = 6;
constexpr int kTitleMinLeft = 6;

// Lit lines cover the top and left and stop one pixel short of the far corners. Shaded lines cover
// the bottom and right, corners included, so the shaded colour owns the bottom-left and top-right
// ends.
void EdgeRing(QPainter& canvas, int left, int top, int right, int bottom, const QColor& lit,
              const QColor& shaded) {
    canvas.setPen(lit);
    canvas.drawLine(left, top, right - 1, top);
    canvas.drawLine(left, top, left, bottom - 1);
    canvas.setPen(shaded);
    canvas.drawLine(left, bottom, right, bottom);
    canvas.drawLine(right, top, right, bottom);
}

} // namespace

void DrawPlotPanel(QPainter& canvas, int width, int height, const std::string& title) {
    const QPalette palette = QGuiApplication::palette();
    canvas.fillRect(0, 0, width, height, palette.color(QPalette::Button));
    // Both rings need at least 4 pixels each way; a smaller box keeps the plain button fill.
    if (width >= 2 * kEdgeWidth && height >= 2 * kEdgeWidth) {
        // Raised: the outer ring lit from the top left and darkest at the bottom right, the inner ring
        // brightest at the top left.
        EdgeRing(canvas, 0, 0, width - 1, height - 1, palette.color(QPalette::Midlight),
                 palette.color(QPalette::Shadow));
        EdgeRing(canvas, 1, 1, width - 2, height - 2, palette.color(QPalette::Light),
                 palette.color(QPalette::Dark));
    }
    // The white fill starts at pixel 3, leaving pixel 2 as the button-face gap between the inner
    // ring (pixel 1) and the interior.
    if (width > 2 * kInteriorInset && height > 2 * kInteriorInset)
        canvas.fillRect(kInteriorInset, kInteriorInset, width - 2 * kInteriorInset,
                        height - 2 * kInteriorInset, Qt::white);
    canvas.setPen(palette.color(QPalette::WindowText));
    canvas.setBrush(Qt::NoBrush);
    // Centred, but never closer than 6 pixels to the left edge, so a title wider than the box
    // starts at x 6 rather than off the panel.
    const int x = std::max((width - PlotTextWidth(canvas, title)) / 2, kTitleMinLeft);
    CanvasTextOut(canvas, x, kTitleTop, title);
}

int PlotTextWidth(const QPainter& canvas, const std::string& text) {
    return QFontMetrics(canvas.font()).horizontalAdvance(QString::fromStdString(text));
}

int PlotTextHeight(const QPainter& canvas) {
    return QFontMetrics(canvas.font()).height();
}
