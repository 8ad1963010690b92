/*
 * Writes the detection data file as semicolon-separated text. The file holds a commented header, a
 * RESULTS table of the page's result captions, then PROFILE, PERIOD_SEARCH and
 * NORMALIZED_TIME_SERIES sections, each written only when it has data. Numbers use the system's
 * decimal separator. WriteUnitsInOrder builds the three data sections in chunks of rows and
 * reports each chunk through rowsWritten, so TRowProgress moves the progress display as rows go
 * out. The flush and the finish have their own fixed progress steps.
 */
#include "minipresto/exports/DetectionExport.h"

#include "app/DecimalFormat.h"
#include "minipresto/exports/MiniPrestoCsvWriter.h"
#include "minipresto/exports/ParallelLines.h"
#include "platform/RegionalSettings.h"

#include <memory>

// Pairs each file field with the label whose text fills it. The order sets both the RESULTS rows
// and the index into ResultCaptions.
const std::array<TDetectionResultField, 13> kDetectionResultFields = {{
    {"ATNF_P0_at_PEPOCH", "lblAtnfP0Value"},
    {"Barycentric_period_at_TSTART", "lblBaryAtStartValue"},
    {"Predicted_topocentric_period_at_MID", "lblPredictedTopoValue"},
    {"Measured_best_period", "lblMeasuredBestValue"},
    {"Measured_minus_predicted_delta", "lblDeltaPeriodValue"},
    {"SNR_linear", "lblResultSnrValue"},
    {"SNR_dB", "lblResultSnrDbValue"},
    {"Theoretical_sigma", "lblResultSigmaValue"},
    {"Chi_square", "lblResultChi2Value"},
    {"Reduced_chi_square", "lblResultRedChi2Value"},
    {"DM_shift", "lblResultDmShiftValue"},
    {"Calibrated_sigma", "lblResultCalSigmaValue"},
    {"Scramble_sigma", "lblResultScrambleSigmaValue"},
}};

const char kNoDetectionResults[] = "There are no DETECTION numerical results to export yet.";

namespace {

// Progress runs on a 0 to 1000 scale: 30 when the writer is made, the rows spread over 40 to 880
// (base 40 plus span 840), 920 while flushing and 1000 when saved.
constexpr int kStartProgress = 30;
constexpr int kRowsBase = 40;
constexpr int kRowsSpan = 840;
constexpr int kWritingProgress = 920;
constexpr int kSavedProgress = 1000;
const char kSavingText[] = "Saving DETECTION data...";
// Some 200 KiB of series lines per chunk.
constexpr std::size_t kRowsPerChunk = 4096;
// The line end the profile and search row builders append, the same CRLF as the literal ";1\r\n"
// and ";0\r\n" endings of the series rows.
constexpr std::string_view kLineEnd = "\r\n";

} // namespace

bool WriteDetectionFile(const TDetectionExportInput& input, const std::string& path, std::string& message,
                        const TExportProgress& progress) {
    message.clear();
    const bool writeProfile = !input.Profile.empty();
    // The search section needs one score per period. When the lengths differ it is left out rather
    // than read past the shorter array.
    const bool writeSearch =
        !input.SearchPeriodsMs.empty() && input.SearchReducedChiSquare.size() == input.SearchPeriodsMs.size();
    const bool writeSeries = !input.NormalizedSeries.empty();
    // Checked before the writer is constructed with the path, so with nothing to write no writer
    // is made for the file.
    if (!writeProfile && !writeSearch && !writeSeries) {
        message = kNoDetectionResults;
        return false;
    }
    // Counts the rows of only the sections that will be written. For example, 64 bins, 1000 search
    // points and 1,000,000 samples give 1,001,064.
    const std::uint64_t total = (writeProfile ? input.Profile.size() : 0) +
                                (writeSearch ? input.SearchPeriodsMs.size() : 0) +
                                (writeSeries ? input.NormalizedSeries.size() : 0);
    // The string stays in scope for the whole function because separator is only a view of it,
    // used by every row.
    const std::string separatorText = platform::DecimalSeparator();
    const std::string_view separator = separatorText;

    auto writer = std::make_unique<TMiniPrestoCsvWriter>(path);
    progress(kStartProgress, kSavingText);
    TRowProgress rows(progress, kRowsBase, kRowsSpan, total, kSavingText);
    // Passes each chunk's row count on to the row progress and ignores the first argument.
    const TUnitsWritten rowsWritten = [&rows](std::size_t, std::size_t count) {
        return static_cast<std::size_t>(rows.RowsWritten(count));
    };

    std::string line;
    line.reserve(256);
    writer->WriteLine("# TESSORAL MiniPRESTO DETECTION DATA");
    writer->WriteLine("# 17 September 2026 - export-only function; analysis unchanged");
    WriteControlTextLine(*writer, line, "# Filterbank;", input.FileName);
    WriteControlTextLine(*writer, line, "# Source;", input.PulsarName);
    WriteControlTextLine(*writer, line, "# Nominal_period_ms;", input.PeriodMs);
    WriteControlTextLine(*writer, line, "# DM;", input.Dm);
    WriteControlTextLine(*writer, line, "# Profile_bins;", input.ProfileBins);
    writer->WriteLine("");
    writer->WriteLine("[RESULTS]");
    writer->WriteLine("field;value");
    for (std::size_t i = 0; i < kDetectionResultFields.size(); ++i) {
        line.assign(kDetectionResultFields[i].Field);
        line += ';';
        // Each row is the field name followed by the label's caption exactly as the page showed
        // it.
        AppendControlText(line, input.ResultCaptions[i]);
        writer->WriteLine(line);
    }
    writer->WriteLine("");

    if (writeProfile) {
        writer->WriteLine("[PROFILE]");
        writer->WriteLine("bin;phase;profile_value;sample_count");
        const std::size_t bins = input.Profile.size();
        WriteUnitsInOrder(
            *writer, bins, kRowsPerChunk,
            [&](std::string& out, std::size_t i) {
                AppendInteger(out, static_cast<std::int64_t>(i));
                out += ';';
                // Phase is the bin's start as a fraction of a turn: bin 16 of 64 gives
                // 0.250000000.
                AppendFixed(out, static_cast<double>(i) / static_cast<double>(bins), 15, 9, separator);
                out += ';';
                AppendGeneral(out, input.Profile[i], 15, separator);
                out += ';';
                // A bin without a count, when BinCounts is shorter than the profile, is written
                // with 0.
                AppendInteger(out, i < input.BinCounts.size() ? input.BinCounts[i] : 0);
                out += kLineEnd;
            },
            rowsWritten);
        writer->WriteLine("");
    }

    if (writeSearch) {
        writer->WriteLine("[PERIOD_SEARCH]");
        writer->WriteLine("point;period_ms;reduced_chi_square");
        WriteUnitsInOrder(
            *writer, input.SearchPeriodsMs.size(), kRowsPerChunk,
            [&](std::string& out, std::size_t i) {
                AppendInteger(out, static_cast<std::int64_t>(i));
                out += ';';
                AppendFixed(out, input.SearchPeriodsMs[i], 18, 9, separator);
                out += ';';
                AppendGeneral(out, input.SearchReducedChiSquare[i], 15, separator);
                out += kLineEnd;
            },
            rowsWritten);
        writer->WriteLine("");
    }

    if (writeSeries) {
        writer->WriteLine("[NORMALIZED_TIME_SERIES]");
        writer->WriteLine("sample;time_s;normalized_value;valid");
        // A non-positive sample time falls back to 1 s, so the time column then equals the sample
        // index.
        const double sampleTime = input.TsampSeconds > 0.0 ? input.TsampSeconds : 1.0;
        WriteUnitsInOrder(
            *writer, input.NormalizedSeries.size(), kRowsPerChunk,
            [&](std::string& out, std::size_t i) {
                AppendInteger(out, static_cast<std::int64_t>(i));
                out += ';';
                AppendFixed(out, static_cast<double>(i) * sampleTime, 18, 9, separator);
                out += ';';
                AppendGeneral(out, static_cast<double>(input.NormalizedSeries[i]), 15, separator);
                // A mask shorter than the series marks the samples past its end invalid.
                out += i < input.ValidMask.size() && input.ValidMask[i] != 0 ? ";1\r\n" : ";0\r\n";
            },
            rowsWritten);
    }

    progress(kWritingProgress, "Writing DETECTION file...");
    writer->Flush();
    progress(kSavedProgress, "DETECTION data saved");
    // The writer is destroyed only after the flush and the saved progress. If an exception leaves
    // the function earlier, the unique_ptr releases it instead.
    writer.reset();
    return true;
}
