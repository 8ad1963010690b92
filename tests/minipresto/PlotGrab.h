// A MiniPRESTO paint box grabbed as the user sees it, kept as a PNG in the test's folder for a look
// after a failure, and the pixel counts the plot tests compare with their layouts.
#pragma once

#include <QDir>
#include <QImage>
#include <QWidget>

namespace tessoral_test {

inline QImage GrabPlot(QWidget* box, const char* pngName) {
    const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QDir::current().filePath(pngName), "PNG");
    return image;
}

inline int CountColour(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

} // namespace tessoral_test
