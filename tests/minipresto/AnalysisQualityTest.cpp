// The controller's records for the archive: the quality summary lines before any build, with every
// result in both number forms, an RFI analysis that counted no cells, and the observation span of the
// open file.
#include "tests/app/RegionalLocales.h"
#include "tests/minipresto/ControllerFixture.h"

#include <gtest/gtest.h>

using namespace tessoral_test;

namespace {

// The block that opens every summary: an empty line, the title and its rule. The first line of the
// summary therefore sits at index 0 of a fresh list, and the first RFI line sits at index 3.
const std::vector<std::string> kHead = {"", "MINIPRESTO ANALYSIS QUALITY", "--------------------------"};
const std::vector<std::string> kValidationHead = {"", "STATISTICAL VALIDATION", "----------------------"};
const std::vector<std::string> kTail = {
    "", "NOTE: these are diagnostic facts, not an automatic detection verdict."};

// Concatenates the blocks in argument order, so each expected summary is assembled from the shared
// head, validation head and tail.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Replaces every '.' with ','. For example, "12.34 %" becomes "12,34 %" under de_DE. Only lines
// whose sole dots are decimal points can go through it.
std::string Comma(std::string text, bool comma) {
    if (comma)
        for (char& ch : text)
            if (ch == '.')
                ch = ',';
    return text;
}

TEST(AnalysisQuality, NoListIsIgnoredAndAnEmptyAnalysisSaysWhatIsMissing) {
    PlainController page;
    // A null list must be accepted and produce nothing. The second call checks that the summary is
    // appended after the list's existing "kept" line, not in place of it.
    page.controller->AppendQualitySummary(nullptr);
    std::vector<std::string> lines = {"kept"};
    page.controller->AppendQualitySummary(&lines);
    EXPECT_EQ(lines, Join({{"kept"},
                           kHead,
                           {"RFI mitigation diagnostics: not available"},
                           kValidationHead,
                           {"Period-search result: not available", "Calibrate Noise: not run",
                            "Phase Scramble: not run"},
                           kTail}));
    // 1 kept + 3 head + 1 RFI + 3 validation head + 3 results + 2 tail = 13.
    EXPECT_EQ(lines.size(), 13u); // the twelve lines after the list's own
}

TEST(AnalysisQuality, EveryResultInBothNumberForms) {
    PlainController page;
    TMiniPrestoController& c = *page.controller;
    c.RfiAvailable = true;
    c.BuildInfo.Channels = 256;
    // 12 of 256 channels is 4.6875 %, shown as 4.69 with two decimals.
    c.BuildInfo.permanent_channels = 12;
    // 1234 of 10000 cells gives the expected "12.34 %".
    c.BuildInfo.masked_cells = 1234;
    c.BuildInfo.total_cells = 10000;
    c.BuildInfo.broadband_blocks = 3;
    // Rounded to two decimals: 243.456 becomes 243.46.
    c.BuildInfo.average_good_channels = 243.456;
    c.SearchResultValid = true;
    c.SearchResult.DegreesOfFreedom = 99; // a search at 100 bins
    c.SearchResult.BestPeriodMs = 714.51969972;
    c.SearchResult.SnrLinear = 12.346;
    // Chi2 is printed with four decimals (1234.5679), reduced Chi2 likewise (12.4704), and each
    // sigma with three (11.457).
    c.SearchResult.ChiSquare = 1234.56789;
    c.SearchResult.ReducedChiSquare = 12.4703827;
    // Every p-value is printed with eleven decimals and a four-digit exponent: 1.5e-30 becomes
    // "1.50000000000E-0030".
    c.SearchResult.TheoreticalP = 1.5e-30;
    c.SearchResult.TheoreticalSigma = 11.4567;
    c.CalibrationResultValid = true;
    c.CalibrationResult.CalibratedP = 0.00123;
    c.CalibrationResult.CalibratedSigma = 3.0456;
    c.CalibrationResult.OffPeakTrials = 73;
    c.ScrambleResultValid = true;
    // Zero exceedances still produce the "0 / 1000" line.
    c.ScrambleResult.Exceedances = 0;
    c.ScrambleResult.Trials = 1000;
    c.ScrambleResult.DirectP = 0.000999;
    c.ScrambleResult.DirectSigma = 3.0902;
    c.ScrambleResult.FittedP = 2e-9;
    c.ScrambleResult.FittedSigma = 5.8782;
    // RegionalScope switches the regional settings for one pass of the loop. Only de_DE expects
    // decimal commas; every other case expects dots.
    for (const RegionalCase& regional : kRegionalCases) {
        SCOPED_TRACE(regional.name);
        RegionalScope scope(regional);
        const bool comma = std::string(regional.name) == "de_DE";
        std::vector<std::string> lines;
        c.AppendQualitySummary(&lines);
        EXPECT_EQ(
            lines,
            Join({kHead,
                  {"RFI mitigation: available", Comma("Masked time-frequency cells: 12.34 %", comma),
                   Comma("Permanent channels: 12 / 256 (4.69 %)", comma), "Broadband rejected blocks: 3",
                   Comma("Average good channels/sample: 243.46", comma)},
                  kValidationHead,
                  {"Profile bins: 100", Comma("Best period (ms): 714.51969972", comma),
                   Comma("S/N: 12.35", comma), Comma("Chi2: 1234.5679", comma),
                   Comma("Reduced Chi2: 12.4704", comma),
                   Comma("Theo p (single trial): 1.50000000000E-0030", comma),
                   Comma("Theo sigma: 11.457", comma),
                   Comma("Cal p (off-peak fitted null): 1.23000000000E-0003", comma),
                   Comma("Cal sigma: 3.046", comma), "Cal off-peak trials: 73",
                   "Scramble exceedances/trials: 0 / 1000",
                   Comma("Scramble direct p: 9.99000000000E-0004", comma),
                   Comma("Scramble direct sigma: 3.090", comma),
                   Comma("Scramble fitted p: 2.00000000000E-0009", comma),
                   Comma("Scramble fitted sigma: 5.878", comma)},
                  kTail}));
    }
}

TEST(AnalysisQuality, RfiFiguresNeedCountedCells) {
    PlainController page;
    TMiniPrestoController& c = *page.controller;
    c.RfiAvailable = true;
    c.BuildInfo.Channels = 256;
    // No counted cells means the RFI block reports "not available" even though RfiAvailable is
    // true. lines[3] is the first line after kHead.
    c.BuildInfo.total_cells = 0;
    std::vector<std::string> lines;
    c.AppendQualitySummary(&lines);
    EXPECT_EQ(lines[3], "RFI mitigation diagnostics: not available");

    c.BuildInfo.total_cells = 8;
    // With 8 cells but no channels, the share prints as 0.00 instead of dividing by zero. lines[5]
    // is the third RFI line, after "available" and the masked-cells line.
    c.BuildInfo.Channels = 0; // no channels recorded: the share reads 0
    lines.clear();
    c.AppendQualitySummary(&lines);
    EXPECT_EQ(lines[5], "Permanent channels: 0 / 0 (0.00 %)");

    // With RfiAvailable false, the block reports unavailable whatever the counts are.
    c.RfiAvailable = false;
    lines.clear();
    c.AppendQualitySummary(&lines);
    EXPECT_EQ(lines[3], "RFI mitigation diagnostics: not available");
}

TEST(AnalysisQuality, ObservationSpanOfTheOpenFile) {
    struct Case {
        const char* name;
        bool fileValid;
        double tstart;
        std::int64_t fileSize;
        bool result;
        bool written;
        double duration;
    };
    // 4 channels of 32-bit floats: 16 bytes a spectrum after a header of 100 bytes.
    const Case cases[] = {
        {"no file", false, 61000.25, 100 + 16 * 1000, false, false, 0.0},
        {"no complete spectrum", true, 61000.25, 100 + 15, false, true, 0.0},
        {"start 0", true, 0.0, 100 + 16 * 1000, false, true, 0.5},
        {"whole file", true, 61000.25, 100 + 16 * 1000 + 7, true, true, 0.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PlainController page;
        TMiniPrestoController& c = *page.controller;
        c.FileValid = k.fileValid;
        c.Header.source_name = "J0332+5434";
        c.Header.tstart = k.tstart;
        c.Header.tsamp = 0.0005;
        c.Header.nchans = 4;
        c.Header.nbits = 32;
        c.Header.nifs = 1;
        c.HeaderSize = 100;
        c.FileSize = k.fileSize;
        // Sentinel values that show whether GetObservationSpan wrote each output.
        std::string source = "untouched";
        double start = -1.0;
        double duration = -1.0;
        EXPECT_EQ(c.GetObservationSpan(source, start, duration), k.result);
        EXPECT_EQ(source, k.written ? "J0332+5434" : "untouched");
        EXPECT_EQ(start, k.written ? k.tstart : -1.0);
        EXPECT_EQ(duration, k.written ? k.duration : -1.0);
    }
}

} // namespace
