// The controller's fold on series filled in directly: the guards and messages of one fold, what a fold
// keeps and reports, and the Fixed Fold step's buttons, box and error lines.
#include "minipresto/FoldResult.h"
#include "minipresto/Significance.h"
#include "tests/minipresto/ControllerFixture.h"
#include "tests/minipresto/NoisySeries.h"
#include "tests/support/ScriptedDialogs.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using tessoral_test::PlainController;

// At 1 ms a sample, the 20000-sample series used by most tests spans 20 s.
constexpr double kTsamp = 0.001;

// The series is written straight into the controller, so the fold runs without a file or a built
// pipeline.
class ControllerFold : public ::testing::Test {
protected:
    // `samples` of Gaussian noise (sigma 1) with a pulse of `pulse` at the start of every `periodSec`.
    void Fill(std::size_t samples, double periodSec, float pulse) {
        // The callback adds a value on top of the noise at each sample index. The noise itself is
        // produced by SetNoisySeries.
        tessoral_test::SetNoisySeries(*plain.controller, samples, kTsamp, 5, [&](std::size_t i) {
            // The pulse takes the first 3 % of each turn. At 0.1 s that is samples 0–2 of every
            // 100, and over 100 bins it fills bins 0–2.
            const double phase = std::fmod(i * kTsamp / periodSec, 1.0);
            return phase < 0.03 ? pulse : 0.0f;
        });
    }

    // Every call goes to the same controller that `plain` owns, so the label checks read what the
    // fold wrote.
    TMiniPrestoController& Controller() { return *plain.controller; }

    PlainController plain;
};

// The cases follow the order of the checks. An unbuilt series is reported before anything else,
// and a bad period before bad bins: period 0 with 100 bins, then -1 ms with 5 bins and 1 ms with 5
// bins, both reporting the period and not the bin count.
TEST_F(ControllerFold, GuardsInOrder) {
    struct TCase {
        bool built;
        double period;
        int bins;
        const char* error;
    };
    // 2 ms at 1 ms a sample puts 2 samples in each turn, so only 2 of 8 bins fill. A 30 s period
    // over a 20 s series covers 2/3 of a turn, bins 0–66, leaving 33 of 100 bins empty.
    const TCase cases[] = {
        {false, 0.1, 100, "Build and locally normalize the time series before folding."},
        {true, 0.0, 100, "Period must be greater than zero."},
        {true, -1.0, 5, "Period must be greater than zero."},
        {true, 0.0019999, 100,
         "Period 1.9999 ms is below two sampling intervals (2 ms); a fold cannot resolve a shorter period."},
        {true, 0.001, 5,
         "Period 1 ms is below two sampling intervals (2 ms); a fold cannot resolve a shorter period."},
        // Two intervals are folded: two samples a turn fill 2 of 8 bins.
        {true, 0.002, 8,
         "Fold failed. 6 of the 8 profile bins receive no valid sample at 2 samples per turn."},
        {true, 0.1, 7, "Profile bins must be between 8 and 4096."},
        {true, 0.1, 4097, "Profile bins must be between 8 and 4096."},
        {true, 0.1, 8, ""},
        {true, 5.0, 4096, ""}, // 5000 samples a rotation: every bin filled
        // Longer than the 20 s series: the samples reach two thirds of a turn, bins 0 to 66.
        {true, 30.0, 100,
         "Fold failed. 33 of the 100 profile bins receive no valid sample at 30000 samples per turn."},
    };
    for (const TCase& c : cases) {
        Fill(20000, 0.1, 3.0f);
        Controller().SeriesBuilt = c.built;
        // Sentinel values: a failed fold must leave the stored profile, the counts and the Folded
        // flag exactly like this.
        Controller().Profile = {7.0};
        Controller().BinCounts = {7};
        Controller().Folded = false;
        TMPFoldResult result;
        // These sentinels show that a failure resets the result (PeriodSec 0, TheoreticalP 1) and
        // overwrites the error, including the empty error on success.
        result.PeriodSec = 99.0;
        std::string error = "stale";
        const bool ok = Controller().FoldAtPeriod(c.period, c.bins, result, error);
        // A case succeeds exactly when its expected error is empty.
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.period << " " << c.bins;
        EXPECT_EQ(error, c.error);
        if (!ok) {
            EXPECT_EQ(result.PeriodSec, 0.0);
            EXPECT_EQ(result.TheoreticalP, 1.0);
            EXPECT_EQ(Controller().Profile, std::vector<double>{7.0});
            EXPECT_EQ(Controller().BinCounts, std::vector<std::int64_t>{7});
            EXPECT_FALSE(Controller().Folded);
        } else {
            EXPECT_EQ(Controller().Profile.size(), static_cast<std::size_t>(c.bins));
            EXPECT_TRUE(Controller().Folded);
        }
    }
}

// The masked samples show which counts use only valid entries and which use the whole series.
TEST_F(ControllerFold, ResultFieldsFromTheFold) {
    Fill(50000, 0.2, 2.0f);
    // Masking 2000 samples leaves 48000 valid, which SamplesFolded must report.
    for (std::size_t i = 1000; i < 3000; ++i)
        Controller().ValidMask[i] = 0;
    // One successful fold invalidates the profile box exactly once.
    const int invalidations = plain["PaintBoxProfile"].invalidations;
    TMPFoldResult result;
    std::string error;
    ASSERT_TRUE(Controller().FoldAtPeriod(0.2, 100, result, error));
    EXPECT_EQ(plain["PaintBoxProfile"].invalidations, invalidations + 1);

    std::vector<double> profile;
    std::vector<std::int64_t> counts;
    // Folding again with FoldScore at the same period and bins must reproduce the stored profile
    // and counts. Its score must equal the reduced chi-square.
    const double score = Controller().FoldScore(0.2, 100, 1, &profile, &counts);
    EXPECT_EQ(Controller().Profile, profile);
    EXPECT_EQ(Controller().BinCounts, counts);
    EXPECT_EQ(result.ReducedChiSquare, score);
    EXPECT_EQ(result.PeriodSec, 0.2);
    EXPECT_EQ(result.ProfileBins, 100);
    EXPECT_EQ(result.SamplesFolded, 48000);                         // the whole mask's valid entries
    EXPECT_DOUBLE_EQ(result.RotationsCovered, 50000 * 0.001 / 0.2); // the whole series, valid or not
    EXPECT_LT(result.PeakBin, 3);                                   // the pulse fills bins 0 to 2
    EXPECT_DOUBLE_EQ(result.PeakPhase, (result.PeakBin + 0.5) / 100);
    // Degrees of freedom are the bin count minus one, and ChiSquare is the reduced value times
    // them.
    EXPECT_EQ(result.DegreesOfFreedom, 99.0);
    EXPECT_DOUBLE_EQ(result.ChiSquare, score * 99.0);
    // The tail probability is Q(dof/2, χ²/2), so 99 degrees of freedom give a shape of 49.5.
    EXPECT_EQ(result.TheoreticalP, UpperIncompleteGammaQ(49.5, 0.5 * result.ChiSquare));
    EXPECT_EQ(result.TheoreticalSigma, SigmaFromTailProbability(result.TheoreticalP));
    EXPECT_GT(result.SnrLinear, 10.0);
    EXPECT_DOUBLE_EQ(result.SnrDb, 10.0 * std::log10(result.SnrLinear));
}

// The mask is cut to 100 entries against 20000 samples, so FoldScore must return 0 instead of
// folding.
TEST_F(ControllerFold, MismatchedMaskIsNotRead) {
    Fill(20000, 0.1, 3.0f);
    Controller().ValidMask.resize(100);
    EXPECT_EQ(Controller().FoldScore(0.1, 16, 1, nullptr, nullptr), 0.0);
}

// Every bin exactly at the normalisation mean: chi-square 0, p 1, sigma 0, flat profile without S/N.
TEST_F(ControllerFold, ZeroChiSquareGivesNoSignificance) {
    Fill(20000, 0.1, 0.0f);
    // The whole normalised series is set to 0, so every bin sits exactly at the mean.
    std::fill(Controller().NormalizedSeries.begin(), Controller().NormalizedSeries.end(), 0.0f);
    TMPFoldResult result;
    std::string error;
    ASSERT_TRUE(Controller().FoldAtPeriod(0.1, 50, result, error));
    EXPECT_EQ(result.ChiSquare, 0.0);
    EXPECT_EQ(result.TheoreticalP, 1.0);
    EXPECT_EQ(result.TheoreticalSigma, 0.0);
    EXPECT_EQ(result.SnrLinear, 0.0);
    EXPECT_EQ(result.SnrDb, 0.0);
}

// Without a built series DoFixedFold returns at once. It shows no dialog and leaves the result
// labels alone.
TEST_F(ControllerFold, FixedFoldWithoutSeriesDoesNothing) {
    plain["lblResultCalSigmaValue"].SetText("4.2");
    Controller().DoFixedFold();
    EXPECT_EQ(plain["lblResultCalSigmaValue"].Text(), "4.2");
    EXPECT_TRUE(tessoral_test::Dialogs().Shown().empty());
}

// Exponents, hex, empty text and a bin count beyond 32 bits are all refused with the same dialog.
// Fold stays enabled so the user can correct the edits.
TEST_F(ControllerFold, FixedFoldRefusesTextsThatDoNotConvert) {
    struct TCase {
        const char* period;
        const char* bins;
    };
    for (const TCase& c : {TCase{"abc", "100"}, TCase{"100", "1e2"}, TCase{"100", "0x40"}, TCase{"100", ""},
                           TCase{"100", "99999999999"}, TCase{"", "100"}}) {
        Fill(20000, 0.1, 3.0f);
        plain["edPeriodMs"].SetText(c.period);
        plain["edProfileBins"].SetText(c.bins);
        plain["btnFold"].SetEnabled(true);
        tessoral_test::Dialogs().ExpectMessage(platform::DialogResult::Ok);
        Controller().DoFixedFold();
        ASSERT_FALSE(tessoral_test::Dialogs().Shown().empty());
        EXPECT_EQ(tessoral_test::Dialogs().Shown().back().request.text,
                  "Invalid period or profile-bin value.");
        EXPECT_FALSE(Controller().Folded) << c.period << " / " << c.bins;
        EXPECT_TRUE(plain["btnFold"].Enabled());
    }
}

TEST_F(ControllerFold, FixedFoldFailureAndSuccess) {
    Fill(20000, 0.1, 3.0f);
    plain["edPeriodMs"].SetText("100.0");
    // Five bins convert but fail the fold's 8–4096 check, so this reaches the fold's own error and
    // not the conversion dialog.
    plain["edProfileBins"].SetText("5");
    plain["lblResultCalSigmaValue"].SetText("4.2");
    plain["lblResultScrambleSigmaValue"].SetText("5.1");
    plain["memoHeader"].ClearLines();
    // Calibrate and Scramble are enabled again only when a search exists. Open, Build, Fold and
    // Search are re-enabled after the failure either way.
    for (bool searched : {false, true}) {
        Controller().Searched = searched;
        Controller().DoFixedFold();
        EXPECT_EQ(plain["btnCalibrateNoise"].Enabled(), searched);
        EXPECT_EQ(plain["btnPhaseScramble"].Enabled(), searched);
        for (const char* button : {"btnOpenFil", "btnBuildTimeSeries", "btnFold", "btnSearchPeriod"})
            EXPECT_TRUE(plain[button].Enabled()) << button;
    }
    // Each failed attempt appends a blank line, a heading and the error, and nothing is cleared
    // between attempts.
    EXPECT_EQ(plain["memoHeader"].Lines(),
              (std::vector<std::string>{
                  "", "ERROR DURING FIXED FOLD", "Profile bins must be between 8 and 4096.", "",
                  "ERROR DURING FIXED FOLD", "Profile bins must be between 8 and 4096."}));
    // The calibration and scramble sigmas are reset to "--" even though the fold failed.
    EXPECT_EQ(plain["lblResultCalSigmaValue"].Text(), "--");
    EXPECT_EQ(plain["lblResultScrambleSigmaValue"].Text(), "--");
    EXPECT_FALSE(Controller().Folded);

    // Blanks around the bin count are accepted.
    plain["edProfileBins"].SetText(" 64 ");
    Controller().DoFixedFold();
    EXPECT_TRUE(Controller().Folded);
    EXPECT_EQ(Controller().Profile.size(), 64u);
    EXPECT_EQ(plain["lblProgress"].Text(), "Fixed-period fold complete");
}

} // namespace
