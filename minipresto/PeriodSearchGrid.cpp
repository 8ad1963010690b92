/*
 * Builds the trial period grids of the search: coarse and fine passes that each step from lo and
 * end exactly on hi, an evenly spaced plot grid of capped size, and a merge of plot and fine
 * scores into one ascending curve.
 */
#include "minipresto/PeriodSearchGrid.h"

#include <algorithm>
#include <cmath>

namespace {

TSearchPass Pass(double lo, double hi, double step) {
    TSearchPass pass;
    pass.Lo = lo;
    pass.Hi = hi;
    pass.Step = step;
    // Rounds the step count to nearest and adds one for the start: lo 1.0, hi 1.013, step 0.005
    // gives floor(2.6 + 0.5) + 1 = 4 trials, at 1.0, 1.005, 1.010 and 1.013.
    const double trials = std::floor((hi - lo) / step + 0.5) + 1.0;
    pass.Trials = std::max<std::int32_t>(2, static_cast<std::int32_t>(trials));
    return pass;
}

} // namespace

double TSearchPass::Period(std::int32_t index) const {
    const double period = Lo + index * Step;
    return index == Trials - 1 || period > Hi ? Hi : period;
}

TSearchPass CoarsePass(double lo, double hi) {
    return Pass(lo, hi, kCoarseStepMs);
}

TSearchPass FinePass(double bestCoarseMs, double lo, double hi) {
    const double fineLo = std::max(bestCoarseMs - kFineHalfWindowMs, lo);
    const double fineHi = std::min(bestCoarseMs + kFineHalfWindowMs, hi);
    return Pass(fineLo, fineHi, kFineStepMs);
}

std::int32_t PlotTrialCount(std::int32_t coarseTrials) {
    return std::max<std::int32_t>(2, std::min(coarseTrials, kMaxPlotTrials));
}

double PlotTrialPeriod(double lo, double hi, std::int32_t index, std::int32_t trials) {
    // Needs trials of at least 2, which PlotTrialCount ensures, or this divides by zero.
    return lo + (hi - lo) * index / (trials - 1);
}

TSearchCurve MergeSearchCurves(const TSearchCurve& plot, const TSearchCurve& fine) {
    TSearchCurve merged;
    merged.Periods.reserve(plot.Periods.size() + fine.Periods.size());
    merged.Scores.reserve(merged.Periods.capacity());
    std::size_t p = 0;
    std::size_t f = 0;
    const auto take = [&merged](const TSearchCurve& from, std::size_t& index) {
        merged.Periods.push_back(from.Periods[index]);
        merged.Scores.push_back(from.Scores[index]);
        ++index;
    };
    // A two-pointer merge that expects each input ascending, with Scores as long as Periods; once
    // one input runs out, the rest of the other is copied in order.
    while (p < plot.Periods.size() || f < fine.Periods.size()) {
        if (f >= fine.Periods.size()) {
            take(plot, p);
        } else if (p >= plot.Periods.size()) {
            take(fine, f);
        } else if (plot.Periods[p] < fine.Periods[f] - kSamePeriodMs) {
            take(plot, p);
        } else if (plot.Periods[p] > fine.Periods[f] + kSamePeriodMs) {
            take(fine, f);
        } else {
            take(fine, f);
            ++p;
        }
    }
    return merged;
}
