// Step 3 of the MiniPRESTO workflow: the RFI presets of the page and the DM turned into the dedispersed,
// locally normalised series, then the build reports and the DETECTION page.
#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/RfiPreset.h"
#include "minipresto/views/FinalActions.h"

#include "app/Formatting.h"
#include "app/NumberText.h"
#include "platform/Dialogs.h"

namespace {

const char kBoxTitle[] = "Tessoral";
// The block length the pass normalises with, reported as such.
constexpr double kNormalizationBlockSeconds = 10.0;

void Show(const std::string& text) {
    platform::ShowMessage(kBoxTitle, text);
}

} // namespace

// Reads the selected index of each RFI box, using -1 for a box the page lacks, and lets
// ResolveRfiPreset fill settings from the five indices; its result decides whether the preset is
// usable.
bool TMiniPrestoController::ResolvePagePreset(TMPRfiSettings& settings) const {
    const auto index = [this](const char* name) {
        const TMPControl* box = PageControl(name);
        return box ? box->ItemIndex() : -1;
    };
    return ResolveRfiPreset(settings, index("cbRfiBlock"), index("cbRfiThreshold"), index("cbRfiOccupancy"),
                            index("cbRfiBroadband"), index("cbRfiNarrowband"));
}

// Checks the open file, the loaded timing, the preset and the DM in that order. It then builds the
// series with the step buttons off and gives the buttons back before any report. Each early return
// after the buttons were disabled restores them first, so no failure leaves the page without its
// buttons.
void TMiniPrestoController::DoBuildTimeSeries() {
    if (!FileValid) {
        Show("MiniPRESTO workflow: open and validate a filterbank file first.");
        SetText(lblProgress, "Step 1/3 required - open a filterbank file");
        return;
    }
    if (!TimingLoaded) {
        SetEnabled(btnBuildTimeSeries, false);
        Show("MiniPRESTO workflow: run Get ATNF Timing before Build Time Series.");
        SetText(lblProgress, "Step 2/3 required - click Get ATNF Timing");
        return;
    }
    // The preset is resolved into a copy, so an invalid preset leaves RfiSettings as it was; the
    // copy is stored only once it resolves.
    TMPRfiSettings settings = RfiSettings;
    if (!ResolvePagePreset(settings)) {
        Show("Invalid RFI preset. Use Restore defaults and try again.");
        return;
    }
    RfiSettings = settings;
    TMPControl* pending = PageControl("lblRfiPending");
    SetText(pending, "Reanalysis in progress...");
    // The results are reset before the DM is parsed, so an invalid DM also leaves the earlier fold
    // and search discarded.
    ResetResults();
    SetEnabled({btnOpenFil, btnGetATNF, btnBuildTimeSeries, chkRfiMitigation, btnFold, btnSearchPeriod,
                btnCalibrateNoise, btnPhaseScramble},
               false);

    TMPTimeSeriesStats stats;
    TMPDedispersionInfo info;
    // Decides the buttons after the pass: Get ATNF and Build follow the file and timing state,
    // Fold and Search come on only after a successful build, and the validation buttons stay off.
    const auto restoreInputs = [this](bool built) {
        SetEnabled(btnOpenFil, true);
        SetEnabled(btnGetATNF, FileValid);
        SetEnabled(btnBuildTimeSeries, FileValid && TimingLoaded);
        SetEnabled(chkRfiMitigation, true);
        SetEnabled({btnFold, btnSearchPeriod}, built);
        SetEnabled({btnCalibrateNoise, btnPhaseScramble}, false);
    };
    double dm = 0.0;
    try {
        dm = ParseDecimal(TextOf(edDM));
    } catch (const ConversionError&) {
        restoreInputs(false);
        SetText(pending, "Settings not applied: invalid DM. Correct DM and retry.");
        Show("Invalid dispersion measure (DM).");
        return;
    }

    std::string error;
    bool built = false;
    // Also when an exception ends the pass: the page must not stay without its buttons.
    FinalActions inputsBack([&] { restoreInputs(built); });
    built = BuildDedispersedTimeSeries(TextOf(edFileName), Header, HeaderSize, FileSize, dm,
                                       chkRfiMitigation && chkRfiMitigation->Checked(), stats, info, error);
    // The buttons are restored here, before the error box or the reports below.
    inputsBack.Run();
    if (!built) {
        if (memoHeader) {
            memoHeader->AddLine("");
            memoHeader->AddLine("ERROR BUILDING TIME SERIES");
            memoHeader->AddLine(error);
        }
        SetText(pending, "Reanalysis failed - no new usable results. Inspect the report.");
        Show(error);
        return;
    }

    // The catalogue version of the timing this series was built with, kept for the archive
    // records.
    SeriesCatalogueVersion = AtnfVersionOrUnknown();
    ++BuildCounter;
    SetText(pending, "Settings applied. Rerun Fold/Search and validation for the rebuilt series.");
    ReportRfiMitigation(info);
    ReportDedispersion(info);
    SetText(lblResultDmShiftValue, FormatFixed(info.MaxShiftSamples, 3) + " samples");
    ReportTimeSeries(Header, stats);
    ReportNormalization(kNormalizationBlockSeconds);
    SetText(lblProgress, "Step 3/3 complete - time series ready for Fold/Search");
    Controls().ShowPage("tsMiniDetection");
}
