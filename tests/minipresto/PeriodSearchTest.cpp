// The controller's period search on series filled in directly: the guards and what a refused search
// forgets, an injected period recovered between grid points, the centre and reason lines, a search
// whose every fold leaves a bin empty, and the Search Period step's buttons, box, report and page.
#include "app/NumberText.h"
#include "minipresto/PeriodSearchGrid.h"
#include "tests/minipresto/ControllerFixture.h"
#include "tests/minipresto/NoisySeries.h"
#include "tests/support/ScriptedDialogs.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using tessoral_test::PlainController;

// One sample per millisecond, so a period in ms is also its length in samples, and the
// two-interval guard below is 2 ms.
constexpr double kTsamp = 0.001; // s

class PeriodSearch : public ::testing::Test {
protected:
    // `samples` of Gaussian noise (sigma 1) with a pulse of `pulse` over the first 3 % of every period.
    void Fill(std::size_t samples, double periodMs, float pulse) {
        tessoral_test::SetNoisySeries(*plain.controller, samples, kTsamp, 11, [&](std::size_t i) {
            // This is the fractional turn of sample i: at 100 ms, sample 2 gives 2 / 100 = 0.02 <
            // 0.03, so samples 0 to 2 of each period carry the pulse.
            const double phase = std::fmod(i * kTsamp * 1000.0 / periodMs, 1.0);
            return phase < 0.03 ? pulse : 0.0f;
        });
    }
    TMiniPrestoController& Controller() { return *plain.controller; }
    std::vector<std::string> Memo() { return plain["memoHeader"].Lines(); }

    // Owns the controller and its page; CentreReasonLines swaps it for a fresh one per case.
    PlainController plain;
};

TEST_F(PeriodSearch, RecoversAnInjectedPeriodBetweenGridPoints) {
    constexpr double kTrueMs = 100.0123; // between coarse 100.010/100.015 and fine 100.012/100.0125
    // 200 000 samples are 200 s, roughly 2000 turns of the pulse.
    Fill(200000, kTrueMs, 2.0f);
    TMPPeriodSearchResult result;
    std::string error;
    ASSERT_TRUE(Controller().SearchPeriod(100.0, 0.05, 64, result, error)) << error;
    EXPECT_NEAR(result.BestPeriodMs, kTrueMs, 0.0005);
    EXPECT_EQ(Controller().BestPeriodMs, result.BestPeriodMs);
    EXPECT_TRUE(Controller().Searched);
    EXPECT_TRUE(Controller().Folded);
    EXPECT_EQ(Controller().SearchCentreMs, 100.0);
    EXPECT_EQ(result.CoarseTrials, 21);
    EXPECT_EQ(result.FineTrials, 41);
    // Degrees of freedom are the 64 bins less one, and the chi-square is the reduced value times
    // 63.
    EXPECT_EQ(result.DegreesOfFreedom, 63.0);
    EXPECT_EQ(result.ReducedChiSquare, result.BestScore);
    EXPECT_DOUBLE_EQ(result.ChiSquare, result.BestScore * 63.0);
    EXPECT_GT(result.TheoreticalSigma, 5.0);
    EXPECT_GT(result.SnrLinear, 0.0);
    // The best scores are those of single folds at the best periods.
    EXPECT_EQ(result.BestScore,
              Controller().FoldScore(result.BestPeriodMs / 1000.0, 64, 1, nullptr, nullptr));
    EXPECT_EQ(result.BestCoarseScore,
              Controller().FoldScore(result.BestCoarsePeriodMs / 1000.0, 64, 1, nullptr, nullptr));
    // The curve: 21 plot points and 41 fine points, the shared ones once, ascending.
    const auto& periods = Controller().SearchPlotPeriods;
    ASSERT_EQ(periods.size(), Controller().SearchPlotScores.size());
    EXPECT_TRUE(std::is_sorted(periods.begin(), periods.end()));
    EXPECT_EQ(Controller().FinePeriods.size(), 41u);
    // A plot point counts as shared when some fine period lies within kSamePeriodMs of it. A
    // 21-trial coarse pass keeps all 21 plot points, as PlotTrialCount leaves counts below 161
    // unchanged.
    std::size_t shared = 0;
    for (std::int32_t k = 0; k < 21; ++k) {
        const double p = PlotTrialPeriod(99.95, 100.05, k, 21);
        shared += std::any_of(Controller().FinePeriods.begin(), Controller().FinePeriods.end(),
                              [p](double f) { return std::fabs(f - p) <= kSamePeriodMs; });
    }
    EXPECT_EQ(periods.size(), 21u + 41u - shared);
    // A complete search leaves the progress bar at its full 1000.
    EXPECT_EQ(plain["pbMiniPrestoProgress"].Position(), 1000);
    EXPECT_EQ(plain["lblProgress"].Text(), "Period search complete");
    // Messages ran before each pass, after every 8th coarse, every fine and every 4th plot trial.
    // Coarse i = 0, 8, 16 and 20; plot k = 0, 4, .., 20.
    EXPECT_EQ(plain.page->processMessagesCalls, 3 + (3 + 1) + 41 + 6);

    const std::vector<std::string> memo = Memo();
    // This controller has no P1, so the search centres on the entered 100 ms. The report runs
    // blank, centre, reason, retained nominal, then the FALLBACK line.
    ASSERT_EQ(memo.size(), 5u);
    EXPECT_EQ(memo[0], "");
    EXPECT_EQ(memo[1], "PERIOD SEARCH CENTRE: 100.00000000 ms; half-range +/-0.05000000 ms.");
    EXPECT_EQ(memo[2], "ATNF P1 is unavailable: automatic epoch propagation is not reliable.");
    EXPECT_EQ(memo[3], "Nominal/fixed-fold field retained: 100.00000000 ms.");
    EXPECT_EQ(memo[4], "FALLBACK: searching around the entered nominal period; check the search range.");
}

// Each case picks the reason line by barycentric flag and P1. Every case falls back to the entered
// 50 ms, giving five memo lines.
TEST_F(PeriodSearch, CentreReasonLines) {
    struct TCase {
        int barycentric;
        bool hasP1;
        const char* reason;
        bool fallback;
    };
    const TCase cases[] = {
        {1, true, "File is already barycentric: topocentric prediction is not applied.", true},
        {0, false, "ATNF P1 is unavailable: automatic epoch propagation is not reliable.", true},
        {0, true, "Topocentric prediction unavailable. Needs a saved observatory.", true},
    };
    for (const TCase& c : cases) {
        PlainController fresh;
        // The fresh controller replaces the fixture's, so no search state or flag from the
        // previous case carries over. The old one is destroyed with fresh at the end of the
        // iteration.
        std::swap(plain, fresh);
        Fill(20000, 50.0, 3.0f);
        Controller().Header.barycentric = c.barycentric;
        Controller().HasP1 = c.hasP1;
        // The topocentric reason quotes this hint as it reads after the search's period
        // comparison, which is why only its fixed prefix is checked below.
        plain["lblPredictedTopoValue"].SetHint("Needs a saved observatory.");
        TMPPeriodSearchResult result;
        std::string error;
        ASSERT_TRUE(Controller().SearchPeriod(50.0, 0.01, 32, result, error)) << error;
        const std::vector<std::string> memo = Memo();
        ASSERT_GE(memo.size(), 4u);
        // The prediction text can change with the period comparison; the reason reads the hint then.
        if (c.barycentric == 1 || !c.hasP1)
            EXPECT_EQ(memo[2], c.reason);
        else
            EXPECT_EQ(memo[2].rfind("Topocentric prediction unavailable. ", 0), 0u) << memo[2];
        // A fifth line exists exactly when the FALLBACK line was written.
        EXPECT_EQ(memo.size() == 5u, c.fallback);
        EXPECT_EQ(result.CentrePeriodMs, 50.0);
    }
}

// B0329+54's catalogue row (P1 and a position), a file of 200 s from MJD 60676.25 and a saved
// observatory: the search centres on the topocentric period predicted at the observation midpoint, not
// on the period typed in, and says so without a FALLBACK line.
TEST_F(PeriodSearch, CentresOnThePredictedTopocentricPeriod) {
    constexpr std::size_t kSamples = 200000;
    constexpr double kTStart = 60676.25, kP0 = 0.714519699726, kP1 = 2.04820e-15, kPEpoch = 46473.0;
    // Sets catalogue timing, a position and a 300-byte header with one 32-bit channel. FileSize
    // then implies 200 000 four-byte samples, the 200 s the midpoint is taken from.
    TMiniPrestoController& c = Controller();
    c.TimingLoaded = true;
    c.P0Sec = kP0;
    c.HasP1 = true;
    c.P1 = kP1;
    c.HasPEpoch = true;
    c.PEpochMjd = kPEpoch;
    c.HasPosition = true;
    c.RaPacked = 33259.4096;
    c.DecPacked = 543443.329;
    c.FileValid = true;
    c.Header.nchans = 1;
    c.Header.nbits = 32;
    c.Header.nifs = 1;
    c.Header.tsamp = kTsamp;
    c.Header.tstart = kTStart;
    c.HeaderSize = 300;
    c.FileSize = 300 + static_cast<std::int64_t>(kSamples) * 4;
    // Without a saved observatory the prediction is refused with the hint seen in
    // CentreReasonLines.
    plain.page->observatorySaved = true;
    plain.page->latitudeDeg = 52.0;
    plain.page->eastLongitudeDeg = 5.0;
    plain.page->altitudeM = 10.0;
    // The prediction is computed here, before the search, which then takes PredictedTopoMs as its
    // centre.
    c.UpdatePeriodComparison();
    ASSERT_TRUE(c.PredictionValid);
    const double predictedMs = c.PredictedTopoMs;
    // The catalogue period carried to the midpoint, then shifted by the observer's motion (the orbit's
    // 30 km/s and the rotation's 0.3 km/s are at most 1.02e-4 of the speed of light).
    const double midpointMjd = kTStart + kSamples * kTsamp / 2.0 / 86400.0;
    // P0 plus P1 times the seconds since PEpoch: about 14 203 days, or 1.23e9 s, times 2.0482e-15
    // adds roughly 0.0025 ms to 714.5197 ms.
    const double barycentricMs = (kP0 + kP1 * (midpointMjd - kPEpoch) * 86400.0) * 1000.0;
    // 1.02e-4 of about 714.5 ms bounds the Doppler shift at about 0.073 ms.
    EXPECT_LT(std::fabs(predictedMs / barycentricMs - 1.0), 1.02e-4);
    EXPECT_GT(std::fabs(predictedMs - barycentricMs), 1e-4) << "a prediction without the Doppler shift";

    // The pulse follows the predicted period, while 714.0 ± 0.05 would cover only 713.95 to
    // 714.05. Recovering it within 0.002 ms shows the search moved to the predicted centre.
    Fill(kSamples, predictedMs, 2.0f);
    TMPPeriodSearchResult result;
    std::string error;
    ASSERT_TRUE(c.SearchPeriod(714.0, 0.05, 64, result, error)) << error;
    EXPECT_EQ(result.CentrePeriodMs, predictedMs);
    EXPECT_EQ(c.SearchCentreMs, predictedMs);
    EXPECT_NEAR(result.BestPeriodMs, predictedMs, 0.002);
    const std::vector<std::string> memo = Memo();
    // Four lines: there is no FALLBACK line when the prediction is used.
    ASSERT_EQ(memo.size(), 4u);
    EXPECT_EQ(memo[1],
              "PERIOD SEARCH CENTRE: " + FormatFixed(predictedMs, 8) + " ms; half-range +/-0.05000000 ms.");
    EXPECT_EQ(memo[2], "Predicted topocentric period at observation midpoint.");
    EXPECT_EQ(memo[3], "Nominal/fixed-fold field retained: 714.00000000 ms.");
}

// Before each case a valid search leaves state behind and the cursor is switched on. The refused
// call must therefore be what clears the flags, the best period, the centre, the cursor and the
// curves.
TEST_F(PeriodSearch, GuardsRefuseAndForgetThePreviousSearch) {
    struct TCase {
        bool built;
        double nominal;
        double halfRange;
        std::int32_t bins;
        const char* error;
    };
    // Half-ranges must lie in (0, 10], and NaN is refused with them, while bins run from 8 to
    // 4096. The lowest trial, nominal − half-range, must reach 2 ms: 0.5 − 0.214 = 0.286 fails,
    // and 1e-9 − 0.214 prints as −0.213999999.
    const TCase cases[] = {
        {false, 100.0, 0.05, 64, "Build and locally normalize the time series before period search."},
        {true, 0.0, 0.05, 64, "Nominal period must be positive."},
        {true, 100.0, 0.0, 64, "Search half-range must be > 0 and <= 10 ms."},
        {true, 100.0, 10.0001, 64, "Search half-range must be > 0 and <= 10 ms."},
        {true, 100.0, NAN, 64, "Search half-range must be > 0 and <= 10 ms."},
        {true, 100.0, 0.05, 7, "Profile bins must be between 8 and 4096."},
        {true, 100.0, 0.05, 5000, "Profile bins must be between 8 and 4096."},
        {true, 0.5, 0.214, 64,
         "Lowest trial period 0.286 ms is below two sampling intervals (2 ms); "
         "a fold cannot resolve a shorter period."},
        {true, 1e-9, 0.214, 64,
         "Lowest trial period -0.213999999 ms is below two sampling intervals (2 ms); "
         "a fold cannot resolve a shorter period."},
    };
    Fill(20000, 100.0, 3.0f);
    for (const TCase& c : cases) {
        TMPPeriodSearchResult result;
        std::string error;
        ASSERT_TRUE(Controller().SearchPeriod(100.0, 0.01, 16, result, error)) << error;
        Controller().SearchCursorActive = true;
        // SeriesBuilt is cleared only in the first case and restored at the end of each iteration,
        // so the next warm-up search can run.
        Controller().SeriesBuilt = c.built;
        EXPECT_FALSE(Controller().SearchPeriod(c.nominal, c.halfRange, c.bins, result, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(Controller().Searched);
        EXPECT_EQ(Controller().BestPeriodMs, 0.0);
        EXPECT_EQ(Controller().SearchCentreMs, 0.0);
        EXPECT_FALSE(Controller().SearchCursorActive);
        EXPECT_TRUE(Controller().SearchPlotPeriods.empty());
        EXPECT_TRUE(Controller().FineScores.empty());
        // The result struct is reset too: TheoreticalP goes back to 1 and the best period to 0.
        EXPECT_EQ(result.TheoreticalP, 1.0);
        EXPECT_EQ(result.BestPeriodMs, 0.0);
        Controller().SeriesBuilt = true;
    }
}

// 10 ms is the largest accepted half-range: 20 / 0.005 + 1 = 4001 coarse trials, thinned to at
// most 161 plot points, plus the 41 fine ones.
TEST_F(PeriodSearch, TenMsIsAcceptedWith4001CoarseTrials) {
    Fill(2000, 100.0, 3.0f);
    TMPPeriodSearchResult result;
    std::string error;
    ASSERT_TRUE(Controller().SearchPeriod(100.0, 10.0, 8, result, error)) << error;
    EXPECT_EQ(result.CoarseTrials, 4001);
    EXPECT_LE(Controller().SearchPlotPeriods.size(), 161u + 41u);
}

TEST_F(PeriodSearch, EveryFoldWithAnEmptyBinEndsWithFoldFailed) {
    // 0.2 s of samples at a period of 1 s: a fifth of a turn, bins 0 to 12 of the 64.
    Fill(200, 1000.0, 3.0f);
    TMPPeriodSearchResult result;
    std::string error;
    EXPECT_FALSE(Controller().SearchPeriod(1000.0, 0.02, 64, result, error));
    EXPECT_EQ(error,
              "Fold failed. 51 of the 64 profile bins receive no valid sample at 999.98 samples per turn.");
    // Unlike a guard refusal, this failure keeps the centre set while it clears the search state
    // and curves.
    EXPECT_FALSE(Controller().Searched);
    EXPECT_EQ(Controller().BestPeriodMs, 0.0);
    EXPECT_EQ(result.BestCoarsePeriodMs, 999.98);
    EXPECT_EQ(result.BestPeriodMs, 999.98);
    EXPECT_EQ(result.BestScore, 0.0);
    EXPECT_EQ(result.FineTrials, 21);
    EXPECT_EQ(Controller().SearchCentreMs, 1000.0);
    EXPECT_TRUE(Controller().SearchPlotPeriods.empty());
    EXPECT_TRUE(Controller().SearchPlotScores.empty());
    EXPECT_TRUE(Controller().FinePeriods.empty());
}

TEST_F(PeriodSearch, EqualScoresKeepTheLowestPeriodInBothPasses) {
    // A series at its mean everywhere folds to a flat profile: every trial scores 0.
    Fill(20000, 100.0, 0.0f);
    std::fill(Controller().NormalizedSeries.begin(), Controller().NormalizedSeries.end(), 0.0f);
    TMPPeriodSearchResult result;
    std::string error;
    ASSERT_TRUE(Controller().SearchPeriod(100.0, 0.05, 16, result, error)) << error;
    // Ties keep the first, lowest trial: 99.95 is the window's lower end, so its fine pass is
    // again the clipped 21 trials, and a zero score leaves TheoreticalP at 1.
    EXPECT_EQ(result.BestCoarsePeriodMs, 99.95);
    EXPECT_EQ(result.BestPeriodMs, 99.95);
    EXPECT_EQ(result.BestScore, 0.0);
    EXPECT_EQ(result.FineTrials, 21);
    EXPECT_EQ(result.TheoreticalP, 1.0);
}

TEST_F(PeriodSearch, SearchPeriodStep) {
    Fill(60000, 100.0, 3.0f);
    plain["edPeriodMs"].SetText("100");
    plain["edSearchRangeMs"].SetText("0.02");
    plain["edProfileBins"].SetText("abc");
    plain["btnCalibrateNoise"].SetEnabled(true);
    // The dialog script answers Ok to the message box that the unparsable bins text raises.
    tessoral_test::Dialogs().ExpectMessage(platform::DialogResult::Ok);
    // Set beforehand to show that even a parse failure invalidates an earlier calibration result
    // and resets its label to "--".
    Controller().CalibrationResultValid = true;
    Controller().DoSearchPeriod();
    ASSERT_FALSE(tessoral_test::Dialogs().Shown().empty());
    EXPECT_EQ(tessoral_test::Dialogs().Shown().back().request.text, "Invalid period-search parameters.");
    EXPECT_FALSE(Controller().CalibrationResultValid);
    EXPECT_EQ(plain["lblResultCalSigmaValue"].Text(), "--");

    // 5000 parses but fails the bin guard. The error goes to the memo rather than a dialog,
    // calibration stays disabled and the search button stays usable.
    plain["edProfileBins"].SetText("5000");
    Controller().DoSearchPeriod();
    std::vector<std::string> memo = Memo();
    ASSERT_GE(memo.size(), 3u);
    EXPECT_EQ(memo[memo.size() - 2], "ERROR DURING PERIOD SEARCH");
    EXPECT_EQ(memo.back(), "Profile bins must be between 8 and 4096.");
    EXPECT_FALSE(plain["btnCalibrateNoise"].Enabled());
    EXPECT_TRUE(plain["btnSearchPeriod"].Enabled());
    EXPECT_FALSE(Controller().SearchResultValid);

    // Clearing the memo makes the count below cover only this successful run.
    plain["memoHeader"].ClearLines();
    plain["edProfileBins"].SetText("32");
    Controller().DoSearchPeriod();
    EXPECT_TRUE(Controller().SearchResultValid);
    EXPECT_NEAR(Controller().SearchResult.BestPeriodMs, 100.0, 0.001);
    // A successful search enables every step's button, calibration included.
    for (const char* button : {"btnOpenFil", "btnBuildTimeSeries", "btnFold", "btnSearchPeriod",
                               "btnCalibrateNoise", "btnPhaseScramble"})
        EXPECT_TRUE(plain[button].Enabled()) << button;
    memo = Memo();
    // 27 lines, with the search report header at index 6 and the probability convention last; the
    // page then switches to the detection tab.
    ASSERT_EQ(memo.size(), 5u + 3u + 10u + 3u + 6u);
    EXPECT_EQ(memo[6], "[ TOPOCENTRIC PERIOD SEARCH ]");
    EXPECT_EQ(memo.back(), "Probability convention: single trial");
    EXPECT_EQ(plain.page->shownPage, "tsMiniDetection");
}

} // namespace
