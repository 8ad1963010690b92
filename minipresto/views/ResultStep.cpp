/*
 * Runs a controller step through a member-function pointer, with archive checks and state guards
 * around it. The order of those guards decides the order of the cleanup.
 */
#include "minipresto/views/ResultStep.h"

#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/MainWindowRecords.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/AnalysisStepGuard.h"

void RunResultStep(TForm1& form, const std::string& operation, void (TMiniPrestoController::*step)(),
                   bool qualitySummary) {
    if (ArchiveState.Saving || ArchiveState.Busy)
        return;
    RecordRunSettings(form, operation);
    // This is declared after the settings are recorded and before the step guard. Every return
    // after this point, including a missing controller, therefore marks the record unsaved, and it
    // does so only after the step guard has been destroyed.
    struct MarkUnsavedAtTheEnd {
        TForm1& form;
        ~MarkUnsavedAtTheEnd() { form.MarkArchiveUnsaved(true); }
    } unsaved{form};
    if (!form.Controller)
        return;
    TAnalysisStepGuard running(ArchiveState, *form.Controller);
    (form.Controller.get()->*step)();
    if (qualitySummary)
        form.BuildQualitySummary();
}
