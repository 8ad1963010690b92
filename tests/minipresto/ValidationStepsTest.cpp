// Calibrate Noise and Phase Scramble on the controller: the steps' guards and boxes, what a successful
// run keeps and shows, a failed or refused run that keeps the previous results, labels and plot, the
// tables and nulls that cannot be allocated, the VALIDATION page shown only when its tab is, and both
// passes on tutorial.fil after a period search.
#include "app/NumberText.h"
#include "minipresto/ControlWrites.h"
#include "minipresto/PhaseScramble.h"
#include "platform/Memory.h"
#include "tests/minipresto/BuiltSeriesFixture.h"
#include "tests/minipresto/ControllerFixture.h"
#include "tests/minipresto/NoisySeries.h"
#include "tests/minipresto/WorkerThreads.h"
#include "tests/support/ScriptedDialogs.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using tessoral_test::Dialogs;
using tessoral_test::PlainController;

// At 1 ms per sample, one 100 ms rotation spans 100 samples.
constexpr double kTsamp = 0.001;
// The three refused-allocation cases of the calibration all expect this message.
const char kCalibrationMemoryText[] = "Not enough memory for the noise-calibration null.";
constexpr double kPeriodMs = 100.0;

// SetUp is also called again inside a test to reset the edits, the series and the memo between
// cases.
class ValidationSteps : public ::testing::Test {
protected:
    // 40 s of Gaussian noise at 1 ms with a pulse in the first 3 % of every 100 ms, searched.
    void SetUp() override {
        TMiniPrestoController& c = Controller();
        // 40000 samples at 1 ms give 40 s, or 400 rotations of 100 ms. The lambda returns the
        // pulse added to each sample index.
        tessoral_test::SetNoisySeries(c, 40000, kTsamp, 5, [](std::size_t i) {
            // For example, i = 102 gives 0.102 s / 0.1 s = 1.02, whose fractional part 0.02 is
            // below 0.03, so that sample gets the 0.8 pulse. Samples 0 to 2 of each rotation are
            // pulsed.
            const double phase = std::fmod(i * kTsamp / (kPeriodMs / 1000.0), 1.0);
            return phase < 0.03 ? 0.8f : 0.0f;
        });
        // The search is marked done with a best period of exactly 100 ms instead of being run, so
        // both steps work from a known candidate.
        c.Searched = true;
        c.BestPeriodMs = kPeriodMs;
        // These values make the calibration span 98 to 102 ms in steps of 0.05 ms. The scramble
        // gets 2000-sample subintegrations and 100 trials, the lowest count the step accepts.
        plain["edProfileBins"].SetText("16");
        plain["edCalSpanMs"].SetText("2.0");
        plain["edCalExcludeMs"].SetText("0.20");
        plain["edCalStepMs"].SetText("0.05");
        plain["edScrambleSubintSec"].SetText("2.0");
        plain["edScrambleTrials"].SetText("100");
        plain["edScrambleSeed"].SetText("123456789");
        // The memo starts empty, so line counts and indexes in the tests refer only to what a step
        // writes.
        plain["memoHeader"].ClearLines();
    }
    // A fault armed by a failing test must not carry over into later tests.
    void TearDown() override { platform::ClearAllocationFaults(); }

    TMiniPrestoController& Controller() { return *plain.controller; }

    // Everything a refused or failed run must leave as it was.
    struct Kept {
        TMPNoiseCalibrationResult calibration;
        TMPPhaseScrambleResult scramble;
        bool calibrationValid, scrambleValid;
        std::vector<double> calibrationNull, scrambleNull, plotData;
        double calibrationCandidate, scrambleCandidate, plotCandidate;
        int selection, plotInvalidations;
        std::string calSigma, scrSigma, validationCal, validationFit, shownPage;
    };
    // The vectors are copied by value, so later runs cannot change what the snapshot holds.
    Kept Snapshot() {
        const TMiniPrestoController& c = Controller();
        return {c.CalibrationResult,
                c.ScrambleResult,
                c.CalibrationResultValid,
                c.ScrambleResultValid,
                c.CalibrationNull,
                c.ScrambleNull,
                c.ValidationPlotData,
                c.CalibrationCandidate,
                c.ScrambleCandidate,
                c.ValidationPlotCandidate,
                c.ValidationPlotSelection,
                plain["PaintBoxCalibration"].invalidations,
                plain["lblResultCalSigmaValue"].Text(),
                plain["lblResultScrambleSigmaValue"].Text(),
                plain["lblValidationCalSigmaValue"].Text(),
                plain["lblValidationScrFitSigmaValue"].Text(),
                plain.page->shownPage};
    }
    // Only marker fields of the result records are compared, namely the sigmas and trial counts,
    // together with every other field of Kept.
    void ExpectUnchanged(const Kept& before) {
        const Kept now = Snapshot();
        EXPECT_EQ(now.calibration.CalibratedSigma, before.calibration.CalibratedSigma);
        EXPECT_EQ(now.calibration.OffPeakTrials, before.calibration.OffPeakTrials);
        EXPECT_EQ(now.scramble.FittedSigma, before.scramble.FittedSigma);
        EXPECT_EQ(now.scramble.Trials, before.scramble.Trials);
        EXPECT_EQ(now.calibrationValid, before.calibrationValid);
        EXPECT_EQ(now.scrambleValid, before.scrambleValid);
        EXPECT_EQ(now.calibrationNull, before.calibrationNull);
        EXPECT_EQ(now.scrambleNull, before.scrambleNull);
        EXPECT_EQ(now.plotData, before.plotData);
        EXPECT_EQ(now.calibrationCandidate, before.calibrationCandidate);
        EXPECT_EQ(now.scrambleCandidate, before.scrambleCandidate);
        EXPECT_EQ(now.plotCandidate, before.plotCandidate);
        EXPECT_EQ(now.selection, before.selection);
        EXPECT_EQ(now.plotInvalidations, before.plotInvalidations);
        EXPECT_EQ(now.calSigma, before.calSigma);
        EXPECT_EQ(now.scrSigma, before.scrSigma);
        EXPECT_EQ(now.validationCal, before.validationCal);
        EXPECT_EQ(now.validationFit, before.validationFit);
        EXPECT_EQ(now.shownPage, before.shownPage);
    }
    // Returns the last count memo lines, or the whole memo if it is shorter, so a short memo fails
    // the comparison instead of reading out of range.
    std::vector<std::string> LastMemoLines(std::size_t count) {
        const std::vector<std::string> lines = plain["memoHeader"].Lines();
        if (lines.size() < count)
            return lines;
        return {lines.end() - static_cast<std::ptrdiff_t>(count), lines.end()};
    }

    PlainController plain;
};

// The Calibrate Noise button is disabled first, so finding it enabled afterwards shows that a
// successful run re-enables the buttons.
TEST_F(ValidationSteps, CalibrationKeepsAndShowsASuccessfulRun) {
    plain["btnCalibrateNoise"].SetEnabled(false);
    const int invalidations = plain["PaintBoxCalibration"].invalidations;
    Controller().DoCalibrateNoise();
    ASSERT_TRUE(Controller().CalibrationResultValid) << plain["memoHeader"].Text();
    const TMiniPrestoController& c = Controller();
    // 98 .. 102 ms by 0.05 with the 0.2 ms around the candidate left out.
    EXPECT_EQ(c.CalibrationResult.OffPeakTrials, 73);
    EXPECT_EQ(c.CalibrationResult.CandidatePeriodMs, kPeriodMs);
    // The raw statistic is FoldScore at 16 bins multiplied by 15, one less than the bin count, and
    // it must match exactly.
    EXPECT_EQ(c.CalibrationResult.CandidateRawStatistic,
              c.FoldScore(kPeriodMs / 1000.0, 16, 1, nullptr, nullptr) * 15);
    EXPECT_EQ(c.CalibrationNull.size(), 73u);
    // After a calibration the plot shows a copy of its null and its candidate, and selection 1
    // marks the calibration; a scramble sets selection 2.
    EXPECT_EQ(c.ValidationPlotData, c.CalibrationNull);
    EXPECT_EQ(c.CalibrationCandidate, c.CalibrationResult.CandidateRawStatistic);
    EXPECT_EQ(c.ValidationPlotCandidate, c.CalibrationCandidate);
    EXPECT_EQ(c.ValidationPlotSelection, 1);
    // The sixth trial period is reached by adding 0.05 five times to 98. The null entry must equal
    // that sum bit for bit, and it differs in the last bits from 98 + 5 × 0.05.
    double sixth = kPeriodMs - 2.0;
    for (int k = 0; k < 5; ++k)
        sixth += 0.05;
    EXPECT_EQ(c.CalibrationNull[5], c.FoldScore(sixth / 1000.0, 16, 1, nullptr, nullptr) * 15);

    // The result label takes two decimals. The validation label uses the three-argument
    // FormatFixed with 10 as the third argument.
    const std::string sigma = FormatFixed(c.CalibrationResult.CalibratedSigma, 2);
    EXPECT_EQ(plain["lblResultCalSigmaValue"].Text(), sigma);
    EXPECT_EQ(plain["lblValidationCalSigmaValue"].Text(),
              FormatFixed(c.CalibrationResult.CalibratedSigma, 2, 10));
    EXPECT_EQ(plain["lblProgress"].Text(), "Noise calibration complete - calibrated sigma = " + sigma);
    EXPECT_EQ(plain["pbMiniPrestoProgress"].Position(), 1000);
    EXPECT_EQ(plain.page->shownPage, "tsMiniValidation");
    EXPECT_EQ(plain["PaintBoxCalibration"].invalidations, invalidations + 1);
    const std::vector<std::string> memo = plain["memoHeader"].Lines();
    // The memo was cleared in SetUp, so its 19 lines are the blank line, the heading, the rule and
    // the sixteen values. The trials count is at index 8.
    ASSERT_EQ(memo.size(), 19u);
    EXPECT_EQ(memo[1], "[ OFF-PEAK NOISE CALIBRATION - DIAGNOSTIC ]");
    EXPECT_EQ(memo[8], "Off-peak trials: 73");
    for (const char* button : {"btnOpenFil", "btnBuildTimeSeries", "btnFold", "btnSearchPeriod",
                               "btnCalibrateNoise", "btnPhaseScramble"})
        EXPECT_TRUE(plain[button].Enabled()) << button;
    // One pump before the trials and one after each.
    EXPECT_EQ(plain.page->processMessagesCalls, 74);
}

// 2.0 s of 1 ms samples gives 2000 samples per subintegration, and 40000 / 2000 gives 20
// subintegrations.
TEST_F(ValidationSteps, ScrambleKeepsAndShowsASuccessfulRun) {
    const int invalidations = plain["PaintBoxCalibration"].invalidations;
    Controller().DoPhaseScramble();
    ASSERT_TRUE(Controller().ScrambleResultValid) << plain["memoHeader"].Text();
    const TMiniPrestoController& c = Controller();
    EXPECT_EQ(c.ScrambleResult.SamplesPerSubint, 2000);
    EXPECT_EQ(c.ScrambleResult.SubintCount, 20);
    EXPECT_EQ(c.ScrambleResult.Trials, 100);
    EXPECT_EQ(c.ScrambleResult.Seed, 123456789u);
    EXPECT_EQ(c.ScrambleNull.size(), 100u);
    EXPECT_EQ(c.ValidationPlotData, c.ScrambleNull);
    EXPECT_EQ(c.ScrambleCandidate, c.ScrambleResult.CandidateRawStatistic);
    EXPECT_EQ(c.ValidationPlotSelection, 2);
    const std::string sigma = FormatFixed(c.ScrambleResult.FittedSigma, 2);
    EXPECT_EQ(plain["lblResultScrambleSigmaValue"].Text(), sigma);
    EXPECT_EQ(plain["lblValidationScrTrialsValue"].Text(),
              FormatInteger(c.ScrambleResult.Exceedances) + " / 100");
    EXPECT_EQ(plain["lblProgress"].Text(),
              "Phase scramble complete - fitted sigma = " + sigma +
                  ", exceedances = " + FormatInteger(c.ScrambleResult.Exceedances));
    EXPECT_EQ(plain.page->shownPage, "tsMiniValidation");
    EXPECT_EQ(plain["PaintBoxCalibration"].invalidations, invalidations + 1);
    const std::vector<std::string> memo = plain["memoHeader"].Lines();
    // Four sections of 3 header lines each, plus 7 + 3 + 7 + 7 value lines, make 36.
    // LastMemoLines(36) relies on this count later.
    ASSERT_EQ(memo.size(), 4u * 3 + 7 + 3 + 7 + 7);
    EXPECT_EQ(memo[1], "[ PHASE-SCRAMBLE SIGNIFICANCE ]");
    EXPECT_EQ(memo.back(), "Significance convention: single trial");
}

// A hidden VALIDATION tab stays hidden and the active page stays where it was.
TEST_F(ValidationSteps, HiddenValidationPageIsNotShown) {
    // The active page starts on detection, so a step that switched pages would be seen.
    plain.page->shownPage = "tsMiniDetection";
    plain.page->hiddenPages.insert("tsMiniValidation");
    const int invalidations = plain["PaintBoxCalibration"].invalidations;
    Controller().DoCalibrateNoise();
    ASSERT_TRUE(Controller().CalibrationResultValid);
    Controller().DoPhaseScramble();
    ASSERT_TRUE(Controller().ScrambleResultValid);
    EXPECT_EQ(plain.page->shownPage, "tsMiniDetection");
    // Both steps still repaint the plot once each while the page stays hidden.
    EXPECT_EQ(plain["PaintBoxCalibration"].invalidations, invalidations + 2);
}

// Each case starts from SetUp, breaks one input and expects the named box with an Ok answer.
// Afterwards nothing in Kept may change, the memo must stay empty and no button may change.
TEST_F(ValidationSteps, StepsRefusedWithABox) {
    struct Case {
        const char* name;
        bool searched, built;
        double best;
        const char* edit;
        const char* text;
        const char* calibrationBox; // nullptr: the calibration is not refused by this case
        const char* scrambleBox;
    };
    const char* kNeeds = "Run Build Time Series and Search Period first.";
    const char* kCalInvalid = "Invalid off-peak noise calibration parameters.";
    const char* kScrInvalid = "Invalid phase-scramble parameters.";
    const char* kSeed = "Random seed must be between 0 and 4294967295.";
    // 4294967312 is 2^32 + 16 and 2147483648 is 2^31, so a parse that wrapped would yield a valid
    // value and this case shows it is refused. Seeds -1 and 2^32 get the range box, while 2^64 and
    // 1.5 fail to parse and get the general box.
    const Case cases[] = {
        {"not searched", false, true, kPeriodMs, "edCalSpanMs", "2.0", kNeeds, kNeeds},
        {"no series", true, false, kPeriodMs, "edCalSpanMs", "2.0", kNeeds, kNeeds},
        {"best period 0", true, true, 0.0, "edCalSpanMs", "2.0", kCalInvalid, kScrInvalid},
        {"bins text", true, true, kPeriodMs, "edProfileBins", "1e2", kCalInvalid, kScrInvalid},
        {"bins beyond 32 bits", true, true, kPeriodMs, "edProfileBins", "4294967312", kCalInvalid,
         kScrInvalid},
        {"span empty", true, true, kPeriodMs, "edCalSpanMs", "", kCalInvalid, nullptr},
        {"exclusion text", true, true, kPeriodMs, "edCalExcludeMs", "0.2ms", kCalInvalid, nullptr},
        {"step text", true, true, kPeriodMs, "edCalStepMs", "x", kCalInvalid, nullptr},
        {"subintegration text", true, true, kPeriodMs, "edScrambleSubintSec", "ten", nullptr, kScrInvalid},
        {"trials beyond 32 bits", true, true, kPeriodMs, "edScrambleTrials", "2147483648", nullptr,
         kScrInvalid},
        {"seed -1", true, true, kPeriodMs, "edScrambleSeed", "-1", nullptr, kSeed},
        {"seed 2^32", true, true, kPeriodMs, "edScrambleSeed", "4294967296", nullptr, kSeed},
        {"seed beyond 64 bits", true, true, kPeriodMs, "edScrambleSeed", "18446744073709551616", nullptr,
         kScrInvalid},
        {"seed fraction", true, true, kPeriodMs, "edScrambleSeed", "1.5", nullptr, kScrInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Controller().Searched = c.searched;
        Controller().SeriesBuilt = c.built;
        Controller().BestPeriodMs = c.best;
        plain[c.edit].SetText(c.text);
        // Fold is disabled on purpose: a refusal must leave it disabled, which shows that no
        // button state is touched.
        plain["btnFold"].SetEnabled(false);
        const Kept before = Snapshot();
        for (const char* box : {c.calibrationBox, c.scrambleBox}) {
            if (!box)
                continue;
            // One scripted Ok answer is queued per expected box, and exactly one more box must
            // appear.
            const std::size_t shown = Dialogs().Shown().size();
            Dialogs().ExpectMessage(platform::DialogResult::Ok);
            if (box == c.calibrationBox)
                Controller().DoCalibrateNoise();
            else
                Controller().DoPhaseScramble();
            ASSERT_EQ(Dialogs().Shown().size(), shown + 1);
            EXPECT_EQ(Dialogs().Shown().back().request.text, box);
        }
        ExpectUnchanged(before);
        EXPECT_TRUE(plain["memoHeader"].Lines().empty());
        EXPECT_FALSE(plain["btnFold"].Enabled()) << "a refused step touches no button";
    }
}

// Seeds at 0 and at 2^32 - 1 run, and so does " +7 ", which shows that surrounding spaces and a
// plus sign are accepted. Index 9 of the last 36 lines is the seed line: blank, heading, rule,
// then six lines before it.
TEST_F(ValidationSteps, SeedsAtBothEndsOfTheRangeRunAndAreKeptUnsigned) {
    struct Case {
        const char* text;
        std::uint32_t seed;
    };
    for (const Case& c : {Case{"0", 0u}, Case{"4294967295", 4294967295u}, Case{" +7 ", 7u}}) {
        plain["edScrambleSeed"].SetText(c.text);
        Controller().DoPhaseScramble();
        ASSERT_TRUE(Controller().ScrambleResultValid) << c.text;
        EXPECT_EQ(Controller().ScrambleResult.Seed, c.seed);
        EXPECT_EQ(LastMemoLines(36).at(9), "Random seed: " + std::to_string(c.seed));
    }
    // Seed 0 draws like 0x6d2b79f5.
    plain["edScrambleSeed"].SetText("0");
    Controller().DoPhaseScramble();
    const std::vector<double> zero = Controller().ScrambleNull;
    // 1831565813 is the decimal form of the constant named above, so both seeds must give the same
    // null.
    plain["edScrambleSeed"].SetText("1831565813");
    Controller().DoPhaseScramble();
    EXPECT_EQ(Controller().ScrambleNull, zero);
}

// A run that fails inside its computation reports three lines and keeps the last good results.
TEST_F(ValidationSteps, FailedRunsKeepThePreviousResultsLabelsAndPlot) {
    // Good results from both steps are made first, so every failure below has earlier results,
    // labels and plot to keep.
    Controller().DoCalibrateNoise();
    Controller().DoPhaseScramble();
    ASSERT_TRUE(Controller().CalibrationResultValid && Controller().ScrambleResultValid);
    struct Case {
        const char* name;
        bool calibration;
        const char* edit;
        const char* text;
        int faultSkip; // allocation fault armed before the run, -1 none
        const char* message;
    };
    // faultSkip is passed to InjectAllocationFault. The scramble cases use 0 and 1 and the
    // calibration cases use 0, 1 and 2, all expecting a memory message.
    const Case cases[] = {
        {"span above 100", true, "edCalSpanMs", "100.001", -1, "Calibration span must be > 0 and <= 100 ms."},
        {"exclusion = span", true, "edCalExcludeMs", "2.0", -1,
         "Calibration exclusion must be > 0 and smaller than span."},
        {"step = span: 2 trials", true, "edCalStepMs", "2.0", -1,
         "Noise calibration requires at least 20 off-peak trials."},
        {"bins 7", true, "edProfileBins", "7", -1, "Profile bins must be between 8 and 4096."},
        {"trials 99", false, "edScrambleTrials", "99", -1,
         "Monte Carlo trials must be between 100 and 100000."},
        {"subintegrations of 14 s: 3", false, "edScrambleSubintSec", "14.0", -1,
         "At least four subintegrations are required."},
        {"table refused", false, "edScrambleTrials", "100", 0, kScrambleMemoryMessage},
        {"null refused", false, "edScrambleTrials", "100", 1, kScrambleMemoryMessage},
        {"calibration copy refused", true, "edCalStepMs", "0.05", 0, kCalibrationMemoryText},
        {"calibration grid refused", true, "edCalStepMs", "0.05", 1, kCalibrationMemoryText},
        {"calibration null refused", true, "edCalStepMs", "0.05", 2, kCalibrationMemoryText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edit's text is saved here and restored at the end of the loop, so each case breaks
        // only its own input and later cases start from the fixture values.
        const std::string previous = TextOf(plain.page->Find(c.edit));
        plain[c.edit].SetText(c.text);
        // The active page is moved to detection so that ExpectUnchanged catches a failed run that
        // switches to the VALIDATION page.
        plain.page->shownPage = "tsMiniDetection";
        const Kept before = Snapshot();
        if (c.faultSkip >= 0)
            platform::InjectAllocationFault(c.faultSkip);
        if (c.calibration)
            Controller().DoCalibrateNoise();
        else
            Controller().DoPhaseScramble();
        // The fault is cleared straight after the run, so the snapshot and checks that follow run
        // without it.
        platform::ClearAllocationFaults();
        ExpectUnchanged(before);
        // A failure appends exactly three lines: a blank line, the step's error heading and the
        // message. The buttons must be enabled again afterwards.
        EXPECT_EQ(LastMemoLines(3),
                  (std::vector<std::string>{
                      "", c.calibration ? "ERROR DURING NOISE CALIBRATION" : "ERROR DURING PHASE SCRAMBLING",
                      c.message}));
        for (const char* button : {"btnOpenFil", "btnBuildTimeSeries", "btnFold", "btnSearchPeriod",
                                   "btnCalibrateNoise", "btnPhaseScramble"})
            EXPECT_TRUE(plain[button].Enabled()) << button;
        plain[c.edit].SetText(previous);
    }
}

// The trials' own room is taken on the worker threads: refused there, the step ends as when its tables
// are refused, with the memory message and everything kept, at any thread count.
TEST_F(ValidationSteps, ScrambleTrialRoomRefusedOnAWorkerEndsTheStep) {
    // The same refusal is checked at every thread count; ScopedWorkerThreads sets the count for
    // the body of the loop.
    for (const int threads : tessoral_test::PassThreadCounts()) {
        SCOPED_TRACE(threads);
        const tessoral_test::ScopedWorkerThreads fixed(threads);
        const Kept before = Snapshot();
        // The table and the null come first; the next allocation is the first piece of trials.
        platform::InjectAllocationFault(2);
        Controller().DoPhaseScramble();
        platform::ClearAllocationFaults();
        ExpectUnchanged(before);
        EXPECT_EQ(LastMemoLines(3),
                  (std::vector<std::string>{"", "ERROR DURING PHASE SCRAMBLING", kScrambleMemoryMessage}));
        for (const char* button : {"btnOpenFil", "btnBuildTimeSeries", "btnFold", "btnSearchPeriod",
                                   "btnCalibrateNoise", "btnPhaseScramble"})
            EXPECT_TRUE(plain[button].Enabled()) << button;
    }
    // Without the fault the same step succeeds.
    Controller().DoPhaseScramble();
    EXPECT_TRUE(Controller().ScrambleResultValid) << plain["memoHeader"].Text();
}

// The compute functions are called directly. They must fail with their own message and reset the
// output record, as the preset 9s dropping to 0 show, while the plot selection stays 0.
TEST_F(ValidationSteps, ComputationsRefuseWithoutASearchedSeries) {
    struct Case {
        bool built, searched;
        const char* calibration;
    };
    for (const Case& c : {Case{false, true, "Build the dedispersed/normalized time series first."},
                          Case{true, false, "Run Search Period before noise calibration."}}) {
        Controller().SeriesBuilt = c.built;
        Controller().Searched = c.searched;
        TMPNoiseCalibrationResult calibration;
        calibration.OffPeakTrials = 9;
        TMPPhaseScrambleResult scramble;
        scramble.Trials = 9;
        std::string message;
        // The arguments are the period, 16 bins, a 2.0 ms span, a 0.2 ms exclusion and a 0.05 ms
        // step, the same values the fixture puts in the edits.
        EXPECT_FALSE(Controller().CalibrateNoise(kPeriodMs, 16, 2.0, 0.2, 0.05, calibration, message));
        EXPECT_EQ(message, c.calibration);
        EXPECT_EQ(calibration.OffPeakTrials, 0);
        EXPECT_FALSE(Controller().PhaseScramble(kPeriodMs, 16, 2.0, 100, 1, scramble, message));
        // The scramble gives the same message for a missing series and for a missing search.
        EXPECT_EQ(message, "Run Build Time Series and Search Period first.");
        EXPECT_EQ(scramble.Trials, 0);
        EXPECT_EQ(Controller().ValidationPlotSelection, 0);
    }
    // An empty series and a mask of another length count as no series.
    Controller().SeriesBuilt = true;
    Controller().Searched = true;
    // The mask is cut to 10 entries while the series keeps its 40000 samples, so the lengths
    // differ.
    Controller().ValidMask.resize(10);
    TMPPhaseScrambleResult scramble;
    std::string message;
    EXPECT_FALSE(Controller().PhaseScramble(kPeriodMs, 16, 2.0, 100, 1, scramble, message));
    EXPECT_EQ(message, "Run Build Time Series and Search Period first.");
}

// tutorial.fil (a simulated 250 ms pulsar at DM 30) built without RFI mitigation and searched at 64 bins
// around 250 ms, then both steps at the page's defaults. The figures come from two independent
// transcriptions of the passes; the off-peak null holds pulsar power from nearby periods, hence the
// modest calibrated sigma. Trial periods made by k x step instead of repeated addition give 72 trials,
// and rotations the other way give a fitted sigma of 10.6836.
class ValidationRealData : public ::testing::TestWithParam<int> {
protected:
    // The worker thread count is fixed from the test parameter for the whole test.
    tessoral_test::ScopedWorkerThreads threads_{GetParam()};
};

// At one thread, two and the processor count: the same figures at each.
TEST_P(ValidationRealData, TutorialFileAfterTheSearch) {
    PlainController plain;
    TMiniPrestoController& c = *plain.controller;
    // The tutorial file is built into a normalised series at DM 30 before the search; a fatal
    // failure inside the build stops the test.
    ASSERT_NO_FATAL_FAILURE(tessoral_test::BuildNormalizedSeries(c, tessoral_test::TutorialFilePath(), 30.0));
    plain["edPeriodMs"].SetText("250.0");
    // The search covers 250 ms plus or minus 0.075 ms at 64 bins and must land on 250.005 ms.
    plain["edSearchRangeMs"].SetText("0.075");
    plain["edProfileBins"].SetText("64");
    c.DoSearchPeriod();
    ASSERT_TRUE(c.Searched);
    ASSERT_NEAR(c.BestPeriodMs, 250.005, 1e-9);

    c.DoCalibrateNoise();
    ASSERT_TRUE(c.CalibrationResultValid) << plain["memoHeader"].Text();
    const TMPNoiseCalibrationResult& cal = c.CalibrationResult;
    EXPECT_EQ(cal.OffPeakTrials, 73);
    EXPECT_NEAR(cal.NullMean, 443.29, 0.005);
    EXPECT_NEAR(cal.NullStdDev, 572.31, 0.005);
    EXPECT_NEAR(cal.EffectiveDof, 1.1999, 0.00005);
    EXPECT_NEAR(cal.ScaleFactor, 369.45, 0.005);
    // The sigma tolerance is relative, at one part in 10^4 of the expected value.
    EXPECT_NEAR(cal.CalibratedSigma, 5.935946, 1e-4 * 5.935946);

    c.DoPhaseScramble();
    ASSERT_TRUE(c.ScrambleResultValid) << plain["memoHeader"].Text();
    const TMPPhaseScrambleResult& scr = c.ScrambleResult;
    EXPECT_EQ(scr.Seed, 123456789u);
    EXPECT_EQ(scr.SamplesPerSubint, 31250);
    EXPECT_EQ(scr.SubintCount, 7);
    EXPECT_LT(scr.ReconstructionDiffPercent, 1e-9);
    EXPECT_EQ(scr.Exceedances, 0);
    // With no exceedance among 2000 trials, DirectP must equal 1/2001 exactly.
    EXPECT_EQ(scr.DirectP, 1.0 / 2001.0);
    EXPECT_NEAR(scr.DirectSigma, 3.290667, 1e-6);
    EXPECT_NEAR(scr.NullMean, 2385.51, 0.005);
    EXPECT_NEAR(scr.NullStdDev, 558.59, 0.005);
    EXPECT_NEAR(scr.EffectiveDof, 36.48, 0.005);
    EXPECT_NEAR(scr.FittedSigma, 10.609622, 1e-4 * 10.609622);
    EXPECT_EQ(c.ValidationPlotSelection, 2);
    EXPECT_EQ(c.CalibrationNull.size(), 73u);
    // This controller's trial count is never set, so the page default gives 2000 null values,
    // against 100 in the ValidationSteps fixture.
    EXPECT_EQ(c.ScrambleNull.size(), 2000u);
}

// The instances cover each count PassThreadCounts returns, and the same figures must hold at each.
INSTANTIATE_TEST_SUITE_P(Threads, ValidationRealData, ::testing::ValuesIn(tessoral_test::PassThreadCounts()));

} // namespace
