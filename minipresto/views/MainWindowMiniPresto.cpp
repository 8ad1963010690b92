// Main window handlers of the MiniPRESTO page's workflow: they guard against a running save or step
// and forward to the analysis controller.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "minipresto/Miniprestocontroller.h"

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

} // namespace

void TForm1::ConnectMiniPrestoHandlers() {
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
