// The three build sections of memoHeader from a hand-made build record and series, under the C and
// the de_DE regional settings.
#include "tests/app/RegionalLocales.h"
#include "tests/minipresto/ControllerFixture.h"

#include <gtest/gtest.h>

namespace {

using tessoral_test::PlainController;
using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;

// The memo expected after the three reports, starting with the line already present. Each section
// is a blank line, a banner and a 78-dash rule. The band delay is the 0.00109 s input shown in ms.
// The duration is 99983 × 0.000064 s = 6.398912. "7 / 10" counts every nonzero mask entry,
// including the 2. "Input spectra" exceeds 32 bits.
const char* const kGolden[] = {
    "earlier line",
    "",
    "[ DEDISPERSION ]",
    "------------------------------------------------------------------------------",
    "Dispersion measure (pc/cm^3): 30.000000",
    "Reference frequency: lowest-frequency channel",
    "Interpolation method: fractional linear",
    "Low frequency (MHz): 1418.000000000",
    "High frequency (MHz): 1420.000000000",
    "Dispersion delay across band (ms): 1.090000",
    "Maximum delay (samples): 16.642000",
    "History spectra retained: 19",
    "Initial spectra discarded: 17",
    "Input spectra: 10000000000",
    "Dedispersed output samples: 99983",
    "",
    "[ TOTAL-POWER TIME SERIES ]",
    "------------------------------------------------------------------------------",
    "Samples processed: 99983",
    "Samples stored: 99983",
    "Sample interval (ms): 0.064000",
    "Time-series duration (s): 6.398912",
    "Minimum time-series value: -1.5",
    "Maximum time-series value: 250.25",
    "Mean time-series value: 12.5",
    "RMS time-series value: 13",
    "Time-series standard deviation: 0.0001",
    "",
    "[ LOCAL BASELINE NORMALIZATION ]",
    "------------------------------------------------------------------------------",
    "Valid samples used in statistics/folding: 7 / 10",
    "Normalization equation: (x - block mean) / block sigma",
    "Block duration (s): 10.000",
    "Samples per block: 156250",
    "Normalized samples: 12",
    "Normalized mean: -0.125",
    "Normalized standard deviation: 1",
    "Analysis data source: locally normalized time series",
};

class BuildReports : public ::testing::TestWithParam<RegionalCase> {};

TEST_P(BuildReports, ThreeSectionsFollowTheMemoInTheirOrder) {
    RegionalScope regional(GetParam());
    PlainController page;
    TMiniPrestoController& c = *page.controller;
    page["memoHeader"].lines = {"earlier line"};

    TMPDedispersionInfo info;
    info.DispersionMeasure = 30.0;
    info.LowFrequencyMHz = 1418.0;
    info.HighFrequencyMHz = 1420.0;
    info.BandDelaySec = 0.00109;
    info.MaxShiftSamples = 16.642;
    info.HistorySpectra = 19;
    info.InitialSpectraDiscarded = 17;
    info.InputSpectra = 10000000000LL;
    info.OutputSamples = 99983;
    TMPSigprocHeader header;
    header.tsamp = 0.000064;
    TMPTimeSeriesStats stats;
    stats.Samples = 99983;
    stats.Minimum = -1.5f;
    stats.Maximum = 250.25f;
    stats.Mean = 12.5;
    stats.Rms = 13.0;
    stats.StdDev = 0.0001;
    // RawSeries holds 99983 samples, the same count as stats.Samples, so both "processed" and
    // "stored" read 99983.
    c.RawSeries.assign(99983, 0.0f);
    c.ValidMask = {1, 0, 1, 1, 0, 1, 1, 0, 1, 2};
    c.NormalizedSeries.assign(12, 0.0f);
    c.NormBlockSamples = 156250;
    c.NormMean = -0.125;
    c.NormSigma = 1.0;

    c.ReportDedispersion(info);
    c.ReportTimeSeries(header, stats);
    // The argument becomes "Block duration (s): 10.000". Samples per block, the normalized count
    // (12), the mean and the sigma come from the controller's fields.
    c.ReportNormalization(10.0);

    std::vector<std::string> expected;
    for (const char* line : kGolden)
        expected.push_back(RegionalScope::Regional(line));
    EXPECT_EQ(page["memoHeader"].lines, expected);
}

// Runs the parameterized test once for each entry of kRegionalCases, using RegionalCaseName for
// the names.
INSTANTIATE_TEST_SUITE_P(Regional, BuildReports, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

// A default-constructed record must print zeros, and an all-zero mask must count no valid samples.
TEST(BuildReports, EmptySeriesAndZeroDmGiveZeros) {
    PlainController page;
    TMiniPrestoController& c = *page.controller;
    c.ValidMask = {0, 0, 0};
    c.ReportDedispersion(TMPDedispersionInfo());
    c.ReportNormalization(10.0);
    const auto& lines = page["memoHeader"].lines;
    // 14 dedispersion lines (blank, banner, rule and 11 fields) plus 11 normalization lines
    // (blank, banner, rule and 8 fields). No time-series section is written because
    // ReportTimeSeries is not called.
    ASSERT_EQ(lines.size(), 14u + 11u);
    EXPECT_EQ(lines[3], "Dispersion measure (pc/cm^3): 0.000000");
    EXPECT_EQ(lines[8], "Dispersion delay across band (ms): 0.000000");
    EXPECT_EQ(lines[9], "Maximum delay (samples): 0.000000");
    // Index 14 + 3 is the first normalization field, and 21 is its fifth, the normalized sample
    // count.
    EXPECT_EQ(lines[17], "Valid samples used in statistics/folding: 0 / 3");
    EXPECT_EQ(lines[21], "Normalized samples: 0");
}

} // namespace
