// Main window handlers of the MiniPRESTO page's workflow: they guard against a running save or step
// and forward to the analysis controller.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "app/NameValueList.h"
#include "archive/ArchiveState.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/AnalysisStepGuard.h"
#include "minipresto/views/FinalActions.h"
#include "minipresto/views/ResultStep.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The user's edit of the pulsar name or the DM, which discards the series: the analysis record is saved
// quietly first; when that save fails and the user keeps the results, the edit takes back the value
// the series was built with. While a step runs (busy), these are the controller's own writes: they
// reach the controller only.
void SeriesEditChange(TForm1& form, QLineEdit* edit, const char* appliedKey,
                      void (TMiniPrestoController::*changed)()) {
    if (ArchiveState.Saving)
        return;
    const bool userEdit = !ArchiveState.Busy;
    if (userEdit && ArchiveState.HasAnalysis) {
        if (!form.SaveAllResultsBeforeDiscard()) {
            // Saving set meanwhile, so that the change the restore causes is ignored here.
            TArchiveFlagGuard restoring(ArchiveState.Saving);
            edit->setText(
                QString::fromStdString(NameValueList(ArchiveState.AppliedSettings).Value(appliedKey)));
            return;
        }
        // Saved, or given up by the user after a failed save: nothing of this Analysis is left to save,
        // and the edit ends it below. The name's reaction empties the DM edit first, whose own change
        // must not save, nor ask, again.
        ArchiveState.Unsaved = false;
    }
    if (form.Controller)
        (form.Controller.get()->*changed)();
    if (!userEdit || !ArchiveState.HasAnalysis)
        return;
    if (form.Controller && !form.Controller->SeriesBuilt) {
        ArchiveState.HasAnalysis = false;
        ArchiveState.Unsaved = false;
        form.ResetMultiBinResults();
    } else {
        form.MarkArchiveUnsaved(true);
    }
    form.UpdateArchiveStatus();
}

} // namespace

void TForm1::ConnectMiniPrestoHandlers() {
    connect(btnFold, &QPushButton::clicked, this, [this] { btnFoldClick(btnFold); });
    connect(btnSearchPeriod, &QPushButton::clicked, this, [this] { btnSearchPeriodClick(btnSearchPeriod); });
    connect(btnGetATNF, &QPushButton::clicked, this, [this] { btnGetATNFClick(btnGetATNF); });
    connect(edPulsarName, &QLineEdit::textChanged, this, [this] { edPulsarNameChange(edPulsarName); });
    connect(edDM, &QLineEdit::textChanged, this, [this] { edDMChange(edDM); });
    connect(edPeriodMs, &QLineEdit::textChanged, this, [this] { edPeriodMsChange(edPeriodMs); });
    connect(chkSmoothProfilePlot, &QCheckBox::clicked, this,
            [this] { chkSmoothProfilePlotClick(chkSmoothProfilePlot); });
    ConnectMiniPrestoValidationHandlers();
}

void TForm1::btnGetATNFClick(QObject*) {
    if (ArchiveState.Saving || ArchiveState.Busy || !SaveAllResultsBeforeDiscard())
        return;
    // A lookup that leaves no built series ends the archive record; on every way out.
    FinalActions afterLookup([this] {
        if (!Controller || !Controller->SeriesBuilt) {
            ArchiveState.HasAnalysis = false;
            ArchiveState.Unsaved = false;
            ResetMultiBinResults();
        }
        UpdateArchiveStatus();
    });
    if (Controller) {
        TAnalysisStepGuard running(ArchiveState, *Controller);
        Controller->GetAtnfTiming();
    }
    afterLookup.Run();
}

void TForm1::edPulsarNameChange(QObject*) {
    SeriesEditChange(*this, edPulsarName, "pulsar", &TMiniPrestoController::PulsarNameChanged);
}

void TForm1::edDMChange(QObject*) {
    SeriesEditChange(*this, edDM, "DM", &TMiniPrestoController::DmChanged);
}

void TForm1::edPeriodMsChange(QObject*) {
    if (!ArchiveState.Saving && Controller)
        Controller->PeriodChanged();
}

void TForm1::chkSmoothProfilePlotClick(QObject*) {
    if (ArchiveState.Saving)
        return;
    if (Controller)
        Controller->SmoothProfileChanged();
    MarkArchiveUnsaved(true);
}

void TForm1::btnFoldClick(QObject*) {
    RunResultStep(*this, "Fold", &TMiniPrestoController::DoFixedFold, false);
}

void TForm1::btnSearchPeriodClick(QObject*) {
    RunResultStep(*this, "Search", &TMiniPrestoController::DoSearchPeriod, true);
}
