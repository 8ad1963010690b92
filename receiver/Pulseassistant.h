// The observation planner's input and result, members of the main window: the planner turns the
// receiver settings and the pulse width into the output-parameter labels and a quality grade.
#pragma once

#include <string>

struct TPulseAssistantInput {
    double SampleRateHz = 0.0;
    int Channels = 0;
    double PulseWidthMs = 0.0;
    int SamplesPerPulse = 0;
    double ObservationTimeSec = 0.0;
};

struct TPulseAssistantOutput {
    bool Valid = false;
    std::string Grade = "INVALID";
};
