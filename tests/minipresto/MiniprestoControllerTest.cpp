/*
 * Checks TMiniPrestoController on a windowless page of named plain controls, reached through
 * page[name]. The page records each control's text, enabled state, repaints and invalidations, so
 * the controller's page writes can be read back. The tests cover the defaults written at
 * construction, the initial result records, a page lacking some controls, and decimal parsing
 * under each regional locale. They also cover progress display, the step-button table and
 * discarding a built series.
 */
#include "app/Formatting.h"
#include "tests/app/RegionalLocales.h"
#include "tests/minipresto/ControllerFixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using tessoral_test::PlainController;
using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;

// A fresh controller writes these texts to the page controls and enables only the open button
// among the step buttons.
TEST(MiniPrestoController, ConstructionWritesThePageDefaultsAndEnablesOnlyOpen) {
    PlainController page;
    const struct {
        const char* control;
        const char* text;
    } texts[] = {
        {"edPeriodMs", "714.52000"},
        // max(0.0003 x 714.52, 0.01) = 0.214356 at three decimals
        {"edSearchRangeMs", "0.214"},
        {"edDM", "26.7641"},
        {"edProfileBins", "100"},
        {"edPulsarName", ""},
        {"edCalSpanMs", "2.0"},
        {"edCalExcludeMs", "0.20"},
        {"edCalStepMs", "0.05"},
        {"edScrambleSubintSec", "10.0"},
        {"edScrambleTrials", "2000"},
        {"edScrambleSeed", "123456789"},
        {"lblProgress", "Step 1/3 - open a filterbank file"},
        {"lblSuggestedBins", "Suggested: --"},
        {"lblResultSnrValue", "--"},
        {"lblResultScrambleSigmaValue", "--"},
        {"lblPredictedTopoValue", "--"},
        {"lblRfiApplied", "No RFI analysis available."},
        {"memoRfiMitigation", "RFI diagnostics not available.\nBuild Time Series with RFI mitigation enabled "
                              "to generate the mask and report."},
    };
    // The control name is streamed so a failing row names its control.
    for (const auto& t : texts)
        EXPECT_EQ(page[t.control].Text(), t.text) << t.control;

    // Of the seven step buttons, only btnOpenFil starts enabled, while both check boxes are usable
    // from the start.
    const struct {
        const char* control;
        bool enabled;
    } buttons[] = {
        {"btnOpenFil", true},        {"btnGetATNF", false},      {"btnBuildTimeSeries", false},
        {"btnFold", false},          {"btnSearchPeriod", false}, {"btnCalibrateNoise", false},
        {"btnPhaseScramble", false}, {"chkRfiMitigation", true}, {"chkSmoothProfilePlot", true},
    };
    for (const auto& b : buttons)
        EXPECT_EQ(page[b.control].Enabled(), b.enabled) << b.control;

    // The bar runs from 0 to 1000, so a position is tenths of a percent.
    EXPECT_EQ(page["pbMiniPrestoProgress"].minimum, 0);
    EXPECT_EQ(page["pbMiniPrestoProgress"].maximum, 1000);
    EXPECT_EQ(page["pbMiniPrestoProgress"].Position(), 0);
    EXPECT_TRUE(page["PaintBoxSearch"].crossCursor);
}

// The p-values start at 1.0 and the sigmas and periods at 0. The header's four flag fields start
// at -1 rather than 0.
TEST(MiniPrestoController, ResultRecordsStartEmptyWithPValuesOfOne) {
    PlainController page;
    const TMiniPrestoController& c = *page.controller;
    EXPECT_EQ(c.SearchResult.TheoreticalP, 1.0);
    EXPECT_EQ(c.SearchResult.BestPeriodMs, 0.0);
    EXPECT_EQ(c.CalibrationResult.CalibratedP, 1.0);
    EXPECT_EQ(c.CalibrationResult.CalibratedSigma, 0.0);
    EXPECT_EQ(c.ScrambleResult.DirectP, 1.0);
    EXPECT_EQ(c.ScrambleResult.FittedP, 1.0);
    EXPECT_EQ(c.ScrambleResult.Trials, 0);
    EXPECT_EQ(c.BuildInfo.Requested_block_s, 2.0);
    EXPECT_EQ(c.BuildInfo.Channels, 0);
    EXPECT_EQ(c.RfiSettings.block_seconds, 2.0);
    EXPECT_EQ(c.RfiSettings.block_threshold, 6.0);
    EXPECT_EQ(c.RfiSettings.permanent_occupancy, 0.20);
    EXPECT_EQ(c.RfiSettings.broadband_fraction, 0.40);
    EXPECT_EQ(c.RfiSettings.persistent_threshold, 8.0);
    EXPECT_EQ(c.Header.barycentric, -1);
    EXPECT_EQ(c.Header.pulsarcentric, -1);
    EXPECT_EQ(c.Header.signed_, -1);
    EXPECT_EQ(c.Header.scan_number, -1);
    EXPECT_EQ(c.Header.nchans, 0);
    EXPECT_FALSE(c.FileValid || c.SeriesBuilt || c.Folded || c.Searched || c.TimingLoaded || c.RfiAvailable);
    EXPECT_TRUE(c.RawSeries.empty() && c.Profile.empty() && c.CalibrationNull.empty() && c.RfiMask.empty());
}

// Controls are removed before the page is handed over. The controller then holds null for those
// names and still binds the rest.
TEST(MiniPrestoController, AControlThePageLacksIsLeftAlone) {
    auto owned = std::make_unique<TMPPlainPageControls>();
    owned->Remove("memoRfiMitigation");
    owned->Remove("PaintBoxSearch");
    TMiniPrestoController controller(std::move(owned));
    EXPECT_EQ(controller.memoRfiMitigation, nullptr);
    EXPECT_EQ(controller.PaintBoxSearch, nullptr);
    ASSERT_NE(controller.memoHeader, nullptr);
}

// The RegionalScope member applies the parameter's locale for the life of each test and restores
// it afterwards.
class ControllerInLocale : public ::testing::TestWithParam<RegionalCase> {
protected:
    RegionalScope regional{GetParam()};
};

// A point is always accepted. A comma is accepted only when the regional separator is a comma, and
// otherwise raises ConversionError with the text quoted.
TEST_P(ControllerInLocale, ParseDecimalTakesThePointAndTheRegionalSeparator) {
    const bool comma = platform::DecimalSeparator() == ",";
    EXPECT_DOUBLE_EQ(TMiniPrestoController::ParseDecimal("714.52"), 714.52);
    EXPECT_DOUBLE_EQ(TMiniPrestoController::ParseDecimal("-0.5e-3"), -0.0005);
    if (comma) {
        EXPECT_DOUBLE_EQ(TMiniPrestoController::ParseDecimal("714,52"), 714.52);
    } else {
        try {
            TMiniPrestoController::ParseDecimal("714,52");
            FAIL() << "no exception";
        } catch (const ConversionError& error) {
            EXPECT_STREQ(error.what(), "'714,52' is not a valid floating point value");
        }
    }
    // Refused texts: empty, letters, inf and nan, hex, trailing characters, two points and a
    // doubled sign.
    const char* refused[] = {"", "abc", "inf", "nan", "0x10", "1.5x", "1.2.3", "--1"};
    for (const char* text : refused)
        EXPECT_THROW(TMiniPrestoController::ParseDecimal(text), ConversionError) << text;
    // The message quotes the text after the point became the regional separator.
    try {
        TMiniPrestoController::ParseDecimal("1.5x");
        FAIL() << "no exception";
    } catch (const ConversionError& error) {
        EXPECT_EQ(std::string(error.what()),
                  std::string("'1") + (comma ? "," : ".") + "5x' is not a valid floating point value");
    }
}

// One instance per entry of kRegionalCases, named by RegionalCaseName.
INSTANTIATE_TEST_SUITE_P(Locales, ControllerInLocale, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

// The value is clamped to 0..1000. The caption is the text, two spaces and value / 10 truncated to
// a whole percent: 999 gives 99% and 425 gives 42%. Empty text gives an empty caption.
TEST(MiniPrestoController, SetProgressClampsAndRepaintsAtOnce) {
    PlainController page;
    TMPPlainControl& bar = page["pbMiniPrestoProgress"];
    TMPPlainControl& label = page["lblProgress"];
    const struct {
        int value;
        const char* text;
        int position;
        const char* caption;
    } cases[] = {
        {-5, "x", 0, "x  0%"},     {1500, "x", 1000, "x  100%"}, {999, "x", 999, "x  99%"},
        {425, "T", 425, "T  42%"}, {500, "", 500, ""},
    };
    // Each call repaints the bar and the label exactly once.
    for (const auto& c : cases) {
        const int barRepaints = bar.repaints, labelRepaints = label.repaints;
        page.controller->SetProgress(c.value, c.text);
        EXPECT_EQ(bar.Position(), c.position) << c.value;
        EXPECT_EQ(label.Text(), c.caption) << c.value;
        EXPECT_EQ(bar.repaints, barRepaints + 1);
        EXPECT_EQ(label.repaints, labelRepaints + 1);
    }
    // The repaints happen without running the message loop even once.
    EXPECT_EQ(page.page->processMessagesCalls, 0);
}

} // namespace

namespace {

// The seven step buttons in the order the expected state vectors use.
const char* const kStepButtons[] = {"btnOpenFil",      "btnGetATNF",        "btnBuildTimeSeries", "btnFold",
                                    "btnSearchPeriod", "btnCalibrateNoise", "btnPhaseScramble"};

std::vector<bool> StepStates(PlainController& page) {
    std::vector<bool> states;
    for (const char* name : kStepButtons)
        states.push_back(page[name].Enabled());
    return states;
}

// SetStepButtons takes five switches. foldSearch enables both Fold and Search Period, and
// validation enables both Calibrate Noise and Phase Scramble.
TEST(MiniPrestoWorkflow, StepButtonsAfterEachOperation) {
    // Rows of the workflow's button table, in the order of kStepButtons.
    const struct {
        const char* after;
        bool open, atnf, build, foldSearch, validation;
        std::vector<bool> expected;
    } rows[] = {
        {"Step 1 success", true, true, false, false, false, {1, 1, 0, 0, 0, 0, 0}},
        {"Step 1 failure", true, false, false, false, false, {1, 0, 0, 0, 0, 0, 0}},
        {"Step 3 success", true, true, true, true, false, {1, 1, 1, 1, 1, 0, 0}},
        {"period search", true, true, true, true, true, {1, 1, 1, 1, 1, 1, 1}},
    };
    PlainController page;
    for (const auto& row : rows) {
        page.controller->SetStepButtons(row.open, row.atnf, row.build, row.foldSearch, row.validation);
        EXPECT_EQ(StepStates(page), row.expected) << row.after;
    }
}

// Each case uses a fresh page with every step button enabled before DisableStepButtons runs.
TEST(MiniPrestoWorkflow, LongStepsDisableTheStepButtons) {
    for (const bool building : {false, true}) {
        PlainController page;
        page.controller->SetStepButtons(true, true, true, true, true);
        page.controller->DisableStepButtons(building);
        // Get ATNF and the RFI box stay usable unless the step is a build.
        EXPECT_EQ(StepStates(page), (std::vector<bool>{0, !building, 0, 0, 0, 0, 0})) << building;
        EXPECT_EQ(page["chkRfiMitigation"].Enabled(), !building);
    }
}

// After the discard, the file and timing flags and the enabled Build button stay, while every
// product of the series is cleared. The search results return to their start values, and the
// profile box is invalidated so it is drawn again.
TEST(MiniPrestoWorkflow, DiscardingTheSeriesForgetsEverythingMadeFromIt) {
    PlainController page;
    TMiniPrestoController& c = *page.controller;
    c.FileValid = c.TimingLoaded = c.SeriesBuilt = c.Folded = c.Searched = true;
    c.RawSeries = {1, 2};
    c.ValidMask = {1, 1};
    c.NormalizedSeries = {0.5f, -0.5f};
    c.Profile = {1.0, 2.0};
    c.BinCounts = {1, 1};
    c.SearchPlotPeriods = c.SearchPlotScores = c.FinePeriods = c.FineScores = {1.0};
    c.SearchCentreMs = 714.5;
    c.BestPeriodMs = 714.52;
    c.SearchResultValid = true;
    c.SearchResult.TheoreticalP = 1e-9;
    c.CalibrationNull = {3.0};
    page["lblResultSnrValue"].SetText("12.00");
    c.SetStepButtons(true, true, true, true, true);
    const int profileInvalidations = page["PaintBoxProfile"].invalidations;

    c.DiscardSeries();

    EXPECT_FALSE(c.SeriesBuilt || c.Folded || c.Searched || c.SearchResultValid);
    EXPECT_TRUE(c.FileValid && c.TimingLoaded);
    EXPECT_TRUE(c.RawSeries.empty() && c.ValidMask.empty() && c.NormalizedSeries.empty() &&
                c.Profile.empty() && c.BinCounts.empty() && c.SearchPlotPeriods.empty() &&
                c.SearchPlotScores.empty() && c.FinePeriods.empty() && c.FineScores.empty() &&
                c.CalibrationNull.empty());
    EXPECT_EQ(c.SearchCentreMs, 0.0);
    EXPECT_EQ(c.BestPeriodMs, 0.0);
    EXPECT_EQ(c.SearchResult.TheoreticalP, 1.0);
    EXPECT_EQ(page["lblResultSnrValue"].Text(), "--");
    EXPECT_EQ(StepStates(page), (std::vector<bool>{1, 1, 1, 0, 0, 0, 0}));
    EXPECT_GT(page["PaintBoxProfile"].invalidations, profileInvalidations);
}

} // namespace
