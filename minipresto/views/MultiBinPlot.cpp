/*
 * Draws the MULTI-BIN comparison plot into a box of the given size. PaintMultiBinPlot fills the
 * box white, keeps at most four rows whose profile has two or more values, and z-standardises each
 * through StandardizedProfile. All kept curves share one vertical range, widened by 8% at each
 * end. The title, a legend entry per curve, the frame, the phase ticks, the zero line and the
 * curves follow, with ValueToY turning each value into a pixel row.
 */
#include "minipresto/views/MultiBinPlot.h"

#include "app/NumberText.h"
#include "filterbank/InspectionCanvas.h"
#include "minipresto/views/MultiBinTable.h"
#include "minipresto/views/PlotPanel.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace {

// The whole box must be at least 120 x 90; a smaller box gets the white fill only.
constexpr int kMinWidth = 120;
constexpr int kMinHeight = 90;
// Limits on the plot area's right and bottom edges. Right is width less 14, so a box that passed
// the 120 width test always clears 72. Bottom is height less 48, so heights 90 to 111 fail: height
// 100 gives bottom 52 and an empty white box.
constexpr int kMinRight = 72;
constexpr int kMinBottom = 63;
// Caps the kept curves and sizes the colour table; kept curve i takes colour i.
constexpr int kMaxCurves = 4;
constexpr double kRangeMargin = 0.08; // of the range, added at both ends
constexpr double kNoValueYet = 1e100;
const char kTitle[] = "MULTI-BIN Best-period folded profiles - normalized comparison";
const char kPlaceholder[] = "Run MULTI-BIN to display the four Best-period folded profiles.";
const QColor kCurveColours[kMaxCurves] = {QColor(0, 0, 255), QColor(255, 0, 0), QColor(0, 128, 0),
                                          QColor(255, 0, 255)};
const QColor kSilver(192, 192, 192);
// Legend entries: a short line at y 27 and the text beside it.
constexpr int kLegendLineY = 27;
constexpr int kLegendLineLength = 18;
constexpr int kLegendTextGap = 23;
constexpr int kLegendTextY = 21;
constexpr int kLegendEntryGap = 41;
constexpr int kCurveWidth = 2;
constexpr int kPhaseTicks = 4; // intervals of 0.25
constexpr int kTickLength = 4;
constexpr int kTickLabelGap = 6;

struct Curve {
    int Bins = 0;
    std::vector<double> Z;
};

// Maps low to bottom and high to the plot's top edge, truncating toward zero; the caller keeps
// high above low. Example: low -2, high 2, bottom 200, top 43, and z 0 give 200 - trunc(0.5 * 157)
// = 122.
int ValueToY(double z, double low, double high, int bottom) {
    return bottom - static_cast<int>(std::trunc((z - low) / (high - low) * (bottom - kMultiBinPlotTop)));
}

} // namespace

void PaintMultiBinPlot(QPainter& canvas, int width, int height, const std::vector<TMPMultiBinResult>& rows) {
    const QPalette palette = QGuiApplication::palette();
    const QColor windowText = palette.color(QPalette::WindowText);
    canvas.fillRect(0, 0, width, height, Qt::white);
    // The plots' sans-serif face at 8 points.
    canvas.setFont(QFont("DejaVu Sans", 8));
    canvas.setPen(windowText);
    if (width < kMinWidth || height < kMinHeight)
        return;

    std::vector<Curve> curves;
    // Rows with fewer than two profile values are skipped without using a colour, and rows after
    // the fourth kept one are ignored.
    for (const TMPMultiBinResult& row : rows) {
        if (row.Profile.size() >= 2 && static_cast<int>(curves.size()) < kMaxCurves)
            curves.push_back({row.ProfileBins, StandardizedProfile(row.Profile)});
    }
    if (curves.empty()) {
        canvas.setPen(palette.color(QPalette::Disabled, QPalette::WindowText));
        CanvasTextOut(canvas, 12, 12, kPlaceholder);
        return;
    }
    const int left = kMultiBinPlotLeft;
    const int top = kMultiBinPlotTop;
    const int right = width - kMultiBinPlotRightMargin;
    const int bottom = height - kMultiBinPlotBottomMargin;
    if (right <= kMinRight || bottom <= kMinBottom)
        return;

    double low = kNoValueYet;
    double high = -kNoValueYet;
    for (const Curve& curve : curves) {
        for (double z : curve.Z) {
            low = std::min(low, z);
            high = std::max(high, z);
        }
    }
    // Equal extremes become the range -1 to 1, which keeps ValueToY's divisor above zero. Flat
    // profiles standardise to all zeros and so take this path.
    if (!(high > low)) {
        low = -1.0;
        high = 1.0;
    }
    const double margin = (high - low) * kRangeMargin;
    low -= margin;
    high += margin;

    CanvasTextOut(canvas, left, 3, kTitle);
    int legendX = left;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        canvas.setPen(QPen(kCurveColours[i], kCurveWidth, Qt::SolidLine));
        canvas.drawLine(legendX, kLegendLineY, legendX + kLegendLineLength, kLegendLineY);
        const std::string label = FormatInteger(curves[i].Bins) + " bins";
        canvas.setPen(windowText);
        CanvasTextOut(canvas, legendX + kLegendTextGap, kLegendTextY, label);
        legendX += PlotTextWidth(canvas, label) + kLegendEntryGap;
    }

    // The frame's right and bottom edges are the last pixels inside it, one short of right and bottom.
    canvas.setPen(QPen(kSilver, 1, Qt::SolidLine));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(left, top, right - left - 1, bottom - top - 1);
    // Five ticks at phase 0, 0.25, 0.5, 0.75 and 1, each label centred under its tick. Example:
    // width 400 gives right 386, so phase 0.25 lands at 52 + trunc(334 * 0.25) = 135.
    for (int j = 0; j <= kPhaseTicks; ++j) {
        const double phase = static_cast<double>(j) / kPhaseTicks;
        const int x = left + static_cast<int>(std::trunc((right - left) * phase));
        canvas.setPen(kSilver);
        canvas.drawLine(x, bottom, x, bottom + kTickLength);
        const std::string label = FormatFixed(phase, 2, 4);
        canvas.setPen(windowText);
        CanvasTextOut(canvas, x - PlotTextWidth(canvas, label) / 2, bottom + kTickLabelGap, label);
    }
    if (low < 0.0 && high > 0.0) {
        const int y = ValueToY(0.0, low, high, bottom);
        canvas.setPen(QPen(kSilver, 1, Qt::DotLine));
        canvas.drawLine(left, y, right, y);
    }
    canvas.setPen(windowText);
    CanvasTextOut(canvas, 5, 41, "Norm.");
    CanvasTextOut(canvas, (right + left) / 2 - 18, bottom + 27, "phase");

    for (std::size_t i = 0; i < curves.size(); ++i) {
        const std::vector<double>& z = curves[i].Z;
        const double n = static_cast<double>(z.size());
        QPolygon points;
        points.reserve(static_cast<int>(z.size()));
        // Point k sits at its bin's centre, phase (k + 0.5) / n, the same phase the CSV writes; 64
        // bins put the first point at 0.0078.
        for (std::size_t k = 0; k < z.size(); ++k)
            points << QPoint(
                left + static_cast<int>(std::trunc((right - left) * (static_cast<double>(k) + 0.5) / n)),
                ValueToY(z[k], low, high, bottom));
        canvas.setPen(QPen(kCurveColours[i], kCurveWidth, Qt::SolidLine));
        canvas.drawPolyline(points);
    }
    canvas.setPen(QPen(windowText, 1));
    canvas.setBrush(Qt::SolidPattern);
}
