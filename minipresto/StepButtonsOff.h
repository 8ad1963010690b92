// The six workflow buttons (Open, Build, Fold, Search, Calibrate Noise, Phase Scramble) that Fixed Fold,
// Search Period and the validation steps turn off while they run, and on again on every way out, an
// exception included: the first four always, the two validation steps as the step's outcome says.
#pragma once

#include <functional>

class TMiniPrestoController;

class TStepButtonsOff {
public:
    // `validationOn` is asked when the step ends.
    TStepButtonsOff(TMiniPrestoController& controller, std::function<bool()> validationOn);
    ~TStepButtonsOff();
    TStepButtonsOff(const TStepButtonsOff&) = delete;
    TStepButtonsOff& operator=(const TStepButtonsOff&) = delete;

private:
    TMiniPrestoController& c_;
    std::function<bool()> validationOn_;
};
