// The painter of the period-search plot: panel, frame, axes, the predicted (grey dotted) and best (red
// dashed) periods, the curve and the cursor line, from plain values. The controller's PaintPeriodSearch
// calls it from the paint box's paint event; tests call it on an image.
#pragma once

#include <vector>

class QPainter;

struct TSearchPlotData {
    bool Searched = false;
    const std::vector<double>* Periods = nullptr; // the merged curve, ascending (ms)
    const std::vector<double>* Scores = nullptr;
    const std::vector<double>* FinePeriods = nullptr;
    const std::vector<double>* FineScores = nullptr;
    double BestPeriodMs = 0.0;
    bool PredictionValid = false;
    double PredictedTopoMs = 0.0;
    bool CursorActive = false;
    int CursorX = 0; // client pixels
};

void PaintSearchPlot(QPainter& canvas, int width, int height, const TSearchPlotData& plot);
