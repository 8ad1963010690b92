// The controller's period search: coarse, fine and plot passes of FoldScore around the predicted or
// nominal period, the merged curve, the final fold at the best period, and the Search Period step.
#include "app/Formatting.h"
#include "app/NumberText.h"
#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PeriodSearchGrid.h"
#include "minipresto/ResourceFailure.h"
#include "minipresto/ShortestFoldPeriod.h"
#include "minipresto/Significance.h"
#include "minipresto/StepButtonsOff.h"
#include "minipresto/TrialPass.h"
#include "minipresto/views/FoldReports.h"
#include "platform/Dialogs.h"
#include "platform/WorkerPool.h"

#include <cstdint>
#include <vector>

namespace {

// Limits on profile bins, the same range that the noise calibration accepts.
constexpr std::int32_t kMinProfileBins = 8;
constexpr std::int32_t kMaxProfileBins = 4096;
constexpr double kMillisecondsPerSecond = 1000.0;
// Progress per mille at the end of the coarse, fine and plot passes.
constexpr std::int32_t kCoarseEnd = 400;
// The coarse pass fills 0..400 per mille, the fine pass 400..800 and the plot pass 800..1000.
constexpr std::int32_t kFineEnd = 800;
constexpr std::int32_t kPlotEnd = 1000;
// Window messages run after every 8th coarse trial, every fine trial and every 4th plot trial.
constexpr std::int32_t kCoarsePumpEvery = 8;
constexpr std::int32_t kFinePumpEvery = 1;
constexpr std::int32_t kPlotPumpEvery = 4;
const char kNoValue[] = "--";
const char kPlainBoxTitle[] = "Tessoral";
const char kSearchMemoryMessage[] = "Not enough memory for the period search.";

std::string Fixed8(double value) {
    return FormatFixed(value, 8, 18);
}

std::int32_t PassProgress(std::int32_t start, std::int32_t span, std::int32_t done, std::int32_t total) {
    // Maps done/total linearly into the pass's span; e.g. start 400, span 400 and 30 of 60 trials
    // done give 600.
    return start + static_cast<std::int32_t>(static_cast<double>(done) / total * span);
}

// The trial periods of a pass, in trial order.
template <typename PeriodOf> std::vector<double> PassPeriods(std::int32_t trials, PeriodOf periodOf) {
    std::vector<double> periods(trials);
    for (std::int32_t i = 0; i < trials; ++i)
        periods[i] = periodOf(i);
    return periods;
}

struct TBestTrial {
    double PeriodMs = 0.0;
    // Starting at -1 lets any score above -1 replace it.
    double Score = -1.0;
};

// The trial of the highest score, the first (lowest period) of equal ones; `lo` when none scores above -1.
TBestTrial BestTrial(const TSearchCurve& curve, double lo) {
    TBestTrial best;
    best.PeriodMs = lo;
    for (std::size_t i = 0; i < curve.Scores.size(); ++i) {
        // The strict comparison keeps the earliest of equal scores.
        if (curve.Scores[i] > best.Score) {
            best.Score = curve.Scores[i];
            best.PeriodMs = curve.Periods[i];
        }
    }
    return best;
}

} // namespace

double TMiniPrestoController::SearchScore(double periodMs, std::int32_t bins) const {
    // Const because ScoreSearchTrials calls it from worker threads; it converts ms to the seconds
    // FoldScore takes.
    return FoldScore(periodMs / kMillisecondsPerSecond, bins, 1, nullptr, nullptr);
}

void TMiniPrestoController::SearchStatus(std::int32_t progress, const std::string& text, bool pump) {
    // The bar moves on every report, but the label and message pump only when pump is set, so the
    // text can lag the bar between pumps.
    if (pbMiniPrestoProgress)
        pbMiniPrestoProgress->SetPosition(progress);
    if (pump) {
        SetText(lblProgress, text);
        ProcessMessages();
    }
}

std::vector<double> TMiniPrestoController::ScoreSearchTrials(const std::vector<double>& periodsMs,
                                                             std::int32_t bins, std::int32_t pumpEvery,
                                                             std::int32_t progressStart,
                                                             std::int32_t progressSpan,
                                                             const std::string& status) {
    // Scores are written by index, so they come back in trial order whichever thread finished
    // first.
    const auto trials = static_cast<std::int32_t>(periodsMs.size());
    std::vector<double> scores(periodsMs.size());
    RunTrials(
        trials, platform::WorkerThreadCount(), pumpEvery, false,
        [&](std::int64_t first, std::int64_t end) {
            for (std::int64_t i = first; i < end; ++i)
                scores[i] = SearchScore(periodsMs[i], bins);
        },
        [&](std::int64_t finished, bool pump) {
            const auto done = static_cast<std::int32_t>(finished);
            SearchStatus(PassProgress(progressStart, progressSpan, done, trials),
                         status + std::to_string(done) + " / " + std::to_string(trials), pump);
        });
    return scores;
}

bool TMiniPrestoController::SearchPeriod(double nominalMs, double halfRangeMs, std::int32_t bins,
                                         TMPPeriodSearchResult& result, std::string& error) {
    // All search state is reset before the checks, so a refused search leaves no earlier best
    // period or curve behind.
    result = TMPPeriodSearchResult();
    error.clear();
    Searched = false;
    SearchCentreMs = 0.0;
    BestPeriodMs = 0.0;
    SearchCursorActive = false;
    SearchCursorX = 0;
    ForgetSearchCurves();

    if (!SeriesBuilt || NormalizedSeries.empty()) {
        error = "Build and locally normalize the time series before period search.";
        return false;
    }
    if (!(nominalMs > 0.0)) {
        error = "Nominal period must be positive.";
        return false;
    }
    if (!(halfRangeMs > 0.0 && halfRangeMs <= kMaxSearchHalfRangeMs)) {
        error = "Search half-range must be > 0 and <= 10 ms.";
        return false;
    }
    if (bins < kMinProfileBins || bins > kMaxProfileBins) {
        error = "Profile bins must be between 8 and 4096.";
        return false;
    }

    UpdatePeriodComparison();
    // The centre moves to the prediction only when the file is topocentric, P1 is known and a
    // positive prediction exists; every other case keeps the nominal period and records why.
    const bool barycentric = Header.barycentric == 1;
    double centre = nominalMs;
    std::string reason;
    if (barycentric) {
        reason = "File is already barycentric: topocentric prediction is not applied.";
    } else if (!HasP1) {
        reason = "ATNF P1 is unavailable: automatic epoch propagation is not reliable.";
    } else if (PredictionValid && PredictedTopoMs > 0.0) {
        centre = PredictedTopoMs;
        reason = "Predicted topocentric period at observation midpoint.";
    } else {
        reason = "Topocentric prediction unavailable. " +
                 (lblPredictedTopoValue ? lblPredictedTopoValue->Hint() : std::string());
    }
    const double lo = centre - halfRangeMs;
    const double hi = centre + halfRangeMs;
    // The lowest trial must be foldable at the file's sampling; e.g. centre 1.5 ms with half-range
    // 1 ms puts lo at 0.5 ms.
    if (BelowShortestFoldPeriod(lo / kMillisecondsPerSecond, Header.tsamp, centre / kMillisecondsPerSecond)) {
        error = ShortestFoldPeriodMessage("Lowest trial period", lo, Header.tsamp);
        return false;
    }
    SearchCentreMs = centre;
    if (memoHeader) {
        memoHeader->AddLine("");
        memoHeader->AddLine("PERIOD SEARCH CENTRE: " + Fixed8(centre) + " ms; half-range +/-" +
                            Fixed8(halfRangeMs) + " ms.");
        memoHeader->AddLine(reason);
        memoHeader->AddLine("Nominal/fixed-fold field retained: " + Fixed8(nominalMs) + " ms.");
        // The fallback warning is written only when the centre stayed at the nominal period for
        // one of the listed reasons.
        if (centre == nominalMs && (barycentric || !HasP1 || !PredictionValid))
            memoHeader->AddLine(
                "FALLBACK: searching around the entered nominal period; check the search range.");
    }

    // Coarse pass; its points stand in the curve only until the merge replaces them. Each pass's
    // trials are kept in locals until all are scored, so a repaint meanwhile never sees half a curve.
    const TSearchPass coarse = CoarsePass(lo, hi);
    SearchStatus(0, "Coarse period search...", true);
    TSearchCurve coarseCurve;
    coarseCurve.Periods = PassPeriods(coarse.Trials, [&](std::int32_t i) { return coarse.Period(i); });
    coarseCurve.Scores =
        ScoreSearchTrials(coarseCurve.Periods, bins, kCoarsePumpEvery, 0, kCoarseEnd, "Coarse search: ");
    // Falls back to lo when no coarse trial scores above -1.
    const TBestTrial bestCoarse = BestTrial(coarseCurve, lo);
    // The coarse curve is the plotted curve while the fine and plot passes run.
    SearchPlotPeriods = std::move(coarseCurve.Periods);
    SearchPlotScores = std::move(coarseCurve.Scores);

    // The fine pass is placed around the coarse best period, bounded by lo and hi.
    const TSearchPass fine = FinePass(bestCoarse.PeriodMs, lo, hi);
    SetText(lblProgress, "Fine period search...");
    ProcessMessages();
    TSearchCurve fineCurve;
    fineCurve.Periods = PassPeriods(fine.Trials, [&](std::int32_t j) { return fine.Period(j); });
    fineCurve.Scores = ScoreSearchTrials(fineCurve.Periods, bins, kFinePumpEvery, kCoarseEnd,
                                         kFineEnd - kCoarseEnd, "Fine search: ");
    // fine.Lo is the fallback when no fine trial scores above -1.
    const TBestTrial best = BestTrial(fineCurve, fine.Lo);
    FinePeriods = std::move(fineCurve.Periods);
    FineScores = std::move(fineCurve.Scores);

    // The plot pass's trial count is derived from the coarse pass's trial count.
    const std::int32_t plotTrials = PlotTrialCount(coarse.Trials);
    SetText(lblProgress, "Preparing full-resolution period plot...");
    ProcessMessages();
    TSearchCurve plot;
    plot.Periods =
        PassPeriods(plotTrials, [&](std::int32_t k) { return PlotTrialPeriod(lo, hi, k, plotTrials); });
    plot.Scores = ScoreSearchTrials(plot.Periods, bins, kPlotPumpEvery, kFineEnd, kPlotEnd - kFineEnd,
                                    "Full-resolution plot: ");
    // The final curve is the plot pass merged with the fine points, which replaces the coarse
    // curve.
    TSearchCurve merged = MergeSearchCurves(plot, {FinePeriods, FineScores});
    SearchPlotPeriods = std::move(merged.Periods);
    SearchPlotScores = std::move(merged.Scores);

    result.CentrePeriodMs = centre;
    result.HalfRangeMs = halfRangeMs;
    result.BestCoarsePeriodMs = bestCoarse.PeriodMs;
    result.BestCoarseScore = bestCoarse.Score;
    result.BestPeriodMs = best.PeriodMs;
    result.BestScore = best.Score;
    result.CoarseTrials = coarse.Trials;
    result.FineTrials = fine.Trials;
    // There are bins - 1 degrees of freedom; e.g. 100 bins with a best reduced score of 2.0 give
    // 99 degrees of freedom and a chi-square of 198, whose gamma upper tail at 49.5 and 99 gives
    // P.
    result.DegreesOfFreedom = bins - 1;
    result.ReducedChiSquare = best.Score;
    result.ChiSquare = result.ReducedChiSquare * result.DegreesOfFreedom;
    result.TheoreticalP = UpperIncompleteGammaQ(0.5 * result.DegreesOfFreedom, 0.5 * result.ChiSquare);
    result.TheoreticalSigma = SigmaFromTailProbability(result.TheoreticalP);

    TMPFoldResult fold;
    // The SNR comes from a full fold at the best period, not from the search scores.
    if (!FoldAtPeriod(best.PeriodMs / kMillisecondsPerSecond, bins, fold, error)) {
        // A curve of scores that are all 0 would be drawn and exported as if it were a result.
        ForgetSearchCurves();
        return false;
    }
    result.SnrLinear = fold.SnrLinear;
    result.SnrDb = fold.SnrDb;

    // BestPeriodMs and Searched are set last, so only a search that completed the final fold is
    // marked as searched.
    BestPeriodMs = best.PeriodMs;
    Searched = true;
    if (pbMiniPrestoProgress)
        pbMiniPrestoProgress->SetPosition(kPlotEnd);
    SetText(lblProgress, "Period search complete");
    Invalidate({PaintBoxSearch, PaintBoxProfile});
    return true;
}

void TMiniPrestoController::ForgetSearchCurves() {
    SearchPlotPeriods.clear();
    SearchPlotScores.clear();
    FinePeriods.clear();
    FineScores.clear();
}

void TMiniPrestoController::DoSearchPeriod() {
    // Without a built series the step does nothing and shows no message.
    if (!SeriesBuilt)
        return;
    // Calibration and scramble results belong to the previous search, so they are cleared before
    // the inputs are parsed.
    SetText(lblResultCalSigmaValue, kNoValue);
    SetText(lblResultScrambleSigmaValue, kNoValue);
    SearchResultValid = false;
    SearchResult = TMPPeriodSearchResult();
    CalibrationResultValid = false;
    ScrambleResultValid = false;
    CalibrationResult = TMPNoiseCalibrationResult();
    ScrambleResult = TMPPhaseScrambleResult();
    ClearValidationDistributions();
    UpdateValidationLabels();

    double nominalMs = 0.0;
    double halfRangeMs = 0.0;
    std::int32_t bins = 0;
    try {
        nominalMs = ParseDecimal(TextOf(edPeriodMs));
        halfRangeMs = ParseDecimal(TextOf(edSearchRangeMs));
        bins = ParseInt32Text(TextOf(edProfileBins));
    } catch (const ConversionError&) {
        platform::ShowMessage(kPlainBoxTitle, "Invalid period-search parameters.");
        return;
    }

    TMPPeriodSearchResult result;
    std::string error;
    bool ok = false;
    {
        // The braces end the guard's life after ok is assigned, so the guard's lambda sees the
        // outcome.
        const TStepButtonsOff buttons(*this, [&ok] { return ok; });
        // The search runs through EndOnResourceFailure with the search memory message and error.
        ok = EndOnResourceFailure([&] { return SearchPeriod(nominalMs, halfRangeMs, bins, result, error); },
                                  kSearchMemoryMessage, error);
    }

    if (!ok) {
        // A pass that failed halfway may have left a part of the curve.
        ForgetSearchCurves();
        ReportStepFailure("ERROR DURING PERIOD SEARCH", error, "Period search failed");
        return;
    }
    // The search result is stored and marked valid only on success.
    SearchResult = result;
    SearchResultValid = true;
    UpdateValidationLabels();
    ReportPeriodSearch(result);
    ShowFoldStatistics(result.SnrLinear, result.SnrDb, result.TheoreticalSigma, result.ChiSquare,
                       result.ReducedChiSquare);
    // A hidden detection tab stays hidden, and the active page then stays as it was.
    Controls().ShowPage("tsMiniDetection");
}
