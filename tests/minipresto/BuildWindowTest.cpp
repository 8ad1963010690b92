// "3. Build Time Series" on the real window: the confirmation, its refusals, the archive's guards, and a
// build that a second click, Open, a name edit and the window close cannot disturb while it pumps.
#include "app/MainWindowGlobals.h"
#include "archive/MainWindowRecords.h"
#include "minipresto/Miniprestocontroller.h"

#include "tests/forms/MainWindowFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace tessoral_test;

namespace {

const std::string kTutorial = std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil";

class BuildWindow : public MainWindowTest {
protected:
    // Steps 1 and 2 as they leave the page on tutorial.fil, mitigation off.
    TForm1& Ready() {
        TForm1& form = StartWithCatalogue();
        TMiniPrestoController& c = *form.Controller;
        std::string error;
        EXPECT_TRUE(
            TMiniPrestoController::ReadSigprocHeader(kTutorial, c.Header, c.HeaderSize, c.FileSize, error))
            << error;
        c.FileValid = true;
        c.TimingLoaded = true;
        form.edFileName->setText(QString::fromStdString(kTutorial));
        form.edDM->setText("30");
        form.chkRfiMitigation->setChecked(false);
        form.btnOpenFil->setEnabled(true);
        form.btnBuildTimeSeries->setEnabled(true);
        form.show();
        return form;
    }
    void ClickBuild(TForm1& form) { QTest::mouseClick(form.btnBuildTimeSeries, Qt::LeftButton); }
};

TEST_F(BuildWindow, ConfirmedBuildStartsANewAnalysisAndShowsTheDetectionPage) {
    TForm1& form = Ready();
    TMiniPrestoController& c = *form.Controller;
    const std::string settingsBefore = BuildAnalysisSettingsText(form);
    auto* dmShift = form.findChild<QLabel*>("lblResultDmShiftValue");
    ASSERT_TRUE(dmShift);
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
    const QImage pagesBefore = form.pcMiniPrestoAnalysis->grab().toImage();
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");

    bool busyDuringPump = false;
    bool groupEnabledDuringPump = true;
    bool closedDuringPump = true;
    const QString nameBefore = form.edPulsarName->text();
    // Runs inside the build's first message pump, as the user's clicks and keys would.
    QTimer::singleShot(0, &form, [&] {
        busyDuringPump = ArchiveState.Busy;
        groupEnabledDuringPump = form.grpRfiSettings->isEnabled();
        ClickBuild(form);
        QTest::mouseClick(form.btnOpenFil, Qt::LeftButton);
        QTest::keyClicks(form.edPulsarName, "J0000+0000");
        closedDuringPump = form.close();
    });
    ClickBuild(form);

    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    const platform::MessageRequest& confirm = Dialogs().Shown()[0].request;
    EXPECT_EQ(confirm.text, "Build the time series with RFI mitigation OFF?");
    EXPECT_EQ(confirm.icon, platform::DialogIcon::Question);
    EXPECT_EQ(confirm.buttons, platform::DialogButtons::OkCancel);
    EXPECT_EQ(confirm.defaultButton, platform::DialogResult::Cancel);
    EXPECT_TRUE(busyDuringPump);
    EXPECT_FALSE(groupEnabledDuringPump);
    EXPECT_FALSE(closedDuringPump);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.edPulsarName->text(), nameBefore);

    EXPECT_EQ(c.BuildCounter, 1);
    ASSERT_TRUE(c.SeriesBuilt);
    EXPECT_EQ(form.lblProgress->text(), "Step 3/3 complete - time series ready for Fold/Search");
    EXPECT_EQ(form.pcMiniPrestoAnalysis->currentWidget(), form.tsMiniDetection);
    EXPECT_EQ(dmShift->text(), "16.642 samples");
    // The user sees the DETECTION page in place of READFILE.
    EXPECT_NE(form.pcMiniPrestoAnalysis->grab().toImage(), pagesBefore);
    EXPECT_FALSE(ArchiveState.Busy);
    EXPECT_TRUE(form.grpRfiSettings->isEnabled());
    EXPECT_TRUE(ArchiveState.HasAnalysis);
    EXPECT_EQ(ArchiveState.AppliedSettings, settingsBefore);
    EXPECT_TRUE(form.btnFold->isEnabled());

    // The same build without anyone touching the window gives the same series.
    const std::vector<float> disturbed = c.NormalizedSeries;
    c.DoBuildTimeSeries();
    EXPECT_EQ(c.BuildCounter, 2);
    EXPECT_EQ(c.NormalizedSeries, disturbed);
}

TEST_F(BuildWindow, RefusalsLeaveTheSeriesUnbuilt) {
    struct Case {
        const char* name;
        platform::DialogResult answer;
        const char* dm;
        bool busy;
        const char* message; // the box after the confirmation; nullptr: none
        QWidget* TForm1::*page;
    };
    const Case cases[] = {
        {"cancelled", platform::DialogResult::Cancel, "30", false, nullptr, &TForm1::tsMiniRfiMitigation},
        {"negative DM", platform::DialogResult::Ok, "-1", false, "Invalid DM. DM must be nonnegative.",
         &TForm1::tsMiniReadfile},
        {"DM not a number", platform::DialogResult::Ok, "x", false,
         "Invalid DM. 'x' is not a valid floating point value", &TForm1::tsMiniReadfile},
        {"busy", platform::DialogResult::Ok, "30", true, nullptr, &TForm1::tsMiniReadfile},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Dialogs().Reset();
        TForm1& form = Ready();
        form.edDM->setText(k.dm);
        form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
        ArchiveState.Busy = k.busy;
        Dialogs().ExpectMessage(k.answer, "Confirm RFI settings");
        if (k.message)
            Dialogs().ExpectMessage(platform::DialogResult::Ok);
        ClickBuild(form);
        ArchiveState.Busy = false;
        EXPECT_EQ(Dialogs().Pending(), 0u);
        if (k.message && Dialogs().Shown().size() == 2) {
            EXPECT_EQ(Dialogs().Shown()[1].request.text, k.message);
        }
        EXPECT_EQ(form.pcMiniPrestoAnalysis->currentWidget(), form.*k.page);
        EXPECT_EQ(form.Controller->BuildCounter, 0);
        EXPECT_FALSE(form.Controller->SeriesBuilt);
    }
}

TEST_F(BuildWindow, RestoreDefaultsWaitsForTheRunningStep) {
    TForm1& form = Ready();
    form.cbRfiBlock->setCurrentIndex(4);
    form.cbRfiThreshold->setCurrentIndex(2);
    form.btnOpenFil->setEnabled(false);
    QTest::mouseClick(form.btnRfiDefaults, Qt::LeftButton);
    EXPECT_EQ(form.cbRfiBlock->currentIndex(), 4);
    form.btnOpenFil->setEnabled(true);
    const QImage before = form.grpRfiSettings->grab().toImage();
    QTest::mouseClick(form.btnRfiDefaults, Qt::LeftButton);
    EXPECT_EQ(form.cbRfiBlock->currentIndex(), 2);
    EXPECT_EQ(form.cbRfiThreshold->currentIndex(), 1);
    EXPECT_EQ(form.cbRfiOccupancy->currentIndex(), 1);
    EXPECT_EQ(form.cbRfiBroadband->currentIndex(), 2);
    EXPECT_EQ(form.cbRfiNarrowband->currentIndex(), 2);
    EXPECT_NE(form.grpRfiSettings->grab().toImage(), before);
}

TEST_F(BuildWindow, ApplyBeforeStepsOneAndTwoSaysWhatIsMissing) {
    TForm1& form = Ready();
    form.btnBuildTimeSeries->setEnabled(false);
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    QTest::mouseClick(form.btnRfiApply, Qt::LeftButton);
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text,
              "Open a filterbank and load ATNF timing first. Wait for any running analysis to finish.");
    EXPECT_EQ(form.Controller->BuildCounter, 0);
}

// The RFI page comes up whether or not the build produced a series.
TEST_F(BuildWindow, ApplyTicksMitigationConfirmsAndShowsTheRfiPage) {
    TForm1& form = Ready();
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
    const int before = form.Controller->BuildCounter;
    // Whatever the mitigation pass answers, a failure's box is answered too.
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    QTest::mouseClick(form.btnRfiApply, Qt::LeftButton);
    ASSERT_GE(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(
        Dialogs().Shown()[0].request.text,
        "Build the time series with RFI mitigation ON?\n\nAnalysis block: 2 s\nRejection strength: Standard");
    EXPECT_TRUE(form.chkRfiMitigation->isChecked());
    EXPECT_EQ(form.Controller->BuildCounter, before + (form.Controller->SeriesBuilt ? 1 : 0));
    EXPECT_FALSE(ArchiveState.Busy);
    EXPECT_EQ(form.pcMiniPrestoAnalysis->currentWidget(), form.tsMiniRfiMitigation);
    Dialogs().Reset();
}

} // namespace
