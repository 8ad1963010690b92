// Helpers of the data-file tests: a recorder of the file layer's writes, a progress recorder, golden texts
// written with '@' for the regional decimal separator and '|' for CR LF, the file's lines, and the fixture of
// a file written in each regional case.
#pragma once

#include "minipresto/exports/ExportFrame.h"
#include "platform/FileFaults.h"
#include "platform/RegionalSettings.h"
#include "tests/app/RegionalLocales.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace tessoral_test {

// Records the size of every write the file layer is asked for, in order; clears the faults at the end.
class WriteRecorder {
public:
    WriteRecorder() {
        platform::SetFileStepObserver([this](platform::FileStep step, std::size_t bytes) {
            if (step == platform::FileStep::Write)
                writes.push_back(bytes);
        });
    }
    ~WriteRecorder() {
        platform::SetFileStepObserver({});
        platform::ClearFileFaults();
    }
    WriteRecorder(const WriteRecorder&) = delete;
    WriteRecorder& operator=(const WriteRecorder&) = delete;
    std::vector<std::size_t> writes;
};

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

// One data file written under a regional case: its path in a fresh folder, what the writer reports, and
// a message the writer must clear.
class ExportFileTest : public ::testing::TestWithParam<RegionalCase> {
protected:
    explicit ExportFileTest(const char* fileName) : path(folder.File(fileName)) {}
    RegionalScope regional{GetParam()};
    TempFolder folder;
    std::string path;
    ProgressRecorder progress;
    std::string message = "stale";
};

} // namespace tessoral_test
