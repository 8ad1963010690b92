// A MiniPRESTO paint box grabbed as the user sees it, kept as a PNG in the test's folder for a look
// after a failure, and the pixel counts the plot tests compare with their layouts.
#pragma once

#include <QDir>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <algorithm>

namespace tessoral_test {

inline QImage GrabPlot(QWidget* box, const char* pngName) {
    const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QDir::current().filePath(pngName), "PNG");
    return image;
}

// The pixels of `colour` inside `area` (its edges included), clipped to the image.
inline int CountColour(const QImage& image, QRgb colour, const QRect& area) {
    int count = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

inline int CountColour(const QImage& image, QRgb colour) {
    return CountColour(image, colour, image.rect());
}

} // namespace tessoral_test
