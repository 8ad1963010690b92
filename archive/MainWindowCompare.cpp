// Main window handlers of the COMPARE OBSERVATIONS page: one grid row per loaded observation summary
// or sidecar, LOAD through the multi-file dialog and CLEAR. The grid is the comparison's only store.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/ComparedObservation.h"
#include "archive/MainWindowRecords.h"
#include "platform/Dialogs.h"

#include <QLabel>
#include <QTableWidget>

namespace {

const char kCompareDialogTitle[] = "Load TESSORAL observations to compare";
const char kCompareDialogFilter[] =
    "TESSORAL observation summaries (*.obs.csv);;TESSORAL JSON sidecars (*.json);;"
    "All supported (*.obs.csv *.json);;All files (*)";

bool CompareGridEmpty(const QTableWidget* grid) {
    const QTableWidgetItem* first = grid->item(1, 0);
    return grid->rowCount() <= 1 || !first || first->text().isEmpty();
}

// Busy for the load or clear; on every way out Busy goes first, then the comparison counts as a change
// of the Analysis (a cancelled dialog too).
class CompareStepScope {
public:
    explicit CompareStepScope(TForm1& form) : form_(form) { ArchiveState.Busy = true; }
    ~CompareStepScope() {
        ArchiveState.Busy = false;
        form_.MarkArchiveUnsaved(true);
    }
    CompareStepScope(const CompareStepScope&) = delete;
    CompareStepScope& operator=(const CompareStepScope&) = delete;

private:
    TForm1& form_;
};

} // namespace

bool TForm1::LoadComparedObservation(const std::string& path, std::string& error) {
    error.clear();
    if (!gridCompareObservations) {
        error = "Comparison grid is not available.";
        return false;
    }
    std::vector<std::string> cells;
    if (!ComparedObservationRow(path, cells, error))
        return false;
    QTableWidget* grid = gridCompareObservations;
    const bool reuse = grid->rowCount() == 2 && CompareGridEmpty(grid);
    const int row = reuse ? 1 : grid->rowCount();
    if (!reuse)
        grid->setRowCount(row + 1);
    for (int column = 0; column < kCompareColumnCount; ++column)
        grid->setItem(row, column, new QTableWidgetItem(QString::fromStdString(cells[column])));
    if (lblCompareStatus) {
        const int loaded = CompareGridEmpty(grid) ? 0 : grid->rowCount() - 1;
        lblCompareStatus->setText(QString::number(loaded) + " observations loaded");
    }
    return true;
}

void TForm1::btnCompareLoadClick(QObject*) {
    if (ArchiveState.Saving || ArchiveState.Busy)
        return;
    RecordRunSettings(*this, "Compare");
    CompareStepScope step(*this);

    platform::FileDialogRequest request;
    request.title = kCompareDialogTitle;
    request.filter = kCompareDialogFilter;
    const std::optional<std::vector<std::string>> chosen = platform::CurrentDialogs().OpenFiles(request);
    if (!chosen)
        return;
    std::string failures;
    for (const std::string& path : *chosen) {
        std::string error;
        if (!LoadComparedObservation(path, error))
            failures += "\n" + FileNamePart(path) + ": " + error;
    }
    if (!failures.empty())
        platform::ShowMessage("Tessoral", "Some observations could not be loaded:\n" + failures);
}

void TForm1::btnCompareClearClick(QObject*) {
    if (ArchiveState.Saving || ArchiveState.Busy)
        return;
    RecordRunSettings(*this, "Compare");
    CompareStepScope step(*this);
    ResetCompareGrid();
}
