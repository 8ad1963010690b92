// Keeps the MiniPRESTO page's analysis inputs (pulsar name, period, DM, bins, search range, the
// calibration and scramble edits, the RFI boxes and the RFI check box) disabled while a long step runs
// and lets window messages through, and gives each its enabled state back on every way out. So a user
// edit during a step can never change or discard the data the step is working on; the controller's own
// writes still raise their change events.
#pragma once

#include <utility>
#include <vector>

class TMiniPrestoController;
class TMPControl;

class AnalysisInputsLock {
public:
    explicit AnalysisInputsLock(const TMiniPrestoController& controller);
    ~AnalysisInputsLock();
    AnalysisInputsLock(const AnalysisInputsLock&) = delete;
    AnalysisInputsLock& operator=(const AnalysisInputsLock&) = delete;

private:
    std::vector<std::pair<TMPControl*, bool>> saved_;
};
