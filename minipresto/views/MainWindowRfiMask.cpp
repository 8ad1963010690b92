// The main window's side of the RFI mask plot: its paint box hands its paint events to the controller.
#include "app/MainWindow.h"
#include "minipresto/Miniprestocontroller.h"

void TForm1::ConnectRfiMaskHandlers() {
    PaintBoxRfiMask->OnPaint = [this](QPainter& canvas) { PaintBoxRfiMaskPaint(canvas); };
}

void TForm1::PaintBoxRfiMaskPaint(QPainter& canvas) {
    if (Controller)
        Controller->PaintRfiMask(canvas);
}
