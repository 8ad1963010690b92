// The per-page saves into the observation workspace: the MiniPRESTO data export shared by the three
// SAVE DATA buttons, the log and summary texts, the quality summary and the comparison CSV. Each
// file is written beside its target and replaces it only when complete.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/ArchiveText.h"
#include "archive/MainWindowWorkspace.h"
#include "archive/SaveButtons.h"
#include "archive/Workspace.h"
#include "filterbank/InspectionCanvas.h"
#include "minipresto/Miniprestocontroller.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <exception>
#include <stdexcept>

namespace {

// Progress positions for a data export: the first is shown with the "Preparing" text and the
// second with the "Data saved - 100%" text once the file is committed.
constexpr int kExportStartPosition = 0;
constexpr int kExportDonePosition = 1000;

// One entry per SAVE DATA export: the file name in the workspace data subfolder and the controller
// method that writes it. The method returns false on failure and puts its reason in `message`.
struct TDataExport {
    const char* fileName;
    bool (TMiniPrestoController::*exporter)(const std::string& path, std::string& message);
};

// Export types 1 to 3.
constexpr TDataExport kDataExports[] = {
    {"Detection.csv", &TMiniPrestoController::ExportDetectionCsv},
    {"Validation.csv", &TMiniPrestoController::ExportValidationCsv},
    {"RFI_Mitigation.csv", &TMiniPrestoController::ExportRfiMitigationCsv},
};

// A memo's text as its lines, each followed by CR LF; empty without lines.
std::string MemoText(const QPlainTextEdit& memo) {
    // A document with no text still holds one block, so without this early return an empty memo
    // would give a lone CR LF instead of empty text.
    std::string text;
    if (memo.document()->isEmpty())
        return text;
    // Walks every block, so each line ends with CR LF, the last line included.
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next())
        text += block.text().toStdString() + "\r\n";
    return text;
}

// The messages and target of one memo save, as SaveMemo uses them.
struct TTextSave {
    const char* nothingToSave;
    const char* subfolder;
    const char* fileName;
    const char* failure;
    const char* success;
    // True when RefreshArchiveStatus runs before the success message is shown, false when it runs
    // after the message.
    bool refreshBeforeMessage;
};

constexpr TTextSave kRfiLogSave = {"There is no RFI mitigation log to save.\nBuild the MiniPRESTO time "
                                   "series with RFI mitigation enabled first.",
                                   kWorkspaceLogs,
                                   "RFI_Mitigation.log",
                                   "Unable to save the RFI mitigation log:\n",
                                   "RFI mitigation log saved:\n",
                                   false};
constexpr TTextSave kReadfileLogSave = {
    "There is no READFILE result to save.\nOpen a valid filterbank file first.",
    kWorkspaceLogs,
    "Readfile.log",
    "Unable to save the READFILE log:\n",
    "READFILE log saved:\n",
    false};
// Of the three text saves, only the summary refreshes the archive status before its success
// message.
constexpr TTextSave kSummarySave = {"There is no observation summary to save.",
                                    kWorkspaceMetadata,
                                    "Observation_Summary.txt",
                                    "Unable to save the observation summary:\n",
                                    "Observation summary saved in the observation workspace:\n",
                                    true};

// A cell that was never created reads as empty text, the same as a blank cell.
std::string CellText(const QTableWidget& grid, int row, int column) {
    const QTableWidgetItem* item = grid.item(row, column);
    return item ? item->text().toStdString() : std::string();
}

// The grid's title row and every data row with a first cell, each cell quoted; empty when no data row
// has a first cell.
std::string ComparisonCsvText(const QTableWidget& grid) {
    // Row 0 is always written as the title row. A later row is written only when its first cell
    // has text, and only such rows set anyObservation. For example, with rows {title, "A", ""} the
    // text is the title line and the "A" line.
    std::string text;
    bool anyObservation = false;
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (row > 0) {
            if (CellText(grid, row, 0).empty())
                continue;
            anyObservation = true;
        }
        for (int column = 0; column < grid.columnCount(); ++column) {
            // A comma goes between cells but not before the first, and each cell is quoted by
            // CsvQuote.
            if (column > 0)
                text += ',';
            text += CsvQuote(CellText(grid, row, column));
        }
        text += "\r\n";
    }
    // A grid holding only its title row gives empty text, which the caller reports as nothing to
    // save.
    return anyObservation ? text : std::string();
}

} // namespace

// Without a controller it returns false and shows no message.
bool TForm1::ExportMiniPrestoData(int exportType) {
    if (!Controller)
        return false;
    // The export type is 1-based against the three-entry table, so 0 or 4 is refused here. Type 2
    // selects index 1, which is Validation.csv with ExportValidationCsv.
    if (exportType < 1 || exportType > static_cast<int>(std::size(kDataExports))) {
        ShowWorkspaceMessage("Unknown MiniPRESTO export type.");
        return false;
    }
    const TDataExport& data = kDataExports[exportType - 1];
    std::string path;
    std::string error;
    // The file goes into the workspace data subfolder, the same subfolder the comparison CSV uses.
    if (!WorkspaceFilePath(this, kWorkspaceData, data.fileName, path, error)) {
        ShowWorkspaceMessage("Unable to prepare the observation workspace:\n" + error);
        return false;
    }
    // If the overwrite is declined, nothing is written and the export returns false.
    if (!ConfirmWorkspaceOverwrite(path))
        return false;

    // The lambda captures `path` and `data` by reference. The two strings are the success and
    // failure prefixes handed to RunWorkspaceSave, whose result is returned.
    return RunWorkspaceSave(
        *this, path,
        [&](TSaveProgressDisplay& progress, TSaveButtonsDisabled& buttons) {
            buttons.Disable();
            TWaitCursor hourglass;
            progress.Show(kExportStartPosition, "Preparing data export...");
            // The exporter writes to the temporary path from file.Path(), not to `path`. The
            // target is replaced only by Commit.
            TWorkspaceTempFile file(path);
            std::string message;
            bool exported = false;
            // A thrown exception is turned into the message, so a false return and an exception
            // both end in the same runtime_error below.
            try {
                exported = (Controller.get()->*data.exporter)(file.Path(), message);
            } catch (const std::exception& failure) {
                message = failure.what();
            }
            // Throwing here leaves the lambda before Commit, so the target stays as it was.
            if (!exported)
                throw std::runtime_error(file.ForTarget(message));
            file.Commit();
            progress.Show(kExportDonePosition, "Data saved - 100%");
        },
        "MiniPRESTO data saved in the observation workspace:\n", "Unable to save the MiniPRESTO data:\n");
}

// Clicks that come while ArchiveState.Saving is set are ignored. Type 1 selects Detection.csv, 2
// Validation.csv and 3 RFI_Mitigation.csv.
void TForm1::btnSaveDetectionDataClick(QObject*) {
    if (!ArchiveState.Saving)
        ExportMiniPrestoData(1);
}

void TForm1::btnSaveValidationDataClick(QObject*) {
    if (!ArchiveState.Saving)
        ExportMiniPrestoData(2);
}

void TForm1::btnSaveRfiDataClick(QObject*) {
    if (!ArchiveState.Saving)
        ExportMiniPrestoData(3);
}

namespace {

// The steps run in a fixed order: check the text, resolve the path, confirm the overwrite, write,
// then refresh and show the message. Any step that fails stops the save after showing its own
// message.
void SaveMemo(TForm1& form, const QPlainTextEdit* memo, const TTextSave& save) {
    // A null memo is treated like an empty one and gives the nothing-to-save message.
    const std::string text = memo ? MemoText(*memo) : std::string();
    // The test uses the text trimmed by TrimControl, but the untrimmed text is what gets written.
    if (TrimControl(text).empty()) {
        ShowWorkspaceMessage(save.nothingToSave);
        return;
    }
    std::string path;
    std::string error;
    if (!WorkspaceFilePath(&form, save.subfolder, save.fileName, path, error)) {
        ShowWorkspaceMessage("Unable to prepare the observation workspace:\n" + error);
        return;
    }
    if (!ConfirmWorkspaceOverwrite(path))
        return;
    if (!WriteWorkspaceTextFile(path, text, error)) {
        ShowWorkspaceMessage(save.failure + error);
        return;
    }
    if (save.refreshBeforeMessage)
        form.RefreshArchiveStatus();
    ShowWorkspaceMessage(save.success + path);
    if (!save.refreshBeforeMessage)
        form.RefreshArchiveStatus();
}

} // namespace

void TForm1::btnSaveRfiMitigationLogClick(QObject*) {
    if (!ArchiveState.Saving)
        SaveMemo(*this, memoRfiMitigation, kRfiLogSave);
}

void TForm1::btnSaveReadfileLogClick(QObject*) {
    if (!ArchiveState.Saving)
        SaveMemo(*this, memoReadfile, kReadfileLogSave);
}

void TForm1::btnSaveJsonSummaryClick(QObject*) {
    if (!ArchiveState.Saving)
        SaveMemo(*this, memoJsonSummary, kSummarySave);
}

// The error is cleared first, so a successful write leaves it empty. BuildQualitySummary runs
// before the memo is read into the file.
bool TForm1::WriteQualitySummaryFile(const std::string& path, std::string& error) {
    error.clear();
    if (!memoQualitySummary) {
        error = "QUALITY summary is not available.";
        return false;
    }
    BuildQualitySummary();
    return WriteWorkspaceTextFile(path, MemoText(*memoQualitySummary), error);
}

// Unlike SaveMemo, this handler has no nothing-to-save check and does not call
// RefreshArchiveStatus.
void TForm1::btnSaveQualitySummaryClick(QObject*) {
    if (ArchiveState.Saving)
        return;
    std::string path;
    std::string error;
    if (!WorkspaceFilePath(this, kWorkspaceMetadata, "Quality_Summary.txt", path, error)) {
        ShowWorkspaceMessage("Unable to prepare the observation workspace:\n" + error);
        return;
    }
    if (!ConfirmWorkspaceOverwrite(path))
        return;
    if (WriteQualitySummaryFile(path, error))
        ShowWorkspaceMessage("QUALITY summary saved:\n" + path);
    else
        ShowWorkspaceMessage("Unable to save QUALITY summary:\n" + error);
}

void TForm1::btnCompareSaveCsvClick(QObject*) {
    if (ArchiveState.Saving)
        return;
    // A blank or missing file name is refused before the grid is read at all.
    if (!edFileName || TrimControl(edFileName->text().toStdString()).empty()) {
        ShowWorkspaceMessage(
            "Open a .fil file first so the comparison CSV has a defined observation workspace.");
        return;
    }
    const std::string text =
        gridCompareObservations ? ComparisonCsvText(*gridCompareObservations) : std::string();
    if (text.empty()) {
        ShowWorkspaceMessage("There are no compared observations to save.");
        return;
    }
    std::string path;
    std::string error;
    // This failure message names the missing .fil file as the likely cause, followed by the error
    // text.
    if (!WorkspaceFilePath(this, kWorkspaceData, "Compare_Observations.csv", path, error)) {
        ShowWorkspaceMessage("COMPARE OBSERVATIONS is stored inside the active observation workspace.\n"
                             "Open a .fil file first.\n\n" +
                             error);
        return;
    }
    if (!ConfirmWorkspaceOverwrite(path))
        return;
    if (!WriteWorkspaceTextFile(path, text, error)) {
        ShowWorkspaceMessage("Unable to save comparison CSV:\n" + error);
        return;
    }
    // The archive status is refreshed before the success message is shown.
    RefreshArchiveStatus();
    ShowWorkspaceMessage("Comparison CSV saved in the observation workspace:\n" + path);
}

// Each button is found by its object name, and its click calls the listed handler with the button
// as the sender.
void TForm1::ConnectWorkspaceHandlers() {
    struct Handler {
        const char* button;
        void (TForm1::*click)(QObject*);
    };
    static constexpr Handler kHandlers[] = {
        {"btnSaveRfiMitigationLog", &TForm1::btnSaveRfiMitigationLogClick},
        {"btnSaveReadfileLog", &TForm1::btnSaveReadfileLogClick},
        {"btnSaveJsonSummary", &TForm1::btnSaveJsonSummaryClick},
        {"btnSaveReadfileImage", &TForm1::btnSaveReadfileImageClick},
        {"btnSaveDetectionImage", &TForm1::btnSaveDetectionImageClick},
        {"btnSaveValidationImage", &TForm1::btnSaveValidationImageClick},
        {"btnSaveRfiImage", &TForm1::btnSaveRfiImageClick},
        {"btnSaveJsonImage", &TForm1::btnSaveJsonImageClick},
        {"btnSaveDetectionData", &TForm1::btnSaveDetectionDataClick},
        {"btnSaveValidationData", &TForm1::btnSaveValidationDataClick},
        {"btnSaveRfiData", &TForm1::btnSaveRfiDataClick},
        {"btnSaveQualitySummary", &TForm1::btnSaveQualitySummaryClick},
        {"btnSaveQualityImage", &TForm1::btnSaveQualityImageClick},
        {"btnCompareSaveCsv", &TForm1::btnCompareSaveCsvClick},
    };
    // When findChild finds no child with the name, it returns null, so a button absent from the
    // form is skipped without any message.
    for (const Handler& handler : kHandlers)
        if (auto* button = findChild<QPushButton*>(handler.button))
            connect(button, &QPushButton::clicked, this,
                    [this, button, click = handler.click] { (this->*click)(button); });
}
