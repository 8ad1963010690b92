// The fold on built series: tutorial.fil (a simulated 250 ms pulsar at DM 30) read, dedispersed and
// normalised as Build Time Series does, then folded at exactly 250 ms; and synthetic float32 pulsars
// from the DIAGNOSTICS generator (P 1 s, DM 0), whose fold finds the generated pulse and whose S/N grows
// with the square root of the duration. The tutorial figures come from two independent transcriptions
// that accumulate the phase sample by sample, as the fold does; at exactly 250 ms about 0.8 % of the
// samples fall on bin edges, so a phase computed any other way misses them.
#include "minipresto/FoldResult.h"
#include "receiver/Syntheticpulsar.h"
#include "tests/minipresto/BuiltSeriesFixture.h"
#include "tests/minipresto/ControllerFixture.h"
#include "tests/minipresto/WorkerThreads.h"
#include "tests/support/TempFolder.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace tessoral_test;

namespace {

TEST(FoldRealData, TutorialFileAt250Milliseconds) {
    PlainController plain;
    TMiniPrestoController& controller = *plain.controller;
    ASSERT_NO_FATAL_FAILURE(BuildNormalizedSeries(controller, TutorialFilePath(), 30.0));
    struct TCase {
        int bins;
        int peakBin;
        double snr;
        double reducedChiSquare;
    };
    for (const TCase& c : {TCase{64, 32, 55.0421, 215.3396}, TCase{100, 48, 57.2820, 153.3050}}) {
        TMPFoldResult result;
        std::string error;
        ASSERT_TRUE(controller.FoldAtPeriod(0.25, c.bins, result, error)) << error;
        EXPECT_EQ(result.PeakBin, c.peakBin) << c.bins;
        EXPECT_NEAR(result.SnrLinear, c.snr, 1e-3 * c.snr) << c.bins;
        EXPECT_NEAR(result.ReducedChiSquare, c.reducedChiSquare, 1e-3 * c.reducedChiSquare) << c.bins;
        EXPECT_NEAR(result.ChiSquare, c.reducedChiSquare * (c.bins - 1), 1e-3 * c.reducedChiSquare * c.bins);
        EXPECT_EQ(result.TheoreticalSigma, 38.0) << "p below the double range";
        EXPECT_EQ(result.SamplesFolded, 187503);
    }
}

// The searches below run at one thread, two and the processor count: the same figures at each.
class FoldRealDataThreads : public ::testing::TestWithParam<int> {
protected:
    ScopedWorkerThreads threads_{GetParam()};
};

// The search around the nominal 250 ms (no P1, so no prediction) over ±0.075 ms: 31 coarse and 41
// fine trials; the best fine period is a grid period whose score leads the next one by at least
// 7e-4 relative, so it cannot move with rounding.
TEST_P(FoldRealDataThreads, TutorialSearchFindsTheGridPeriod) {
    PlainController plain;
    TMiniPrestoController& controller = *plain.controller;
    ASSERT_NO_FATAL_FAILURE(BuildNormalizedSeries(controller, TutorialFilePath(), 30.0));
    struct TCase {
        int bins;
        double bestMs;
        double bestScore;
        double snr;
    };
    for (const TCase& c : {TCase{64, 250.005, 219.94645, 57.5363}, TCase{100, 249.998, 156.48788, 52.8950}}) {
        TMPPeriodSearchResult result;
        std::string error;
        ASSERT_TRUE(controller.SearchPeriod(250.0, 0.075, c.bins, result, error)) << error;
        EXPECT_EQ(result.CentrePeriodMs, 250.0);
        EXPECT_EQ(result.CoarseTrials, 31);
        EXPECT_EQ(result.FineTrials, 41);
        EXPECT_NEAR(result.BestPeriodMs, c.bestMs, 1e-9) << c.bins;
        EXPECT_NEAR(result.BestScore, c.bestScore, 1e-4 * c.bestScore) << c.bins;
        EXPECT_NEAR(result.SnrLinear, c.snr, 1e-4 * c.snr) << c.bins;
        EXPECT_EQ(result.TheoreticalSigma, 38.0);
        EXPECT_EQ(plain["memoHeader"].Lines().back(),
                  "FALLBACK: searching around the entered nominal period; check the search range.");
    }
}

// S/N of the fold at 1 s of a synthetic pulsar of `seconds`, and the phase of its profile peak.
void FoldSynthetic(double seconds, double& snr, double& peakPhase) {
    TempFolder folder;
    TSyntheticPulsarConfiguration config;
    config.OutputFile = folder.Path() + "/synthetic.fil";
    config.Channels = 64;
    config.TsampSec = 0.002;
    config.DurationSec = seconds;
    config.PeriodSec = 1.0;
    config.Amplitude = 0.02; // weak against the per-channel noise, so the noise sets the S/N
    TNoiseGenerator noise;
    const TSyntheticPulsarResult written = GenerateSyntheticPulsar(noise, config);
    ASSERT_TRUE(written.Success) << written.Message;
    PlainController plain;
    TMiniPrestoController& controller = *plain.controller;
    ASSERT_NO_FATAL_FAILURE(BuildNormalizedSeries(controller, config.OutputFile, 0.0));
    TMPFoldResult result;
    std::string error;
    ASSERT_TRUE(controller.FoldAtPeriod(1.0, 100, result, error)) << error;
    snr = result.SnrLinear;
    peakPhase = result.PeakPhase;
}

TEST(FoldRealData, SyntheticPulsarPeaksAtItsPulseAndGainsWithDuration) {
    double snr30 = 0.0, phase30 = 0.0, snr60 = 0.0, phase60 = 0.0;
    FoldSynthetic(30.0, snr30, phase30);
    FoldSynthetic(60.0, snr60, phase60);
    // The generator centres each pulse half a period after the start of the recording.
    EXPECT_NEAR(phase30, 0.5, 0.01);
    EXPECT_NEAR(phase60, 0.5, 0.01);
    EXPECT_GT(snr30, 5.0);
    const double gain = snr60 / snr30;
    EXPECT_GT(gain, 1.2) << snr30 << " -> " << snr60;
    EXPECT_LT(gain, 1.65) << snr30 << " -> " << snr60;
}

} // namespace

namespace {

// The generator's float32 pulsar (P 1.0 s, DM 0, 64 channels, 60 s) searched as a catalogue row of
// P0 1.0 s without P1 leaves it: around the nominal 1000 ms at the page's default half-range.
TEST_P(FoldRealDataThreads, SyntheticPulsarSearchFindsItsPeriod) {
    TempFolder folder;
    TSyntheticPulsarConfiguration config;
    config.OutputFile = folder.Path() + "/synthetic.fil";
    config.Channels = 64;
    TNoiseGenerator noise;
    const TSyntheticPulsarResult written = GenerateSyntheticPulsar(noise, config);
    ASSERT_TRUE(written.Success) << written.Message;
    PlainController plain;
    TMiniPrestoController& controller = *plain.controller;
    ASSERT_NO_FATAL_FAILURE(BuildNormalizedSeries(controller, config.OutputFile, 0.0));
    TMPPeriodSearchResult result;
    std::string error;
    ASSERT_TRUE(controller.SearchPeriod(1000.0, 0.3, 100, result, error)) << error;
    EXPECT_EQ(result.CentrePeriodMs, 1000.0);
    EXPECT_NEAR(result.BestPeriodMs, 1000.0, 0.001);
    EXPECT_TRUE(controller.Searched);
}

INSTANTIATE_TEST_SUITE_P(Threads, FoldRealDataThreads, ::testing::ValuesIn(PassThreadCounts()));

} // namespace
