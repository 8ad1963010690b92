// Main window handlers of the MULTI-BIN page: RUN AROUND SUGGESTED with the archive's guards, the grid
// and status line of the rows, the plot's paint handler and MultiBin.csv for Save all.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/ArchiveText.h"
#include "archive/MainWindowRecords.h"
#include "archive/SaveButtons.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/AnalysisStepGuard.h"
#include "minipresto/views/MultiBinPlot.h"
#include "minipresto/views/MultiBinTable.h"
#include "platform/Dialogs.h"
#include "platform/RegionalSettings.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <array>
#include <utility>

namespace {

// kNoSuggestion stands in for the suggested-bins label when that label is absent. kNoRows is the
// CSV error when there is nothing to write.
const char kBoxTitle[] = "Tessoral";
const char kNoSuggestion[] = "Suggested: --";
const char kNoRows[] = "Run MULTI-BIN analysis first.";

// The analysis buttons and the save buttons stay off while the run lets window messages through, and
// get their states back on every way out, an exception included, with the normal cursor.
class TMultiBinButtons {
public:
    // Records each button's enabled state, with a null button counting as disabled, and snapshots
    // the save buttons before anything is turned off. The destructor can then restore the states
    // from before the run instead of enabling everything.
    explicit TMultiBinButtons(TForm1& form)
        : form_(form), buttons_{form.btnOpenFil,      form.btnBuildTimeSeries, form.btnFold,
                                form.btnSearchPeriod, form.btnCalibrateNoise,  form.btnPhaseScramble,
                                form.btnRunMultiBin} {
        for (std::size_t i = 0; i < buttons_.size(); ++i)
            enabled_[i] = buttons_[i] && buttons_[i]->isEnabled();
        SnapshotSaveButtons(&form_, saveButtons_);
    }

    // Kept apart from the constructor so the states are captured first. waiting_ tells the
    // destructor that the wait cursor was set.
    void Disable() {
        for (QPushButton* button : buttons_) {
            if (button)
                button->setEnabled(false);
        }
        EnableSaveButtons(&form_, false);
        RepaintSaveButtons(&form_);
        form_.Controller->Controls().SetWaitCursor(true);
        waiting_ = true;
    }

    // The cursor is reset only if Disable ran. The save buttons and analysis buttons then get back
    // their recorded states.
    ~TMultiBinButtons() {
        if (waiting_)
            form_.Controller->Controls().SetWaitCursor(false);
        RestoreSaveButtons(&form_, saveButtons_);
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            if (buttons_[i])
                buttons_[i]->setEnabled(enabled_[i]);
        }
        RepaintSaveButtons(&form_);
    }
    TMultiBinButtons(const TMultiBinButtons&) = delete;
    TMultiBinButtons& operator=(const TMultiBinButtons&) = delete;

private:
    TForm1& form_;
    std::array<QPushButton*, 7> buttons_;
    std::array<bool, 7> enabled_{};
    TSaveButtonStates saveButtons_;
    bool waiting_ = false;
};

std::string SuggestedText(const TForm1& form) {
    return form.lblSuggestedBins ? form.lblSuggestedBins->text().toStdString() : std::string(kNoSuggestion);
}

// Row 0 of the grid is skipped and result r goes to row r + 1. Results that do not fit are
// dropped: with rowCount 4, only results 0 to 2 are shown. Columns are capped by both
// kMultiBinGridColumns and the grid's column count.
void ShowRows(QTableWidget* grid, const std::vector<TMPMultiBinResult>& rows) {
    if (!grid)
        return;
    for (std::size_t r = 0; r < rows.size() && static_cast<int>(r) + 1 < grid->rowCount(); ++r) {
        const auto texts = MultiBinGridTexts(rows[r]);
        for (int c = 0; c < kMultiBinGridColumns && c < grid->columnCount(); ++c)
            grid->setItem(static_cast<int>(r) + 1, c, new QTableWidgetItem(QString::fromStdString(texts[c])));
    }
}

} // namespace

void TForm1::ConnectMultiBinHandlers() {
    connect(btnRunMultiBin, &QPushButton::clicked, this, [this] { btnRunMultiBinClick(btnRunMultiBin); });
    PaintBoxMultiBin->OnPaint = [this](QPainter& canvas) { PaintBoxMultiBinPaint(canvas); };
}

void TForm1::btnRunMultiBinClick(QObject*) {
    if (ArchiveState.Saving || ArchiveState.Busy)
        return;
    // The run settings are recorded before the Controller check, so they are kept even when no run
    // follows.
    RecordRunSettings(*this, "MultiBin");
    // After busy is cleared, whichever way the run ends.
    struct MarkUnsavedAtTheEnd {
        TForm1& form;
        ~MarkUnsavedAtTheEnd() { form.MarkArchiveUnsaved(true); }
    } unsaved{*this};
    if (!Controller)
        return;
    // Held until the function returns, so busy and the locked inputs also cover the failure dialog
    // at the end.
    TAnalysisStepGuard step(ArchiveState, *Controller);

    bool ok = false;
    std::string error;
    {
        TMultiBinButtons buttons(*this);
        // Old results are cleared before the run, so a failed run leaves no stale rows in the grid
        // or the plot.
        MultiBinResults.clear();
        ResetMultiBinResults();
        buttons.Disable();
        if (lblMultiBinStatus) {
            lblMultiBinStatus->setText(
                QString::fromStdString("Running around " + SuggestedText(*this) + " ..."));
            lblMultiBinStatus->repaint();
        }
        // Lets the status text and the disabled buttons show before the controller's run begins.
        QCoreApplication::processEvents();

        std::vector<TMPMultiBinResult> rows;
        ok = Controller->DoMultiBin(rows, error);
        // On success the grid is cleared again and the new rows are moved in. The status names a
        // best row only when BestMultiBinRow returns an index of 0 or more.
        if (ok) {
            ResetMultiBinResults();
            MultiBinResults = std::move(rows);
            ShowRows(gridMultiBin, MultiBinResults);
            const int best = BestMultiBinRow(MultiBinResults);
            if (best >= 0 && lblMultiBinStatus)
                lblMultiBinStatus->setText(QString::fromStdString(
                    MultiBinBestRowStatus(SuggestedText(*this), MultiBinResults, best)));
            PaintBoxMultiBin->update();
            ReloadObservationSummary();
        }
    }
    if (ok)
        PaintBoxMultiBin->update();
    else
        platform::ShowMessage(kBoxTitle, "MULTI-BIN analysis was not completed:\n" + error);
}

void TForm1::PaintBoxMultiBinPaint(QPainter& canvas) {
    PaintMultiBinPlot(canvas, PaintBoxMultiBin->width(), PaintBoxMultiBin->height(), MultiBinResults);
}

// Fails with kNoRows when there are no results. Otherwise the CSV text uses the regional decimal
// separator and is written as UTF-8.
bool TForm1::BuildMultiBinCsv(const std::string& path, std::string& error) {
    error.clear();
    if (MultiBinResults.empty()) {
        error = kNoRows;
        return false;
    }
    return WriteUtf8File(path, MultiBinCsvText(MultiBinResults, platform::DecimalSeparator()), error);
}
