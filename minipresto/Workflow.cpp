// The workflow's shared state changes: the step buttons and the discarding of a built series.
#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"

void TMiniPrestoController::DisableStepButtons(bool building) {
    SetEnabled(
        {btnOpenFil, btnBuildTimeSeries, btnFold, btnSearchPeriod, btnCalibrateNoise, btnPhaseScramble},
        false);
    if (building)
        SetEnabled({btnGetATNF, chkRfiMitigation}, false);
}

void TMiniPrestoController::SetStepButtons(bool openFil, bool getAtnf, bool buildTimeSeries,
                                           bool foldAndSearch, bool calibrateAndScramble) {
    SetEnabled(btnOpenFil, openFil);
    SetEnabled(btnGetATNF, getAtnf);
    SetEnabled(btnBuildTimeSeries, buildTimeSeries);
    SetEnabled({btnFold, btnSearchPeriod}, foldAndSearch);
    SetEnabled({btnCalibrateNoise, btnPhaseScramble}, calibrateAndScramble);
}

void TMiniPrestoController::DiscardSeries() {
    SeriesBuilt = false;
    Folded = false;
    Searched = false;
    RawSeries.clear();
    ValidMask.clear();
    NormalizedSeries.clear();
    Profile.clear();
    BinCounts.clear();
    SearchPlotPeriods.clear();
    SearchPlotScores.clear();
    FinePeriods.clear();
    FineScores.clear();
    SearchCentreMs = 0.0;
    BestPeriodMs = 0.0;
    ResetResults();
    SetEnabled({btnFold, btnSearchPeriod, btnCalibrateNoise, btnPhaseScramble}, false);
    // The plots of the series, the profile and the search now have nothing to show.
    Invalidate({PaintBoxTimeSeries, PaintBoxProfile, PaintBoxSearch});
}
