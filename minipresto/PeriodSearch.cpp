// The controller's period search: coarse, fine and plot passes of FoldScore around the predicted or
// nominal period, the merged curve, the final fold at the best period, and the Search Period step.
#include "app/Formatting.h"
#include "app/NumberText.h"
#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PeriodSearchGrid.h"
#include "minipresto/Significance.h"
#include "minipresto/views/FoldReports.h"
#include "platform/Dialogs.h"

#include <cstdint>
#include <limits>

namespace {

constexpr std::int32_t kMinProfileBins = 8;
constexpr std::int32_t kMaxProfileBins = 4096;
constexpr double kMillisecondsPerSecond = 1000.0;
// Progress per mille at the end of the coarse, fine and plot passes.
constexpr std::int32_t kCoarseEnd = 400;
constexpr std::int32_t kFineEnd = 800;
constexpr std::int32_t kPlotEnd = 1000;
// Window messages run after every 8th coarse trial and every 4th plot trial (every fine trial).
constexpr std::int32_t kCoarsePumpEvery = 8;
constexpr std::int32_t kPlotPumpEvery = 4;
const char kNoValue[] = "--";
const char kPlainBoxTitle[] = "Tessoral";

std::string Fixed8(double value) {
    return FormatFixed(value, 8, 18);
}

std::int32_t PassProgress(std::int32_t start, std::int32_t span, std::int32_t done, std::int32_t total) {
    return start + static_cast<std::int32_t>(static_cast<double>(done) / total * span);
}

} // namespace

double TMiniPrestoController::SearchScore(double periodMs, std::int32_t bins) const {
    return FoldScore(periodMs / kMillisecondsPerSecond, bins, 1, nullptr, nullptr);
}

void TMiniPrestoController::SearchStatus(std::int32_t progress, const std::string& text, bool pump) {
    if (pbMiniPrestoProgress)
        pbMiniPrestoProgress->SetPosition(progress);
    if (pump) {
        SetText(lblProgress, text);
        ProcessMessages();
    }
}

bool TMiniPrestoController::SearchPeriod(double nominalMs, double halfRangeMs, std::int32_t bins,
                                         TMPPeriodSearchResult& result, std::string& error) {
    result = TMPPeriodSearchResult();
    error.clear();
    Searched = false;
    SearchCentreMs = 0.0;
    BestPeriodMs = 0.0;
    SearchCursorActive = false;
    SearchCursorX = 0;
    SearchPlotPeriods.clear();
    SearchPlotScores.clear();
    FinePeriods.clear();
    FineScores.clear();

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
    SearchCentreMs = centre;
    if (memoHeader) {
        memoHeader->AddLine("");
        memoHeader->AddLine("PERIOD SEARCH CENTRE: " + Fixed8(centre) + " ms; half-range +/-" +
                            Fixed8(halfRangeMs) + " ms.");
        memoHeader->AddLine(reason);
        memoHeader->AddLine("Nominal/fixed-fold field retained: " + Fixed8(nominalMs) + " ms.");
        if (centre == nominalMs && (barycentric || !HasP1 || !PredictionValid))
            memoHeader->AddLine(
                "FALLBACK: searching around the entered nominal period; check the search range.");
    }

    const double lo = centre - halfRangeMs;
    const double hi = centre + halfRangeMs;

    // Coarse pass; its points stand in the curve only until the merge replaces them.
    const TSearchPass coarse = CoarsePass(lo, hi);
    double bestCoarseScore = -1.0;
    double bestCoarsePeriod = lo;
    SearchStatus(0, "Coarse period search...", true);
    for (std::int32_t i = 0; i < coarse.Trials; ++i) {
        const double period = coarse.Period(i);
        const double score = SearchScore(period, bins);
        SearchPlotPeriods.push_back(period);
        SearchPlotScores.push_back(score);
        if (score > bestCoarseScore) {
            bestCoarseScore = score;
            bestCoarsePeriod = period;
        }
        const bool pump = i % kCoarsePumpEvery == 0 || i == coarse.Trials - 1;
        SearchStatus(PassProgress(0, kCoarseEnd, i + 1, coarse.Trials),
                     "Coarse search: " + std::to_string(i + 1) + " / " + std::to_string(coarse.Trials), pump);
    }

    const TSearchPass fine = FinePass(bestCoarsePeriod, lo, hi);
    double bestScore = -1.0;
    double bestPeriod = fine.Lo;
    SetText(lblProgress, "Fine period search...");
    ProcessMessages();
    for (std::int32_t j = 0; j < fine.Trials; ++j) {
        const double period = fine.Period(j);
        const double score = SearchScore(period, bins);
        FinePeriods.push_back(period);
        FineScores.push_back(score);
        if (score > bestScore) {
            bestScore = score;
            bestPeriod = period;
        }
        SearchStatus(PassProgress(kCoarseEnd, kFineEnd - kCoarseEnd, j + 1, fine.Trials),
                     "Fine search: " + std::to_string(j + 1) + " / " + std::to_string(fine.Trials), true);
    }

    const std::int32_t plotTrials = PlotTrialCount(coarse.Trials);
    TSearchCurve plot;
    plot.Periods.reserve(plotTrials);
    plot.Scores.reserve(plotTrials);
    SetText(lblProgress, "Preparing full-resolution period plot...");
    ProcessMessages();
    for (std::int32_t k = 0; k < plotTrials; ++k) {
        const double period = PlotTrialPeriod(lo, hi, k, plotTrials);
        plot.Periods.push_back(period);
        plot.Scores.push_back(SearchScore(period, bins));
        const bool pump = k % kPlotPumpEvery == 0 || k == plotTrials - 1;
        SearchStatus(PassProgress(kFineEnd, kPlotEnd - kFineEnd, k + 1, plotTrials),
                     "Full-resolution plot: " + std::to_string(k + 1) + " / " + std::to_string(plotTrials),
                     pump);
    }
    TSearchCurve merged = MergeSearchCurves(plot, {FinePeriods, FineScores});
    SearchPlotPeriods = std::move(merged.Periods);
    SearchPlotScores = std::move(merged.Scores);

    result.CentrePeriodMs = centre;
    result.HalfRangeMs = halfRangeMs;
    result.BestCoarsePeriodMs = bestCoarsePeriod;
    result.BestCoarseScore = bestCoarseScore;
    result.BestPeriodMs = bestPeriod;
    result.BestScore = bestScore;
    result.CoarseTrials = coarse.Trials;
    result.FineTrials = fine.Trials;
    result.DegreesOfFreedom = bins - 1;
    result.ReducedChiSquare = bestScore;
    result.ChiSquare = result.ReducedChiSquare * result.DegreesOfFreedom;
    result.TheoreticalP = UpperIncompleteGammaQ(0.5 * result.DegreesOfFreedom, 0.5 * result.ChiSquare);
    result.TheoreticalSigma = SigmaFromTailProbability(result.TheoreticalP);

    TMPFoldResult fold;
    if (!FoldAtPeriod(bestPeriod / kMillisecondsPerSecond, bins, fold, error)) {
        // A curve of scores that are all 0 would be drawn and exported as if it were a result.
        SearchPlotPeriods.clear();
        SearchPlotScores.clear();
        FinePeriods.clear();
        FineScores.clear();
        return false;
    }
    result.SnrLinear = fold.SnrLinear;
    result.SnrDb = fold.SnrDb;

    BestPeriodMs = bestPeriod;
    Searched = true;
    if (pbMiniPrestoProgress)
        pbMiniPrestoProgress->SetPosition(kPlotEnd);
    SetText(lblProgress, "Period search complete");
    Invalidate({PaintBoxSearch, PaintBoxProfile});
    return true;
}

void TMiniPrestoController::DoSearchPeriod() {
    if (!SeriesBuilt)
        return;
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

    DisableStepButtons(false);
    TMPPeriodSearchResult result;
    std::string error;
    const bool ok = SearchPeriod(nominalMs, halfRangeMs, bins, result, error);
    SetEnabled({btnOpenFil, btnBuildTimeSeries, btnFold, btnSearchPeriod}, true);
    SetEnabled({btnCalibrateNoise, btnPhaseScramble}, ok);

    if (!ok) {
        ReportStepFailure("ERROR DURING PERIOD SEARCH", error, "Period search failed");
        return;
    }
    SearchResult = result;
    SearchResultValid = true;
    UpdateValidationLabels();
    ReportPeriodSearch(result);
    ShowFoldStatistics(result.SnrLinear, result.SnrDb, result.TheoreticalSigma, result.ChiSquare,
                       result.ReducedChiSquare);
    Controls().ShowPage("tsMiniDetection");
}
