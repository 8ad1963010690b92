/*
 * Builds the MiniPRESTO controller over a page-control binding and supplies what every step
 * shares. Initialise binds each control member to the control of the same name through one table,
 * then puts the buttons, result labels, RFI report and default inputs into their starting state.
 * It must run first because every later write goes through those pointers, any of which may be
 * null. ParseDecimal reads numbers typed with '.' or the regional separator, SetProgress drives
 * the per mille bar and its label, and the reset methods drop results and null distributions and
 * refresh what displays them.
 */
#include "minipresto/Miniprestocontroller.h"

#include "minipresto/ControlWrites.h"

#include "app/Formatting.h"
#include "app/NumberText.h"
#include "minipresto/TopocentricPrediction.h"
#include "platform/RegionalSettings.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The bar runs 0..1000 and the label shows value / 10 as a whole percent, so 537 reads 53%.
constexpr std::int32_t kProgressScale = 1000; // per mille
const char kNoValue[] = "--";
// The starting period; Initialise derives the default search half range from it.
const char kDefaultPeriodMs[] = "714.52000";
constexpr int kHalfRangeDecimals = 3;
constexpr int kHalfRangePrecision = 12;

// The bound controls in their member order; the window's controls carry the same names.
struct BoundControl {
    const char* name;
    TMPControl* TMiniPrestoController::*member;
};

// #name turns the member's own name into the looked-up string, so the two cannot differ.
#define TMP_BOUND(name)                                                                                      \
    { #name, &TMiniPrestoController::name }
constexpr BoundControl kBoundControls[] = {
    TMP_BOUND(lblFile),
    TMP_BOUND(lblProgress),
    TMP_BOUND(lblPeriod),
    TMP_BOUND(lblBins),
    TMP_BOUND(lblRange),
    TMP_BOUND(lblDM),
    TMP_BOUND(lblP1),
    TMP_BOUND(lblPEpoch),
    TMP_BOUND(lblSuggestedBins),
    TMP_BOUND(lblCalSpan),
    TMP_BOUND(lblCalExclude),
    TMP_BOUND(lblCalStep),
    TMP_BOUND(lblScrambleSubint),
    TMP_BOUND(lblScrambleTrials),
    TMP_BOUND(lblScrambleSeed),
    TMP_BOUND(lblPulsarName),
    TMP_BOUND(edFileName),
    TMP_BOUND(edPeriodMs),
    TMP_BOUND(edProfileBins),
    TMP_BOUND(edSearchRangeMs),
    TMP_BOUND(edDM),
    TMP_BOUND(edP1),
    TMP_BOUND(edPEpoch),
    TMP_BOUND(edTStart),
    TMP_BOUND(edCalSpanMs),
    TMP_BOUND(edCalExcludeMs),
    TMP_BOUND(edCalStepMs),
    TMP_BOUND(edScrambleSubintSec),
    TMP_BOUND(edScrambleTrials),
    TMP_BOUND(edScrambleSeed),
    TMP_BOUND(edPulsarName),
    TMP_BOUND(btnOpenFil),
    TMP_BOUND(btnBuildTimeSeries),
    TMP_BOUND(btnFold),
    TMP_BOUND(btnSearchPeriod),
    TMP_BOUND(btnCalibrateNoise),
    TMP_BOUND(btnPhaseScramble),
    TMP_BOUND(btnGetATNF),
    TMP_BOUND(chkSmoothProfilePlot),
    TMP_BOUND(chkRfiMitigation),
    TMP_BOUND(grpMainResults),
    TMP_BOUND(lblResultSnrCaption),
    TMP_BOUND(lblResultSnrValue),
    TMP_BOUND(lblResultSnrDbCaption),
    TMP_BOUND(lblResultSnrDbValue),
    TMP_BOUND(lblResultSigmaCaption),
    TMP_BOUND(lblResultSigmaValue),
    TMP_BOUND(lblResultChi2Caption),
    TMP_BOUND(lblResultChi2Value),
    TMP_BOUND(lblResultRedChi2Caption),
    TMP_BOUND(lblResultRedChi2Value),
    TMP_BOUND(lblResultDmShiftCaption),
    TMP_BOUND(lblResultDmShiftValue),
    TMP_BOUND(lblResultCalSigmaCaption),
    TMP_BOUND(lblResultCalSigmaValue),
    TMP_BOUND(lblResultScrambleSigmaCaption),
    TMP_BOUND(lblResultScrambleSigmaValue),
    TMP_BOUND(lblAtnfP0Value),
    TMP_BOUND(lblBaryAtStartValue),
    TMP_BOUND(lblPredictedTopoValue),
    TMP_BOUND(lblMeasuredBestValue),
    TMP_BOUND(lblDeltaPeriodValue),
    TMP_BOUND(lblTimingPEpochValue),
    TMP_BOUND(lblTimingTStartValue),
    TMP_BOUND(memoHeader),
    TMP_BOUND(memoRfiMitigation),
    TMP_BOUND(memoReadfile),
    TMP_BOUND(pbMiniPrestoProgress),
    TMP_BOUND(PaintBoxProfile),
    TMP_BOUND(PaintBoxTimeSeries),
    TMP_BOUND(PaintBoxSearch),
    TMP_BOUND(PaintBoxCalibration),
    TMP_BOUND(PaintBoxRfiMask),
    TMP_BOUND(OpenDialog1),
};
#undef TMP_BOUND
// Only the count is checked: a control added to the class and to the table must raise it.
static_assert(std::size(kBoundControls) == 74);

} // namespace

TMiniPrestoController::TMiniPrestoController(std::unique_ptr<TMPPageControls> controls)
    : Form(nullptr), controls_(std::move(controls)) {
    if (!controls_)
        throw std::invalid_argument("MiniPRESTO controller requires page controls.");
    Initialise();
}

TMiniPrestoController::~TMiniPrestoController() = default;

void TMiniPrestoController::Initialise() {
    // Find gives nullptr for a name the page lacks, so any member may stay null.
    for (const BoundControl& bound : kBoundControls)
        this->*bound.member = controls_->Find(bound.name);

    if (pbMiniPrestoProgress) {
        pbMiniPrestoProgress->SetRange(0, kProgressScale);
        pbMiniPrestoProgress->SetPosition(0);
    }
    // The step buttons written here start disabled; the RFI check box starts enabled.
    SetEnabled(btnGetATNF, false);
    SetEnabled(btnBuildTimeSeries, false);
    SetEnabled(chkRfiMitigation, true);
    SetEnabled({btnFold, btnSearchPeriod, btnCalibrateNoise, btnPhaseScramble}, false);
    if (PaintBoxSearch)
        PaintBoxSearch->SetCrossCursor();

    ResetResults();
    ResetRfiReport();

    SetText(edPeriodMs, kDefaultPeriodMs);
    // Read back from the edit so the half range matches what the edit holds; the constant is used
    // only when no period edit is bound.
    const double periodMs = ParseDecimal(edPeriodMs ? edPeriodMs->Text() : kDefaultPeriodMs);
    SetText(edSearchRangeMs,
            FormatFixed(DefaultSearchHalfRangeMs(periodMs), kHalfRangeDecimals, kHalfRangePrecision));
    SetText(edDM, "26.7641");
    SetText(edProfileBins, "100");
    // Called after the period default is written; with no file open yet it shows the "Suggested:
    // --" placeholder.
    UpdateSuggestedBins();
    SetText(edPulsarName, "");
    SetText(edCalSpanMs, "2.0");
    SetText(edCalExcludeMs, "0.20");
    SetText(edCalStepMs, "0.05");
    SetText(edScrambleSubintSec, "10.0");
    SetText(edScrambleTrials, "2000");
    SetText(edScrambleSeed, "123456789");
    SetText(lblProgress, "Step 1/3 - open a filterbank file");
}

TMPControl* TMiniPrestoController::PageControl(const std::string& name) const {
    return controls_->Find(name);
}

void TMiniPrestoController::ProcessMessages() const {
    controls_->ProcessMessages();
}

double TMiniPrestoController::ParseDecimal(const std::string& text) {
    // '.' is always the decimal point; the regional separator is one too.
    const std::string separator = platform::DecimalSeparator();
    // First pass: each '.' becomes the regional separator, so both forms look alike; with
    // separator ",", "1.5" and "1,5" both become "1,5".
    std::string replaced = text;
    if (separator != ".") {
        // The search resumes after the inserted separator, so it never rescans what it just wrote.
        for (std::size_t at = replaced.find('.'); at != std::string::npos;
             at = replaced.find('.', at + separator.size()))
            replaced.replace(at, 1, separator);
    }
    // Second pass: every regional separator back to '.', the one form ParseFloatInvariant is
    // given; "1,5" becomes "1.5".
    std::string invariant = replaced;
    if (separator != ".") {
        // A '.' can survive the first pass only when the separator itself contains one; such text
        // is refused.
        if (invariant.find('.') != std::string::npos)
            throw ConversionError("'" + replaced + "' is not a valid floating point value");
        for (std::size_t at = invariant.find(separator); at != std::string::npos;
             at = invariant.find(separator, at + 1))
            invariant.replace(at, separator.size(), ".");
    }
    // ParseFloatInvariant would take ',' as well; here only the two separators above count.
    if (invariant.find(',') != std::string::npos)
        throw ConversionError("'" + replaced + "' is not a valid floating point value");
    try {
        return ParseFloatInvariant(invariant);
    } catch (const ConversionError&) {
        // Every message quotes the text after the first pass, in regional form: with separator
        // ",", "1.x" is quoted as '1,x'.
        throw ConversionError("'" + replaced + "' is not a valid floating point value");
    }
}

void TMiniPrestoController::SetProgress(std::int32_t value, const std::string& text) {
    // Out-of-range values are pinned, so 1200 shows the full bar and 100%.
    value = std::clamp(value, 0, kProgressScale);
    if (pbMiniPrestoProgress) {
        pbMiniPrestoProgress->SetPosition(value);
        // Drawn at once because no window messages run here to deliver a queued paint.
        pbMiniPrestoProgress->Repaint();
    }
    if (lblProgress) {
        // An empty text blanks the label with no percent appended.
        lblProgress->SetText(text.empty() ? text : text + "  " + std::to_string(value / 10) + "%");
        lblProgress->Repaint();
    }
}

void TMiniPrestoController::ResetResults() {
    for (TMPControl* value :
         {lblResultSnrValue, lblResultSnrDbValue, lblResultSigmaValue, lblResultChi2Value,
          lblResultRedChi2Value, lblResultDmShiftValue, lblResultCalSigmaValue, lblResultScrambleSigmaValue})
        SetText(value, kNoValue);
    SearchResultValid = false;
    CalibrationResultValid = false;
    ScrambleResultValid = false;
    SearchResult = TMPPeriodSearchResult();
    CalibrationResult = TMPNoiseCalibrationResult();
    ScrambleResult = TMPPhaseScrambleResult();
    // The null distributions belong to the dropped results, so they go too, and the comparison and
    // validation labels are redrawn from the emptied state.
    ClearValidationDistributions();
    UpdatePeriodComparison();
    UpdateValidationLabels();
}

void TMiniPrestoController::ClearValidationDistributions() {
    ValidationPlotSelection = 0;
    ValidationPlotData.clear();
    ValidationPlotCandidate = 0.0;
    CalibrationNull.clear();
    CalibrationCandidate = 0.0;
    ScrambleNull.clear();
    ScrambleCandidate = 0.0;
    // Invalidate, not Repaint: the emptied plot is drawn when window messages next run.
    if (PaintBoxCalibration)
        PaintBoxCalibration->Invalidate();
}

void TMiniPrestoController::ResetRfiReport() {
    RfiAvailable = false;
    // lblRfiApplied is not a bound member, so it is looked up by name on every reset.
    SetText(PageControl("lblRfiApplied"), "No RFI analysis available.");
    // With RfiAvailable false and RfiMask empty, HasRfiDisplayArrays answers false until another
    // analysis fills them.
    BuildInfo = TMPDedispersionInfo();
    RfiChannelPermanent.clear();
    RfiChannelClass.clear();
    RfiMask.clear();
    RfiChannelOccupancy.clear();
    // The memo is cleared first, so only the two placeholder lines remain.
    if (memoRfiMitigation) {
        memoRfiMitigation->ClearLines();
        memoRfiMitigation->AddLine("RFI diagnostics not available.");
        memoRfiMitigation->AddLine(
            "Build Time Series with RFI mitigation enabled to generate the mask and report.");
    }
    if (PaintBoxRfiMask)
        PaintBoxRfiMask->Invalidate();
}
