/*
 * Checks that WriteDetectionFile turns a page's captions and its profile, period-search and
 * normalized-series arrays into semicolon-separated CR LF text, compared byte for byte with golden
 * texts under each regional decimal separator. The 24-line header built from PageTexts always
 * comes first, then each section that has data, in the order profile, period search, series.
 * Further tests check the progress sent through the callback (30 at the start, 40 to 880 across
 * the rows, then 920 and 1000), the refusal when there is nothing to write, and that file errors,
 * a full disk and a file-size limit among them, raise platform::FileError and leave only whole
 * lines behind.
 */
#include "minipresto/exports/DetectionExport.h"
#include "platform/FileError.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "tests/app/RegionalLocales.h"
#include "tests/minipresto/exports/ExportTestSupport.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using tessoral_test::FileLines;
using tessoral_test::Golden;
using tessoral_test::ProgressRecorder;
using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;

namespace {

// Page captions shared by the tests: the file name holds a ';' and a newline, and the header keeps
// the semicolon but writes the newline as a space ("/data/obs;1 b.fil"); only the first result
// caption is set, the rest stay "--".
TDetectionExportInput PageTexts() {
    TDetectionExportInput input;
    input.FileName = "/data/obs;1\nb.fil";
    input.PulsarName = "J0332+5434";
    input.PeriodMs = "714.52000";
    input.Dm = "26.7641";
    input.ProfileBins = "100";
    input.ResultCaptions.fill("--");
    input.ResultCaptions[0] = "714.51997500 ms";
    return input;
}

// The 24 lines every file starts with, the last one blank; since '|' is CR LF, a section header
// lands at line index 24, its column line at 25 and its first row at 26.
const char kGoldenHead[] = "# TESSORAL MiniPRESTO DETECTION DATA|"
                           "# 17 September 2026 - export-only function; analysis unchanged|"
                           "# Filterbank;/data/obs;1 b.fil|"
                           "# Source;J0332+5434|"
                           "# Nominal_period_ms;714.52000|"
                           "# DM;26.7641|"
                           "# Profile_bins;100|"
                           "|"
                           "[RESULTS]|"
                           "field;value|"
                           "ATNF_P0_at_PEPOCH;714.51997500 ms|"
                           "Barycentric_period_at_TSTART;--|"
                           "Predicted_topocentric_period_at_MID;--|"
                           "Measured_best_period;--|"
                           "Measured_minus_predicted_delta;--|"
                           "SNR_linear;--|"
                           "SNR_dB;--|"
                           "Theoretical_sigma;--|"
                           "Chi_square;--|"
                           "Reduced_chi_square;--|"
                           "DM_shift;--|"
                           "Calibrated_sigma;--|"
                           "Scramble_sigma;--|"
                           "|";

// Writes Detection.csv in a fresh folder under the regional case given as the parameter, with
// message preset to "stale" so each test can see the writer clear it.
class DetectionExport : public tessoral_test::ExportFileTest {
protected:
    DetectionExport() : ExportFileTest("Detection.csv") {}
};

} // namespace

// With only the series filled, the file ends right after its last row with no blank line, unlike
// the profile section in the tests below. time_s is sample × TsampSeconds with nine decimals (row
// 1: 0.500000000); 0.1f comes out as 0.100000001490116, not 0.1; any nonzero mask byte, such as 7,
// is written as 1.
TEST_P(DetectionExport, SeriesOnlyEndsWithTheLastSeriesRow) {
    TDetectionExportInput input = PageTexts();
    const std::vector<float> series = {0.1f, -1.5f, 0.0f};
    const std::vector<std::uint8_t> valid = {1, 0, 7};
    input.NormalizedSeries = series;
    input.ValidMask = valid;
    input.TsampSeconds = 0.5;
    ASSERT_TRUE(WriteDetectionFile(input, path, message, progress.Callback()));
    EXPECT_EQ(message, "");
    EXPECT_EQ(ReadFileBytes(path), Golden(std::string(kGoldenHead) + "[NORMALIZED_TIME_SERIES]|"
                                                                     "sample;time_s;normalized_value;valid|"
                                                                     "0;0@000000000;0@100000001490116;1|"
                                                                     "1;0@500000000;-1@5;0|"
                                                                     "2;1@000000000;0;1|"));
}

TEST_P(DetectionExport, AllThreeSectionsInOrder) {
    TDetectionExportInput input = PageTexts();
    const std::vector<double> profile = {1.25, -0.5, 3.0, 0.1};
    const std::vector<std::int64_t> counts = {10, 20}; // shorter than the profile: the rest are 0
    const std::vector<double> periods = {714.5, 714.52};
    const std::vector<double> scores = {1.0, 2.5};
    const std::vector<float> series = {0, 0, 0, 0, 0, 2};
    const std::vector<std::uint8_t> valid(6, 1);
    input.Profile = profile;
    input.BinCounts = counts;
    input.SearchPeriodsMs = periods;
    input.SearchReducedChiSquare = scores;
    input.NormalizedSeries = series;
    input.ValidMask = valid;
    input.TsampSeconds = 0.0; // no sampling time: time_s is the sample index
    ASSERT_TRUE(WriteDetectionFile(input, path, message, progress.Callback()));
    EXPECT_EQ(ReadFileBytes(path), Golden(std::string(kGoldenHead) + "[PROFILE]|"
                                                                     "bin;phase;profile_value;sample_count|"
                                                                     "0;0@000000000;1@25;10|"
                                                                     "1;0@250000000;-0@5;20|"
                                                                     "2;0@500000000;3;0|"
                                                                     "3;0@750000000;0@1;0|"
                                                                     "|"
                                                                     "[PERIOD_SEARCH]|"
                                                                     "point;period_ms;reduced_chi_square|"
                                                                     "0;714@500000000;1|"
                                                                     "1;714@520000000;2@5|"
                                                                     "|"
                                                                     "[NORMALIZED_TIME_SERIES]|"
                                                                     "sample;time_s;normalized_value;valid|"
                                                                     "0;0@000000000;0;1|"
                                                                     "1;1@000000000;0;1|"
                                                                     "2;2@000000000;0;1|"
                                                                     "3;3@000000000;0;1|"
                                                                     "4;4@000000000;0;1|"
                                                                     "5;5@000000000;2;1|"));
}

// The phase of bin 1 of 1024 is 0.0009765625, which at nine decimals rounds half up to
// 0.000976563; bin 512 is exactly 0.5.
TEST_P(DetectionExport, FoldOf1024BinsRoundsThePhaseHalfUp) {
    TDetectionExportInput input = PageTexts();
    const std::vector<double> profile(1024, 0.0);
    input.Profile = profile;
    ASSERT_TRUE(WriteDetectionFile(input, path, message, progress.Callback()));
    const std::vector<std::string> lines = FileLines(ReadFileBytes(path));
    // 24 header lines, the section and column lines, 1024 rows and the blank line after the
    // profile, which FileLines returns as a final empty string.
    ASSERT_EQ(lines.size(), 24u + 2u + 1024u + 1u);
    EXPECT_EQ(lines[26 + 1], Golden("1;0@000976563;0;0"));
    EXPECT_EQ(lines[26 + 512], Golden("512;0@500000000;0;0"));
    EXPECT_EQ(lines.back(), "");
}

// Periods and scores of unequal length (3 against 2) drop the whole period-search section rather
// than a shortened one, so the file ends with the profile and its blank line, and the three
// periods add nothing to the row count behind the progress values.
TEST_P(DetectionExport, SearchCurvesOfDifferentLengthsAreLeftOutAndNotCounted) {
    TDetectionExportInput input = PageTexts();
    const std::vector<double> profile = {1.0};
    const std::vector<double> periods = {1.0, 2.0, 3.0};
    const std::vector<double> scores = {1.0, 2.0};
    input.Profile = profile;
    input.SearchPeriodsMs = periods;
    input.SearchReducedChiSquare = scores;
    ASSERT_TRUE(WriteDetectionFile(input, path, message, progress.Callback()));
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.find("PERIOD_SEARCH"), std::string::npos);
    EXPECT_TRUE(
        bytes.ends_with(Golden("[PROFILE]|bin;phase;profile_value;sample_count|0;0@000000000;1;0||")));
    // One row in all: it reports the whole span.
    EXPECT_EQ(progress.Values(), (std::vector<int>{30, 880, 920, 1000}));
}

// Periods without scores make no section, so there is nothing to export: the writer returns false
// with a message, reports no progress, leaves an existing file's bytes as they were and creates no
// file at a new path.
TEST_P(DetectionExport, NothingToWriteRefusesAndLeavesAnOlderFileAlone) {
    WriteFileBytes(path, "older file\r\n");
    TDetectionExportInput input = PageTexts();
    const std::vector<double> periods = {1.0};
    input.SearchPeriodsMs = periods; // no scores: not a section
    EXPECT_FALSE(WriteDetectionFile(input, path, message, progress.Callback()));
    EXPECT_EQ(message, "There are no DETECTION numerical results to export yet.");
    EXPECT_EQ(ReadFileBytes(path), "older file\r\n");
    EXPECT_TRUE(progress.reports.empty());
    const std::string fresh = folder.File("fresh.csv");
    EXPECT_FALSE(WriteDetectionFile(input, fresh, message, progress.Callback()));
    EXPECT_FALSE(platform::FileExists(fresh));
}

// Each TEST_P above runs once per entry of kRegionalCases; Golden swaps '@' for that case's
// decimal separator, so one golden text serves every case.
INSTANTIATE_TEST_SUITE_P(Regional, DetectionExport, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

namespace {

// One series length and the row gap the writer is expected to keep between its row reports for it.
struct ProgressCase {
    std::size_t rows;
    std::size_t step; // rows between reports
};

} // namespace

// Expects 30 first, then a report of 40 + row × 840 / rows (integer division) for rows 1, 1 +
// step, 1 + 2·step and so on, then 920 and 1000 with their own texts. The last row is reported
// only when the steps land on it: 1000 rows with step 11 stop at row 991 (872), while 250 rows
// with step 3 end on row 250 (880). The four cases make 99, 75, 91 and 84 row reports.
TEST(DetectionExportProgress, RowsReportAtMostAboutAHundredTimes) {
    for (const ProgressCase& test :
         {ProgressCase{99, 1}, ProgressCase{150, 2}, ProgressCase{1000, 11}, ProgressCase{250, 3}}) {
        TempFolder folder;
        TDetectionExportInput input = PageTexts();
        const std::vector<float> series(test.rows, 1.0f);
        input.NormalizedSeries = series;
        ProgressRecorder progress;
        std::string message;
        ASSERT_TRUE(WriteDetectionFile(input, folder.File("d.csv"), message, progress.Callback()));
        std::vector<std::pair<int, std::string>> expected = {{30, "Saving DETECTION data..."}};
        for (std::size_t row = 1; row <= test.rows; row += test.step)
            expected.emplace_back(40 + static_cast<int>(row * 840 / test.rows), "Saving DETECTION data...");
        expected.emplace_back(920, "Writing DETECTION file...");
        expected.emplace_back(1000, "DETECTION data saved");
        EXPECT_EQ(progress.reports, expected) << test.rows << " rows";
        // Worked values for 250 rows: row 1 gives 40 + 840/250 = 43, row 4 gives 40 + 3360/250 =
        // 53, rows 7 and 10 give 63 and 73; row 250 gives 880, third from the end before 920 and
        // 1000.
        if (test.rows == 250) {
            const std::vector<int> values = progress.Values();
            EXPECT_EQ(std::vector<int>(values.begin() + 1, values.begin() + 5),
                      (std::vector<int>{43, 53, 63, 73}));
            EXPECT_EQ(values[values.size() - 3], 880);
        }
    }
}

// A path under a folder that does not exist throws platform::FileError; afterwards the stale
// message is empty, no progress was sent and the missing folder was not created.
TEST(DetectionExportFaults, APathInAMissingFolderRaisesBeforeAnyProgress) {
    TempFolder folder;
    TDetectionExportInput input = PageTexts();
    const std::vector<float> series(5, 1.0f);
    input.NormalizedSeries = series;
    ProgressRecorder progress;
    std::string message = "stale";
    EXPECT_THROW(
        WriteDetectionFile(input, folder.File("no/such/Detection.csv"), message, progress.Callback()),
        platform::FileError);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(progress.reports.empty());
    EXPECT_FALSE(platform::FolderExists(folder.File("no")));
}

namespace {

// A series long enough for many 64 KiB flushes.
struct LongSeries {
    std::vector<float> series = std::vector<float>(40000, 0.123f);
    std::vector<std::uint8_t> valid = std::vector<std::uint8_t>(40000, 1);
    // Builds the same input on every call, so a complete and a faulted run write identical data
    // and their files can be compared byte for byte.
    TDetectionExportInput Input() const {
        TDetectionExportInput input = PageTexts();
        input.NormalizedSeries = series;
        input.ValidMask = valid;
        input.TsampSeconds = 0.001;
        return input;
    }
};

// The faulted file must be the first whole lines of the complete one.
void ExpectWholeLinePrefix(const std::string& partial, const std::string& complete) {
    ASSERT_FALSE(partial.empty());
    // Strictly shorter means the fault really cut the file; ending with CR LF means no half line
    // was left at the cut.
    EXPECT_LT(partial.size(), complete.size());
    EXPECT_EQ(complete.compare(0, partial.size(), partial), 0);
    EXPECT_TRUE(partial.ends_with("\r\n"));
}

} // namespace

// The complete file is written first as the reference; then ENOSPC is injected at the file layer's
// write step, and the writer must throw FileError, leave the message empty, keep only whole lines
// and send neither 920 nor 1000.
TEST(DetectionExportFaults, AFullDiskRaisesKeepsWholeLinesAndNeverReportsTheEnd) {
    TempFolder folder;
    LongSeries data;
    ProgressRecorder unused;
    std::string message;
    ASSERT_TRUE(WriteDetectionFile(data.Input(), folder.File("complete.csv"), message, unused.Callback()));

    ProgressRecorder progress;
    platform::InjectFileFault(platform::FileStep::Write, ENOSPC, 3);
    EXPECT_THROW(WriteDetectionFile(data.Input(), folder.File("partial.csv"), message, progress.Callback()),
                 platform::FileError);
    // Cleared right after the throw so the injected fault stays out of every later file step in
    // this process.
    platform::ClearFileFaults();
    EXPECT_EQ(message, "");
    ExpectWholeLinePrefix(ReadFileBytes(folder.File("partial.csv")),
                          ReadFileBytes(folder.File("complete.csv")));
    const std::vector<int> values = progress.Values();
    EXPECT_EQ(std::count(values.begin(), values.end(), 920), 0);
    EXPECT_EQ(std::count(values.begin(), values.end(), 1000), 0);
}

// Same contract under a real RLIMIT_FSIZE, set in a forked child so the parent keeps no limit; the
// child reports back only through its exit code.
TEST(DetectionExportFaults, AFileSizeLimitRaisesAndKeepsWholeLines) {
    TempFolder folder;
    LongSeries data;
    ProgressRecorder unused;
    std::string message;
    ASSERT_TRUE(WriteDetectionFile(data.Input(), folder.File("complete.csv"), message, unused.Callback()));
    const std::string partialPath = folder.File("partial.csv");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going past RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process; with it
        // ignored, the write fails with EFBIG instead and the writer has to turn that into
        // FileError.
        std::signal(SIGXFSZ, SIG_IGN);
        // Far below the size of the complete 40000-row file, so the write fails part way through.
        constexpr rlim_t kLimit = 300001;
        rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool reportedEnd = false;
        // Notes any report of 920 or more, since those belong to the final stages that must not be
        // reached after a failed write.
        const TExportProgress progress = [&](int value, const std::string&) { reportedEnd |= value >= 920; };
        std::string childMessage;
        try {
            WriteDetectionFile(data.Input(), partialPath, childMessage, progress);
        } catch (const platform::FileError&) {
            // std::_Exit ends the child without atexit handlers or static destructors, so the
            // forked copy of the test framework does no reporting or cleanup of its own; code 0
            // means the expected throw with no end report.
            std::_Exit(reportedEnd ? 3 : 0);
        }
        // Reached only when the write succeeded despite the limit.
        std::_Exit(1);
    }
    int status = 0;
    // Requires a normal exit rather than death by a signal such as SIGXFSZ before checking the
    // code and the partial file.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no exception, 3: reported 920 or more";
    ExpectWholeLinePrefix(ReadFileBytes(partialPath), ReadFileBytes(folder.File("complete.csv")));
}
