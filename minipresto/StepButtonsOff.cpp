/*
 * Disables the workflow buttons on construction and re-enables them in the destructor: Open,
 * Build, Fold and Search unconditionally, the two validation buttons only when validationOn_
 * returns true.
 */
#include "minipresto/StepButtonsOff.h"

#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"

#include <utility>

TStepButtonsOff::TStepButtonsOff(TMiniPrestoController& controller, std::function<bool()> validationOn)
    : c_(controller), validationOn_(std::move(validationOn)) {
    c_.DisableStepButtons(false);
}

TStepButtonsOff::~TStepButtonsOff() {
    SetEnabled({c_.btnOpenFil, c_.btnBuildTimeSeries, c_.btnFold, c_.btnSearchPeriod}, true);
    SetEnabled({c_.btnCalibrateNoise, c_.btnPhaseScramble}, validationOn_());
}
