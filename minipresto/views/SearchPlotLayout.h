// Pixel arithmetic of the period-search plot (reduced chi-square against trial period, ms): the axes'
// scale, the markers' columns, the curve's points and the cursor readout. Plain code: the painter and
// the mouse-move reaction use it, tests check it without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The search plot keeps 58 pixels left and right of its plot area.
constexpr int kSearchPlotSideMargin = 58;

// The curve is drawable: at least 2 periods and as many scores.
bool SearchPlotUsable(bool searched, const std::vector<double>& periods, const std::vector<double>& scores);

struct TSearchPlotScale {
    double X0 = 0.0; // first curve period
    double XRange = 1.0;
    double YMin = 0.0; // lowest score less 4 % of the score range
    double YRange = 1.0;
};

// From a usable curve; a zero range becomes 1 on either axis.
TSearchPlotScale SearchPlotScaleOf(const std::vector<double>& periods, const std::vector<double>& scores);

// Client column of a period inside a plot area `pw` wide.
int SearchPlotX(const TSearchPlotScale& scale, double periodMs, int pw);
// Client row of a score inside a plot area `ph` high, clamped to the area.
int SearchPlotY(const TSearchPlotScale& scale, double score, int ph);

// The marked best period: the search's best when positive, else the first highest fine score's period
// when the fine curve is whole, else the first highest curve score's period.
double SearchPlotBestPeriod(double bestPeriodMs, const std::vector<double>& finePeriods,
                            const std::vector<double>& fineScores, const std::vector<double>& periods,
                            const std::vector<double>& scores);

// Index of the curve period nearest to the period under client column x (the first of equally near).
std::size_t SearchCursorIndex(const std::vector<double>& periods, int x, int pw);

// "Period cursor: <period> ms    Reduced chi-square: <score>".
std::string SearchCursorReadout(double periodMs, double score);
