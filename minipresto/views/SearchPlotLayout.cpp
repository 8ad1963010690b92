/*
 * Turns a period-search curve of trial periods and their scores into plot pixels, and picks the
 * period to mark as best. SearchPlotUsable is the gate: the scale, the mappers and the cursor
 * lookup all read front() and back() and index scores by period index, so they need its checked
 * curve. SearchPlotScaleOf is computed once and passed to each SearchPlotX and SearchPlotY call.
 * SearchCursorIndex turns a mouse column back into a period index using the same margin and width
 * as SearchPlotX.
 */
#include "minipresto/views/SearchPlotLayout.h"

#include "app/NumberText.h"
#include "minipresto/views/PlotScale.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kScorePadding = 0.04;

// Strict > keeps the earliest of equal maxima; for an empty or one-element vector the result is 0.
std::size_t FirstHighest(const std::vector<double>& scores) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < scores.size(); ++i) {
        if (scores[i] > scores[best])
            best = i;
    }
    return best;
}

} // namespace

bool SearchPlotUsable(bool searched, const std::vector<double>& periods, const std::vector<double>& scores) {
    // At least two periods gives an x span, and equal sizes let scores[i] pair with periods[i].
    return searched && periods.size() >= 2 && scores.size() == periods.size();
}

TSearchPlotScale SearchPlotScaleOf(const std::vector<double>& periods, const std::vector<double>& scores) {
    TSearchPlotScale scale;
    scale.X0 = periods.front();
    scale.XRange = periods.back() - periods.front();
    // Equal first and last periods would make SearchPlotX divide by zero; 1 keeps the mapping
    // finite.
    if (scale.XRange <= 0.0)
        scale.XRange = 1.0;
    double lowest = scores.front();
    double highest = scores.front();
    for (double score : scores) {
        if (score < lowest)
            lowest = score;
        if (score > highest)
            highest = score;
    }
    double range = highest - lowest;
    // For a flat curve the padding then becomes 0.04 on each side, so YRange is 1.08.
    if (range <= 0.0)
        range = 1.0;
    lowest -= kScorePadding * range;
    highest += kScorePadding * range;
    scale.YMin = lowest;
    scale.YRange = highest - lowest;
    return scale;
}

int SearchPlotX(const TSearchPlotScale& scale, double periodMs, int pw) {
    // The fraction is 0 at the first period and 1 at the last; with X0 10 and XRange 2, period 11
    // gives 0.5.
    return kSearchPlotSideMargin + AxisPixel((periodMs - scale.X0) / scale.XRange, pw);
}

int SearchPlotY(const TSearchPlotScale& scale, double score, int ph) {
    return ValuePixelY(score, scale.YMin, scale.YRange, kPlotTopMargin, ph);
}

double SearchPlotBestPeriod(double bestPeriodMs, const std::vector<double>& finePeriods,
                            const std::vector<double>& fineScores, const std::vector<double>& periods,
                            const std::vector<double>& scores) {
    if (bestPeriodMs > 0.0)
        return bestPeriodMs;
    // The fine curve is used only when it exists and its periods and scores pair up one to one.
    if (!finePeriods.empty() && finePeriods.size() == fineScores.size())
        return finePeriods[FirstHighest(fineScores)];
    return periods[FirstHighest(scores)];
}

std::size_t SearchCursorIndex(const std::vector<double>& periods, int x, int pw) {
    // Maps column x back to a period, linear over the curve span: with periods 10..12 and pw 200,
    // x 158 gives 10 + 2 * 100 / 200 = 11.
    const double cursor =
        periods.front() + (periods.back() - periods.front()) * (x - kSearchPlotSideMargin) / pw;
    std::size_t nearest = 0;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const double distance = std::fabs(periods[i] - cursor);
        // Strict < keeps the first of equally near periods.
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = i;
        }
    }
    return nearest;
}

std::string SearchCursorReadout(double periodMs, double score) {
    return "Period cursor: " + FormatFixed(periodMs, 6) +
           " ms    Reduced chi-square: " + FormatFixed(score, 4);
}
