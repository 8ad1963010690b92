// The trial periods of the period search (all in ms): the coarse pass over the whole window, the fine
// pass around the coarse maximum, the evenly spaced plot pass, and the merge of the plot and fine
// passes into the displayed curve. Plain code: the controller's search runs them, tests check them.
#pragma once

#include <cstdint>
#include <vector>

constexpr double kCoarseStepMs = 0.005;
constexpr double kFineStepMs = 0.0005;
constexpr double kFineHalfWindowMs = 0.01;
constexpr double kMaxSearchHalfRangeMs = 10.0;
constexpr std::int32_t kMaxPlotTrials = 161;
// Plot and fine periods closer than this are one point of the curve.
constexpr double kSamePeriodMs = 1e-9;

// Trials of a pass stepping `step` from lo to hi: the last trial is always hi exactly, so the last
// step may be shorter. At least 2 trials.
struct TSearchPass {
    double Lo = 0.0;
    double Hi = 0.0;
    double Step = 0.0;
    std::int32_t Trials = 2;
    double Period(std::int32_t index) const;
};

TSearchPass CoarsePass(double lo, double hi);
// ± kFineHalfWindowMs around the best coarse period, clipped to [lo, hi].
TSearchPass FinePass(double bestCoarseMs, double lo, double hi);

// min(coarse trials, 161), at least 2.
std::int32_t PlotTrialCount(std::int32_t coarseTrials);
// lo + (hi - lo) k / (trials - 1).
double PlotTrialPeriod(double lo, double hi, std::int32_t index, std::int32_t trials);

struct TSearchCurve {
    std::vector<double> Periods;
    std::vector<double> Scores;
};

// Both inputs ascending: one ascending curve; a plot point within kSamePeriodMs of a fine point gives
// way to the fine point.
TSearchCurve MergeSearchCurves(const TSearchCurve& plot, const TSearchCurve& fine);
