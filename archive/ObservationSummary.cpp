/*
 * Builds an observation summary as two texts that share the same values: a labelled report and a
 * quoted key,value CSV. The values come from the page and from the recording's JSON sidecar.
 * SummarySidecarPath derives the sidecar path from the file name. ReadRecordingSidecar then opens
 * the sidecar through OpenRecordingRecord, reads it bounded from that descriptor and parses it.
 * Any failure leaves the sidecar fields empty, so each of them prints as the missing value.
 * WriteObservationSummary writes the report first, then the CSV.
 */
#include "archive/ObservationSummary.h"

#include "app/Formatting.h"
#include "app/NameValueList.h"
#include "app/NumberText.h"
#include "app/Version.h"
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveText.h"
#include "archive/ObservationFolder.h"
#include "platform/Files.h"
#include "receiver/Jsonsidecar.h"

#include <utility>
#include <vector>

namespace {

// Every line of both texts ends with CR LF.
const char kEol[] = "\r\n";

// A missing value or a value that does not parse gives kMissingValue. Otherwise the result is
// hertz divided by 1e6 with six decimals, so "1420405752" becomes 1420.405752.
std::string DashedOrMega(const std::string& hertz) {
    std::string mega;
    if (hertz == kMissingValue || !HertzAsMega(hertz, mega))
        return kMissingValue;
    return mega;
}

// The sidecar's fields, or none.
NameValueList SidecarFields(const std::string& recording, const std::string& sidecarPath) {
    // On failure the error is dropped and the fields are reset, so nothing half-read is used.
    NameValueList fields;
    std::string error;
    if (!ReadRecordingSidecar(recording, sidecarPath, fields, error))
        fields = NameValueList();
    return fields;
}

std::string LinesText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + kEol;
    return text;
}

} // namespace

// The file is opened once, and its bytes are read from that same descriptor. A record that is not
// there gives the "not a regular file" error. An ArchiveError from OpenRecordingRecord, such as a
// link to a file not beside the recording, becomes the error text instead of propagating.
bool ReadRecordingSidecar(const std::string& recording, const std::string& sidecarPath, NameValueList& fields,
                          std::string& error) {
    error.clear();
    platform::ReadableFile sidecar;
    std::string bytes;
    int errorNumber = 0;
    try {
        if (!OpenRecordingRecord(recording, sidecarPath, sidecar)) {
            error = "JSON file is not a regular file: " + sidecarPath;
            return false;
        }
    } catch (const ArchiveError& refused) {
        error = refused.what();
        return false;
    }
    // The read is bounded by kSidecarLimitBytes. SidecarBytesOutcome turns the read result into
    // success or an error, and parsing runs only after success.
    const platform::BoundedRead read = sidecar.ReadBounded(kSidecarLimitBytes, bytes, errorNumber);
    return SidecarBytesOutcome(read, sidecarPath, errorNumber, bytes, error) &&
           JsonSummaryFieldsOf(bytes, fields, error);
}

// A file name that is absent or blank once trimmed gives no sidecar path. The json_file row then
// shows kMissingValue.
std::string SummarySidecarPath(const std::optional<std::string>& fileName) {
    if (!fileName)
        return std::string();
    const std::string trimmed = TrimControl(*fileName);
    return trimmed.empty() ? std::string() : JsonSidecarPath(trimmed);
}

// A ConversionError from ParseFloatInvariant returns false. For example, 2400000 becomes 2.400000.
bool HertzAsMega(const std::string& hertz, std::string& mega) {
    try {
        mega = FormatFixed(ParseFloatInvariant(hertz) / 1000000.0, 6);
        return true;
    } catch (const ConversionError&) {
        return false;
    }
}

// Each CR and each LF becomes one space, so "a\r\nb" becomes "a  b" with two spaces.
std::string SingleLineValue(const std::string& text) {
    std::string value = text;
    for (char& c : value)
        if (c == '\r' || c == '\n')
            c = ' ';
    return value;
}

TObservationSummaryTexts BuildObservationSummary(const TObservationSummaryInputs& in) {
    const std::string sidecarPath = SummarySidecarPath(in.FileName);
    // The sidecar is read only when its path is non-empty and the file exists. The recording is
    // passed as the trimmed file name.
    const NameValueList fields = !sidecarPath.empty() && platform::FileExists(sidecarPath)
                                     ? SidecarFields(TrimControl(*in.FileName), sidecarPath)
                                     : NameValueList();
    auto field = [&](const char* name) { return ValueOrDash(&fields, name); };
    auto page = [](const std::optional<std::string>& text) { return ControlTextOrDash(text); };

    // When the applied settings have an empty "atnf_catalogue_version", the analysis catalogue
    // reads "unknown" instead of the missing value.
    const std::string analysisVersion = NameValueList(in.AppliedSettings).Value("atnf_catalogue_version");
    const std::string analysisCatalogue = analysisVersion.empty() ? std::string("unknown") : analysisVersion;
    const std::string acquisitionCatalogue = field("catalogue.atnf_version");
    const std::string fileName = page(in.FileName);
    const std::string source = page(in.PulsarName);
    const std::string startUtc = field("observation.start_utc");
    const std::string duration = field("observation.calculated_duration_s");
    const std::string receiver = field("receiver.backend");
    const std::string centreMHz = DashedOrMega(field("receiver.center_frequency_hz"));
    const std::string rateMsps = DashedOrMega(field("receiver.sample_rate_hz"));
    const std::string dropped = field("acquisition.dropped_blocks");
    const std::string passed = field("integrity.passed");
    const std::string report = field("integrity.report");
    // An empty RFI percentage prints as kMissingValue.
    const std::string rfi = in.RfiMaskedPercent.empty() ? std::string(kMissingValue) : in.RfiMaskedPercent;

    const std::string equals(78, '=');
    const std::string dashes(78, '-');
    // Each report row is a label followed by its value. Headings and separators have an empty
    // value, so only the label prints.
    const std::vector<std::pair<std::string, std::string>> reportRows = {
        {"TESSORAL OBSERVATION SUMMARY", ""},
        {equals, ""},
        {"TESSORAL version: ", kTessoralVersion},
        {"ATNF catalogue version (analysis): ", analysisCatalogue},
        {"ATNF catalogue version (acquisition): ", acquisitionCatalogue},
        {"Filterbank: ", fileName},
        {"Source: ", source},
        {"Start UTC: ", startUtc},
        {"Duration (s): ", duration},
        {"Receiver: ", receiver},
        {"Center frequency (MHz): ", centreMHz},
        {"Sample rate (MS/s): ", rateMsps},
        {"", ""},
        {"MINIPRESTO ANALYSIS", ""},
        {dashes, ""},
        {"ATNF P0 / nominal period (ms): ", page(in.PeriodMs)},
        {"P1: ", page(in.P1)},
        {"PEPOCH (MJD): ", page(in.PEpoch)},
        {"TSTART (MJD): ", page(in.TStart)},
        {"DM: ", page(in.DM)},
        {"Profile bins: ", page(in.ProfileBins)},
        {"Predicted topocentric period: ", page(in.PredictedTopo)},
        {"Measured best period: ", page(in.MeasuredBest)},
        {"Delta period: ", page(in.DeltaPeriod)},
        {"S/N: ", page(in.Snr)},
        {"S/N dB: ", page(in.SnrDb)},
        {"Theo p (single trial): ", page(in.TheoP)},
        {"Theo sigma: ", page(in.TheoSigma)},
        {"Chi2: ", page(in.Chi2)},
        {"Reduced Chi2: ", page(in.ReducedChi2)},
        {"Cal p: ", page(in.CalP)},
        {"Cal sigma: ", page(in.CalSigma)},
        {"Scramble exceedances / trials: ", page(in.ScrTrials)},
        {"Scramble direct p: ", page(in.ScrDirectP)},
        {"Scramble direct sigma: ", page(in.ScrDirectSigma)},
        {"Scramble fitted p: ", page(in.ScrFitP)},
        {"Scramble fitted sigma: ", page(in.ScrFitSigma)},
        {"RFI masked (%): ", rfi},
        {"", ""},
        {"ACQUISITION INTEGRITY", ""},
        {dashes, ""},
        {"Dropped blocks: ", dropped},
        {"Integrity passed: ", passed},
        {"Integrity report: ", report},
    };
    // The CSV also carries format, json_file and scr_sigma, none of which appear in the report.
    const std::vector<std::pair<std::string, std::string>> csvRows = {
        {"format", kObservationSummaryFormat},
        {"tessoral_version", kTessoralVersion},
        {"atnf_catalogue_version", analysisCatalogue},
        {"acquisition_atnf_catalogue_version", acquisitionCatalogue},
        {"filterbank", fileName},
        {"json_file", sidecarPath.empty() ? std::string(kMissingValue) : sidecarPath},
        {"source", source},
        {"start_utc", startUtc},
        {"duration_s", duration},
        {"receiver", receiver},
        {"center_frequency_mhz", centreMHz},
        {"sample_rate_msps", rateMsps},
        {"profile_bins", page(in.ProfileBins)},
        {"nominal_period_ms", page(in.PeriodMs)},
        {"p1", page(in.P1)},
        {"pepoch_mjd", page(in.PEpoch)},
        {"tstart_mjd", page(in.TStart)},
        {"dm", page(in.DM)},
        {"predicted_topocentric_ms", page(in.PredictedTopo)},
        {"measured_best_ms", page(in.MeasuredBest)},
        {"delta_us", page(in.DeltaPeriod)},
        {"snr", page(in.Snr)},
        {"snr_db", page(in.SnrDb)},
        {"theo_p_single_trial", page(in.TheoP)},
        {"theo_sigma", page(in.TheoSigma)},
        {"chi2", page(in.Chi2)},
        {"reduced_chi2", page(in.ReducedChi2)},
        {"cal_p", page(in.CalP)},
        {"cal_sigma", page(in.CalSigma)},
        {"scr_exceedances_trials", page(in.ScrTrials)},
        {"scr_direct_p", page(in.ScrDirectP)},
        {"scr_direct_sigma", page(in.ScrDirectSigma)},
        {"scr_fitted_p", page(in.ScrFitP)},
        {"scr_fitted_sigma", page(in.ScrFitSigma)},
        {"scr_sigma", page(in.ScrSigma)},
        {"rfi_masked_percent", rfi},
        {"dropped_blocks", dropped},
        {"integrity_passed", passed},
        {"integrity_report", report},
    };

    // A file name may hold a line feed and a caption could: either would break the line-based CSV that
    // COMPARE OBSERVATIONS reads back, so every value is kept on its one line.
    std::vector<std::string> reportLines;
    for (const auto& [label, value] : reportRows)
        reportLines.push_back(label + SingleLineValue(value));
    std::vector<std::string> csvLines;
    // Both the key and the value are quoted by CsvQuote.
    for (const auto& [key, value] : csvRows)
        csvLines.push_back(CsvQuote(key) + "," + CsvQuote(SingleLineValue(value)));
    return {LinesText(reportLines), LinesText(csvLines)};
}

bool WriteObservationSummary(const TObservationSummaryInputs& inputs, const std::string& reportPath,
                             const std::string& csvPath, std::string& error) {
    error.clear();
    const TObservationSummaryTexts texts = BuildObservationSummary(inputs);
    // The CSV is written only after the report has been written. If the CSV write fails, the
    // report stays written and `error` holds the CSV failure.
    return WriteUtf8File(reportPath, texts.Report, error) && WriteUtf8File(csvPath, texts.Csv, error);
}
