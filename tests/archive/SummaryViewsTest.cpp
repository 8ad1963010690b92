/*
 * Checks the text views built from an observation's JSON sidecar, and the reader that turns one
 * observation into a comparison row. QualitySummaryLines looks for the sidecar beside a .fil name
 * and prints acquisition, input-level and timing sections. SidecarSummaryLines lists a sidecar as
 * key lines followed by the complete metadata, under each regional locale. MultiBinSummaryLines
 * tabulates per-bin results and names the highest calibrated sigma. ComparedObservationRow turns
 * either a summary CSV or a sidecar into fifteen cells. Each test writes its input bytes into a
 * TempFolder before calling the view.
 */
#include "archive/ComparedObservation.h"
#include "archive/QualitySummary.h"
#include "archive/SidecarSummary.h"
#include "tests/app/RegionalLocales.h"
#include "tests/archive/RecordedSidecar.h"
#include "tests/support/TempFolder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using namespace tessoral_test;

namespace {

// This is the first line of an observation-summary CSV. The format value is matched with letter
// case, so a lower-case copy or one behind a byte-order mark is refused. The line itself may stand
// anywhere in the file.
const std::string kSummaryCsvHead = "\"format\",\"TESSORAL_OBSERVATION_SUMMARY_1\"\r\n";

// The sidecar text of a run with only the acquisition counts (or no acquisition section) given.
std::string DropSidecar(const char* blocks, const char* bytes) {
    // Both counts are pasted in unquoted, so callers pass the literal JSON number text. A null
    // blocks pointer leaves out the whole acquisition object, and bytes is then never read.
    std::string text = "{\r\n  \"schema_version\": 1,\r\n";
    if (blocks)
        text += std::string("  \"acquisition\": {\r\n    \"dropped_blocks\": ") + blocks +
                ",\r\n    \"dropped_bytes\": " + bytes + "\r\n  },\r\n";
    // The integrity object always closes the text, so even the case without acquisition has a
    // recognized field and loads.
    return text + "  \"integrity\": {\r\n    \"passed\": true\r\n  }\r\n}\r\n";
}

TEST(QualitySummary, WithoutFileOrSidecar) {
    // With neither a file nor timing values, fourteen lines remain. Every absent field prints as
    // --, and the integrity section shrinks to one line.
    const std::vector<std::string> expected = {"TESSORAL OBSERVATION QUALITY SUMMARY",
                                               std::string(35, '='),
                                               "File: --",
                                               "Source: --",
                                               "",
                                               "ACQUISITION INTEGRITY",
                                               std::string(21, '-'),
                                               "JSON sidecar: not available",
                                               "",
                                               "TIMING COHERENCE",
                                               std::string(16, '-'),
                                               "Predicted topocentric P: --",
                                               "Measured best P: --",
                                               "Measured - predicted Delta: --"};
    // A file name of one space counts as no file, and an empty predicted period counts as no
    // value. Both inputs therefore give the same lines as a default-constructed one.
    TQualitySummaryInputs blank;
    blank.FileName = " ";
    blank.PredictedTopo = "";
    EXPECT_EQ(QualitySummaryLines(TQualitySummaryInputs{}), expected);
    EXPECT_EQ(QualitySummaryLines(blank), expected);
    // A file without a sidecar beside it gives no error line either.
    TempFolder folder;
    // The sidecar looked for beside a.fil is absent. The line after "not available" is then the
    // blank separator, not a "JSON error" line as for an unreadable sidecar.
    TQualitySummaryInputs missing;
    missing.FileName = folder.File("a.fil");
    EXPECT_EQ(QualitySummaryLines(missing)[7], "JSON sidecar: not available");
    EXPECT_EQ(QualitySummaryLines(missing)[8], "");
}

TEST(QualitySummary, RecordedSidecarAndTimingLabels) {
    TempFolder folder;
    TQualitySummaryInputs in;
    in.FileName = folder.File("J0332.fil");
    // Surrounding spaces are trimmed, as the expected Source line shows.
    in.PulsarName = " J0332+5434 ";
    in.PredictedTopo = "714.52254 ms";
    in.MeasuredBest = "714.52310 ms";
    in.DeltaPeriod = "+0.560 us";
    // The fixture sidecar is written next to the .fil name before the lines are built, so the
    // sidecar sections appear.
    WriteRecordedSidecar(*in.FileName);
    const std::vector<std::string> lines = QualitySummaryLines(in);
    const std::vector<std::string> expected = {
        "TESSORAL OBSERVATION QUALITY SUMMARY",
        std::string(35, '='),
        "File: " + *in.FileName,
        "Source: J0332+5434",
        "",
        "ACQUISITION INTEGRITY",
        std::string(21, '-'),
        "Recording completed: true",
        "Integrity passed: true",
        "Effective recorded duration (s): 12.5",
        "Dropped blocks: 0",
        "Dropped bytes: 0",
        "Write errors: 0",
        "Temporal quality: EXCELLENT",
        "FIFO maximum / configured: 3 / 1024",
        "FIFO average depth: 1.5",
        "Acquisition gaps: none indicated by FIFO drop accounting",
        "",
        "INPUT LEVEL / SATURATION",
        std::string(24, '-'),
        "Receiver backend: RTL-SDR",
        "Peak absolute sample: 0",
        "Samples > 90% (%): 0",
        "Samples > 99% (%): 0",
        "",
        "TIMING COHERENCE",
        std::string(16, '-'),
        "Predicted topocentric P: 714.52254 ms",
        "Measured best P: 714.52310 ms",
        "Measured - predicted Delta: +0.560 us",
    };
    // An exact compare of all thirty lines pins the section order and the underline widths of 35,
    // 21, 24 and 16 characters. It also pins that the timing strings are copied verbatim.
    EXPECT_EQ(lines, expected);
}

TEST(QualitySummary, GapsVerdictAndSidecarErrors) {
    // Each case names sidecar lines that must appear somewhere in the output; only their presence
    // is checked, not their order.
    const struct {
        const char* name;
        std::string sidecar;
        std::vector<std::string> lines; // expected from line 8 on, up to the empty line
    } cases[] = {
        {"nothing dropped",
         DropSidecar("0", "0"),
         {"Dropped blocks: 0", "Dropped bytes: 0",
          "Acquisition gaps: none indicated by FIFO drop accounting"}},
        {"bytes dropped",
         DropSidecar("0", "512"),
         {"Dropped blocks: 0", "Dropped bytes: 512", "Acquisition gaps: CHECK - dropped data were reported"}},
        {"no acquisition section",
         DropSidecar(nullptr, nullptr),
         {"Dropped blocks: --", "Dropped bytes: --", "Acquisition gaps: CHECK - dropped data were reported"}},
        {"empty sidecar", "", {"JSON sidecar: not available", "JSON error: JSON file is empty."}},
        {"braces only",
         "{\r\n}\r\n",
         {"JSON sidecar: not available", "JSON error: No TESSORAL JSON fields could be recognized."}},
    };
    for (const auto& c : cases) {
        // A fresh folder per case makes each a.json the only sidecar beside a.fil.
        TempFolder folder;
        WriteFileBytes(folder.File("a.json"), c.sidecar);
        TQualitySummaryInputs in;
        in.FileName = folder.File("a.fil");
        const std::vector<std::string> lines = QualitySummaryLines(in);
        for (const std::string& line : c.lines)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << c.name << ": " << line;
    }
    // The verdict is "none" only when both texts are exactly "0". A trailing space already turns
    // it to CHECK, and the missing-section case above shows that absent counts do too.
    EXPECT_EQ(AcquisitionGapsVerdict("0", "0"), "none indicated by FIFO drop accounting");
    EXPECT_EQ(AcquisitionGapsVerdict("0 ", "0"), "CHECK - dropped data were reported");
}

// Parameterized over kRegionalCases, so the locale-dependent numbers are checked under every case.
class SidecarView : public ::testing::TestWithParam<RegionalCase> {};

TEST_P(SidecarView, RecordedSidecarSummaryAndListing) {
    // The scope object is kept alive for the whole test body.
    RegionalScope regional(GetParam());
    TempFolder folder;
    const std::string path = WriteRecordedSidecar(folder.File("J0332.fil"));
    std::vector<std::string> lines;
    std::string error;
    // A false return leaves the reason in error, which is streamed out so a failure shows it.
    ASSERT_TRUE(SidecarSummaryLines(path, lines, error)) << error;
    // Only the opening lines are pinned exactly. Center frequency and sample rate go through
    // RegionalScope::Regional, because their six-decimal text is what varies by locale. The other
    // numbers are expected to be identical in every locale.
    const std::vector<std::string> head = {
        "TESSORAL OBSERVATION SUMMARY",
        std::string(78, '='),
        "JSON file: " + path,
        "",
        "KEY OBSERVATION SUMMARY",
        std::string(78, '-'),
        "Application: Tessoral 1.0.0",
        "Source: J0332+5434",
        "Observatory: Backyard",
        "Start local / UTC: 2026-10-18T16:05:09.250 / 2026-10-18T14:05:09.250Z",
        "End local / UTC: 2026-10-18T16:05:21.750 / 2026-10-18T14:05:21.750Z",
        "Duration requested / calculated / wall (s): 12 / 12.5 / 12.5000000931323",
        "Receiver: RTL-SDR  Device: 0: Generic RTL2832U",
        "Center frequency: " + RegionalScope::Regional("0.000000") + " MHz",
        "Sample rate: " + RegionalScope::Regional("2.500000") + " MS/s",
        "Output channels / tsamp (s): 4 / 0.0004",
        "Spectra written / target: 10 / 10",
        "Dropped blocks / bytes: 0 / 0",
        "FIFO max / average depth: 3 / 1.5",
        "Recording completed: true",
        "Integrity passed: true",
        std::string("Integrity report: ") + kRecordedReportText,
        "",
        "COMPLETE JSON METADATA",
        std::string(78, '-'),
        "Schema version: 1",
        "",
        "[APPLICATION]",
        "  Name: Tessoral",
        "  Version: 1.0.0",
        "",
        "[CATALOGUE]",
        "  Atnf version: 2.6.1",
    };
    // Strictly greater, because the listing must continue past the pinned head. Its last line is
    // the integrity report from the complete-metadata part.
    ASSERT_GT(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    EXPECT_EQ(lines.back(), std::string("  Report: ") + kRecordedReportText);
}

INSTANTIATE_TEST_SUITE_P(Locales, SidecarView, ::testing::ValuesIn(kRegionalCases), RegionalCaseName);

TEST(SidecarView, SparseOddAndOversizedSidecars) {
    TempFolder folder;
    // The sample rate is a string that does not parse as a number, and the device is empty. A
    // trailing comma also sits before the closing brace, and the view still accepts the file.
    const std::string sparse =
        "{\r\n\"receiver\": {\r\n\"sample_rate_hz\": \"2,5e6x\",\r\n\"device\": \"\"\r\n},\r\n}";
    // Ok cases list lines that must be present; failing cases list one exact error text.
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        std::vector<std::string> expected; // lines that must be there (ok) or the error (not ok)
    } cases[] = {
        {"sparse",
         sparse,
         true,
         {"Application: -- --", "Source: --", "Receiver: --  Device: --", "Sample rate (Hz): 2,5e6x",
          "  Device: ", "[RECEIVER]"}},
        {"braces only", "{\n}\n", false, {"No TESSORAL JSON fields could be recognized."}},
        {"empty", "", false, {"JSON file is empty."}},
        {"exactly 16 MiB",
         "{\n\"source\": {\n\"name\": \"X\"\n" + std::string(16 * 1024 * 1024 - 27, ' ') + "\n",
         true,
         {"Source: X"}},
        {"one byte more",
         std::string(16 * 1024 * 1024 + 1, ' '),
         false,
         {"JSON file is unexpectedly large (>16 MB).\nThe file was not loaded."}},
    };
    // The 16 MiB case totals exactly 16 * 1024 * 1024 bytes: a 26-byte prefix, 16 MiB - 27 spaces
    // and one newline. Its source object is never closed, yet "Source: X" is still found. One byte
    // more, even of spaces only, is refused with the size error.
    for (const auto& c : cases) {
        // The same path is used for every case, so each case overwrites the previous file.
        const std::string path = folder.File("view.json");
        WriteFileBytes(path, c.bytes);
        std::vector<std::string> lines;
        std::string error;
        ASSERT_EQ(SidecarSummaryLines(path, lines, error), c.ok) << c.name << ": " << error;
        if (!c.ok) {
            EXPECT_EQ(error, c.expected.front()) << c.name;
            continue;
        }
        for (const std::string& line : c.expected)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << c.name << ": " << line;
        // No ok case has a usable center frequency, so that summary line must be left out
        // entirely.
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("Center frequency", 0), std::string::npos) << c.name;
    }
}

// Builds one multi-bin row. S/N and theoretical sigma are fixed at 12.25 and 6.0, so the table
// varies only in the fields under test.
TMPMultiBinResult MultiBinRow(int bins, double periodMs, bool deltaAvailable, double deltaUs,
                              double calSigma) {
    TMPMultiBinResult row;
    row.ProfileBins = bins;
    row.BestPeriodMs = periodMs;
    row.DeltaAvailable = deltaAvailable;
    row.DeltaUs = deltaUs;
    row.SnrLinear = 12.25;
    row.TheoreticalSigma = 6.0;
    row.CalibratedSigma = calSigma;
    return row;
}

class MultiBinBlock : public ::testing::TestWithParam<RegionalCase> {};

TEST_P(MultiBinBlock, RowsAndHighestSignificance) {
    RegionalScope regional(GetParam());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An empty input gives no lines at all, not even the heading.
    EXPECT_TRUE(MultiBinSummaryLines({}).empty());
    // The 64-bin and 128-bin rows tie at 4.50 calibrated sigma. The 64-bin row wins, so the first
    // maximum in input order is kept, and NaN sigmas are passed over.
    const std::vector<std::string> lines = MultiBinSummaryLines({
        MultiBinRow(32, 714.52310123, true, 0.0, nan),
        MultiBinRow(64, 714.5, false, 5.0, 4.5),
        MultiBinRow(128, 714.52254, true, -0.5604, 4.5),
        MultiBinRow(256, 714.52254, true, 1.25, nan),
    });
    // The expected text goes through the same Regional rewrite as in the sidecar view, so one
    // literal serves every locale.
    auto r = [](const std::string& text) { return RegionalScope::Regional(text); };
    // The period prints with eight decimals, so 714.5 becomes 714.50000000. The delta prints with
    // three decimals and a sign when nonzero: -0.5604 gives -0.560, 1.25 gives +1.250 and 0.0
    // gives 0.000. When DeltaAvailable is false the cell shows -- despite DeltaUs 5.0.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "",
                         "MULTI-BIN ANALYSIS",
                         std::string(78, '-'),
                         "Tested profile bins: 32, 64, 128, 256",
                         "",
                         "Bins    Best period (ms)    Delta (us)    S/N    Theo sigma    Cal sigma",
                         r("32    714.52310123    0.000    12.25    6.00    NAN"),
                         r("64    714.50000000    --    12.25    6.00    4.50"),
                         r("128    714.52254000    -0.560    12.25    6.00    4.50"),
                         r("256    714.52254000    +1.250    12.25    6.00    NAN"),
                         "",
                         r("Highest calibrated significance: 64 bins, sigma = 4.50"),
                     }));
    // Only sigmas that are not numbers: no highest row.
    EXPECT_EQ(MultiBinSummaryLines({MultiBinRow(32, 1, false, 0, nan)}).back(),
              r("32    1.00000000    --    12.25    6.00    NAN"));
}

INSTANTIATE_TEST_SUITE_P(Locales, MultiBinBlock, ::testing::ValuesIn(kRegionalCases), RegionalCaseName);

TEST(ComparedObservation, EdgeCases) {
    TempFolder folder;
    // The pipes are made before the table and are never given regular bytes. The .obs.csv pipe
    // fails the size check, and the .json pipe is refused by file type with its path in the error.
    ASSERT_EQ(::mkfifo(folder.File("pipe.obs.csv").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(folder.File("pipe.json").c_str(), 0600), 0);
    const std::string row = "\"snr\",\"12.5\"\r\n\"source\",\"B0329+54\"\r\n";
    // limit is 4 MiB, and each near-limit case replaces its first bytes with the header. The first
    // case totals exactly 4 MiB and loads with every field "--". Keeping one byte more gives 4 MiB
    // + 1, which is refused as an invalid size just like an empty file.
    const std::string limit(4 * 1024 * 1024, ' ');
    // column and cell name one of the fifteen cells. As these cases use them, 0 is the file's own
    // name, 1 the source, 8 the snr and 14 the integrity flag, and a missing value reads --.
    const struct {
        const char* name;
        const char* file;
        std::string bytes; // not written for the pipes
        std::string error; // empty: loads
        int column;
        std::string cell;
    } cases[] = {
        {"summary", "a.obs.csv", kSummaryCsvHead + row, "", 8, "12.5"},
        {"plain .csv", "a.csv", kSummaryCsvHead + row, "", 1, "B0329+54"},
        {".txt read as CSV", "a.txt", kSummaryCsvHead + row, "", 0, "a.txt"},
        {"text without format", "notes.txt", "hello, world\r\n",
         "This CSV is not a TESSORAL observation-summary file.", 0, ""},
        {"format case differs", "a.obs.csv", "\"format\",\"tessoral_observation_summary_1\"\r\n",
         "This CSV is not a TESSORAL observation-summary file.", 0, ""},
        {"format on the last line", "a.obs.csv", row + kSummaryCsvHead, "", 1, "B0329+54"},
        {"byte-order mark", "a.obs.csv", "\xEF\xBB\xBF" + kSummaryCsvHead + row,
         "This CSV is not a TESSORAL observation-summary file.", 0, ""},
        {"key twice, the last counts", "a.obs.csv", kSummaryCsvHead + row + "\"SNR\",\"13.0\"\r\n", "", 8,
         "13.0"},
        {"empty snr", "a.obs.csv", kSummaryCsvHead + row + "\"snr\",\"\"\r\n", "", 8, "--"},
        {"missing key", "a.obs.csv", kSummaryCsvHead, "", 13, "--"},
        {"exactly 4 MiB", "a.obs.csv", kSummaryCsvHead + limit.substr(kSummaryCsvHead.size()), "", 1, "--"},
        {"one byte more", "a.obs.csv", kSummaryCsvHead + limit.substr(kSummaryCsvHead.size() - 1),
         "Observation summary file has an invalid size.", 0, ""},
        {"empty", "a.obs.csv", "", "Observation summary file has an invalid size.", 0, ""},
        {"a pipe", "pipe.obs.csv", "", "Observation summary file has an invalid size.", 0, ""},
        {"a pipe as sidecar", "pipe.json", "", "JSON file is not a regular file: " + folder.File("pipe.json"),
         0, ""},
        {".JSON read as sidecar", "A.JSON",
         "{\r\n  \"integrity\": {\r\n    \"passed\": false\r\n  }\r\n}\r\n", "", 14, "false"},
        {"sidecar without fields", "b.json", "{}\r\n", "No TESSORAL JSON fields could be recognized.", 0, ""},
        {"missing file", "none.obs.csv", "", "Cannot open file \"" + folder.File("none.obs.csv") + "\". ", 0,
         ""},
    };
    // Keys match regardless of letter case, and a later row replaces an earlier one. So SNR 13.0
    // wins, and a later empty snr gives --.
    for (const auto& c : cases) {
        const std::string path = folder.File(c.file);
        // The pipes already exist and the missing file must stay absent, so neither is written
        // here.
        if (std::string(c.file).rfind("pipe", 0) != 0 && std::string(c.file) != "none.obs.csv")
            WriteFileBytes(path, c.bytes);
        std::vector<std::string> cells;
        std::string error;
        const bool loaded = ComparedObservationRow(path, cells, error);
        EXPECT_EQ(loaded, c.error.empty()) << c.name << ": " << error;
        if (!c.error.empty()) {
            // Only the start of the message is compared, since some errors go on with system
            // detail after the fixed text.
            EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
            continue;
        }
        // A loaded file always gives fifteen cells, whether it was read as a CSV or as a sidecar.
        ASSERT_EQ(cells.size(), 15u) << c.name;
        EXPECT_EQ(cells[c.column], c.cell) << c.name;
    }
}

TEST(ComparedObservation, RecordedSidecarRow) {
    TempFolder folder;
    const std::string path = WriteRecordedSidecar(folder.File("J0332.fil"));
    std::vector<std::string> cells;
    std::string error;
    ASSERT_TRUE(ComparedObservationRow(path, cells, error)) << error;
    // From a sidecar the first cell is the JSON file's base name and the duration is 12.5. Fields
    // the sidecar lacks read --, and the last two cells are 0 and true.
    EXPECT_EQ(cells,
              (std::vector<std::string>{"J0332.json", "J0332+5434", kRecordedStartUtcText, "12.5", "--", "--",
                                        "--", "--", "--", "--", "--", "--", "--", "0", "true"}));
}

} // namespace
