// Main window handlers of the MiniPRESTO plots that this folder draws: each paint box's paint event
// goes to the controller's painter once the controller exists.
#include "app/MainWindow.h"
#include "minipresto/Miniprestocontroller.h"

#include <QPainter>

void TForm1::ConnectMiniPrestoPlotHandlers() {
    PaintBoxProfile->OnPaint = [this](QPainter& canvas) { PaintBoxProfilePaint(canvas); };
    PaintBoxTimeSeries->OnPaint = [this](QPainter& canvas) { PaintBoxTimeSeriesPaint(canvas); };
    PaintBoxSearch->OnPaint = [this](QPainter& canvas) { PaintBoxSearchPaint(canvas); };
    PaintBoxSearch->OnMouseMove = [this](int x, int y) { PaintBoxSearchMouseMove(x, y); };
}

void TForm1::PaintBoxProfilePaint(QPainter& canvas) {
    if (Controller)
        Controller->PaintProfile(canvas);
}

void TForm1::PaintBoxTimeSeriesPaint(QPainter& canvas) {
    if (Controller)
        Controller->PaintTimeSeries(canvas);
}

void TForm1::PaintBoxSearchPaint(QPainter& canvas) {
    if (Controller)
        Controller->PaintPeriodSearch(canvas);
}

void TForm1::PaintBoxSearchMouseMove(int x, int y) {
    if (Controller)
        Controller->SearchPlotMouseMove(x, y);
}
