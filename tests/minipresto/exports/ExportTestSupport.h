// Helpers of the data-file tests: a progress recorder, golden texts written with '@' for the regional
// decimal separator and '|' for CR LF, and the file's lines.
#pragma once

#include "minipresto/exports/ExportFrame.h"
#include "platform/RegionalSettings.h"

#include <string>
#include <utility>
#include <vector>

namespace tessoral_test {

struct ProgressRecorder {
    std::vector<std::pair<int, std::string>> reports;
    TExportProgress Callback() {
        return [this](int value, const std::string& text) { reports.emplace_back(value, text); };
    }
    std::vector<int> Values() const {
        std::vector<int> values;
        for (const auto& report : reports)
            values.push_back(report.first);
        return values;
    }
};

// '@' becomes the regional decimal separator, '|' a line end.
inline std::string Golden(const std::string& text) {
    const std::string separator = platform::DecimalSeparator();
    std::string bytes;
    for (char c : text) {
        if (c == '@')
            bytes += separator;
        else if (c == '|')
            bytes += "\r\n";
        else
            bytes += c;
    }
    return bytes;
}

inline std::vector<std::string> FileLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = bytes.find("\r\n"); end != std::string::npos; end = bytes.find("\r\n", start)) {
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace tessoral_test
