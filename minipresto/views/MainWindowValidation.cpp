// Main window handlers of the VALIDATION page: Calibrate Noise and Phase Scramble run their steps on
// the controller and extend the current analysis record, and the null-distribution plot's paint box
// goes to the controller's painter.
#include "app/MainWindow.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/ResultStep.h"

#include <QPainter>
#include <QPushButton>

void TForm1::ConnectMiniPrestoValidationHandlers() {
    connect(btnCalibrateNoise, &QPushButton::clicked, this,
            [this] { btnCalibrateNoiseClick(btnCalibrateNoise); });
    connect(btnPhaseScramble, &QPushButton::clicked, this,
            [this] { btnPhaseScrambleClick(btnPhaseScramble); });
    PaintBoxCalibration->OnPaint = [this](QPainter& canvas) { PaintBoxCalibrationPaint(canvas); };
}

void TForm1::btnCalibrateNoiseClick(QObject*) {
    RunResultStep(*this, "NoiseCalibration", &TMiniPrestoController::DoCalibrateNoise, true);
}

void TForm1::btnPhaseScrambleClick(QObject*) {
    RunResultStep(*this, "PhaseScramble", &TMiniPrestoController::DoPhaseScramble, true);
}

void TForm1::PaintBoxCalibrationPaint(QPainter& canvas) {
    if (Controller)
        Controller->PaintNullDistribution(canvas);
}
