// Main window handler of "3. Build Time Series": the RFI preset check and confirmation, the archive's
// guards around Step 3, and a new archive Analysis for every new series.
#include "app/Formatting.h"
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/MainWindowRecords.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/AnalysisStepGuard.h"
#include "minipresto/views/FinalActions.h"
#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

const char kBoxTitle[] = "Tessoral";

// The RFI settings group stays off while the build runs and comes back on every way out.
class GroupDisabled {
public:
    explicit GroupDisabled(QWidget* group) : group_(group) { group_->setEnabled(false); }
    ~GroupDisabled() { group_->setEnabled(true); }
    GroupDisabled(const GroupDisabled&) = delete;
    GroupDisabled& operator=(const GroupDisabled&) = delete;

private:
    QWidget* group_;
};

} // namespace

void TForm1::ConnectMiniPrestoBuildHandlers() {
    connect(btnBuildTimeSeries, &QPushButton::clicked, this,
            [this] { btnBuildTimeSeriesClick(btnBuildTimeSeries); });
    connect(btnRfiApply, &QPushButton::clicked, this, [this] { btnRfiApplyClick(btnRfiApply); });
    connect(btnRfiDefaults, &QPushButton::clicked, this, [this] { btnRfiDefaultsClick(btnRfiDefaults); });
}

void TForm1::btnRfiDefaultsClick(QObject*) {
    // A running step keeps Open disabled; its settings must not change under it.
    if (!btnOpenFil->isEnabled())
        return;
    const std::pair<QComboBox*, int> defaults[] = {
        {cbRfiBlock, 2}, {cbRfiThreshold, 1}, {cbRfiOccupancy, 1}, {cbRfiBroadband, 2}, {cbRfiNarrowband, 2}};
    for (const auto& [box, index] : defaults) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index);
    }
    RfiSettingChange(cbRfiBlock);
}

void TForm1::btnRfiApplyClick(QObject* sender) {
    if (!btnBuildTimeSeries->isEnabled() || !btnOpenFil->isEnabled()) {
        platform::ShowMessage(kBoxTitle, "Open a filterbank and load ATNF timing first. Wait for any running "
                                         "analysis to finish.");
        return;
    }
    chkRfiMitigation->setChecked(true);
    // The RFI page comes up whether or not the build ran.
    FinalActions showRfiPage([this] { pcMiniPrestoAnalysis->setCurrentWidget(tsMiniRfiMitigation); });
    btnBuildTimeSeriesClick(sender);
    showRfiPage.Run();
}

void TForm1::btnBuildTimeSeriesClick(QObject*) {
    if (!Controller || !btnBuildTimeSeries->isEnabled() || !btnOpenFil->isEnabled())
        return;
    TMPRfiSettings preset;
    if (!Controller->ResolvePagePreset(preset)) {
        platform::ShowMessage(kBoxTitle, "Invalid RFI preset. Use Restore defaults and try again.");
        return;
    }
    const std::string question =
        chkRfiMitigation->isChecked()
            ? "Build the time series with RFI mitigation ON?\n\nAnalysis block: " +
                  cbRfiBlock->currentText().toStdString() +
                  " s\nRejection strength: " + cbRfiThreshold->currentText().toStdString()
            : std::string("Build the time series with RFI mitigation OFF?");
    if (platform::ShowMessage("Confirm RFI settings", question, platform::DialogIcon::Question,
                              platform::DialogButtons::OkCancel,
                              platform::DialogResult::Cancel) != platform::DialogResult::Ok) {
        pcMiniPrestoAnalysis->setCurrentWidget(tsMiniRfiMitigation);
        return;
    }
    if (ArchiveState.Saving || ArchiveState.Busy || !SaveAllResultsBeforeDiscard())
        return;
    try {
        if (ParseFloatInvariant(edDM->text().toStdString()) < 0.0)
            throw std::invalid_argument("DM must be nonnegative.");
    } catch (const std::exception& error) {
        platform::ShowMessage(kBoxTitle, std::string("Invalid DM. ") + error.what());
        return;
    }
    const std::string settingsText = BuildAnalysisSettingsText(*this);
    const std::int32_t buildsBefore = Controller->BuildCounter;

    ArchiveState.HasAnalysis = false;
    ArchiveState.Unsaved = false;
    // On every way out, once busy is cleared and the group enabled again: a new archive record for a
    // new series, otherwise the status of no record.
    FinalActions afterBuild([this, &settingsText, buildsBefore] {
        MiniPrestoAnalysisResize(pcMiniPrestoAnalysis);
        BuildQualitySummary();
        if (Controller->SeriesBuilt && Controller->BuildCounter != buildsBefore)
            BeginNewAnalysis(settingsText);
        else
            UpdateArchiveStatus();
    });
    {
        TAnalysisStepGuard step(ArchiveState, *Controller);
        GroupDisabled settings(grpRfiSettings);
        ResetMultiBinResults();
        memoJsonSummary->clear();
        Controller->DoBuildTimeSeries();
    }
    afterBuild.Run();
}
