// What editing the pulsar name, the DM or the period makes stale, and the two labels derived from the
// edits: the suggested profile bins and the DM shift across the band.
#include "minipresto/ControlWrites.h"
#include "minipresto/EditDerivedValues.h"
#include "minipresto/Miniprestocontroller.h"

#include "app/Formatting.h"
#include "app/NumberText.h"

#include <string>

namespace {

// Shown in a derived value label when there is nothing to derive; the name reaction also writes it
// into the P1 and PEpoch edits.
const char kNoValue[] = "--";
const char kNoSuggestion[] = "Suggested: --";
const char kSuggestionHint[] = "Load a filterbank and enter a nominal period to calculate a suggestion.";

// The edit's number, or false for an empty or unreadable text (the reactions report nothing).
bool ReadEditNumber(const TMPControl* edit, double& value) {
    // Trimmed before the empty test, so a text of blanks alone counts as empty and no parse is
    // tried.
    const std::string text = Trim(TextOf(edit));
    if (text.empty())
        return false;
    try {
        value = TMiniPrestoController::ParseDecimal(text);
        return true;
    } catch (const ConversionError&) {
        return false;
    }
}

} // namespace

void TMiniPrestoController::ForgetCatalogueTiming() {
    LookupCatalogueVersion = "unknown";
    TimingLoaded = false;
    RequestedPulsarName.clear();
    CatalogueName.clear();
    P0Sec = 0.0;
    CatalogueDm = 0.0;
    P1 = 0.0;
    PEpochMjd = 0.0;
    HasP1 = false;
    HasPEpoch = false;
    HasPosition = false;
    RajText.clear();
    DecjText.clear();
    RaPacked = 0.0;
    DecPacked = 0.0;
    PredictionValid = false;
    PredictedTopoMs = 0.0;
}

void TMiniPrestoController::PulsarNameChanged() {
    // While MuteNameEvents is set a name change does nothing: timing, edits, series and results
    // all survive.
    if (MuteNameEvents)
        return;
    // A new name makes the looked-up timing, period, DM and any built series stale, so all are
    // dropped before the labels derived from them are refreshed.
    ForgetCatalogueTiming();
    SetText(edP1, kNoValue);
    SetText(edPEpoch, kNoValue);
    SetText(edPeriodMs, "");
    SetText(edDM, "");
    DiscardSeries();
    // Build waits for new timing; Get ATNF is offered only with an open file.
    SetEnabled(btnBuildTimeSeries, false);
    SetEnabled(btnGetATNF, FileValid);
    ResetResults();
    UpdatePeriodComparison();
    // Run after the period and DM edits are emptied, so both labels end at their "--" forms.
    UpdateSuggestedBins();
    UpdateDmShift();
    Invalidate({PaintBoxProfile, PaintBoxTimeSeries, PaintBoxSearch, PaintBoxCalibration});
    SetText(lblProgress, FileValid ? "Pulsar changed - Step 2/3: click Get ATNF Timing"
                                   : "Step 1/3 - open a filterbank file");
}

void TMiniPrestoController::DmChanged() {
    // A series dedispersed at the old DM no longer matches the edit; with nothing built, only the
    // shift label changes.
    if (SeriesBuilt || Folded || Searched) {
        DiscardSeries();
        SetText(lblProgress, "DM changed - rebuild time series");
    }
    UpdateDmShift();
}

void TMiniPrestoController::PeriodChanged() {
    // The period only feeds the suggestion; the built series and results are kept.
    UpdateSuggestedBins();
}

void TMiniPrestoController::SmoothProfileChanged() {
    Invalidate({PaintBoxProfile});
}

void TMiniPrestoController::ObservatoryChanged() {
    UpdatePeriodComparison();
}

void TMiniPrestoController::UpdateSuggestedBins() {
    // Written first so every early return below leaves the placeholder and hint, never a stale
    // suggestion.
    SetText(lblSuggestedBins, kNoSuggestion);
    SetHint(lblSuggestedBins, kSuggestionHint);
    if (!FileValid || !(Header.tsamp > 0.0))
        return;
    double periodMs = 0.0;
    TMPBinSuggestion suggestion;
    if (!ReadEditNumber(edPeriodMs, periodMs) || !SuggestProfileBins(periodMs, Header.tsamp, suggestion))
        return;
    // For example, a 714.52 ms period at a tsamp of 0.001 s gives 714.52 samples per period; half
    // is 357.26, so 256 bins are suggested.
    SetText(lblSuggestedBins, "Suggested: " + FormatInteger(suggestion.Bins));
    SetHint(lblSuggestedBins, "P/tsamp = " + FormatFixed(suggestion.SamplesPerPeriod, 1, 15) +
                                  " samples/period; " + FormatFixed(suggestion.MsPerBin, 3, 15) +
                                  " ms/bin; " + FormatFixed(suggestion.SamplesPerBin, 2, 15) +
                                  " samples/bin.  Suggestion targets about >=2 samples/bin.");
}

void TMiniPrestoController::UpdateDmShift() {
    // Reset first for the same reason as the suggestion: an unreadable DM or a refused shift
    // leaves "--".
    SetText(lblResultDmShiftValue, kNoValue);
    if (!FileValid || Header.nchans < 1 || !(Header.tsamp > 0.0))
        return;
    double dm = 0.0;
    double shift = 0.0;
    if (!ReadEditNumber(edDM, dm) ||
        !DmShiftSamples(dm, Header.fch1, Header.foff, Header.nchans, Header.tsamp, shift))
        return;
    SetText(lblResultDmShiftValue, FormatFixed(shift, 3, 15) + " samples");
}
