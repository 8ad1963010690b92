// Step 3 on plain controls: the refusals before anything changes, a DM that is not a number, a pass that
// fails, and a whole build of tutorial.fil with its reports, labels, buttons and the DETECTION page.
#include "tests/minipresto/ControllerFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

using namespace tessoral_test;

namespace {

const std::string kTutorial = std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil";
// ButtonStates reports the buttons in this order, so every expected vector<bool> follows it.
const char* const kButtons[] = {"btnOpenFil", "btnGetATNF",      "btnBuildTimeSeries", "chkRfiMitigation",
                                "btnFold",    "btnSearchPeriod", "btnCalibrateNoise",  "btnPhaseScramble"};

// Steps 1 and 2 done on tutorial.fil, the RFI boxes at their form defaults, mitigation off.
struct ReadyPage : PlainController {
    // Reads the real header of tutorial.fil and marks steps 1 and 2 done. It then enables every
    // button and puts sentinel texts in the S/N and pending labels, so a test can see whether a
    // build reset them.
    ReadyPage() {
        TMiniPrestoController& c = *controller;
        std::string error;
        EXPECT_TRUE(
            TMiniPrestoController::ReadSigprocHeader(kTutorial, c.Header, c.HeaderSize, c.FileSize, error))
            << error;
        c.FileValid = true;
        c.TimingLoaded = true;
        (*this)["edFileName"].SetText(kTutorial);
        (*this)["edDM"].SetText("30");
        (*this)["chkRfiMitigation"].checked = false;
        // The indexes that Restore defaults selects on the window, giving a 2 s block and a 0.4
        // broadband fraction.
        const std::pair<const char*, int> boxes[] = {{"cbRfiBlock", 2},
                                                     {"cbRfiThreshold", 1},
                                                     {"cbRfiOccupancy", 1},
                                                     {"cbRfiBroadband", 2},
                                                     {"cbRfiNarrowband", 2}};
        for (const auto& [name, index] : boxes)
            (*this)[name].itemIndex = index;
        for (const char* name : kButtons)
            (*this)[name].enabled = true;
        (*this)["lblResultSnrValue"].SetText("12.5");
        (*this)["lblRfiPending"].SetText("before");
    }
    std::vector<bool> ButtonStates() {
        std::vector<bool> states;
        for (const char* name : kButtons)
            states.push_back((*this)[name].Enabled());
        return states;
    }
    // A non-null expectedMessage scripts a single OK answer and returns the text of the last box
    // shown, checking that exactly one box appeared. nullptr expects no box and returns "".
    std::string Build(const char* expectedMessage) {
        if (expectedMessage)
            Dialogs().ExpectMessage(platform::DialogResult::Ok);
        controller->DoBuildTimeSeries();
        if (!expectedMessage)
            return "";
        EXPECT_EQ(Dialogs().Shown().size(), 1u);
        return Dialogs().Shown().empty() ? "" : Dialogs().Shown().back().request.text;
    }
};

TEST(BuildTimeSeries, RefusalsBeforeTheBuildChangeNothingElse) {
    struct Case {
        const char* name;
        bool fileValid;
        bool timingLoaded;
        int blockIndex;
        const char* message;
        const char* progress; // nullptr: lblProgress untouched
        bool buildEnabledAfter;
    };
    // "no file" and "no timing" also set lblProgress to the missing step, and "no timing" leaves
    // the build button disabled. An unselected block (-1) and an index beyond the table (5) both
    // trip the preset check and leave lblProgress alone.
    const Case cases[] = {
        {"no file", false, true, 2, "MiniPRESTO workflow: open and validate a filterbank file first.",
         "Step 1/3 required - open a filterbank file", true},
        {"no timing", true, false, 2, "MiniPRESTO workflow: run Get ATNF Timing before Build Time Series.",
         "Step 2/3 required - click Get ATNF Timing", false},
        {"no block selected", true, true, -1, "Invalid RFI preset. Use Restore defaults and try again.",
         nullptr, true},
        {"block out of table", true, true, 5, "Invalid RFI preset. Use Restore defaults and try again.",
         nullptr, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Dialogs().Reset();
        ReadyPage page;
        TMiniPrestoController& c = *page.controller;
        c.FileValid = k.fileValid;
        c.TimingLoaded = k.timingLoaded;
        page["cbRfiBlock"].itemIndex = k.blockIndex;
        page["lblProgress"].SetText("unchanged");
        // Sentinel for the RFI settings. Any refusal must return before the presets are applied.
        c.RfiSettings.block_seconds = 7.0;
        EXPECT_EQ(page.Build(k.message), k.message);
        EXPECT_EQ(page["lblProgress"].Text(), k.progress ? k.progress : "unchanged");
        EXPECT_EQ(page["btnBuildTimeSeries"].Enabled(), k.buildEnabledAfter);
        EXPECT_EQ(page["lblResultSnrValue"].Text(), "12.5");
        EXPECT_EQ(page["lblRfiPending"].Text(), "before");
        EXPECT_EQ(c.RfiSettings.block_seconds, 7.0);
        EXPECT_EQ(c.BuildCounter, 0);
    }
}

TEST(BuildTimeSeries, DmThatIsNotANumberKeepsTheSettingsAndResetsTheResults) {
    ReadyPage page;
    TMiniPrestoController& c = *page.controller;
    // "26.7x" is rejected as a whole rather than read as 26.7.
    page["edDM"].SetText("26.7x");
    page["cbRfiThreshold"].itemIndex = 2;
    EXPECT_EQ(page.Build("Invalid dispersion measure (DM)."), "Invalid dispersion measure (DM).");
    EXPECT_EQ(page["lblRfiPending"].Text(), "Settings not applied: invalid DM. Correct DM and retry.");
    EXPECT_EQ(page["lblResultSnrValue"].Text(), "--");
    // Threshold index 2 was selected, yet block_threshold keeps its earlier 4.0 because the
    // settings are not applied when the DM is invalid.
    EXPECT_EQ(c.RfiSettings.block_threshold, 4.0);
    // The first four controls stay enabled; Fold, Search, Calibrate and Scramble are disabled
    // because the results were reset.
    EXPECT_EQ(page.ButtonStates(), (std::vector<bool>{true, true, true, true, false, false, false, false}));
    EXPECT_FALSE(c.SeriesBuilt);
    EXPECT_EQ(c.BuildCounter, 0);
}

TEST(BuildTimeSeries, FailedPassExplainsItselfInTheReportMemo) {
    ReadyPage page;
    TMiniPrestoController& c = *page.controller;
    // "-1" parses as a number, so the build pass itself refuses it. The message is then added to
    // the memo after a blank line and a heading.
    page["edDM"].SetText("-1");
    page["memoHeader"].lines = {"header"};
    const std::string message = page.Build("Dispersion measure cannot be negative.");
    EXPECT_EQ(message, "Dispersion measure cannot be negative.");
    EXPECT_EQ(page["memoHeader"].lines,
              (std::vector<std::string>{"header", "", "ERROR BUILDING TIME SERIES", message}));
    EXPECT_EQ(page["lblRfiPending"].Text(), "Reanalysis failed - no new usable results. Inspect the report.");
    EXPECT_EQ(page.ButtonStates(), (std::vector<bool>{true, true, true, true, false, false, false, false}));
    EXPECT_FALSE(c.SeriesBuilt);
    EXPECT_EQ(c.BuildCounter, 0);
    EXPECT_TRUE(c.SeriesCatalogueVersion.empty());
}

TEST(BuildTimeSeries, TutorialFileBuildsReportsAndShowsTheDetectionPage) {
    ReadyPage page;
    TMiniPrestoController& c = *page.controller;
    page["memoHeader"].lines = {"READ"};
    page.Build(nullptr);
    EXPECT_TRUE(Dialogs().Shown().empty());
    ASSERT_TRUE(c.SeriesBuilt);
    EXPECT_EQ(c.BuildCounter, 1);
    EXPECT_EQ(c.SeriesCatalogueVersion, "unknown");
    // Block index 2 applies 2.0 s, and broadband index 2 applies 0.4.
    EXPECT_EQ(c.RfiSettings.block_seconds, 2.0);
    EXPECT_EQ(c.RfiSettings.broadband_fraction, 0.4);
    EXPECT_EQ(page["lblProgress"].Text(), "Step 3/3 complete - time series ready for Fold/Search");
    EXPECT_EQ(page.page->shownPage, "tsMiniDetection");
    EXPECT_EQ(page["lblRfiPending"].Text(),
              "Settings applied. Rerun Fold/Search and validation for the rebuilt series.");
    // A fresh build enables Fold and Search only. Calibrate and Scramble stay disabled.
    EXPECT_EQ(page.ButtonStates(), (std::vector<bool>{true, true, true, true, true, true, false, false}));
    EXPECT_EQ(page["lblResultSnrValue"].Text(), "--");

    // The largest delay of the band at DM 30 in samples, from the cold-plasma law.
    const TMPSigprocHeader& h = c.Header;
    // foff may be negative, so the lowest and highest channel frequencies are taken with min/max
    // rather than assumed from fch1.
    const double lowest = std::min(h.fch1, h.fch1 + (h.nchans - 1) * h.foff);
    const double highest = std::max(h.fch1, h.fch1 + (h.nchans - 1) * h.foff);
    // Delay in samples = 4148.808 × DM × (1/flo² − 1/fhi²) / tsamp, with frequencies in MHz. Here
    // it gives 16.642.
    const double shift = 4148.808 * 30.0 * (1.0 / (lowest * lowest) - 1.0 / (highest * highest)) / h.tsamp;
    char expectedShift[32];
    std::snprintf(expectedShift, sizeof expectedShift, "%.3f samples", shift);
    EXPECT_EQ(page["lblResultDmShiftValue"].Text(), expectedShift);
    EXPECT_EQ(page["lblResultDmShiftValue"].Text(), "16.642 samples");

    // With mitigation off, the RFI memo holds only its blank line, banner, 78-dash rule and the
    // OFF line.
    EXPECT_EQ(
        page["memoRfiMitigation"].lines,
        (std::vector<std::string>{"", "[ RFI MITIGATION ]", std::string(78, '-'), "RFI mitigation: OFF"}));
    EXPECT_EQ(page["lblRfiApplied"].Text(), "RFI mitigation OFF for the last build.");
    std::vector<std::string> banners;
    for (const std::string& line : page["memoHeader"].lines)
        if (line.rfind("[ ", 0) == 0)
            banners.push_back(line);
    EXPECT_EQ(banners, (std::vector<std::string>{"[ DEDISPERSION ]", "[ TOTAL-POWER TIME SERIES ]",
                                                 "[ LOCAL BASELINE NORMALIZATION ]"}));
    const auto& lines = page["memoHeader"].lines;
    EXPECT_EQ(lines.front(), "READ");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Dispersion measure (pc/cm^3): 30.000000"), lines.end());
    // 187503 is the stored sample count of tutorial.fil at DM 30.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Samples stored: 187503"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Block duration (s): 10.000"), lines.end());

    // A second build runs again instead of being refused, and raises BuildCounter to 2.
    page.Build(nullptr);
    EXPECT_EQ(c.BuildCounter, 2);
}

} // namespace
