/*
 * Checks the readfile report. The tutorial filterbank header is read through the controller, and
 * its report is compared line by line, in each regional locale, with a listing whose decimals and
 * date and time separators are swapped to that locale's. Synthetic float headers then probe the
 * frequency-axis figures, the integrity verdict, the lines that appear only when a header field is
 * set, absurd geometry and the input quick check. RegionalScope sets the locale for each test's
 * span, and Has and HasLabel search the produced lines.
 */
#include "minipresto/views/ReadfileReport.h"
#include "minipresto/Miniprestocontroller.h"
#include "tests/app/RegionalLocales.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;

// TESSORAL_TEST_DATA is a macro set at build time, so the path names the data folder of the build.
const std::string kTutorialPath = std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil";

// Headings are underlined by 78 copies of '=' or '-'.
std::string Rule(char c) {
    return std::string(78, c);
}

// The expected report with '.' decimals and '/' and ':' date and time separators; the test swaps in
// the locale's own.
std::vector<std::string> TutorialReport() {
    // The figures follow from the header: 64 channels of 2 bits give 16 bytes per spectrum,
    // 3000564 - 244 = 3000320 data bytes hold 187520 spectra, 187520 x 0.00032 s = 60.0064 s, the
    // lowest channel is 1510 + 63 x -1.09 = 1441.33 MHz, the centre is (1510 + 1441.33) / 2 =
    // 1475.665 MHz and the bandwidth is 64 x 1.09 = 69.76 MHz.
    return {
        "MiniPRESTO READFILE - SIGPROC FILTERBANK HEADER",
        Rule('='),
        "",
        "[ FILE AND OBSERVATION IDENTIFICATION ]",
        Rule('-'),
        "Data file: tutorial.fil",
        "Raw data file: (not specified)",
        "Object being observed: P: 250.000000000000 ms, DM: 30.000",
        "Telescope ID: 0",
        "Machine ID: 0",
        "Data type: 1",
        "Barycentric flag: (not specified)",
        "Pulsarcentric flag: (not specified)",
        "Number of beams: 0",
        "Beam number: 0",
        "J2000 Right Ascension: 0",
        "J2000 Declination: 0",
        "Azimuth at start (deg): 0",
        "Zenith angle at start (deg): 0",
        "",
        "[ TIME AXIS ]",
        Rule('-'),
        "Epoch of observation (MJD): 50000.000000000000",
        "Epoch of observation (UTC): 10/10/1995 00:00:00 UTC",
        "Width of each time bin (s): 0.00032",
        "Width of each time bin (ms): 0.320000",
        "Header nsamples: (not specified)",
        "Time samples derived from file: 187520",
        "Observation duration (s): 60.006400",
        "",
        "[ FREQUENCY AXIS ]",
        Rule('-'),
        "Frequency of first channel (MHz): 1510.000000000",
        "Channel bandwidth / offset (MHz): -1.090000000",
        "Number of channels: 64",
        "Lowest channel frequency (MHz): 1441.330000000",
        "Highest channel frequency (MHz): 1510.000000000",
        "Nominal center frequency (MHz): 1475.665000000",
        "Total nominal bandwidth (MHz): 69.760000000",
        "Frequency order: HIGH -> LOW",
        "",
        "[ SAMPLE FORMAT ]",
        Rule('-'),
        "Bits per sample: 2",
        "Signed-data flag: (not specified)",
        "Sample encoding: packed unsigned 2-bit",
        "Number of IFs / polarizations: 1",
        "Bytes per spectrum: 16",
        "",
        "[ FILE LAYOUT AND INTEGRITY ]",
        Rule('-'),
        "Bytes in file header: 244",
        "Bytes in complete file: 3000564",
        "Bytes in data block: 3000320",
        "Complete spectra in file: 187520",
        "Trailing remainder bytes: 0",
        "Basic file integrity: PASS",
    };
}

// The locale's decimal separator in numbers and its date and time separators in the one date line.
std::string Localised(const std::string& line) {
    // rfind with position 0 is a starts-with test, and only this line carries date and time
    // separators.
    if (line.rfind("Epoch of observation (UTC): ", 0) == 0) {
        std::string date = line;
        const std::string dateSeparator = platform::DateSeparator();
        const std::string timeSeparator = platform::TimeSeparator();
        for (std::size_t at = date.find('/'); at != std::string::npos; at = date.find('/', at + 1))
            date.replace(at, 1, dateSeparator);
        // Searching from index 30 passes over the label's own colon at index 26, so only the two
        // colons inside the time are replaced.
        for (std::size_t at = date.find(':', 30); at != std::string::npos; at = date.find(':', at + 1))
            date.replace(at, 1, timeSeparator);
        return date;
    }
    // Labels hold no '.', values of the report only decimal points (the name and file excepted).
    const std::size_t colon = line.find(": ");
    // Headings, rules and blank lines have no ": ". The object and file-name values are text with
    // dots of their own, so they stay as written.
    if (colon == std::string::npos || line.rfind("Object being observed", 0) == 0 ||
        line.rfind("Data file", 0) == 0)
        return line;
    // Only the value after the first ": " goes through RegionalScope::Regional, and the label is
    // kept byte for byte.
    return line.substr(0, colon + 2) + RegionalScope::Regional(line.substr(colon + 2));
}

// One run per RegionalCase.
class ReadfileReportTest : public ::testing::TestWithParam<RegionalCase> {};

TEST_P(ReadfileReportTest, TutorialFileReportsEveryFieldInOrder) {
    // The scope holds the case's locale until the test ends.
    RegionalScope regional(GetParam());
    TMPSigprocHeader header;
    std::int64_t headerSize = 0;
    std::int64_t fileSize = 0;
    std::string error;
    // On failure, the controller's error text is streamed into the assertion message.
    ASSERT_TRUE(TMiniPrestoController::ReadSigprocHeader(kTutorialPath, header, headerSize, fileSize, error))
        << error;

    ReportLines memo;
    // The expected lines do not hold this line, so the report must replace what the memo held
    // rather than append to it.
    memo.AddLine("an earlier report");
    WriteReadfileReport(memo, "tutorial.fil", header, headerSize, fileSize);
    std::vector<std::string> expected;
    for (const std::string& line : TutorialReport())
        expected.push_back(Localised(line));
    EXPECT_EQ(memo.Lines(), expected);
}

// kRegionalCases gives one instance each, and RegionalCaseName names them.
INSTANTIATE_TEST_SUITE_P(Locales, ReadfileReportTest, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

// 4 channels of 32 bits make 16 bytes per spectrum, and the channels fall from 100 MHz in steps of
// 0.25 MHz.
TMPSigprocHeader FloatHeader() {
    TMPSigprocHeader header;
    header.nchans = 4;
    header.nbits = 32;
    header.nifs = 1;
    header.tsamp = 0.001;
    header.fch1 = 100.0;
    header.foff = -0.25;
    return header;
}

std::vector<std::string> ReportOf(const TMPSigprocHeader& header, std::int64_t headerSize,
                                  std::int64_t fileSize) {
    ReportLines memo;
    WriteReadfileReport(memo, "x.fil", header, headerSize, fileSize);
    return memo.Lines();
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The label must open the line and be followed by ": ", so a line counts whatever its value.
bool HasLabel(const std::vector<std::string>& lines, const std::string& label) {
    for (const std::string& line : lines)
        if (line.rfind(label + ": ", 0) == 0)
            return true;
    return false;
}

// 100 + 3 x -0.25 = 99.25 MHz is the lowest channel, (100 + 99.25) / 2 = 99.625 MHz is the centre,
// and 4 x 0.25 = 1 MHz is the bandwidth.
TEST(ReadfileReport, FrequencyAxisOfFourChannelsFallingFromOneHundredMegahertz) {
    RegionalScope regional(tessoral_test::kRegionalCases[0]);
    const std::vector<std::string> lines = ReportOf(FloatHeader(), 100, 100 + 16);
    EXPECT_TRUE(Has(lines, "Lowest channel frequency (MHz): 99.250000000"));
    EXPECT_TRUE(Has(lines, "Highest channel frequency (MHz): 100.000000000"));
    EXPECT_TRUE(Has(lines, "Nominal center frequency (MHz): 99.625000000"));
    EXPECT_TRUE(Has(lines, "Total nominal bandwidth (MHz): 1.000000000"));
    EXPECT_TRUE(Has(lines, "Frequency order: HIGH -> LOW"));
    EXPECT_TRUE(Has(lines, "Sample encoding: IEEE float32"));
}

TEST(ReadfileReport, PartialLastSpectrumIsAWarning) {
    RegionalScope regional(tessoral_test::kRegionalCases[0]);
    TMPSigprocHeader header = FloatHeader();
    header.nchans = 24; // 96 bytes per spectrum
    // 1000 / 96 gives 10 complete spectra (960 bytes) and 40 bytes over, and 10 x 0.001 s = 0.01
    // s.
    const std::vector<std::string> lines = ReportOf(header, 300, 300 + 1000);
    EXPECT_TRUE(Has(lines, "Bytes per spectrum: 96"));
    EXPECT_TRUE(Has(lines, "Bytes in data block: 1000"));
    EXPECT_TRUE(Has(lines, "Complete spectra in file: 10"));
    EXPECT_TRUE(Has(lines, "Trailing remainder bytes: 40"));
    EXPECT_TRUE(Has(lines, "Basic file integrity: WARNING"));
    EXPECT_TRUE(Has(lines, "Observation duration (s): 0.010000"));
}

TEST(ReadfileReport, AFileWithoutOneWholeSpectrumIsNeverAPass) {
    RegionalScope regional(tessoral_test::kRegionalCases[0]);
    TMPSigprocHeader header = FloatHeader();
    header.nchans = 24; // 96 bytes per spectrum
    const struct {
        std::int64_t dataBytes;
        const char* verdict;
    } cases[] = {{0, "WARNING"}, {95, "WARNING"}, {96, "PASS"}, {192, "PASS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataBytes);
        const std::vector<std::string> lines = ReportOf(header, 300, 300 + c.dataBytes);
        EXPECT_TRUE(Has(lines, std::string("Basic file integrity: ") + c.verdict));
    }
}

TEST(ReadfileReport, ConditionalLinesFollowTheHeader) {
    RegionalScope regional(tessoral_test::kRegionalCases[0]);
    TMPSigprocHeader header = FloatHeader();
    // 160 data bytes are 10 spectra of 16 bytes, which is what nsamples is later checked against.
    std::vector<std::string> lines = ReportOf(header, 100, 100 + 160);
    EXPECT_FALSE(HasLabel(lines, "Scan number"));
    EXPECT_FALSE(Has(lines, "[ PULSAR METADATA ]"));
    EXPECT_FALSE(HasLabel(lines, "Legacy MJDOBS"));
    EXPECT_FALSE(HasLabel(lines, "nsamples consistency"));
    EXPECT_TRUE(Has(lines, "Header nsamples: (not specified)"));
    // Without tstart, the UTC epoch prints as "--" and the archive warning must follow it
    // directly.
    EXPECT_TRUE(Has(lines, "Epoch of observation (UTC): --"));
    // A header without a start time: the archive, which names an observation by it, cannot take it.
    const std::string noStartTime =
        "Archive: WARNING - no start time (tstart), so this file's analysis cannot be archived";
    const auto utc = std::find(lines.begin(), lines.end(), "Epoch of observation (UTC): --");
    ASSERT_NE(utc, lines.end());
    ASSERT_NE(utc + 1, lines.end());
    EXPECT_EQ(*(utc + 1), noStartTime);

    // scan_number 0 and barycentric 0 still print, so a set field shows whatever its value.
    // nsamples 10 matches the 10 derived spectra.
    header.scan_number = 0;
    header.period = 0.25;
    header.mjdobs = 50000.5;
    header.nsamples = 10;
    header.barycentric = 0;
    header.signed_ = 1;
    header.tstart = 50000.5;
    lines = ReportOf(header, 100, 100 + 160);
    // Once tstart is set, no Archive line appears at all.
    EXPECT_FALSE(HasLabel(lines, "Archive"));
    EXPECT_TRUE(Has(lines, "Scan number: 0"));
    EXPECT_TRUE(Has(lines, "[ PULSAR METADATA ]"));
    EXPECT_TRUE(Has(lines, "Reference DM (pc/cm^3): 0"));
    EXPECT_TRUE(Has(lines, "Stored pulsar period (s): 0.25"));
    EXPECT_TRUE(Has(lines, "Legacy MJDOBS: 50000.500000000000"));
    EXPECT_TRUE(Has(lines, "Header nsamples: 10"));
    EXPECT_TRUE(Has(lines, "nsamples consistency: MATCH"));
    EXPECT_TRUE(Has(lines, "Barycentric flag: 0"));
    EXPECT_TRUE(Has(lines, "Signed-data flag: 1"));

    // 11 no longer matches 10 spectra. A period of 0 is still printed once the field has been set.
    header.nsamples = 11;
    header.refdm = 26.7641;
    header.period = 0.0;
    lines = ReportOf(header, 100, 100 + 160);
    EXPECT_TRUE(Has(lines, "nsamples consistency: WARNING"));
    EXPECT_TRUE(Has(lines, "Reference DM (pc/cm^3): 26.7641"));
    EXPECT_TRUE(Has(lines, "Stored pulsar period (s): 0"));
}

TEST(ReadfileReport, AbsurdGeometryPrintsTheCheckedFigures) {
    RegionalScope regional(tessoral_test::kRegionalCases[0]);
    TMPSigprocHeader header = FloatHeader();
    // 7 bits has no encoding, and the bytes per spectrum, spectra, remainder and sample counts all
    // come out 0, while the channel count and frequencies are still printed from the raw header.
    header.nbits = 7;
    header.nchans = std::numeric_limits<std::int32_t>::max();
    const std::vector<std::string> lines = ReportOf(header, 100, 100 + 1000);
    EXPECT_TRUE(Has(lines, "Bytes per spectrum: 0"));
    EXPECT_TRUE(Has(lines, "Complete spectra in file: 0"));
    EXPECT_TRUE(Has(lines, "Trailing remainder bytes: 0"));
    EXPECT_TRUE(Has(lines, "Time samples derived from file: 0"));
    EXPECT_TRUE(Has(lines, "Number of channels: 2147483647"));
    EXPECT_TRUE(Has(lines, "Sample encoding: unsupported"));
    // 2^31 - 2 channels of -0.25 MHz below 100 MHz.
    EXPECT_TRUE(Has(lines, "Lowest channel frequency (MHz): -536870811.500000000"));
}

TEST(ReadfileReport, QuickCheckOfPackedTwoBitData) {
    // This case's decimal separator is a comma, as the expected values show.
    RegionalScope regional(tessoral_test::kRegionalCases[1]);
    TMPSigprocHeader header = FloatHeader();
    header.nbits = 2;
    QuickCheckStats stats;
    stats.Channels = 4;
    stats.FirstValue = 0.0f;
    stats.LastValue = 3.0f;
    stats.Minimum = 0.0f;
    stats.Maximum = 3.0f;
    // Levels 0, 1, 2, 3 give mean 1.5, RMS sqrt(14 / 4) = sqrt(3.5) and standard deviation
    // sqrt(1.25). The report prints 15 significant digits.
    stats.Mean = 1.5;
    stats.Rms = 1.8708286933869707;
    stats.StdDev = 1.118033988749895;
    ReportLines memo;
    // The quick check appends after what the memo already holds, opening with a blank line.
    memo.AddLine("MiniPRESTO VALIDATION REPORT");
    AppendInputQuickCheck(memo, header, stats);
    const std::vector<std::string> expected = {
        "MiniPRESTO VALIDATION REPORT",
        "",
        "[ INPUT DATA QUICK CHECK ]",
        Rule('-'),
        "Decoded input format: 2-bit packed -> unsigned levels 0..3",
        "Values read in first spectrum: 4",
        "First channel value: 0",
        "Last channel value: 3",
        "Minimum channel value: 0",
        "Maximum channel value: 3",
        "Mean channel value: 1,5",
        "RMS channel value: 1,87082869338697",
        "Channel standard deviation: 1,11803398874989",
    };
    EXPECT_EQ(memo.Lines(), expected);
    header.nbits = 32;
    // After Clear, the format line is at index 3, below the blank line, the heading and the rule.
    memo.Clear();
    AppendInputQuickCheck(memo, header, stats);
    EXPECT_EQ(memo.Lines()[3], "Decoded input format: 32-bit float");
}

} // namespace
