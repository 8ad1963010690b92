/*
 * Turns one file into a row of the comparison grid. ComparedObservationRow picks the reader by
 * extension: the sidecar reader, or a bounded CSV read parsed as key,value lines that must name
 * the summary format. CompareCells then maps the resulting name=value list onto the columns
 * through kCompareKeys.
 */
#include "archive/ComparedObservation.h"

#include "archive/ArchiveText.h"
#include "archive/ObservationSummary.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

#include <array>

namespace {

const char kInvalidSize[] = "Observation summary file has an invalid size.";

// One column's source: the key read from a summary CSV and the section.name key read from a
// sidecar.
struct CompareKeys {
    const char* csvKey;
    const char* sidecarKey; // nullptr: a sidecar row shows "--"
};
// Columns 1 to 14; column 0 is the file name.
constexpr std::array<CompareKeys, kCompareColumnCount - 1> kCompareKeys = {{
    {"source", "source.name"},
    {"start_utc", "observation.start_utc"},
    {"duration_s", "observation.calculated_duration_s"},
    {"profile_bins", nullptr},
    {"measured_best_ms", nullptr},
    {"predicted_topocentric_ms", nullptr},
    {"delta_us", nullptr},
    {"snr", nullptr},
    {"theo_sigma", nullptr},
    {"cal_sigma", nullptr},
    {"scr_sigma", nullptr},
    {"rfi_masked_percent", nullptr},
    {"dropped_blocks", "acquisition.dropped_blocks"},
    {"integrity_passed", "integrity.passed"},
}};

bool IsSidecarName(const std::string& name) {
    // Only the text from the last dot counts, in any letter case: "run.JSON" is a sidecar,
    // "run.json.csv" is not.
    const std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && SameText(name.substr(dot), ".json");
}

} // namespace

std::string FileNamePart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ParseObservationSummaryCsv(const std::string& bytes, NameValueList& fields) {
    // Cleared first, so a reused list never keeps keys from an earlier file.
    fields.Clear();
    std::string key, value;
    for (const std::string& line : SplitTextLines(bytes))
        if (CsvSplitKeyValue(line, key, value))
            fields.Set(key, value);
}

bool ReadObservationSummaryCsv(const std::string& path, NameValueList& fields, std::string& error) {
    error.clear();
    std::string bytes;
    int errorNumber = 0;
    switch (platform::ReadFileBounded(path, kObservationSummaryLimitBytes, bytes, errorNumber)) {
    case platform::BoundedRead::Done:
        break;
    case platform::BoundedRead::Missing:
    case platform::BoundedRead::OpenFailed:
        error = "Cannot open file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber);
        return false;
    case platform::BoundedRead::ReadFailed:
        error = "Cannot read file \"" + path + "\". " + platform::SystemErrorMessage(errorNumber);
        return false;
    case platform::BoundedRead::NotRegular: // a pipe or device has no size to trust
    case platform::BoundedRead::TooLarge:
        error = kInvalidSize;
        return false;
    }
    // An empty file reads as Done but holds no summary, so it fails with the size message too.
    if (bytes.empty()) {
        error = kInvalidSize;
        return false;
    }
    ParseObservationSummaryCsv(bytes, fields);
    return true;
}

std::vector<std::string> CompareCells(const std::string& fileName, const NameValueList& fields,
                                      bool sidecar) {
    // Cell 0 is the file name, then one cell per key: 1 + 14 = 15 cells.
    std::vector<std::string> cells(1, fileName);
    for (const CompareKeys& keys : kCompareKeys) {
        std::string value;
        if (!sidecar)
            value = fields.Value(keys.csvKey);
        else if (keys.sidecarKey)
            value = ValueOrDash(&fields, keys.sidecarKey);
        cells.push_back(value);
    }
    // One pass turns every empty text into "--": a sidecar column without a key, a CSV key with no
    // value, even an empty file name.
    for (std::string& cell : cells)
        if (cell.empty())
            cell = kMissingValue;
    return cells;
}

bool ComparedObservationRow(const std::string& path, std::vector<std::string>& cells, std::string& error) {
    error.clear();
    const std::string name = FileNamePart(path);
    const bool sidecar = IsSidecarName(name);
    NameValueList fields;
    if (sidecar) {
        if (!ReadJsonSummaryFields(path, &fields, error))
            return false;
    } else {
        if (!ReadObservationSummaryCsv(path, fields, error))
            return false;
        // Parsing alone accepts any two-column CSV; only an exact "format" value marks the file as
        // a summary.
        if (fields.Value("format") != kObservationSummaryFormat) {
            error = "This CSV is not a TESSORAL observation-summary file.";
            return false;
        }
    }
    // cells is written only on success, so a failed file leaves the caller's vector as it was.
    cells = CompareCells(name, fields, sidecar);
    return true;
}
