/*
 * Checks the observation summary, which is built from the analysis page's texts and from the JSON
 * sidecar next to the filterbank. A golden test, run under each regional locale, compares the
 * whole report and CSV for an empty page and for an analysed one. It then reads every CSV row back
 * with CsvSplitKeyValue and takes the comparison row through ComparedObservationRow. Smaller tests
 * cover how the sidecar path is derived, dashes for missing or non-numeric sidecar values, writing
 * nothing when the report's folder is missing, and the key forms of a recorded sidecar.
 */
#include "archive/ObservationSummary.h"
#include "app/Formatting.h"
#include "archive/ArchiveText.h"
#include "archive/ComparedObservation.h"
#include "platform/Files.h"
#include "tests/app/RegionalLocales.h"
#include "tests/archive/RecordedSidecar.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tessoral_test;

namespace {

// Each line, the last included, ends in CRLF, matching how the report file is written; an empty
// list gives an empty string.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Builds one quoted "key","value" row per pair, each ending in CRLF. Values must already have
// their quotes doubled, as the chi2 row below does.
std::string Csv(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string text;
    for (const auto& [key, value] : rows)
        text += "\"" + key + "\",\"" + value + "\"\r\n";
    return text;
}

// A page after a whole analysis, with the edits' surrounding blanks, a caption holding a double quote
// and one holding a line break.
TObservationSummaryInputs AnalysedPage(const std::string& fileName) {
    TObservationSummaryInputs in;
    // The blanks around the file name are expected to be trimmed: the report's Filterbank line and
    // the CSV's filterbank row both show the bare path.
    in.FileName = "  " + fileName + " ";
    in.PulsarName = "J0332+5434";
    in.PeriodMs = "714.519699726";
    in.P1 = "2.0482E-15";
    in.PEpoch = "46473";
    in.TStart = "61331.5869";
    in.DM = "26.7641";
    // Trimmed in the same way, this comes out as "256" in the report, the CSV and the compared
    // row.
    in.ProfileBins = " 256 ";
    in.PredictedTopo = "714.52254 ms";
    in.MeasuredBest = "714.52310 ms";
    in.DeltaPeriod = "+0.560 us";
    in.Snr = "12.50";
    in.SnrDb = "10.97 dB";
    in.TheoP = "1.0E-0010";
    in.TheoSigma = "6.36";
    // The double quotes here are written as they are in the report, but doubled in the CSV row:
    // 300 ""approx"".
    in.Chi2 = "300 \"approx\"";
    in.ReducedChi2 = "1.18";
    in.CalP = "2.0E-0005";
    in.CalSigma = "4.11";
    in.ScrTrials = "0 / 1000";
    in.ScrDirectP = "<1.0E-0003";
    in.ScrDirectSigma = ">3.09";
    in.ScrFitP = "1.0E-0008";
    in.ScrFitSigma = "5.61";
    // No report line shows this value. In the CSV and the compared row, the CRLF becomes two
    // spaces: "5.61  (fitted)".
    in.ScrSigma = "5.61\r\n(fitted)";
    // The comma is kept as typed under every locale, unlike the sidecar numbers, which are
    // formatted by the locale.
    in.RfiMaskedPercent = "3,00";
    return in;
}

// The name ends up in the test's name; analysed decides whether a sidecar is written and the page
// filled in.
struct SummaryCase {
    const char* name;
    bool analysed;
};

// Parameterised on the cross product of regional cases and summary cases.
class ObservationSummaryGolden : public ::testing::TestWithParam<std::tuple<RegionalCase, SummaryCase>> {};

TEST_P(ObservationSummaryGolden, ReportAndCsv) {
    // The scope applies the regional case for the duration of this test.
    RegionalScope regional(std::get<0>(GetParam()));
    const bool analysed = std::get<1>(GetParam()).analysed;
    TempFolder folder;
    // The dot in the folder name "run.v2" checks that only the file's own extension is replaced,
    // giving J0332.json and not a path cut at the folder.
    ASSERT_EQ(::mkdir(folder.File("run.v2").c_str(), 0755), 0);
    const std::string fil = folder.File("run.v2/J0332.fil");
    const std::string sidecar = folder.File("run.v2/J0332.json");
    TObservationSummaryInputs in;
    if (analysed) {
        // The sidecar written here is the source of the acquisition values: receiver, start time,
        // duration, frequencies and integrity.
        WriteRecordedSidecar(fil);
        in = AnalysedPage(fil);
    }
    const std::string report = folder.File("Summary.txt");
    const std::string csv = folder.File("Observation.obs.csv");
    // Starting from "stale" shows that a successful write clears the error text.
    std::string error = "stale";
    ASSERT_TRUE(WriteObservationSummary(in, report, csv, error));
    EXPECT_EQ(error, "");

    const std::string d = "--";
    // An empty page yields "--" for each field that depends on the file or the page. The program
    // version and the analysis catalogue version ("unknown") appear in both cases.
    auto v = [&](const std::string& text) { return analysed ? text : d; };
    // The sidecar's frequency and sample rate are formatted with the locale's decimal separator,
    // so the expected texts are built through RegionalScope::Regional rather than written out.
    const std::string mega = RegionalScope::Regional("2.500000");
    const std::string zero = RegionalScope::Regional("0.000000");
    // The title is underlined with 78 equals signs and each section heading with 78 dashes.
    const std::string equals(78, '='), dashes(78, '-');
    EXPECT_EQ(ReadFileBytes(report), Lines({"TESSORAL OBSERVATION SUMMARY",
                                            equals,
                                            "TESSORAL version: 1.0.0",
                                            "ATNF catalogue version (analysis): unknown",
                                            "ATNF catalogue version (acquisition): " + v("2.6.1"),
                                            "Filterbank: " + v(fil),
                                            "Source: " + v("J0332+5434"),
                                            "Start UTC: " + v(kRecordedStartUtcText),
                                            "Duration (s): " + v("12.5"),
                                            "Receiver: " + v("RTL-SDR"),
                                            "Center frequency (MHz): " + v(zero),
                                            "Sample rate (MS/s): " + v(mega),
                                            "",
                                            "MINIPRESTO ANALYSIS",
                                            dashes,
                                            "ATNF P0 / nominal period (ms): " + v("714.519699726"),
                                            "P1: " + v("2.0482E-15"),
                                            "PEPOCH (MJD): " + v("46473"),
                                            "TSTART (MJD): " + v("61331.5869"),
                                            "DM: " + v("26.7641"),
                                            "Profile bins: " + v("256"),
                                            "Predicted topocentric period: " + v("714.52254 ms"),
                                            "Measured best period: " + v("714.52310 ms"),
                                            "Delta period: " + v("+0.560 us"),
                                            "S/N: " + v("12.50"),
                                            "S/N dB: " + v("10.97 dB"),
                                            "Theo p (single trial): " + v("1.0E-0010"),
                                            "Theo sigma: " + v("6.36"),
                                            "Chi2: " + v("300 \"approx\""),
                                            "Reduced Chi2: " + v("1.18"),
                                            "Cal p: " + v("2.0E-0005"),
                                            "Cal sigma: " + v("4.11"),
                                            "Scramble exceedances / trials: " + v("0 / 1000"),
                                            "Scramble direct p: " + v("<1.0E-0003"),
                                            "Scramble direct sigma: " + v(">3.09"),
                                            "Scramble fitted p: " + v("1.0E-0008"),
                                            "Scramble fitted sigma: " + v("5.61"),
                                            "RFI masked (%): " + v("3,00"),
                                            "",
                                            "ACQUISITION INTEGRITY",
                                            dashes,
                                            "Dropped blocks: " + v("0"),
                                            "Integrity passed: " + v("true"),
                                            "Integrity report: " + v(kRecordedReportText)}));
    // The rows are in file order; json_file appears in the CSV only, with no matching line in the
    // report.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"format", "TESSORAL_OBSERVATION_SUMMARY_1"},
        {"tessoral_version", "1.0.0"},
        {"atnf_catalogue_version", "unknown"},
        {"acquisition_atnf_catalogue_version", v("2.6.1")},
        {"filterbank", v(fil)},
        {"json_file", v(sidecar)},
        {"source", v("J0332+5434")},
        {"start_utc", v(kRecordedStartUtcText)},
        {"duration_s", v("12.5")},
        {"receiver", v("RTL-SDR")},
        {"center_frequency_mhz", v(zero)},
        {"sample_rate_msps", v(mega)},
        {"profile_bins", v("256")},
        {"nominal_period_ms", v("714.519699726")},
        {"p1", v("2.0482E-15")},
        {"pepoch_mjd", v("46473")},
        {"tstart_mjd", v("61331.5869")},
        {"dm", v("26.7641")},
        {"predicted_topocentric_ms", v("714.52254 ms")},
        {"measured_best_ms", v("714.52310 ms")},
        {"delta_us", v("+0.560 us")},
        {"snr", v("12.50")},
        {"snr_db", v("10.97 dB")},
        {"theo_p_single_trial", v("1.0E-0010")},
        {"theo_sigma", v("6.36")},
        {"chi2", v("300 \"\"approx\"\"")},
        {"reduced_chi2", v("1.18")},
        {"cal_p", v("2.0E-0005")},
        {"cal_sigma", v("4.11")},
        {"scr_exceedances_trials", v("0 / 1000")},
        {"scr_direct_p", v("<1.0E-0003")},
        {"scr_direct_sigma", v(">3.09")},
        {"scr_fitted_p", v("1.0E-0008")},
        {"scr_fitted_sigma", v("5.61")},
        {"scr_sigma", v("5.61  (fitted)")},
        {"rfi_masked_percent", v("3,00")},
        {"dropped_blocks", v("0")},
        {"integrity_passed", v("true")},
        {"integrity_report", v(kRecordedReportText)},
    };
    const std::string csvText = ReadFileBytes(csv);
    EXPECT_EQ(csvText, Csv(rows));

    // Read back: every row splits into its key and its value as the summary holds it.
    const std::vector<std::string> csvLines = SplitTextLines(csvText);
    // Each row must be exactly one line, so any line break in a value has to be flattened before
    // writing.
    ASSERT_EQ(csvLines.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string key, value;
        ASSERT_TRUE(CsvSplitKeyValue(csvLines[i], key, value)) << csvLines[i];
        // The expected value has each doubled quote reduced to one. Searching on from at + 1 steps
        // past the quote that was kept, so 300 ""approx"" becomes 300 "approx".
        std::string expected = rows[i].second;
        for (std::size_t at = expected.find("\"\""); at != std::string::npos;
             at = expected.find("\"\"", at + 1))
            expected.erase(at, 1);
        EXPECT_EQ(key, rows[i].first);
        EXPECT_EQ(value, expected);
    }
    // ...and COMPARE OBSERVATIONS takes its row from the file.
    std::vector<std::string> cells;
    // The compared row starts with the CSV's file name without its folder, followed by a chosen
    // subset of the summary values.
    ASSERT_TRUE(ComparedObservationRow(csv, cells, error)) << error;
    EXPECT_EQ(cells, (std::vector<std::string>{
                         "Observation.obs.csv", v("J0332+5434"), v(kRecordedStartUtcText), v("12.5"),
                         v("256"), v("714.52310 ms"), v("714.52254 ms"), v("+0.560 us"), v("12.50"),
                         v("6.36"), v("4.11"), v("5.61  (fitted)"), v("3,00"), v("0"), v("true")}));
}

// Every regional case runs with both summary cases, giving test names such as <locale>_NoFile and
// <locale>_Analysed.
INSTANTIATE_TEST_SUITE_P(Locales, ObservationSummaryGolden,
                         ::testing::Combine(::testing::ValuesIn(kRegionalCases),
                                            ::testing::Values(SummaryCase{"NoFile", false},
                                                              SummaryCase{"Analysed", true})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A missing or blank file name gives no sidecar path, and the surrounding blanks are trimmed. Only
// the last extension of the file's own name is replaced, so a.b.fil becomes a.b.json. A name with
// no extension, even one inside a dotted folder, gets .json appended.
TEST(ObservationSummary, SidecarPathReplacesTheExtensionOfTheFileNameOnly) {
    const struct {
        std::optional<std::string> fileName;
        const char* sidecar;
    } cases[] = {
        {std::nullopt, ""},          {"  \t", ""},
        {"/d/a.fil", "/d/a.json"},   {" /d/a.b.fil ", "/d/a.b.json"},
        {"/d.v2/a", "/d.v2/a.json"}, {"a", "a.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummarySidecarPath(c.fileName), c.sidecar) << c.fileName.value_or("(none)");
}

TEST(ObservationSummary, SidecarValuesThatAreNoNumbersOrMissingGiveDashes) {
    TempFolder folder;
    const std::string fil = folder.File("x.fil");
    // The sidecar has a null centre frequency and a text sample rate, holds no other receiver
    // fields, and has integrity.passed set to false.
    WriteFileBytes(folder.File("x.json"), "{\r\n  \"receiver\": {\r\n    \"center_frequency_hz\": null,\r\n"
                                          "    \"sample_rate_hz\": \"fast\"\r\n  },\r\n"
                                          "  \"integrity\": {\r\n    \"passed\": false\r\n  }\r\n}\r\n");
    TObservationSummaryInputs in;
    in.FileName = fil;
    // With no catalogue version of its own, the page's applied settings supply 2.6.1 for
    // atnf_catalogue_version.
    in.AppliedSettings = "pulsar=J0332+5434\r\natnf_catalogue_version=2.6.1\r\n";
    const TObservationSummaryTexts texts = BuildObservationSummary(in);
    // Only the start of the json_file row is matched, because its value is a path inside the
    // temporary folder.
    for (const char* row :
         {"\"center_frequency_mhz\",\"--\"", "\"sample_rate_msps\",\"--\"", "\"receiver\",\"--\"",
          "\"integrity_passed\",\"false\"", "\"atnf_catalogue_version\",\"2.6.1\"", "\"json_file\",\"",
          "\"start_utc\",\"--\""})
        EXPECT_NE(texts.Csv.find(row), std::string::npos) << row;
    // Dashes replace both values in the report as well, each on its own CRLF-ended line.
    EXPECT_NE(texts.Report.find("\r\nCenter frequency (MHz): --\r\nSample rate (MS/s): --\r\n"),
              std::string::npos);
}

TEST(ObservationSummary, MissingReportFolderWritesNothing) {
    TempFolder folder;
    std::string error;
    // The Reports folder does not exist, so the write must fail and name the report's path in the
    // error.
    EXPECT_FALSE(WriteObservationSummary(TObservationSummaryInputs{}, folder.File("Reports/Summary.txt"),
                                         folder.File("Observation.obs.csv"), error));
    EXPECT_NE(error.find(folder.File("Reports/Summary.txt")), std::string::npos) << error;
    // The CSV must not be left behind when the report could not be written.
    EXPECT_FALSE(platform::FileExists(folder.File("Observation.obs.csv")));
}

// Every key the archive reads is in the sidecar that the recording writes, in the value form it expects.
TEST(ObservationSummary, RecordedSidecarCarriesEveryKeyTheArchiveReads) {
    TempFolder folder;
    TJsonSidecarValues run = RecordedRun();
    // Zero for all four times stands for a run that never started, and the sidecar must then write
    // them as null.
    run.StartLocal = run.StartUtc = run.EndLocal = run.EndUtc = 0.0; // a run that never started: null times
    NameValueList fields, unstarted;
    std::string error;
    // WriteRecordedSidecar returns the sidecar's path, which ReadJsonSummaryFields reads into
    // flattened section.key fields.
    ASSERT_TRUE(ReadJsonSummaryFields(WriteRecordedSidecar(folder.File("a.fil")), &fields, error)) << error;
    ASSERT_TRUE(ReadJsonSummaryFields(WriteRecordedSidecar(folder.File("b.fil"), run), &unstarted, error))
        << error;

    using Form = bool (*)(const std::string&);
    // Text means any value other than empty or the literal null.
    const Form text = [](const std::string& v) { return !v.empty() && v != "null"; };
    const Form whole = [](const std::string& v) {
        return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
    };
    // A number must parse with ParseFloatInvariant and contain no comma, so a locale decimal comma
    // in the sidecar fails the check.
    const Form number = [](const std::string& v) {
        try {
            ParseFloatInvariant(v);
            return v.find(',') == std::string::npos;
        } catch (const ConversionError&) {
            return false;
        }
    };
    const Form flag = [](const std::string& v) { return v == "true" || v == "false"; };
    // The dropped and error counts of a recorded run must be exactly "0".
    const Form zero = [](const std::string& v) { return v == "0"; };
    // "2026-10-18T16:05:09.250", with a trailing Z for UTC.
    const Form local = [](const std::string& v) {
        // A local time has 23 characters, for example 2026-10-18T16:05:09.250, with '-' at index
        // 4, 'T' at 10 and '.' at 19, and no Z.
        return v.size() == 23 && v[4] == '-' && v[10] == 'T' && v[19] == '.' &&
               v.find('Z') == std::string::npos;
    };
    // A UTC time has the same layout with a trailing Z, making 24 characters.
    const Form utc = [](const std::string& v) {
        return v.size() == 24 && v[4] == '-' && v[10] == 'T' && v[19] == '.' && v.back() == 'Z';
    };
    const Form product = [](const std::string& v) { return v == "Tessoral"; };
    // rfind with position 0 checks only that the report starts with this prefix.
    const Form report = [](const std::string& v) { return v.rfind("Tessoral |  | RESULT", 0) == 0; };
    const std::pair<const char*, Form> keys[] = {
        {"application.name", product},
        {"application.version", text},
        {"source.name", text},
        {"observatory.name", text},
        {"observation.start_local", local},
        {"observation.end_local", local},
        {"observation.start_utc", utc},
        {"observation.end_utc", utc},
        {"observation.requested_duration_s", number},
        {"observation.calculated_duration_s", number},
        {"observation.wall_clock_duration_s", number},
        {"observation.target_spectra", whole},
        {"observation.spectra_written", whole},
        {"observation.recording_completed", flag},
        {"receiver.backend", text},
        {"receiver.device", text},
        {"receiver.center_frequency_hz", whole},
        {"receiver.sample_rate_hz", whole},
        {"filterbank_processing.output_channels", whole},
        {"filterbank_processing.tsamp_s", number},
        {"filterbank_processing.temporal_quality", text},
        {"acquisition.dropped_blocks", zero},
        {"acquisition.dropped_bytes", zero},
        {"acquisition.write_errors", zero},
        {"fifo.maximum_depth", whole},
        {"fifo.configured_depth", whole},
        {"fifo.average_depth", number},
        {"integrity.passed", flag},
        {"integrity.report", report},
        {"catalogue.atnf_version", text},
        {"airspy_input_level.peak_abs", number},
        {"airspy_input_level.over_90_percent", number},
        {"airspy_input_level.over_99_percent", number},
    };
    // Each key's value is checked against its form, and on failure the key and its value are
    // printed.
    for (const auto& [key, form] : keys)
        EXPECT_TRUE(form(fields.Value(key))) << key << "=" << fields.Value(key);
    // For the run that never started, all four times must read null rather than a formatted zero
    // time.
    for (const char* key :
         {"observation.start_local", "observation.end_local", "observation.start_utc", "observation.end_utc"})
        EXPECT_EQ(unstarted.Value(key), "null") << key;
}

} // namespace
