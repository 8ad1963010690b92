// The controller's validation of a detection: the off-peak noise calibration and the phase-scramble
// Monte Carlo over its searched series, and the Calibrate Noise and Phase Scramble steps that read the
// page, keep a successful run's results and show them. A failed or refused run keeps the previous
// results, labels and plot.
#include "app/Formatting.h"
#include "app/NumberText.h"
#include "minipresto/ControlWrites.h"
#include "minipresto/FoldKernel.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/NoiseCalibration.h"
#include "minipresto/PageProgress.h"
#include "minipresto/PhaseScramble.h"
#include "minipresto/ResourceFailure.h"
#include "minipresto/StepButtonsOff.h"
#include "platform/Dialogs.h"
#include "platform/Memory.h"
#include "platform/WorkerPool.h"

#include <cstdint>
#include <new>

namespace {

// These bounds on the trial count only decide whether room is reserved for the kept null; the
// count itself goes to PhaseScramble as typed.
constexpr std::int32_t kMinTrials = 100;
constexpr std::int32_t kMaxTrials = 100000;
// This is the largest value a std::uint32_t holds, so a seed that passes the check below casts
// unchanged; 4294967296 is refused.
constexpr std::int64_t kMaxSeed = 4294967295;
const char kPlainBoxTitle[] = "Tessoral";
const char kNeedsSearch[] = "Run Build Time Series and Search Period first.";

// Adds a blank line, the heading and the message, in that order, so each error stands apart from
// earlier memo text. A null memo makes it do nothing.
void AppendError(TMPControl* memo, const char* heading, const std::string& message) {
    if (!memo)
        return;
    memo->AddLine("");
    memo->AddLine(heading);
    memo->AddLine(message);
}

} // namespace

bool TMiniPrestoController::CalibrateNoise(double candidatePeriodMs, std::int32_t profileBins, double spanMs,
                                           double exclusionMs, double stepMs,
                                           TMPNoiseCalibrationResult& result, std::string& message) {
    // The outputs are reset first, so every early return leaves a default result behind.
    result = TMPNoiseCalibrationResult();
    message.clear();
    if (!SeriesBuilt || NormalizedSeries.empty()) {
        message = "Build the dedispersed/normalized time series first.";
        return false;
    }
    if (!Searched) {
        message = "Run Search Period before noise calibration.";
        return false;
    }
    PageProgress progress(*this);
    // Each trial period arrives in seconds and is scored by folding the controller's series with
    // the page's bin count.
    const TPeriodScore score = [this, profileBins](double periodSec) {
        return FoldScore(periodSec, profileBins, 1, nullptr, nullptr);
    };
    // The run fills this local null. The controller's plot members change only after
    // RunNoiseCalibration succeeds, so a failure keeps the previous plot.
    std::vector<double> null;
    if (!RunNoiseCalibration(score, candidatePeriodMs, profileBins, spanMs, exclusionMs, stepMs, progress,
                             result, null, message, platform::WorkerThreadCount()))
        return false;
    ValidationPlotData = std::move(null);
    ValidationPlotCandidate = result.CandidateRawStatistic;
    ValidationPlotSelection = kValidationPlotCalibration;
    return true;
}

bool TMiniPrestoController::PhaseScramble(double candidatePeriodMs, std::int32_t profileBins,
                                          double subintSec, std::int32_t trials, std::uint32_t seed,
                                          TMPPhaseScrambleResult& result, std::string& message) {
    result = TMPPhaseScrambleResult();
    message.clear();
    // A mask that does not match the series would be read past its end.
    if (!Searched || !SeriesBuilt || NormalizedSeries.empty() ||
        ValidMask.size() != NormalizedSeries.size()) {
        message = kNeedsSearch;
        return false;
    }
    const TFoldSeries series = NormalizedFoldSeries();
    PageProgress progress(*this);
    std::vector<double> null;
    // An allocation refused inside the run becomes the scramble memory sentence with a default
    // result, the same shape as any other refusal.
    try {
        if (!RunPhaseScramble(series, candidatePeriodMs, profileBins, subintSec, trials, seed, progress,
                              result, null, message, platform::WorkerThreadCount()))
            return false;
    } catch (const std::bad_alloc&) {
        result = TMPPhaseScrambleResult();
        message = kScrambleMemoryMessage;
        return false;
    }
    // The plot data, the candidate's raw statistic and the plot kind are set together, so the
    // three always describe the same run.
    ValidationPlotData = std::move(null);
    ValidationPlotCandidate = result.CandidateRawStatistic;
    ValidationPlotSelection = kValidationPlotScramble;
    return true;
}

void TMiniPrestoController::DoCalibrateNoise() {
    // Checked here only to show a message box instead of a memo error. CalibrateNoise checks the
    // series again with its own messages.
    if (!Searched || !SeriesBuilt) {
        platform::ShowMessage(kPlainBoxTitle, kNeedsSearch);
        return;
    }
    double spanMs = 0.0, exclusionMs = 0.0, stepMs = 0.0;
    std::int32_t bins = 0;
    bool converted = true;
    // A conversion failure in any of the four fields clears converted. The fields read before the
    // failure stay parsed but are not used.
    try {
        spanMs = ParseDecimal(TextOf(edCalSpanMs));
        exclusionMs = ParseDecimal(TextOf(edCalExcludeMs));
        stepMs = ParseDecimal(TextOf(edCalStepMs));
        bins = ParseInt32Text(TextOf(edProfileBins));
    } catch (const ConversionError&) {
        converted = false;
    }
    // The negated comparison refuses a NaN best period along with zero and negative ones.
    if (!(BestPeriodMs > 0.0) || !converted) {
        platform::ShowMessage(kPlainBoxTitle, "Invalid off-peak noise calibration parameters.");
        return;
    }

    TMPNoiseCalibrationResult result;
    std::string message;
    // Room for the kept copy of the null is taken before the run, so that keeping a successful run
    // cannot fail halfway; the null holds at most one score per off-peak period.
    std::vector<double> kept;
    const bool ok = EndOnResourceFailure(
        [&] {
            // When platform::TakeAllocationFault returns true, the run ends here as a refused
            // allocation, before anything is reserved, and reports the calibration memory
            // sentence.
            if (platform::TakeAllocationFault())
                throw std::bad_alloc();
            // Sized by CountOffPeakPeriods from the same period, span, exclusion, step and
            // kMaxCalibrationPeriods cap that the run uses.
            kept.reserve(static_cast<std::size_t>(
                CountOffPeakPeriods(BestPeriodMs, spanMs, exclusionMs, stepMs, kMaxCalibrationPeriods)));
            const TStepButtonsOff buttons(*this, [] { return true; });
            return CalibrateNoise(BestPeriodMs, bins, spanMs, exclusionMs, stepMs, result, message);
        },
        kCalibrationMemoryMessage, message);
    // On failure, message holds either the run's refusal or the memory sentence. The kept results,
    // labels and plot stay as they were.
    if (!ok) {
        AppendError(memoHeader, "ERROR DURING NOISE CALIBRATION", message);
        return;
    }
    CalibrationResult = result;
    CalibrationResultValid = true;
    // The copy fits the capacity reserved above, and the swap hands it to CalibrationNull without
    // allocating. The old null leaves with kept.
    kept.assign(ValidationPlotData.begin(), ValidationPlotData.end());
    CalibrationNull.swap(kept);
    CalibrationCandidate = ValidationPlotCandidate;
    UpdateValidationLabels();
    ReportNoiseCalibration(result);
    SetText(lblResultCalSigmaValue, FormatFixed(result.CalibratedSigma, 2));
    // The progress text reads the sigma back from the label, so both show the same rounded figure.
    SetText(lblProgress, "Noise calibration complete - calibrated sigma = " + TextOf(lblResultCalSigmaValue));
    Controls().ShowPage("tsMiniValidation");
    // Both validation steps draw on PaintBoxCalibration, whose content depends on
    // ValidationPlotSelection.
    Invalidate({PaintBoxCalibration});
}

void TMiniPrestoController::DoPhaseScramble() {
    if (!Searched || !SeriesBuilt) {
        platform::ShowMessage(kPlainBoxTitle, kNeedsSearch);
        return;
    }
    double subintSec = 0.0;
    std::int32_t bins = 0, trials = 0;
    std::int64_t seed = 0;
    bool converted = true;
    try {
        subintSec = ParseDecimal(TextOf(edScrambleSubintSec));
        bins = ParseInt32Text(TextOf(edProfileBins));
        trials = ParseInt32Text(TextOf(edScrambleTrials));
        seed = ParseInt64Text(TextOf(edScrambleSeed));
    } catch (const ConversionError&) {
        converted = false;
    }
    if (!(BestPeriodMs > 0.0) || !converted) {
        platform::ShowMessage(kPlainBoxTitle, "Invalid phase-scramble parameters.");
        return;
    }
    // The seed is parsed as 64 bits, so a negative or too-large value is caught here instead of
    // being wrapped by the cast to std::uint32_t.
    if (seed < 0 || seed > kMaxSeed) {
        platform::ShowMessage(kPlainBoxTitle, "Random seed must be between 0 and 4294967295.");
        return;
    }

    TMPPhaseScrambleResult result;
    std::string message;
    // Room for the kept copy of the null is taken before the run, so that keeping a successful run
    // cannot fail halfway.
    std::vector<double> kept;
    const bool ok = EndOnResourceFailure(
        [&] {
            // Outside 100 to 100000 nothing is reserved, so an out-of-range count typed on the
            // page never asks for a large block before the run sees it.
            if (trials >= kMinTrials && trials <= kMaxTrials)
                kept.reserve(static_cast<std::size_t>(trials));
            const TStepButtonsOff buttons(*this, [] { return true; });
            return PhaseScramble(BestPeriodMs, bins, subintSec, trials, static_cast<std::uint32_t>(seed),
                                 result, message);
        },
        kScrambleMemoryMessage, message);
    if (!ok) {
        AppendError(memoHeader, "ERROR DURING PHASE SCRAMBLING", message);
        return;
    }
    ScrambleResult = result;
    ScrambleResultValid = true;
    // As for the calibration, the copy fits the reservation and the swap does not allocate, so
    // ScrambleNull, ScrambleCandidate and the result change together.
    kept.assign(ValidationPlotData.begin(), ValidationPlotData.end());
    ScrambleNull.swap(kept);
    ScrambleCandidate = ValidationPlotCandidate;
    UpdateValidationLabels();
    ReportPhaseScramble(result);
    SetText(lblResultScrambleSigmaValue, FormatFixed(result.FittedSigma, 2));
    // Shows the fitted sigma as the label shows it, together with result.Exceedances as an
    // integer.
    SetText(lblProgress, "Phase scramble complete - fitted sigma = " + TextOf(lblResultScrambleSigmaValue) +
                             ", exceedances = " + FormatInteger(result.Exceedances));
    Controls().ShowPage("tsMiniValidation");
    Invalidate({PaintBoxCalibration});
}
