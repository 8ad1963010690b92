// Main window handler of "1. Open .fil": the archive's guard around Step 1. The step itself is the
// controller's DoOpenFilterbank; a chosen file, readable or not, ends the current archive record.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "minipresto/Miniprestocontroller.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Clears the busy flag and forgets the archive record of a discarded series on every way out.
class OpenStepScope {
public:
    explicit OpenStepScope(TForm1& form) : form_(form) { ArchiveState.Busy = true; }
    ~OpenStepScope() {
        ArchiveState.Busy = false;
        if (!form_.Controller || !form_.Controller->SeriesBuilt) {
            ArchiveState.HasAnalysis = false;
            ArchiveState.Unsaved = false;
            ArchiveState.ObservationFolder.clear();
            ArchiveState.AnalysisFolder.clear();
            ArchiveState.AppliedSettings.clear();
            ArchiveState.RunSettings.clear();
            ArchiveState.StartingAnalysis = true;
            if (ArchiveState.CommentMemo)
                ArchiveState.CommentMemo->clear();
            if (ArchiveState.PreferredCheck)
                ArchiveState.PreferredCheck->setChecked(false);
            ArchiveState.StartingAnalysis = false;
        }
        form_.UpdateArchiveStatus();
    }
    OpenStepScope(const OpenStepScope&) = delete;
    OpenStepScope& operator=(const OpenStepScope&) = delete;

private:
    TForm1& form_;
};

} // namespace

void TForm1::ConnectMiniPrestoStepHandlers() {
    connect(btnOpenFil, &QPushButton::clicked, this, [this] { btnOpenFilClick(btnOpenFil); });
}

void TForm1::btnOpenFilClick(QObject*) {
    if (!Controller || ArchiveState.Saving || ArchiveState.Busy)
        return;
    if (!SaveAllResults(true))
        return;
    OpenStepScope scope(*this);
    const QString before = edFileName->text().trimmed();
    Controller->DoOpenFilterbank();
    if (edFileName->text().trimmed().compare(before, Qt::CaseInsensitive) != 0)
        ResetMultiBinResults();
    ReloadObservationSummary();
    BuildQualitySummary();
}
