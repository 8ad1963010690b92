// The off-peak noise calibration as plain code: the trial periods around the candidate, the moments of
// the null they produce, the scaled chi-square fitted to those moments, and the whole pass over a
// scoring function, so tests and benchmarks run it without a controller or a window.
#pragma once

#include "minipresto/AnalysisProgress.h"
#include "minipresto/NoiseCalibrationResult.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The off-peak periods (ms) of a calibration around `candidateMs`: made by repeated addition of `stepMs`
// from candidate - span while the period stays within candidate + span + a quarter step, keeping those
// at least `exclusionMs` away from the candidate. Empty when the step does not advance the period or
// the grid would exceed `maxPeriods` periods.
std::vector<double> OffPeakPeriods(double candidateMs, double spanMs, double exclusionMs, double stepMs,
                                   std::int64_t maxPeriods);

// How many periods OffPeakPeriods gives for the same arguments, without allocating them.
std::int64_t CountOffPeakPeriods(double candidateMs, double spanMs, double exclusionMs, double stepMs,
                                 std::int64_t maxPeriods);

// Every trial folds the whole series, so a grid beyond a million periods would never finish.
inline constexpr std::int64_t kMaxCalibrationPeriods = 1'000'000;

// Mean, sample variance (divisor n - 1), minimum and maximum of a null; all 0 for fewer than 2 entries.
struct TNullMoments {
    double Mean = 0.0;
    double Variance = 0.0;
    double Min = 0.0;
    double Max = 0.0;
};
TNullMoments MeasureNull(const std::vector<double>& null);

// A scaled chi-square c x chi2(dof) matched to a null's mean and variance, and a raw statistic judged by it.
struct TScaledChiSquareFit {
    double Dof = 0.0;   // 2 mean^2 / variance
    double Scale = 0.0; // variance / (2 mean)
    double ChiSquare = 0.0;
    double ReducedChiSquare = 0.0;
    double P = 1.0;
    double Sigma = 0.0;
};
TScaledChiSquareFit FitScaledChiSquare(double mean, double variance, double rawStatistic);

// The null's summary fields that the calibration and the phase-scramble records share.
template <typename TResult>
void SetNullSummary(TResult& result, const TNullMoments& moments, const TScaledChiSquareFit& fit) {
    result.NullMean = moments.Mean;
    result.NullStdDev = std::sqrt(moments.Variance);
    result.NullMin = moments.Min;
    result.NullMax = moments.Max;
    result.EffectiveDof = fit.Dof;
    result.ScaleFactor = fit.Scale;
}

// Reduced chi-square of the series folded at a period in seconds; 0 when the fold cannot score. With
// more than one thread it is called from several threads at once.
using TPeriodScore = std::function<double(double periodSec)>;

// The calibration from its checks of the inputs on: the caller has checked that a searched series exists.
// The off-peak periods are scored on up to `threads` threads, the progress and window messages follow
// the finished trials. True with `result` and `null` (raw statistics in trial order) filled; false with
// `message` set, `result` empty and `null` untouched. An exception of `score` leaves here.
bool RunNoiseCalibration(const TPeriodScore& score, double candidateMs, std::int32_t bins, double spanMs,
                         double exclusionMs, double stepMs, AnalysisProgress& progress,
                         TMPNoiseCalibrationResult& result, std::vector<double>& null, std::string& message,
                         int threads = 1);

// The text of a run that could not get room for its trial periods and their null.
inline constexpr const char* kCalibrationMemoryMessage = "Not enough memory for the noise-calibration null.";
