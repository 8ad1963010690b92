// The controller's painters of the profile and time-series plots: they read the controller's state and
// the paint box's size, and draw; nothing else. Called from the paint boxes' paint handlers only.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/PlotPainters.h"

#include <QPainter>

void TMiniPrestoController::PaintProfile(QPainter& canvas) const {
    if (!PaintBoxProfile)
        return;
    const int width = PaintBoxProfile->ClientWidth();
    const int height = PaintBoxProfile->ClientHeight();
    const bool smoothed = chkSmoothProfilePlot && chkSmoothProfilePlot->Checked();
    PaintProfilePlot(canvas, width, height, LayoutProfilePlot(width, height, smoothed, Folded, Profile));
}

void TMiniPrestoController::PaintTimeSeries(QPainter& canvas) const {
    if (!PaintBoxTimeSeries)
        return;
    const int width = PaintBoxTimeSeries->ClientWidth();
    const int height = PaintBoxTimeSeries->ClientHeight();
    PaintTimeSeriesPlot(canvas, width, height,
                        LayoutTimeSeriesPlot(width, height, SeriesBuilt, NormalizedSeries.data(),
                                             static_cast<std::int64_t>(NormalizedSeries.size()),
                                             Header.tsamp));
}
