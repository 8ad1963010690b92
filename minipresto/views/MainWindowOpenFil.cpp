// Main window handler of "1. Open .fil": the archive's guard around Step 1. The step itself is the
// controller's DoOpenFilterbank; a chosen file, readable or not, ends the current archive record.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/ArchiveState.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/FinalActions.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

void TForm1::ConnectMiniPrestoStepHandlers() {
    connect(btnOpenFil, &QPushButton::clicked, this, [this] { btnOpenFilClick(btnOpenFil); });
}

void TForm1::btnOpenFilClick(QObject*) {
    if (!Controller || ArchiveState.Saving || ArchiveState.Busy)
        return;
    // A save that fails asks whether to go on without it: the user may always open another file.
    if (!SaveAllResultsBeforeDiscard())
        return;
    // On every way out, once busy is cleared: when no built series remains (always so once a file was
    // chosen), the archive record of the old series ends.
    FinalActions afterOpen([this] {
        if (!Controller || !Controller->SeriesBuilt) {
            ArchiveState.HasAnalysis = false;
            ArchiveState.Unsaved = false;
            ArchiveState.ObservationFolder.clear();
            ArchiveState.AnalysisFolder.clear();
            ArchiveState.AppliedSettings.clear();
            ArchiveState.RunSettings.clear();
            TArchiveFlagGuard starting(ArchiveState.StartingAnalysis);
            if (ArchiveState.CommentMemo)
                ArchiveState.CommentMemo->clear();
            if (ArchiveState.PreferredCheck)
                ArchiveState.PreferredCheck->setChecked(false);
        }
        UpdateArchiveStatus();
    });
    {
        TArchiveFlagGuard busy(ArchiveState.Busy);
        const QString before = edFileName->text().trimmed();
        Controller->DoOpenFilterbank();
        // The same file under another letter case keeps its MULTI-BIN rows.
        if (edFileName->text().trimmed().compare(before, Qt::CaseInsensitive) != 0)
            ResetMultiBinResults();
        ReloadObservationSummary();
        BuildQualitySummary();
    }
    afterOpen.Run();
}
