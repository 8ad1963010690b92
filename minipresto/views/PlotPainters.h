// The painters of the profile and time-series plots: they draw a layout worked out beforehand
// (ProfilePlotLayout.h, TimeSeriesPlotLayout.h) on a canvas, in the canvas's font. The controller's
// paint methods call them from the paint boxes' paint events; tests call them on an image.
#pragma once

#include "minipresto/views/ProfilePlotLayout.h"
#include "minipresto/views/TimeSeriesPlotLayout.h"

class QPainter;

// RGB of the plots' named colours.
constexpr int kPlotNavy[3] = {0, 0, 128};
constexpr int kPlotSilver[3] = {192, 192, 192};

void PaintProfilePlot(QPainter& canvas, int width, int height, const TProfilePlotLayout& plot);
void PaintTimeSeriesPlot(QPainter& canvas, int width, int height, const TTimeSeriesPlotLayout& plot);
