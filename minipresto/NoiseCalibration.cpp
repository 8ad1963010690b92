/*
 * Builds an empirical null for a candidate period by scoring trial periods on a grid around it
 * that lie at least the exclusion away, then matches a scaled chi-square to the null's mean and
 * variance and judges the candidate's raw statistic by it. CountOffPeakPeriods and OffPeakPeriods
 * both walk the same grid through WalkGrid: the first sizes the allocation, the second fills it,
 * so equal arguments give equal counts. RunNoiseCalibration checks its inputs, counts the grid,
 * checks memory, builds the periods and scores them through RunTrials. It then passes the valid
 * scores to MeasureNull and FitScaledChiSquare and copies their outputs into the result.
 */
#include "minipresto/NoiseCalibration.h"

#include "minipresto/Significance.h"
#include "minipresto/TrialPass.h"
#include "platform/Memory.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// The boundary counts as off-peak, so a period exactly exclusionMs from the candidate is kept.
bool IsOffPeak(double u, double candidateMs, double exclusionMs) {
    return std::abs(u - candidateMs) >= exclusionMs;
}

// Every period of the grid in order, off-peak or not; false when the grid cannot be walked.
template <typename Visit>
bool WalkGrid(double candidateMs, double spanMs, double stepMs, std::int64_t maxPeriods, Visit visit) {
    // The quarter step of slack keeps candidate + span on the grid when summing leaves the last
    // period a hair above it; e.g. candidate 10, span 1, step 0.1 gives last 11.025, so the 21st
    // period near 11.0 is still visited.
    const double last = candidateMs + spanMs + 0.25 * stepMs;
    std::int64_t periods = 0;
    for (double u = candidateMs - spanMs; u <= last;) {
        // The count is checked before each visit, so an oversized grid stops after exactly
        // maxPeriods visits and reports false.
        if (++periods > maxPeriods)
            return false;
        visit(u);
        const double next = u + stepMs;
        // A step below the period's resolution would repeat the same period for ever.
        if (!(next > u))
            return false;
        u = next;
    }
    return true;
}

} // namespace

std::int64_t CountOffPeakPeriods(double candidateMs, double spanMs, double exclusionMs, double stepMs,
                                 std::int64_t maxPeriods) {
    std::int64_t offPeak = 0;
    // A walk that fails discards its partial count, so 0 means either no off-peak period or a grid
    // that could not be walked.
    if (!WalkGrid(candidateMs, spanMs, stepMs, maxPeriods,
                  [&](double u) { offPeak += IsOffPeak(u, candidateMs, exclusionMs); }))
        return 0;
    return offPeak;
}

std::vector<double> OffPeakPeriods(double candidateMs, double spanMs, double exclusionMs, double stepMs,
                                   std::int64_t maxPeriods) {
    // Counting first lets the vector be reserved once; the second walk repeats the same additions,
    // so it visits the same periods.
    const std::int64_t offPeak = CountOffPeakPeriods(candidateMs, spanMs, exclusionMs, stepMs, maxPeriods);
    std::vector<double> periods;
    if (offPeak == 0)
        return periods;
    periods.reserve(static_cast<std::size_t>(offPeak));
    // The result of this walk is ignored because the count above already walked the same grid
    // successfully.
    WalkGrid(candidateMs, spanMs, stepMs, maxPeriods, [&](double u) {
        if (IsOffPeak(u, candidateMs, exclusionMs))
            periods.push_back(u);
    });
    return periods;
}

TNullMoments MeasureNull(const std::vector<double>& null) {
    TNullMoments moments;
    // With fewer than two values every moment stays 0, which the caller's positive-mean check then
    // rejects.
    if (null.size() < 2)
        return moments;
    double sum = 0.0;
    moments.Min = moments.Max = null.front();
    for (double x : null) {
        sum += x;
        if (x < moments.Min)
            moments.Min = x;
        if (x > moments.Max)
            moments.Max = x;
    }
    const double n = static_cast<double>(null.size());
    moments.Mean = sum / n;
    double squares = 0.0;
    for (double x : null)
        squares += (x - moments.Mean) * (x - moments.Mean);
    // Sample variance with divisor n - 1; e.g. a null of {2, 4, 6} has mean 4, squares 8 and
    // variance 4.
    moments.Variance = squares / (n - 1.0);
    return moments;
}

TScaledChiSquareFit FitScaledChiSquare(double mean, double variance, double rawStatistic) {
    TScaledChiSquareFit fit;
    // Moment matching: c x chi2(k) has mean c k and variance 2 c^2 k, so mean 99 and variance 198
    // give k = 99 and c = 1.
    fit.Dof = 2.0 * mean * mean / variance;
    fit.Scale = variance / (2.0 * mean);
    // Dividing by the scale puts the raw statistic in chi2(k) units; its upper tail at k/2 and
    // chi/2 gives P, and P gives the sigma.
    fit.ChiSquare = rawStatistic / fit.Scale;
    fit.ReducedChiSquare = fit.ChiSquare / fit.Dof;
    fit.P = UpperIncompleteGammaQ(fit.Dof / 2.0, fit.ChiSquare / 2.0);
    fit.Sigma = SigmaFromTailProbability(fit.P);
    return fit;
}

bool RunNoiseCalibration(const TPeriodScore& score, double candidateMs, std::int32_t bins, double spanMs,
                         double exclusionMs, double stepMs, AnalysisProgress& progress,
                         TMPNoiseCalibrationResult& result, std::vector<double>& null, std::string& message,
                         int threads) {
    // Cleared first, so every false return leaves result empty; null is written only at the very
    // end.
    result = TMPNoiseCalibrationResult{};
    message.clear();
    auto fail = [&](const char* text) {
        message = text;
        return false;
    };
    if (!(candidateMs > 0.0))
        return fail("Candidate period must be positive.");
    if (bins < 8 || bins > 4096)
        return fail("Profile bins must be between 8 and 4096.");
    if (!(spanMs > 0.0) || !(spanMs <= 100.0))
        return fail("Calibration span must be > 0 and <= 100 ms.");
    if (!(exclusionMs > 0.0) || !(exclusionMs < spanMs))
        return fail("Calibration exclusion must be > 0 and smaller than span.");
    if (!(stepMs > 0.0) || !(stepMs <= spanMs))
        return fail("Calibration step must be > 0 and <= span.");

    // The score is a reduced chi-square with bins - 1 degrees of freedom, so 2.5 at 100 bins is a
    // raw statistic of 247.5.
    const double reduced = score(candidateMs / 1000.0);
    if (!(reduced > 0.0))
        return fail("Candidate period produced an invalid score.");
    const double candidateRaw = reduced * (bins - 1);

    const std::int64_t total =
        CountOffPeakPeriods(candidateMs, spanMs, exclusionMs, stepMs, kMaxCalibrationPeriods);
    // A zero count is told apart here: if the step cannot cover twice the span within the period
    // limit, the grid was too large rather than short of off-peak periods.
    if (total == 0 && stepMs * kMaxCalibrationPeriods < 2.0 * spanMs)
        return fail("Calibration step is too small for the span.");
    if (total < 20)
        return fail("Noise calibration requires at least 20 off-peak trials.");

    // The grid, its scores and the null: at most a million doubles each, compared with the machine
    // before they exist.
    const std::uint64_t bytes = 3 * static_cast<std::uint64_t>(total) * sizeof(double);
    // A reported size of 0 skips the check, so only a known memory size can refuse the run.
    const std::uint64_t physical = platform::PhysicalMemoryBytes();
    if (physical != 0 && bytes > physical)
        return fail(kCalibrationMemoryMessage);
    std::vector<double> periods;
    std::vector<double> trialScores;
    std::vector<double> scores;
    try {
        // When TakeAllocationFault reports true, the run takes the same path as a real bad_alloc.
        if (platform::TakeAllocationFault())
            throw std::bad_alloc();
        periods = OffPeakPeriods(candidateMs, spanMs, exclusionMs, stepMs, kMaxCalibrationPeriods);
        if (platform::TakeAllocationFault())
            throw std::bad_alloc();
        // trialScores is sized so each worker writes only its own indices; scores is only
        // reserved, since trials that could not fold are dropped.
        trialScores.resize(periods.size());
        scores.reserve(periods.size());
    } catch (const std::bad_alloc&) {
        return fail(kCalibrationMemoryMessage);
    }
    progress.SetPosition(0);
    progress.SetStatus("Empirical noise calibration...");
    progress.ProcessMessages();
    RunTrials(
        static_cast<std::int64_t>(periods.size()), threads, 1, false,
        [&](std::int64_t first, std::int64_t end) {
            for (std::int64_t i = first; i < end; ++i)
                trialScores[i] = score(periods[i] / 1000.0);
        },
        [&](std::int64_t done, bool pump) {
            // Progress is per mille of the off-peak count; e.g. 250 of 1000 trials shows 250.
            progress.SetPosition(
                static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 1000.0));
            progress.SetStatus("Noise calibration: " + std::to_string(done) + " / " + std::to_string(total));
            if (pump)
                progress.ProcessMessages();
        });
    // The null in trial order, whatever order the trials finished in; a score of 0 could not fold.
    for (double w : trialScores)
        if (w > 0.0)
            scores.push_back(w * (bins - 1));
    // The 20-trial floor is checked again because dropped trials can take a grid that passed the
    // first check below it.
    if (scores.size() < 20)
        return fail("Too few valid off-peak scores for calibration.");

    const TNullMoments moments = MeasureNull(scores);
    // The negated comparisons also reject NaN moments.
    if (!(moments.Mean > 0.0) || !(moments.Variance > 0.0))
        return fail("Invalid empirical null mean/variance.");
    const TScaledChiSquareFit fit = FitScaledChiSquare(moments.Mean, moments.Variance, candidateRaw);
    if (!(fit.Dof > 0.0) || !(fit.Scale > 0.0))
        return fail("Invalid scaled-chi-square calibration parameters.");

    result.CandidatePeriodMs = candidateMs;
    result.CandidateReducedStatistic = reduced;
    result.CandidateRawStatistic = candidateRaw;
    result.SpanMs = spanMs;
    result.ExclusionMs = exclusionMs;
    result.StepMs = stepMs;
    // The count fits in 32 bits because the grid is capped at a million periods.
    result.OffPeakTrials = static_cast<std::int32_t>(scores.size());
    SetNullSummary(result, moments, fit);
    result.CalibratedReducedChiSquare = fit.ReducedChiSquare;
    result.CalibratedChiSquare = fit.ChiSquare;
    result.CalibratedP = fit.P;
    result.CalibratedSigma = fit.Sigma;
    // The null is moved out only after every check has passed, so a failure leaves the caller's
    // vector as it was.
    null = std::move(scores);
    progress.SetPosition(1000);
    progress.SetStatus("Noise calibration complete");
    return true;
}
