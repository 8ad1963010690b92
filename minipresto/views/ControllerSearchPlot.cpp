// The controller's period-search plot: the painter over the search's state, and the cursor readout
// that follows the mouse over the plot area.
#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/PlotScale.h"
#include "minipresto/views/SearchPlotLayout.h"
#include "minipresto/views/SearchPlotPainter.h"

#include <QPainter>

// The plot data holds the addresses of the controller's period and score vectors, not copies. It
// also carries the cursor state that SearchPlotMouseMove sets, so each repaint draws the current
// cursor.
void TMiniPrestoController::PaintPeriodSearch(QPainter& canvas) const {
    if (!PaintBoxSearch)
        return;
    TSearchPlotData plot;
    plot.Searched = Searched;
    plot.Periods = &SearchPlotPeriods;
    plot.Scores = &SearchPlotScores;
    plot.FinePeriods = &FinePeriods;
    plot.FineScores = &FineScores;
    plot.BestPeriodMs = BestPeriodMs;
    plot.PredictionValid = PredictionValid;
    plot.PredictedTopoMs = PredictedTopoMs;
    plot.CursorActive = SearchCursorActive;
    plot.CursorX = SearchCursorX;
    PaintSearchPlot(canvas, PaintBoxSearch->ClientWidth(), PaintBoxSearch->ClientHeight(), plot);
}

void TMiniPrestoController::SearchPlotMouseMove(int x, int y) {
    if (!PaintBoxSearch)
        return;
    // The plot area is the client size minus both side margins horizontally and the top and bottom
    // margins vertically. The same sizes are used for the hit test and the cursor index.
    const int pw = PaintBoxSearch->ClientWidth() - 2 * kSearchPlotSideMargin;
    const int ph = PaintBoxSearch->ClientHeight() - kPlotTopMargin - kPlotBottomMargin;
    // The usability check is evaluated first, so the vectors are indexed below only when the plot
    // is usable. The bounds are inclusive, and a plot area no larger than kPlotMinExtent in either
    // direction never activates the cursor.
    const bool inside = SearchPlotUsable(Searched, SearchPlotPeriods, SearchPlotScores) &&
                        pw > kPlotMinExtent && ph > kPlotMinExtent && x >= kSearchPlotSideMargin &&
                        x <= kSearchPlotSideMargin + pw && y >= kPlotTopMargin && y <= kPlotTopMargin + ph;
    if (inside) {
        SearchCursorActive = true;
        SearchCursorX = x;
        const std::size_t i = SearchCursorIndex(SearchPlotPeriods, x, pw);
        SetText(lblProgress, SearchCursorReadout(SearchPlotPeriods[i], SearchPlotScores[i]));
        Invalidate({PaintBoxSearch});
    } else if (SearchCursorActive) {
        SearchCursorActive = false;
        Invalidate({PaintBoxSearch});
        SetText(lblProgress, "Period search complete");
    }
}
