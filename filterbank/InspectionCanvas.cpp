#include "filterbank/InspectionCanvas.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace {
constexpr int kAxisFontPointSize = 8;
const char* const kAxisFontFamily = "DejaVu Sans";
const char* const kPlainBoxTitle = "Tessoral";
} // namespace

TPlotRect InsetPlotRect(const QRect& area, int left, int top, int right, int bottom) {
    // QRect's right() is the last pixel; the plot works with one past it.
    return TPlotRect{area.left() + left, area.top() + top, area.right() + 1 - right,
                     area.bottom() + 1 - bottom};
}

void CanvasTextOut(QPainter& canvas, int x, int y, const std::string& text) {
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
    canvas.drawRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
}

std::string ChangeFileExtension(const std::string& fileName, const std::string& extension) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return fileName + extension;
    return fileName.substr(0, dot) + extension;
}

void SavePaintingAsPng(platform::FileDialogRequest dialog, const std::string& proposedName, QSize size,
                       const std::function<void(QPainter& canvas, const QRect& area)>& draw) {
    dialog.fileName = proposedName;
    const std::optional<std::string> path = platform::CurrentDialogs().SaveFile(dialog);
    if (!path)
        return;
    QImage bitmap(size, QImage::Format_RGB32);
    bool saved = false;
    if (!bitmap.isNull()) {
        bitmap.fill(Qt::white);
        {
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

TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}
