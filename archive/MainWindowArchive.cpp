// Main window handlers of the observation archive: the panel that takes over all saving at the
// end of start-up, its status texts, the close query and the quality and comparison pages' resets.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveStatus.h"
#include "archive/ArchiveText.h"
#include "forms/Anchors.h"
#include "forms/StringGrid.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/Shell.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// Headings and widths in the order CompareCells builds its fifteen cells.
constexpr GridColumn kCompareColumns[] = {
    {"File", 150},     {"Source", 145},   {"Start UTC", 145}, {"Duration s", 80}, {"Bins", 60},
    {"Best ms", 105},  {"Pred. ms", 105}, {"Delta us", 90},   {"S/N", 70},        {"Theo sigma", 80},
    {"Cal sigma", 80}, {"Scr sigma", 80}, {"RFI %", 70},      {"Dropped", 70},    {"Integrity", 80},
};
constexpr int kCompareEmptyRows = 2; // the title row and one empty data row
constexpr int kArchivePanelHeight = 38;
// The height the analysis page control gives up at the bottom so the panel fits below it.
constexpr int kAnalysisPagesShrink = 40;

// The controller's result and setting lines for the archive view; none without a controller.
std::vector<std::string> AvailableResultLines(const TMiniPrestoController* controller) {
    // A fresh list, so Lines returns only what the controller wrote.
    NameValueList list;
    if (controller)
        controller->FillAnalysisSettings(list);
    return list.Lines();
}

} // namespace

void TForm1::RefreshArchiveStatus() {
    UpdateArchiveStatus();
}

void TForm1::UpdateArchiveStatus() {
    // Nothing exists to update before BuildArchivePanel has created the status label.
    if (!ArchiveState.StatusLabel)
        return;
    const std::string status = ArchiveStatusText(ArchiveState);
    ArchiveState.StatusLabel->setText(QString::fromStdString(status));
    // The comment and the Preferred box take input only while there is an Analysis to attach them
    // to.
    if (ArchiveState.CommentMemo)
        ArchiveState.CommentMemo->setEnabled(ArchiveState.HasAnalysis);
    if (ArchiveState.PreferredCheck)
        ArchiveState.PreferredCheck->setEnabled(ArchiveState.HasAnalysis);
    ArchiveState.StatusLabel->setToolTip(QString::fromStdString(ArchiveState.AnalysisFolder));
    QString folder = QString::fromStdString(ArchiveState.ObservationFolder);
    lblWorkspacePath->setText(folder.isEmpty() ? QString("Archive: not selected") : folder);
    lblWorkspacePath->setToolTip(folder);
    // While BeginNewAnalysis resets the comment controls the summary page is not rebuilt; its own
    // call at the end refreshes it.
    if (ArchiveState.StartingAnalysis)
        return;
    memoJsonSummary->setPlainText(QString::fromStdString(
        ArchiveSummaryText(ArchiveState, status, edFileName->text().toStdString(),
                           AvailableResultLines(Controller.get()), !MultiBinResults.empty())));
}

void TForm1::MarkArchiveUnsaved(bool settingsChanged) {
    // Before any Analysis, or while the save itself writes, nothing can become unsaved.
    if (!ArchiveState.HasAnalysis || ArchiveState.Saving)
        return;
    ArchiveState.Unsaved = true;
    // Only ever raised here: a comment edit after a settings change keeps the settings flag set.
    if (settingsChanged)
        ArchiveState.SettingsChanged = true;
    UpdateArchiveStatus();
}

void TForm1::BeginNewAnalysis(const std::string& settingsText) {
    ArchiveState.HasAnalysis = true;
    // A new Analysis has no folder, run settings, comment or last save yet; only the applied
    // settings text is kept.
    ArchiveState.AnalysisFolder.clear();
    ArchiveState.AppliedSettings = settingsText;
    ArchiveState.RunSettings.clear();
    ArchiveState.Comment.clear();
    ArchiveState.LastSaved.clear();
    // The input path is the file name box as it reads now, trimmed.
    ArchiveState.InputPath = ExpandFileName(edFileName->text().trimmed().toStdString());
    {
        // Clearing the memo emits textChanged, and with StartingAnalysis raised
        // ArchiveCommentChange returns at once, so the reset is not taken for an edit; setChecked
        // emits no clicked.
        TArchiveFlagGuard starting(ArchiveState.StartingAnalysis);
        if (ArchiveState.CommentMemo)
            ArchiveState.CommentMemo->clear();
        if (ArchiveState.PreferredCheck)
            ArchiveState.PreferredCheck->setChecked(false);
    }
    // Set after the reset because MarkArchiveUnsaved was never reached: a new Analysis always
    // starts unsaved with changed settings.
    ArchiveState.Unsaved = true;
    ArchiveState.SettingsChanged = true;
    UpdateArchiveStatus();
}

void TForm1::ArchiveCommentChange(QObject*) {
    // The memo's text is copied; a click on Preferred reaches here too but only marks the Analysis
    // unsaved.
    if (ArchiveState.StartingAnalysis || ArchiveState.Saving)
        return;
    if (ArchiveState.CommentMemo)
        ArchiveState.Comment = ArchiveState.CommentMemo->toPlainText().toStdString();
    MarkArchiveUnsaved(false);
}

void TForm1::btnExportAllClick(QObject*) {
    SaveAllResults(false);
}

void TForm1::btnOpenWorkspaceClick(QObject*) {
    // The folder is known only once a save has made it.
    if (ArchiveState.ObservationFolder.empty()) {
        platform::ShowMessage("Tessoral", "Save an Analysis first to create the results folder.",
                              platform::DialogIcon::Information);
        return;
    }
    if (!platform::OpenWithDefaultViewer(ArchiveState.ObservationFolder))
        platform::ShowMessage("Tessoral", "The file manager could not open the archive.",
                              platform::DialogIcon::Warning);
}

void TForm1::ConnectArchiveHandlers() {
    connect(btnExportAll, &QPushButton::clicked, this, [this] { btnExportAllClick(btnExportAll); });
    connect(btnOpenWorkspace, &QPushButton::clicked, this,
            [this] { btnOpenWorkspaceClick(btnOpenWorkspace); });
    ConnectSummaryHandlers();
}

void TForm1::ResetCompareGrid() {
    if (!gridCompareObservations)
        return;
    // Back to the fifteen headings, the title row and one empty data row.
    ResetStringGrid(gridCompareObservations, kCompareColumns, kCompareEmptyRows);
    if (lblCompareStatus)
        lblCompareStatus->setText("0 observations loaded");
}

void TForm1::BuildArchivePanel() {
    // Buttons whose names start with btnSave, and the grid's CSV save, are hidden, all but the
    // observatory save; the panel's button does the saving.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        QString name = button->objectName();
        if (button != btnSaveObservatory && (name.startsWith("btnSave") || button == btnCompareSaveCsv))
            button->hide();
    }
    btnReloadJsonSummary->hide();
    btnQualityRefresh->hide();

    // The panel's own controls carry no name: the analysis settings text records every named control.
    auto* panel = new QFrame(tsMiniPresto);
    panel->setFrameShape(QFrame::NoFrame);
    panel->resize(tsMiniPresto->width(), kArchivePanelHeight);
    // Anchored to the page's bottom edge for its current size; the analysis pages are then
    // shortened by 40 to leave it room.
    AnchorControl(panel, Anchor::AlignBottom, tsMiniPresto->size());
    panel->show();
    ResizeAnchoredControl(pcMiniPrestoAnalysis, 0, -kAnalysisPagesShrink);

    // The existing Save all button is moved into the panel; the folder button and path label keep
    // their parents and are only placed.
    btnExportAll->setParent(panel);
    btnExportAll->setGeometry(12, 4, 145, 28);
    btnExportAll->setText("Save all results");
    btnExportAll->show();
    auto* status = new QLabel(panel);
    status->setGeometry(170, 10, 650, 18);
    // Tooltips show even while the window is inactive, so the analysis folder path shown as the
    // tooltip can be read on hover.
    status->setAttribute(Qt::WA_AlwaysShowToolTips);
    status->show();

    btnOpenWorkspace->setGeometry(8, 8, 140, 26);
    btnOpenWorkspace->setText("Open results folder");
    lblWorkspacePath->setGeometry(160, 13, 850, 18);
    auto* commentLabel = new QLabel("Comment:", tsMiniJsonSummary);
    commentLabel->setGeometry(8, 42, 70, 18);
    commentLabel->show();
    // The page may not have been laid out yet: its controls are placed for its design size.
    const QSize summaryDesignSize(kAnalysisPageWidth, kAnalysisPageHeight);
    auto* comment = new QPlainTextEdit(tsMiniJsonSummary);
    comment->setGeometry(80, 40, 780, 48);
    AnchorControl(comment, Anchor::Width, summaryDesignSize);
    comment->show();
    connect(comment, &QPlainTextEdit::textChanged, this, [this, comment] { ArchiveCommentChange(comment); });
    auto* preferred = new QCheckBox("Preferred", tsMiniJsonSummary);
    preferred->setGeometry(875, 43, 140, 24);
    AnchorControl(preferred, Anchor::Right, summaryDesignSize);
    preferred->show();
    connect(preferred, &QCheckBox::clicked, this, [this, preferred] { ArchiveCommentChange(preferred); });
    SetAnchoredGeometry(memoJsonSummary,
                        QRect(8, 96, summaryDesignSize.width() - 16, summaryDesignSize.height() - 104));

    // Kept in the state so the status, comment and Preferred updates reach these unnamed widgets.
    ArchiveState.Panel = panel;
    ArchiveState.StatusLabel = status;
    ArchiveState.CommentMemo = comment;
    ArchiveState.PreferredCheck = preferred;
    // From here on a close request goes through ArchiveCloseQuery.
    OnCloseQuery = &TForm1::ArchiveCloseQuery;
    ArchiveState.ArchiveRoot = JoinPath(platform::ProgramFolder(), "");
    UpdateArchiveStatus();
}

void TForm1::ArchiveCloseQuery(QObject*, bool& canClose) {
    // A close during a save or busy work is refused without asking.
    if (ArchiveState.Saving || ArchiveState.Busy) {
        canClose = false;
        return;
    }
    bool closeAnyway = false;
    // The window closes when SaveAllResultsBeforeClose returns true or sets closeAnyway.
    canClose = SaveAllResultsBeforeClose(closeAnyway) || closeAnyway;
}
