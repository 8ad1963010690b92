/*
 * Drawing and file helpers shared by the inspection windows. They place evenly spaced axis ticks
 * with labels, inset plot rectangles in half-open pixel coordinates, draw text positioned by its
 * top edge, frame rectangles, export a painting as PNG through a save dialog, show messages in a
 * plain box and hold a wait cursor for a scope.
 */
#include "filterbank/InspectionCanvas.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace {
constexpr int kAxisFontPointSize = 8;
constexpr int kAxisTickLength = 5;
constexpr int kAxisLabelGap = 8; // labels below the bottom ticks, and raised beside the left ones
const char* const kAxisFontFamily = "DejaVu Sans";
const char* const kPlainBoxTitle = "Tessoral";
} // namespace

// Returns divisions + 1 ticks, positioned by integer division, and divisions must be above zero.
// Example: start 10, extent 100, divisions 4 gives 10, 35, 60, 85 and 110.
std::vector<TAxisTick> EvenAxisTicks(int start, int extent, int divisions,
                                     const std::function<std::string(int)>& labelOf) {
    std::vector<TAxisTick> ticks;
    for (int i = 0; i <= divisions; ++i)
        ticks.push_back({start + i * extent / divisions, labelOf(i)});
    return ticks;
}

// Bottom ticks point down from the plot's bottom edge; left ticks point left from its left edge.
// Labels are shifted by the given offsets.
void DrawAxisTicks(QPainter& canvas, const TPlotRect& plot, const std::vector<TAxisTick>& bottomTicks,
                   int bottomLabelShift, const std::vector<TAxisTick>& leftTicks, int leftLabelX) {
    canvas.setFont(InspectionAxisFont());
    canvas.setPen(Qt::black);
    for (const TAxisTick& tick : bottomTicks) {
        canvas.drawLine(tick.Position, plot.Bottom, tick.Position, plot.Bottom + kAxisTickLength);
        CanvasTextOut(canvas, tick.Position - bottomLabelShift, plot.Bottom + kAxisLabelGap, tick.Label);
    }
    for (const TAxisTick& tick : leftTicks) {
        canvas.drawLine(plot.Left - kAxisTickLength, tick.Position, plot.Left, tick.Position);
        CanvasTextOut(canvas, leftLabelX, tick.Position - kAxisLabelGap, tick.Label);
    }
}

TPlotRect InsetPlotRect(const QRect& area, int left, int top, int right, int bottom) {
    // QRect's right() is the last pixel; the plot works with one past it.
    return TPlotRect{area.left() + left, area.top() + top, area.right() + 1 - right,
                     area.bottom() + 1 - bottom};
}

void CanvasTextOut(QPainter& canvas, int x, int y, const std::string& text) {
    // drawText takes a baseline; adding the ascent makes y the top of the text.
    canvas.drawText(x, y + QFontMetrics(canvas.font()).ascent(), QString::fromStdString(text));
}

QFont InspectionAxisFont(bool bold) {
    QFont font(kAxisFontFamily, kAxisFontPointSize);
    font.setBold(bold);
    return font;
}

void FrameRect(QPainter& canvas, const TPlotRect& rect) {
    canvas.setPen(Qt::black);
    canvas.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than its width and height, hence the minus one.
    canvas.drawRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
}

// A dot before the last slash belongs to a folder name, so then the extension is appended.
// Example: "/a.b/c" gives "/a.b/c.png", and "x.fil" gives "x.png".
std::string ChangeFileExtension(const std::string& fileName, const std::string& extension) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return fileName + extension;
    return fileName.substr(0, dot) + extension;
}

// dialog is a copy, so setting its file name leaves the caller's request unchanged. A cancelled
// dialog returns without a message.
void SavePaintingAsPng(platform::FileDialogRequest dialog, const std::string& proposedName, QSize size,
                       const std::function<void(QPainter& canvas, const QRect& area)>& draw) {
    dialog.fileName = proposedName;
    const std::optional<std::string> path = platform::CurrentDialogs().SaveFile(dialog);
    if (!path)
        return;
    QImage bitmap(size, QImage::Format_RGB32);
    bool saved = false;
    // A null image, for example when the pixels cannot be allocated, skips drawing and reports a
    // failed save.
    if (!bitmap.isNull()) {
        bitmap.fill(Qt::white);
        {
            // The inner scope ends the painter before save, so every stroke is in the image when
            // it is written.
            QPainter canvas(&bitmap);
            draw(canvas, bitmap.rect());
        }
        saved = bitmap.save(QString::fromStdString(*path), "PNG");
    }
    if (!saved)
        ShowInspectionMessage("Cannot save the PNG image: " + *path);
}

void ShowInspectionMessage(const std::string& text) {
    platform::ShowMessage(kPlainBoxTitle, text);
}

// Sets the application's override cursor for the object's lifetime; the destructor restores the
// previous one.
TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}
