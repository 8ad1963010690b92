/*
 * Runs TFilterbankChecker::Check over hand-built and real SIGPROC files and compares, for each of
 * the seven checks, the severity and exact message, along with the warning and error counts,
 * quality score, verdict, summary and report text. SigprocBytes headers are chained keyword by
 * keyword, and fixture writers turn them into files in a TempFolder. Items are indexed in report
 * order: 0 header, 1 geometry, 2 frequency axis, 3 sampling, 4 data sanity, 5 dynamic range, 6
 * channel health. The score is 100 minus 7 per warning and 25 per error, never below 0, and any
 * error makes the file fail.
 */
#include "filterbank/Filterbankchecker.h"

#include "platform/RegionalSettings.h"
#include "tests/filterbank/InspectionFixtures.h"

#include <QLocale>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace tessoral_test;

namespace {

// Folder of prepared files, opened by name in the score cases and the real-file test.
constexpr const char* kRealData = TESSORAL_TEST_DATA "/filterbank/";
// A start of 2023-02-25 12:00 UTC for the hand-made headers.
constexpr double kStartMjd = 60000.5;

// Sets the regional locale for the lifetime of the object and resets it in the destructor, so a
// failing assertion cannot leave a German separator behind for later tests.
class RegionalScope {
public:
    explicit RegionalScope(const QLocale& locale) { platform::SetRegionalLocaleForTesting(locale); }
    ~RegionalScope() { platform::ResetRegionalLocaleForTesting(); }
};

// 8 channels x 32 spectra holding 1 .. 256, each value once: every statistic is known by hand.
std::string WriteCountingFile(const TempFolder& folder) {
    // Spectrum-major numbering: spectrum 0, channel 0 gives 1, and spectrum 31, channel 7 gives
    // 31*8+7+1 = 256.
    return WriteFloatFilterbank(folder.File("clean.fil"), 8, 32, [](std::uint64_t s, std::uint32_t c) {
        return static_cast<float>(s * 8 + c + 1);
    });
}

// Positive, noise-like values with no repeats at the extremes.
float NoiseValue(std::uint64_t s, std::uint32_t c) {
    // Mixes the spectrum and channel index with wrapping 32-bit multiplies and an xor. The top 24
    // bits of the last product divided by 2^24 give a fraction below 1, so every value lies from
    // 100 to about 101 and none is zero or negative.
    const std::uint32_t h = static_cast<std::uint32_t>(s * 2654435761u) ^ (c * 40503u + 12345u);
    return 100.0f + static_cast<float>((h * 2246822519u) >> 8) / 16777216.0f;
}

// Append mode adds count bytes of 0x01 after the data, so the file is no longer a whole number of
// spectra and the geometry check reports exactly count trailing bytes.
void AppendBytes(const std::string& path, std::size_t count) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << std::string(count, '\x01');
}

// Names in item order, so a whole severity list can be compared in one assertion and printed when
// it differs.
std::vector<std::string> Severities(const TFilterbankCheckerResult& r) {
    std::vector<std::string> names;
    for (const TFilterbankCheckItem& item : r.Items)
        names.push_back(FilterbankCheckSeverityName(item.Severity));
    return names;
}

// Every essential field and a start time, as a recorder writes them: a header without one is warned
// about, which the cases that are about other findings must not see.
SigprocBytes StartedHeader(std::int32_t nbits, std::int32_t nchans) {
    return EssentialHeader(nbits, nchans).Double("tstart", kStartMjd);
}

// An empty source leaves out the source_name keyword entirely instead of writing an empty text.
SigprocBytes EightBitHeader(const std::string& source, std::int32_t dataType, std::int32_t channels) {
    SigprocBytes b = StartedHeader(8, channels);
    if (!source.empty())
        b.Text("source_name", source);
    return b.Int("data_type", dataType);
}

// One IF of float32 samples, source "X", with the axis and sampling given (s, MHz) and no start time.
SigprocBytes UnstartedFloatHeader(std::int32_t channels, double tsamp, double fch1, double foff) {
    SigprocBytes b;
    // No tstart is written here, so StartTimeMustBeADate can add any value or leave the keyword
    // out, and FloatHeader appends it.
    b.Token("HEADER_START")
        .Int("nbits", 32)
        .Int("nchans", channels)
        .Int("nifs", 1)
        .Double("tsamp", tsamp)
        .Double("fch1", fch1)
        .Double("foff", foff)
        .Text("source_name", "X")
        .Int("data_type", 1);
    return b;
}

// The same with a start time.
SigprocBytes FloatHeader(std::int32_t channels, double tsamp, double fch1, double foff) {
    return UnstartedFloatHeader(channels, tsamp, fch1, foff).Double("tstart", kStartMjd);
}

// That header over 8 spectra of 16 channels holding 1 .. 128, which pass every check of the data.
std::string WriteSixteenChannels(const std::string& path, const SigprocBytes& header) {
    // 16 x 8 = 128 values with value k+1 at spectrum k/16 and channel k%16, so channel c holds
    // c+1, c+17, …: every channel varies and no value is zero, negative or repeated.
    std::vector<float> values(16 * 8);
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = static_cast<float>(k + 1);
    return WriteRawFilterbank(path, header, FloatBytes(values));
}

} // namespace

// Values 1 .. 256 give mean (1+256)/2 = 128.5 and population variance (256²−1)/12 = 5461.25, whose
// root is 73.900270635. RMS is sqrt(257·513/6) = sqrt(21973.5), and dynamic range is 256−1.
// Clipping is (1 near the minimum + 1 near the maximum)/256 = 0.78125 %. The C locale fixes '.' as
// the separator, and lines end in CRLF.
TEST(FilterbankChecker, CleanFileGivesTheGoldenReport) {
    RegionalScope c(QLocale::c());
    TempFolder folder;
    const TFilterbankCheckerResult r = TFilterbankChecker().Check(WriteCountingFile(folder));
    const std::string expected = "Tessoral\r\n"
                                 "FILTERBANK CHECKER REPORT\r\n"
                                 "========================================\r\n"
                                 "\r\n"
                                 "OVERALL RESULT .......... PASS\r\n"
                                 "QUALITY SCORE ........... 100 / 100\r\n"
                                 "WARNINGS ................ 0\r\n"
                                 "ERRORS .................. 0\r\n"
                                 "\r\n"
                                 "CHECKS\r\n"
                                 "Header .................. PASS\r\n"
                                 "  Essential SIGPROC header fields are present and plausible.\r\n"
                                 "\r\n"
                                 "Geometry .................. PASS\r\n"
                                 "  File size, spectrum geometry and alignment are consistent.\r\n"
                                 "\r\n"
                                 "Frequency axis .................. PASS\r\n"
                                 "  Frequency axis is mathematically consistent.\r\n"
                                 "\r\n"
                                 "Sampling .................. PASS\r\n"
                                 "  Sampling interval, spectrum rate and duration are consistent.\r\n"
                                 "\r\n"
                                 "Data sanity .................. PASS\r\n"
                                 "  Sampled Float32 data are finite and statistically non-degenerate.\r\n"
                                 "\r\n"
                                 "Dynamic range .................. PASS\r\n"
                                 "  Dynamic range is usable and no strong clipping signature was found.\r\n"
                                 "\r\n"
                                 "Channel health .................. PASS\r\n"
                                 "  No constant or zero-variance channels found in the sampled data.\r\n"
                                 "\r\n"
                                 "STATISTICS (SAMPLED DATA)\r\n"
                                 "Values checked ........... 256\r\n"
                                 "Minimum .................. 1.000000000\r\n"
                                 "Maximum .................. 256.000000000\r\n"
                                 "Mean ..................... 128.500000000\r\n"
                                 "RMS ...................... 148.234611343\r\n"
                                 "Std deviation ............ 73.900270635\r\n"
                                 "Dynamic range ............ 255.000000000\r\n"
                                 "Clipping fraction ........ 0.781250 %\r\n"
                                 "NaN/Inf .................. 0\r\n"
                                 "Negative values .......... 0\r\n"
                                 "Zero values .............. 0\r\n"
                                 "Dead channels ............ 0\r\n"
                                 "Constant channels ........ 0\r\n"
                                 "\r\n";
    EXPECT_EQ(r.Report, expected);
    EXPECT_TRUE(r.Passed);
    EXPECT_EQ(r.Summary, "Filterbank checker: PASS");
    // 5461.25 divides by n, not n−1, so the statistics are population figures.
    EXPECT_DOUBLE_EQ(r.Statistics.Variance, 5461.25);
    EXPECT_EQ(r.Statistics.NearMinimumCount, 1u);
    EXPECT_EQ(r.Statistics.NearMaximumCount, 1u);
}

TEST(FilterbankChecker, ReportNumbersUseTheRegionalSeparator) {
    // Only the decimal separator changes in German; labels and digit counts stay as in the
    // C-locale report.
    RegionalScope de(QLocale(QLocale::German, QLocale::Germany));
    TempFolder folder;
    const std::string report = TFilterbankChecker().Check(WriteCountingFile(folder)).Report;
    EXPECT_NE(report.find("Mean ..................... 128,500000000\r\n"), std::string::npos);
    EXPECT_NE(report.find("Clipping fraction ........ 0,781250 %\r\n"), std::string::npos);
}

TEST(FilterbankChecker, NoiseFileOf1024ChannelsPassesWithFullScore) {
    TempFolder folder;
    // Statistics sample at most 256 spectra: 100 spectra check 1024·100 = 102400 values, 300
    // spectra only 1024·256 = 262144.
    for (std::uint64_t spectra : {100u, 300u}) {
        const std::string path = WriteFloatFilterbank(folder.File("noise.fil"), 1024, spectra, NoiseValue);
        const TFilterbankCheckerResult r = TFilterbankChecker().Check(path);
        EXPECT_EQ(r.QualityScore, 100) << r.Report;
        EXPECT_TRUE(r.Passed);
        EXPECT_EQ(r.Warnings, 0);
        EXPECT_EQ(r.Errors, 0);
        EXPECT_EQ(r.Statistics.ValuesChecked, 1024u * std::min<std::uint64_t>(256, spectra));
        EXPECT_NE(r.Report.find("OVERALL RESULT .......... PASS\r\n"), std::string::npos);
    }
}

// The score cases: a finding raises its check's severity, and each warning costs 7, each error 25.
TEST(FilterbankChecker, ScoreCases) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> severities;
        std::vector<std::pair<int, std::string>> messages; // item index, exact message
        int warnings, errors, score;
        const char* verdict;
    };
    // 20 spectra of 1024 noise channels followed by 10 extra bytes: only geometry warns, 100−7 =
    // 93.
    const std::string trailing = WriteFloatFilterbank(folder.File("trailing.fil"), 1024, 20, NoiseValue);
    AppendBytes(trailing, 10);
    // 16 channels x 10 spectra of the byte 0x40. Integer samples get no statistics, so data sanity
    // and dynamic range each warn: 100−2·7 = 86.
    const std::string eightBit = WriteRawFilterbank(
        folder.File("eight.fil"), EightBitHeader("B0329+54", 1, 16), std::string(16 * 10, '\x40'));
    // 64 x 10 zeros: data sanity and dynamic range are errors and the 64 dead channels a warning,
    // 100−7−2·25 = 43.
    const std::string zeros = WriteFloatFilterbank(folder.File("zeros.fil"), 64, 10,
                                                   [](std::uint64_t, std::uint32_t) { return 0.0f; });
    std::vector<float> counting(4 * 50);
    for (std::size_t k = 0; k < counting.size(); ++k)
        counting[k] = static_cast<float>(k + 1);
    // A source name of blanks and tabs counts as empty and no data_type is written, yet both
    // findings share one header warning, so the score drops by 7 only once: 93.
    const std::string unnamed = WriteRawFilterbank(
        folder.File("unnamed.fil"), StartedHeader(32, 4).Text("source_name", " \t "), FloatBytes(counting));
    // NaN, infinity and negatives among ordinary values; channel 3 never changes.
    std::vector<float> dirty;
    for (int s = 0; s < 50; ++s)
        for (int c = 0; c < 4; ++c)
            dirty.push_back(c == 3 ? 7.0f : static_cast<float>(s * 4 + c + 1));
    // Index s*4+c, so 5 and 9 are channel 1 of spectra 1 and 2, and 10 and 14 are channel 2 of
    // spectra 2 and 3. None touches channel 3 (indices 3, 7, 11, …), which stays 7 throughout. One
    // data error plus one channel warning gives 100−25−7 = 68.
    dirty[5] = std::numeric_limits<float>::quiet_NaN();
    dirty[9] = std::numeric_limits<float>::infinity();
    dirty[10] = -2.0f;
    dirty[14] = -3.0f;
    const std::string dirtyPath = WriteRawFilterbank(
        folder.File("dirty.fil"), StartedHeader(32, 4).Text("source_name", "X").Int("data_type", 1),
        FloatBytes(dirty));
    // Infinite tsamp and zero foff pass the reader but fail two checks; zeros fail two more.
    const std::string broken = WriteRawFilterbank(
        folder.File("broken.fil"), FloatHeader(4, std::numeric_limits<double>::infinity(), 1400.0, 0.0),
        FloatBytes(std::vector<float>(4 * 8, 0.0f)));

    // The 12-bit file gets a header error and the two statistics warnings: 100−2·7−25 = 61. Only
    // messages listed for a case are compared.
    const std::vector<Case> cases = {
        {"trailing bytes",
         trailing,
         {"PASS", "WARNING", "PASS", "PASS", "PASS", "PASS", "PASS"},
         {{1, "Trailing bytes detected: 10. "}},
         1,
         0,
         93,
         "PASS WITH WARNINGS"},
        {"8-bit file",
         eightBit,
         {"PASS", "PASS", "PASS", "PASS", "WARNING", "WARNING", "PASS"},
         {{4, "Statistical analysis currently requires 32-bit float data."},
          {5, "Dynamic range was not evaluated."}},
         2,
         0,
         86,
         "PASS WITH WARNINGS"},
        {"all zero",
         zeros,
         {"PASS", "PASS", "PASS", "PASS", "ERROR", "ERROR", "WARNING"},
         {{4, "Data have zero variance. "},
          {5, "Zero dynamic range. More than 2% of sampled values are at the observed extrema. "},
          {6, "Dead/zero-variance channels: 64. Constant channels: 64. "}},
         1,
         2,
         43,
         "CHECK REQUIRED"},
        {"missing names",
         unnamed,
         {"WARNING", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
         {{0, "source_name empty. data_type is zero. "}},
         1,
         0,
         93,
         "PASS WITH WARNINGS"},
        {"NaN, negatives, constant channel",
         dirtyPath,
         {"PASS", "PASS", "PASS", "PASS", "ERROR", "PASS", "WARNING"},
         {{4, "NaN/Inf values detected: 2. Negative power values detected: 2. "},
          {6, "Dead/zero-variance channels: 1. Constant channels: 1. "}},
         1,
         1,
         68,
         "CHECK REQUIRED"},
        {"only NaN and infinities",
         std::string(kRealData) + "nan_inf_float32.fil",
         {"PASS", "PASS", "PASS", "PASS", "ERROR", "WARNING", "WARNING"},
         {{4, "NaN/Inf values detected: 32. "},
          {5, "Dynamic range was not evaluated."},
          {6, "Dead/zero-variance channels: 4. Constant channels: 4. "}},
         2,
         1,
         61,
         "CHECK REQUIRED"},
        {"12-bit samples",
         std::string(kRealData) + "nbits12.fil",
         {"ERROR", "PASS", "PASS", "PASS", "WARNING", "WARNING", "PASS"},
         {{0, "nbits 12 cannot be decoded. "}},
         2,
         1,
         61,
         "CHECK REQUIRED"},
        {"score floor",
         broken,
         {"PASS", "PASS", "ERROR", "ERROR", "ERROR", "ERROR", "WARNING"},
         {{2, "foff invalid. Calculated bandwidth invalid. "},
          {3, "tsamp invalid. Duration invalid. Spectra-per-second invalid. Very coarse time sampling (>1 "
              "s). "}},
         1,
         4,
         0,
         "CHECK REQUIRED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh checker per case, so no state carries over between files.
        const TFilterbankCheckerResult r = TFilterbankChecker().Check(c.path);
        EXPECT_EQ(Severities(r), c.severities) << r.Report;
        for (const auto& [index, message] : c.messages)
            EXPECT_EQ(r.Items[index].Message, message);
        EXPECT_EQ(r.Warnings, c.warnings);
        EXPECT_EQ(r.Errors, c.errors);
        EXPECT_EQ(r.QualityScore, c.score);
        // Passed depends on errors alone: a file with warnings still passes, with the verdict PASS
        // WITH WARNINGS.
        EXPECT_EQ(r.Passed, c.errors == 0);
        EXPECT_EQ(r.Summary, std::string("Filterbank checker: ") + c.verdict);
        EXPECT_NE(r.Report.find(std::string("OVERALL RESULT .......... ") + c.verdict + "\r\n"),
                  std::string::npos);
    }
}

// The frequency axis must lie in the sky (above 0 MHz at every channel) and the sampling interval must
// be one a receiver can make: a band below, at or across zero is an error, an interval of 1e-300 s a
// warning, as 1e300 s is. Channels whose frequencies come out equal in double have nothing to
// dedisperse, an error as foff 0 is; a channel above 3 THz, where radio ends, is a warning.
TEST(FilterbankChecker, SkyFrequencyAndSamplingIntervalArePlausible) {
    // With 16 channels the last one is at fch1+15·foff: 15−15 = 0 MHz fails, 16−15 = 1 MHz passes,
    // 10−15 = −5 MHz fails. 1e300−k and 1500−k·1e-300 round back to fch1 in double, so the
    // channels do not differ. 2999990+15 = 3000005 MHz lies above 3 THz. A tsamp of exactly 1e-7 s
    // is still accepted.
    TempFolder folder;
    struct Case {
        const char* name;
        double tsamp, fch1, foff;
        const char* frequencySeverity;
        const char* frequencyMessage;
        const char* samplingSeverity;
        const char* samplingMessage;
    };
    const char* axisOk = "Frequency axis is mathematically consistent.";
    const char* samplingOk = "Sampling interval, spectrum rate and duration are consistent.";
    const char* notPositive = "Channel frequencies not positive. ";
    const Case cases[] = {
        {"negative band", 0.001, -100.0, -1.0, "ERROR", notPositive, "PASS", samplingOk},
        {"first channel at 0 MHz", 0.001, 0.0, 1.0, "ERROR", notPositive, "PASS", samplingOk},
        {"last channel at 0 MHz", 0.001, 15.0, -1.0, "ERROR", notPositive, "PASS", samplingOk},
        {"band across zero", 0.001, 10.0, -1.0, "ERROR", notPositive, "PASS", samplingOk},
        {"band just above zero", 0.001, 16.0, -1.0, "PASS", axisOk, "PASS", samplingOk},
        {"tsamp 1e-300", 1e-300, 1500.0, -1.0, "PASS", axisOk, "WARNING",
         "Implausibly fine time sampling (<100 ns). "},
        {"tsamp 1e300", 1e300, 1500.0, -1.0, "PASS", axisOk, "WARNING", "Very coarse time sampling (>1 s). "},
        {"tsamp 100 ns", 1e-7, 1500.0, -1.0, "PASS", axisOk, "PASS", samplingOk},
        {"fch1 1e300 MHz", 0.001, 1e300, -1.0, "ERROR",
         "Channel frequencies do not differ. Implausibly high sky frequency (>3 THz). ", "PASS", samplingOk},
        {"foff -1e-300 MHz", 0.001, 1500.0, -1e-300, "ERROR", "Channel frequencies do not differ. ", "PASS",
         samplingOk},
        {"top channel above 3 THz", 0.001, 2999990.0, 1.0, "WARNING",
         "Implausibly high sky frequency (>3 THz). ", "PASS", samplingOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            WriteSixteenChannels(folder.File("axis.fil"), FloatHeader(16, c.tsamp, c.fch1, c.foff));
        const TFilterbankCheckerResult r = TFilterbankChecker().Check(path);
        EXPECT_EQ(FilterbankCheckSeverityName(r.Items[2].Severity), std::string(c.frequencySeverity));
        EXPECT_EQ(r.Items[2].Message, c.frequencyMessage);
        EXPECT_EQ(FilterbankCheckSeverityName(r.Items[3].Severity), std::string(c.samplingSeverity));
        EXPECT_EQ(r.Items[3].Message, c.samplingMessage);
        // Sampling cases are at worst warnings, so only the frequency severity decides Passed.
        EXPECT_EQ(r.Passed, std::string(c.frequencySeverity) != "ERROR") << r.Report;
    }
}

// The archive names an observation by its start: a tstart that no calendar date has (not finite, not
// positive, from 1 January 10000 = MJD 2973484 on) is an error; 0 or none at all, a header without a
// start time, is a warning that the file's analysis cannot be archived.
TEST(FilterbankChecker, StartTimeMustBeADate) {
    TempFolder folder;
    const double inf = std::numeric_limits<double>::infinity();
    const std::string noStartTime = "No start time (tstart): the analysis of this file cannot be archived. ";
    const std::string allClear = "Essential SIGPROC header fields are present and plausible.";
    struct Case {
        const char* name;
        std::optional<double> tstart; // nothing: no tstart keyword
        const char* severity;
    };
    // 2973483.5 passing and 2973484 failing pins the upper bound at exactly MJD 2973484.
    // denorm_min shows any positive value is accepted, and −0.0 is treated like 0.
    const Case cases[] = {
        {"NaN", std::nan(""), "ERROR"},
        {"infinity", inf, "ERROR"},
        {"minus infinity", -inf, "ERROR"},
        {"1e300", 1e300, "ERROR"},
        {"-1e9", -1e9, "ERROR"},
        {"the day before MJD 0", -1.0, "ERROR"},
        {"1 January 10000", 2973484.0, "ERROR"},
        {"noon on 31 December 9999", 2973483.5, "PASS"},
        {"the smallest positive", std::numeric_limits<double>::denorm_min(), "PASS"},
        {"zero", 0.0, "WARNING"},
        {"minus zero", -0.0, "WARNING"},
        {"none given", std::nullopt, "WARNING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SigprocBytes header = UnstartedFloatHeader(16, 0.001, 1500.0, -1.0);
        // An empty optional leaves the tstart keyword out of the header.
        if (c.tstart)
            header.Double("tstart", *c.tstart);
        const std::string path = WriteSixteenChannels(folder.File("start.fil"), header);
        const TFilterbankCheckerResult r = TFilterbankChecker().Check(path);
        const std::string severity = c.severity;
        EXPECT_EQ(FilterbankCheckSeverityName(r.Items[0].Severity), severity) << r.Report;
        EXPECT_EQ(r.Items[0].Message, severity == "ERROR"     ? "tstart invalid. "
                                      : severity == "WARNING" ? noStartTime
                                                              : allClear);
        EXPECT_EQ(r.Passed, severity != "ERROR");
        EXPECT_EQ(r.Warnings, severity == "WARNING" ? 1 : 0);
        if (severity == "WARNING") {
            // The missing start time is the only finding: 100−7 = 93.
            EXPECT_EQ(r.QualityScore, 93);
            EXPECT_NE(r.Report.find("OVERALL RESULT .......... PASS WITH WARNINGS\r\n"), std::string::npos);
            EXPECT_NE(r.Report.find("Header .................. WARNING\r\n  " + noStartTime + "\r\n"),
                      std::string::npos)
                << r.Report;
        }
    }
}

// One float32 spectrum of 2^24 + 1 channels (a sparse 64 MiB file): the statistics, whose per-channel
// sums alone would take half a gigabyte, are skipped as if the memory were not there.
TEST(FilterbankChecker, HugeSpectrumSkipsTheStatistics) {
    TempFolder folder;
    // 2^24+1 channels in one spectrum of 4 bytes each. Data sanity and dynamic range warn while
    // channel health passes with nothing sampled, so 100−2·7 = 86.
    const std::int32_t nchans = (1 << 24) + 1;
    // Channels 50 Hz apart, so that the whole band (1500 to 661 MHz) stays in the sky.
    const std::string path = WriteSparseFilterbank(
        folder.File("huge.fil"), FloatHeader(nchans, 0.001, 1500.0, -0.00005), std::uint64_t{4} * nchans);
    const TFilterbankCheckerResult r = TFilterbankChecker().Check(path);
    EXPECT_EQ(Severities(r),
              (std::vector<std::string>{"PASS", "PASS", "PASS", "PASS", "WARNING", "WARNING", "PASS"}))
        << r.Report;
    EXPECT_EQ(r.Items[4].Message, "No statistical data were checked.");
    EXPECT_EQ(r.Statistics.ValuesChecked, 0u);
    EXPECT_EQ(r.QualityScore, 86);
}

// Every value is both the minimum and the maximum, so all 640 are counted at each extreme:
// (640+640)/640 = 2.0. The fraction is stored as a ratio and printed times 100 as 200.000000 %.
TEST(FilterbankChecker, AllZeroFileShowsTwiceTheValuesAtTheExtrema) {
    RegionalScope c(QLocale::c());
    TempFolder folder;
    const std::string path = WriteFloatFilterbank(folder.File("zeros.fil"), 64, 10,
                                                  [](std::uint64_t, std::uint32_t) { return 0.0f; });
    const TFilterbankCheckerResult r = TFilterbankChecker().Check(path);
    EXPECT_DOUBLE_EQ(r.Statistics.ClippingFraction, 2.0);
    EXPECT_EQ(r.Statistics.ZeroCount, 640u);
    EXPECT_NE(r.Report.find("Clipping fraction ........ 200.000000 %\r\n"), std::string::npos);
}

TEST(FilterbankChecker, FiveErrorsScoreZeroNotBelow) {
    // A default-constructed result, never filled by Check, with five items set to error.
    // BuildReport alone derives the counts and score: 100−5·25 = −25 is held at 0.
    TFilterbankCheckerResult r;
    for (int i = 0; i < 5; ++i)
        r.Items[i].Severity = kCheckError;
    TFilterbankChecker().BuildReport(r);
    EXPECT_EQ(r.Errors, 5);
    EXPECT_EQ(r.QualityScore, 0);
    EXPECT_FALSE(r.Passed);
}

TEST(FilterbankChecker, SeverityNamesAndRaising) {
    EXPECT_EQ(FilterbankCheckSeverityName(2), "ERROR");
    EXPECT_EQ(FilterbankCheckSeverityName(1), "WARNING");
    EXPECT_EQ(FilterbankCheckSeverityName(0), "PASS");
    // Values other than 1 and 2, such as 7, are named PASS.
    EXPECT_EQ(FilterbankCheckSeverityName(7), "PASS");
    TFilterbankCheckItem item;
    RaiseCheckSeverity(item, kCheckError);
    // Raising keeps the higher severity, so a later warning does not lower an earlier error.
    RaiseCheckSeverity(item, kCheckWarning);
    EXPECT_EQ(item.Severity, kCheckError);
}

TEST(FilterbankChecker, UnopenableFileGivesOneError) {
    TempFolder folder;
    // An unopenable file yields the short error report without the program name or check sections.
    // Errors is 1 although every item keeps an empty name and PASS.
    const TFilterbankCheckerResult r = TFilterbankChecker().Check(folder.File("missing.fil"));
    EXPECT_FALSE(r.Passed);
    EXPECT_EQ(r.Errors, 1);
    EXPECT_EQ(r.Warnings, 0);
    EXPECT_EQ(r.QualityScore, 0);
    EXPECT_EQ(r.Summary, "Cannot open filterbank file.");
    EXPECT_EQ(r.Report, "FILTERBANK CHECKER ERROR\r\n\r\nCannot open filterbank file.");
    for (const TFilterbankCheckItem& item : r.Items) {
        EXPECT_TRUE(item.Name.empty());
        EXPECT_EQ(item.Severity, kCheckPass);
    }
    EXPECT_EQ(r.Statistics.ValuesChecked, 0u);
}

// Real files of other tools, all with integer samples (Parkes at 1, 2, 4 and 8 bits, the 2-bit simulated
// pulsar): a sound header and geometry, but no statistics for integer samples.
TEST(FilterbankChecker, RealFilesPassWithStatisticsWarnings) {
    // Integer samples only: data sanity and dynamic range warn while the other five checks pass,
    // 100−2·7 = 86.
    for (const char* name : {"parkes_8bit_1.fil", "parkes_8bit_2.fil", "parkes_4bit.fil", "parkes_2bit.fil",
                             "parkes_1bit.fil", "tutorial.fil"}) {
        SCOPED_TRACE(name);
        const TFilterbankCheckerResult r = TFilterbankChecker().Check(std::string(kRealData) + name);
        EXPECT_EQ(Severities(r),
                  (std::vector<std::string>{"PASS", "PASS", "PASS", "PASS", "WARNING", "WARNING", "PASS"}))
            << r.Report;
        EXPECT_EQ(r.Items[0].Name, "Header");
        EXPECT_EQ(r.Items[0].Message, "Essential SIGPROC header fields are present and plausible.");
        EXPECT_EQ(r.Items[1].Message, "File size, spectrum geometry and alignment are consistent.");
        EXPECT_EQ(r.Items[2].Message, "Frequency axis is mathematically consistent.");
        EXPECT_EQ(r.Items[4].Message, "Statistical analysis currently requires 32-bit float data.");
        EXPECT_EQ(r.Items[5].Message, "Dynamic range was not evaluated.");
        EXPECT_EQ(r.QualityScore, 86);
        EXPECT_TRUE(r.Passed);
        EXPECT_EQ(r.Summary, "Filterbank checker: PASS WITH WARNINGS");
        EXPECT_EQ(r.Statistics.ValuesChecked, 0u);
    }
}
