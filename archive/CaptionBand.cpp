/*
 * Paints the band into an existing image with one QPainter: white from the row down, a silver rule
 * along the row, then one line of black text.
 */
#include "archive/CaptionBand.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace {

constexpr int kTextLeft = 8;
constexpr int kTextTop = 6;
constexpr int kFontPoints = 8;
const QColor kSilver(192, 192, 192);

} // namespace

void DrawCaptionBand(QImage* bitmap, int row, const std::string& text) {
    if (!bitmap || bitmap->isNull() || row < 0 || row >= bitmap->height())
        return;
    QPainter canvas(bitmap);
    canvas.fillRect(QRect(0, row, bitmap->width(), bitmap->height() - row), Qt::white);
    canvas.setPen(kSilver);
    canvas.drawLine(0, row, bitmap->width() - 1, row);
    canvas.setFont(QFont("DejaVu Sans", kFontPoints));
    canvas.setPen(Qt::black);
    canvas.setBackgroundMode(Qt::TransparentMode);
    const QRect area(kTextLeft, row + kTextTop, bitmap->width(), bitmap->height());
    // Single-line mode turns any line breaks in the text into spaces, so the caption never grows a
    // second row.
    canvas.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(text));
}
