// Main window handlers of the MiniPRESTO page's workflow: they guard against a running save or step
// and forward to the analysis controller.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/MainWindowRecords.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/AnalysisStepGuard.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Busy for the whole step, cleared on every way out, so that no second step, save or close starts
// while the step lets window messages run.
class ArchiveBusy {
public:
    ArchiveBusy() { ArchiveState.Busy = true; }
    ~ArchiveBusy() { ArchiveState.Busy = false; }
    ArchiveBusy(const ArchiveBusy&) = delete;
    ArchiveBusy& operator=(const ArchiveBusy&) = delete;
};

// A step whose results extend the current analysis record: no save first; its run settings are
// recorded before it, and the record is marked unsaved after it, once busy is cleared, on every way out.
void RunResultStep(TForm1& form, const std::string& operation, void (TMiniPrestoController::*step)(),
                   bool qualitySummary) {
    if (ArchiveState.Saving || ArchiveState.Busy)
        return;
    RecordRunSettings(form, operation);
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
}

void TForm1::btnGetATNFClick(QObject*) {
    if (ArchiveState.Saving || ArchiveState.Busy || !SaveAllResults(true))
        return;
    {
        ArchiveBusy busy;
        if (Controller)
            Controller->GetAtnfTiming();
    }
    if (Controller && !Controller->SeriesBuilt) {
        ArchiveState.HasAnalysis = false;
        ArchiveState.Unsaved = false;
        ResetMultiBinResults();
    }
    UpdateArchiveStatus();
}

void TForm1::edPulsarNameChange(QObject*) {
    if (ArchiveState.Saving)
        return;
    if (Controller)
        Controller->PulsarNameChanged();
}

void TForm1::edDMChange(QObject*) {
    if (ArchiveState.Saving)
        return;
    if (Controller)
        Controller->DmChanged();
}

void TForm1::edPeriodMsChange(QObject*) {
    if (!ArchiveState.Saving && Controller)
        Controller->PeriodChanged();
}

void TForm1::chkSmoothProfilePlotClick(QObject*) {
    if (!ArchiveState.Saving && Controller)
        Controller->SmoothProfileChanged();
}

void TForm1::btnFoldClick(QObject*) {
    RunResultStep(*this, "Fold", &TMiniPrestoController::DoFixedFold, false);
}

void TForm1::btnSearchPeriodClick(QObject*) {
    RunResultStep(*this, "Search", &TMiniPrestoController::DoSearchPeriod, true);
}
