// How a long analysis pass shows its progress: the controller implements it with the MiniPRESTO
// page's progress bar and status label and lets window messages run; tests and benchmarks implement
// it with a recorder or nothing, so the passes run without a window.
#pragma once

#include <string>

class AnalysisProgress {
public:
    virtual ~AnalysisProgress() = default;
    // Per mille, 0 to 1000.
    virtual void SetPosition(int perMille) = 0;
    virtual void SetStatus(const std::string& text) = 0;
    // Lets pending window messages run (clicks, repaints) between units of work.
    virtual void ProcessMessages() = 0;
};
