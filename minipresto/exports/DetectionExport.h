// The DETECTION data file: the page's settings and result captions, the folded profile, the
// period-search curve and the normalised time series. The controller fills the input from its members
// and controls; tests fill it directly.
#pragma once

#include "minipresto/exports/ExportFrame.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

struct TDetectionExportInput {
    std::span<const double> Profile;
    std::span<const std::int64_t> BinCounts;
    std::span<const double> SearchPeriodsMs;
    std::span<const double> SearchReducedChiSquare;
    std::span<const float> NormalizedSeries;
    std::span<const std::uint8_t> ValidMask;
    double TsampSeconds = 0.0;
    // Texts of edFileName, edPulsarName, edPeriodMs, edDM and edProfileBins as they stand.
    std::string FileName, PulsarName, PeriodMs, Dm, ProfileBins;
    // Captions of the thirteen result labels, in the order of kDetectionResultFields.
    std::array<std::string, 13> ResultCaptions;
};

// The result rows' field names and the labels whose captions they copy.
struct TDetectionResultField {
    const char* Field;
    const char* Label;
};
extern const std::array<TDetectionResultField, 13> kDetectionResultFields;

extern const char kNoDetectionResults[];

// Writes the file; false with kNoDetectionResults (nothing touched) when no data section would be
// written. A failed create or write raises platform::FileError.
bool WriteDetectionFile(const TDetectionExportInput& input, const std::string& path, std::string& message,
                        const TExportProgress& progress);
