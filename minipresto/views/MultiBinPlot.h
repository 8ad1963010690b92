// The MULTI-BIN plot: the best-period folded profiles of the rows, each z-standardised, overlaid in
// blue, red, green and fuchsia over phase 0 to 1 with a legend, the phase axis and the zero line. The
// window's paint handler calls it on the paint box's canvas; tests call it on an image.
#pragma once

#include "minipresto/MultiBinResult.h"

#include <vector>

class QPainter;

// The plot area's fixed edges; its right edge is the width less 14, its bottom the height less 48.
constexpr int kMultiBinPlotLeft = 52;
constexpr int kMultiBinPlotTop = 43;
constexpr int kMultiBinPlotRightMargin = 14;
constexpr int kMultiBinPlotBottomMargin = 48;

// Draws the whole width x height box; a box below 120 x 90 stays white.
void PaintMultiBinPlot(QPainter& canvas, int width, int height, const std::vector<TMPMultiBinResult>& rows);
