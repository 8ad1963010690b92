// What the MULTI-BIN tests read back: a CSV line split into its fields as RFC 4180 reads them, and the
// pixels of one colour in a picture.
#pragma once

#include <QImage>
#include <QRect>
#include <algorithm>
#include <string>
#include <vector>

namespace tessoral_test {

inline std::vector<std::string> SplitCsvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char ch : line) {
        if (ch == '"')
            quoted = !quoted;
        else if (ch == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += ch;
    }
    return fields;
}

inline int CountColour(const QImage& image, QRgb colour, const QRect& area) {
    int count = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

} // namespace tessoral_test
