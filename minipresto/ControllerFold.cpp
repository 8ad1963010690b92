// The controller's fold: the kernel over its normalised series, one fold at a period with the profile
// statistics and the theoretical significance, and the Fixed Fold step.
#include "app/Formatting.h"
#include "app/NumberText.h"
#include "minipresto/ControlWrites.h"
#include "minipresto/FoldKernel.h"
#include "minipresto/FoldResult.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/ProfileStatistics.h"
#include "minipresto/ResourceFailure.h"
#include "minipresto/ShortestFoldPeriod.h"
#include "minipresto/Significance.h"
#include "minipresto/StepButtonsOff.h"
#include "platform/Dialogs.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

namespace {

// The allowed range of profile bins, also quoted in the error text of FoldAtPeriod.
constexpr std::int32_t kMinProfileBins = 8;
constexpr std::int32_t kMaxProfileBins = 4096;
constexpr double kMillisecondsPerSecond = 1000.0;
// Significant digits of the samples-per-turn figure in the failure text.
constexpr int kSamplesPerTurnDigits = 6;
const char kNoValue[] = "--";
const char kPlainBoxTitle[] = "Tessoral";
const char kFoldMemoryMessage[] = "Not enough memory for the fold.";

} // namespace

// Returns the reduced chi-square of a fold of the normalised series at the period, filling profile
// and counts when they are given; stride is passed through to the kernel. A mask of a different
// length gives 0.0 without folding.
double TMiniPrestoController::FoldScore(double periodSec, std::int32_t bins, std::int32_t stride,
                                        std::vector<double>* profile,
                                        std::vector<std::int64_t>* counts) const {
    // A mask that does not match the series would be read past its end.
    if (ValidMask.size() != NormalizedSeries.size())
        return 0.0;
    return FoldReducedChiSquare(NormalizedFoldSeries(), periodSec, bins, stride, profile, counts);
}

// Explains a failed fold by the bins that received no valid sample when there are any. For
// example, a period of 0.001 s with tsamp 0.000064 s reports 15.625 samples per turn. Otherwise
// the text is just "Fold failed.".
std::string TMiniPrestoController::FoldFailureMessage(double periodSec, std::int32_t bins) const {
    const std::string failed = "Fold failed.";
    if (ValidMask.size() != NormalizedSeries.size())
        return failed;
    const std::int32_t empty = FoldEmptyBins(NormalizedFoldSeries(), periodSec, bins);
    if (empty <= 0)
        return failed;
    return failed + " " + FormatInteger(empty) + " of the " + FormatInteger(bins) +
           " profile bins receive no valid sample at " +
           FormatGeneral(periodSec / Header.tsamp, kSamplesPerTurnDigits) + " samples per turn.";
}

// A view over the controller's series and mask, with the sample time and the normalisation mean
// and sigma. It points into the vectors, so it holds only while they are unchanged.
TFoldSeries TMiniPrestoController::NormalizedFoldSeries() const {
    return {NormalizedSeries.data(),
            ValidMask.data(),
            static_cast<std::int64_t>(NormalizedSeries.size()),
            Header.tsamp,
            NormMean,
            NormSigma};
}

// Checks the series, the period, the shortest foldable period and the bins in that order, then
// folds at stride 1. It keeps the profile and counts on the controller and derives the statistics
// from them. The result is reset first, so every failure returns an empty result with error set.
bool TMiniPrestoController::FoldAtPeriod(double periodSec, std::int32_t bins, TMPFoldResult& result,
                                         std::string& error) {
    result = TMPFoldResult();
    error.clear();
    if (!SeriesBuilt || NormalizedSeries.empty()) {
        error = "Build and locally normalize the time series before folding.";
        return false;
    }
    if (!(periodSec > 0.0)) {
        error = "Period must be greater than zero.";
        return false;
    }
    if (BelowShortestFoldPeriod(periodSec, Header.tsamp, periodSec)) {
        error = ShortestFoldPeriodMessage("Period", periodSec * kMillisecondsPerSecond, Header.tsamp);
        return false;
    }
    if (bins < kMinProfileBins || bins > kMaxProfileBins) {
        error = "Profile bins must be between 8 and 4096.";
        return false;
    }
    std::vector<double> profile;
    std::vector<std::int64_t> counts;
    // The profile and its counts are the fold's allocations; tests make them fail here.
    if (platform::TakeAllocationFault())
        throw std::bad_alloc();
    const double reducedChiSquare = FoldScore(periodSec, bins, 1, &profile, &counts);
    // An empty profile marks a failed fold; the profile and counts already held on the controller
    // stay as they were.
    if (profile.empty()) {
        error = FoldFailureMessage(periodSec, bins);
        return false;
    }
    Profile = std::move(profile);
    BinCounts = std::move(counts);

    const TProfileStatistics stats = MeasureProfile(Profile);
    result.PeriodSec = periodSec;
    result.ProfileBins = bins;
    result.SamplesFolded =
        std::count_if(ValidMask.begin(), ValidMask.end(), [](std::uint8_t v) { return v != 0; });
    result.RotationsCovered = static_cast<double>(NormalizedSeries.size()) * Header.tsamp / periodSec;
    result.PeakBin = stats.PeakBin;
    // The phase is taken at the centre of the peak bin, so bin 15 of 64 gives 15.5 / 64, about
    // 0.242.
    result.PeakPhase = (stats.PeakBin + 0.5) / bins;
    result.ProfileMean = stats.Mean;
    result.ProfileStdDev = stats.StdDev;
    result.ProfileMin = stats.Min;
    result.ProfileMax = stats.Max;
    result.SnrLinear = stats.SnrLinear;
    result.SnrDb = stats.SnrDb;
    result.DegreesOfFreedom = bins - 1;
    result.ReducedChiSquare = reducedChiSquare;
    // The chi-square is the reduced value times the degrees of freedom, for example 2.0 with 63
    // degrees of freedom gives 126. Q(dof/2, chi2/2) is its upper-tail probability, converted to a
    // single-trial sigma on the next lines.
    result.ChiSquare = reducedChiSquare * result.DegreesOfFreedom;
    result.TheoreticalP = UpperIncompleteGammaQ(0.5 * result.DegreesOfFreedom, 0.5 * result.ChiSquare);
    result.TheoreticalSigma = SigmaFromTailProbability(result.TheoreticalP);

    Folded = true;
    Invalidate({PaintBoxProfile});
    return true;
}

// Reads the period and bins from the edits and folds with the step buttons off. The earlier
// calibration and scramble sigmas and distributions are cleared first, because they describe the
// previous fold.
void TMiniPrestoController::DoFixedFold() {
    if (!SeriesBuilt)
        return;
    SetText(lblResultCalSigmaValue, kNoValue);
    SetText(lblResultScrambleSigmaValue, kNoValue);
    ClearValidationDistributions();

    double periodMs = 0.0;
    std::int32_t bins = 0;
    try {
        periodMs = ParseDecimal(TextOf(edPeriodMs));
        bins = ParseInt32Text(TextOf(edProfileBins));
    } catch (const ConversionError&) {
        platform::ShowMessage(kPlainBoxTitle, "Invalid period or profile-bin value.");
        return;
    }

    TMPFoldResult result;
    std::string error;
    bool ok = false;
    {
        // The scope closes before any report, so the report code runs after the TStepButtonsOff
        // object is gone.
        const TStepButtonsOff buttons(*this, [this] { return Searched; });
        ok = EndOnResourceFailure(
            [&] { return FoldAtPeriod(periodMs / kMillisecondsPerSecond, bins, result, error); },
            kFoldMemoryMessage, error);
    }

    if (!ok) {
        ReportStepFailure("ERROR DURING FIXED FOLD", error, "Fixed Fold failed");
        return;
    }
    ReportFold(result);
    ShowFoldStatistics(result.SnrLinear, result.SnrDb, result.TheoreticalSigma, result.ChiSquare,
                       result.ReducedChiSquare);
    SetText(lblProgress, "Fixed-period fold complete");
}
