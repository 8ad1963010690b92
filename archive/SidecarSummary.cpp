/*
 * Builds plain-text lines for two reports: the observation summary of a recording's JSON sidecar,
 * and the MULTI-BIN results table. SidecarSummaryLines reads and parses the file into a name/value
 * list plus a complete listing. It then emits a fixed block of labelled fields, adds two optional
 * frequency lines, and ends with the parser's listing. MultiBinSummaryLines works on its own: it
 * formats one row per result and names the row with the highest calibrated sigma.
 */
#include "archive/SidecarSummary.h"

#include "app/NameValueList.h"
#include "app/NumberText.h"
#include "archive/ArchiveText.h"
#include "archive/ObservationSummary.h"

namespace {

// A frequency or rate line: none when the key is missing, the raw value in hertz when it is no number.
void AppendMegaLine(std::vector<std::string>& lines, const NameValueList& fields, const char* key,
                    const std::string& label, const std::string& unit) {
    // Comparing with kMissingValue is how a missing key is detected, and such a key drops the
    // whole line instead of printing the missing-value mark.
    const std::string hertz = ValueOrDash(&fields, key);
    if (hertz == kMissingValue)
        return;
    std::string mega;
    // When HertzAsMega reports failure, the unconverted text is shown under an "(Hz)" label, so
    // the printed unit always matches the value.
    if (HertzAsMega(hertz, mega))
        lines.push_back(label + ": " + mega + " " + unit);
    else
        lines.push_back(label + " (Hz): " + hertz);
}

} // namespace

bool SidecarSummaryLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    std::string bytes;
    if (!ReadSidecarBytes(path, bytes, error)) {
        // Only the too-large case gets the extra sentence; every other reason from
        // ReadSidecarBytes is passed through unchanged.
        if (error == kSidecarTooLarge)
            error += "\nThe file was not loaded.";
        return false;
    }
    NameValueList fields;
    std::vector<std::string> listing;
    // A zero count means no field was recognized, so the summary is refused even though the bytes
    // were read; `lines` is left as the caller passed it.
    if (ParseJsonSummaryText(bytes, fields, &listing) == 0) {
        error = kNoSidecarFields;
        return false;
    }
    // Every labelled value goes through ValueOrDash, so a field absent from the sidecar prints as
    // the missing-value mark rather than vanishing.
    auto field = [&](const char* name) { return ValueOrDash(&fields, name); };
    const std::string equals(78, '=');
    const std::string dashes(78, '-');
    // Assignment replaces anything already in `lines`.
    lines = {
        "TESSORAL OBSERVATION SUMMARY",
        equals,
        "JSON file: " + path,
        "",
        "KEY OBSERVATION SUMMARY",
        dashes,
        "Application: " + field("application.name") + " " + field("application.version"),
        "Source: " + field("source.name"),
        "Observatory: " + field("observatory.name"),
        "Start local / UTC: " + field("observation.start_local") + " / " + field("observation.start_utc"),
        "End local / UTC: " + field("observation.end_local") + " / " + field("observation.end_utc"),
        "Duration requested / calculated / wall (s): " + field("observation.requested_duration_s") + " / " +
            field("observation.calculated_duration_s") + " / " + field("observation.wall_clock_duration_s"),
        "Receiver: " + field("receiver.backend") + "  Device: " + field("receiver.device"),
    };
    // These two lines may each be absent, so the block that follows is appended after them rather
    // than written into the initial list.
    AppendMegaLine(lines, fields, "receiver.center_frequency_hz", "Center frequency", "MHz");
    AppendMegaLine(lines, fields, "receiver.sample_rate_hz", "Sample rate", "MS/s");
    lines.insert(
        lines.end(),
        {
            "Output channels / tsamp (s): " + field("filterbank_processing.output_channels") + " / " +
                field("filterbank_processing.tsamp_s"),
            "Spectra written / target: " + field("observation.spectra_written") + " / " +
                field("observation.target_spectra"),
            "Dropped blocks / bytes: " + field("acquisition.dropped_blocks") + " / " +
                field("acquisition.dropped_bytes"),
            "FIFO max / average depth: " + field("fifo.maximum_depth") + " / " + field("fifo.average_depth"),
            "Recording completed: " + field("observation.recording_completed"),
            "Integrity passed: " + field("integrity.passed"),
            "Integrity report: " + field("integrity.report"),
            "",
            "COMPLETE JSON METADATA",
            dashes,
        });
    // The parser's listing is appended as it came, under the COMPLETE JSON METADATA heading.
    lines.insert(lines.end(), listing.begin(), listing.end());
    return true;
}

std::vector<std::string> MultiBinSummaryLines(const std::vector<TMPMultiBinResult>& rows) {
    if (rows.empty())
        return {};
    // Builds comma-separated bin counts in input order; for example, rows with 64, 128 and 256
    // bins give "64, 128, 256", and duplicates are listed as they occur.
    std::string tested;
    for (const TMPMultiBinResult& row : rows)
        tested += (tested.empty() ? "" : ", ") + FormatInteger(row.ProfileBins);
    std::vector<std::string> lines = {
        "",
        "MULTI-BIN ANALYSIS",
        std::string(78, '-'),
        "Tested profile bins: " + tested,
        "",
        "Bins    Best period (ms)    Delta (us)    S/N    Theo sigma    Cal sigma",
    };
    const std::string gap = "    ";
    // The start value is far below any real sigma, so the first numeric sigma wins. The strict >
    // keeps the first of equal maxima: sigmas 4.1, 5.0, 5.0 pick the second row.
    const TMPMultiBinResult* best = nullptr;
    double bestSigma = -1e100;
    for (const TMPMultiBinResult& row : rows) {
        // Columns are joined with a fixed four-space gap and are not padded to the header widths;
        // a row without a delta shows the missing-value mark in that column.
        lines.push_back(FormatInteger(row.ProfileBins) + gap + FormatFixed(row.BestPeriodMs, 8) + gap +
                        (row.DeltaAvailable ? FormatSignedFixed3(row.DeltaUs) : std::string(kMissingValue)) +
                        gap + FormatFixed(row.SnrLinear, 2) + gap + FormatFixed(row.TheoreticalSigma, 2) +
                        gap + FormatFixed(row.CalibratedSigma, 2));
        // A sigma that is not a number compares false and so never wins.
        if (row.CalibratedSigma > bestSigma) {
            bestSigma = row.CalibratedSigma;
            best = &row;
        }
    }
    // `best` stays null when no calibrated sigma exceeds the start value, for example when all are
    // NaN, and then the closing line is omitted.
    if (best)
        lines.insert(lines.end(),
                     {"", "Highest calibrated significance: " + FormatInteger(best->ProfileBins) +
                              " bins, sigma = " + FormatFixed(best->CalibratedSigma, 2)});
    return lines;
}
