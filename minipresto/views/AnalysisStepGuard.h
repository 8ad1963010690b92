// What every long MiniPRESTO step holds from its handler for its whole duration: the archive's busy
// flag (no second step, Save all or window close meanwhile) and the analysis inputs disabled (no edit
// discards the data the step works on). Both are given back on every way out, an exception included.
#pragma once

#include "archive/ArchiveState.h"
#include "minipresto/AnalysisInputsLock.h"

class TAnalysisStepGuard {
public:
    TAnalysisStepGuard(TTessoralArchiveState& archive, const TMiniPrestoController& controller)
        : busy_(archive.Busy), inputs_(controller) {}

private:
    TArchiveFlagGuard busy_;
    AnalysisInputsLock inputs_;
};
