// The MiniPresto analysis controller: one per main window, holding the analysis's state and
// driving the MiniPRESTO page's controls. The window creates it during start-up and deletes it at
// shutdown; the page's handlers call its steps. GUI thread only.
#pragma once

#include <string>

class TForm1;

// Half-range (ms) of the period search around a nominal period (ms): 0.03 %, at least 0.01 ms.
double DefaultSearchHalfRangeMs(double periodMs);

class TMiniPrestoController {
public:
    // Writes the page defaults; throws std::invalid_argument when there is no window.
    explicit TMiniPrestoController(TForm1* form);
    ~TMiniPrestoController() = default;
    TMiniPrestoController(const TMiniPrestoController&) = delete;
    TMiniPrestoController& operator=(const TMiniPrestoController&) = delete;

    // Recomputes the timing comparison panel from the current state and the saved observatory.
    void ObservatoryChanged();

    TForm1* const Form;
    bool FileValid = false;
    bool SeriesBuilt = false;
    bool Folded = false;
    bool Searched = false;
    double BestPeriodMs = 0.0;
    bool TimingLoaded = false;
    bool PredictionValid = false;
    double PredictedTopoMs = 0.0;
};
