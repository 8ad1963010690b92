// "3. Build Time Series" on the real window: the confirmation, its refusals, the archive's guards, and a
// build that a second click, Open, a name edit and the window close cannot disturb while it pumps. After
// a build: nothing starts while the archive saves or a step runs, and an edit that discards the series
// saves the record first, or takes back the value the series was built with when that save fails.
#include "app/MainWindowGlobals.h"
#include "archive/MainWindowRecords.h"
#include "minipresto/Miniprestocontroller.h"

#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/TutorialWindow.h"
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
#include <functional>
#include <tuple>

using namespace tessoral_test;

namespace {

const char kName[] = "J0250+3000";
const char* const kDm = kTutorialDm;
const char* const kPeriodMs = kTutorialPeriodMs;

class BuildWindow : public MainWindowTest {
protected:
    // Steps 1 and 2 as they leave the page on tutorial.fil, mitigation off.
    TForm1& Ready() {
        // The archive record of an earlier window goes with it.
        window.reset();
        InitMainWindowGlobals();
        TForm1& form = StartWithCatalogue();
        // Typing the name forgets the timing, so it comes first.
        form.edPulsarName->setText(kName);
        ShowTutorialReadyForBuild(form);
        form.edPeriodMs->setText(kPeriodMs);
        return form;
    }
    void ClickBuild(TForm1& form) { QTest::mouseClick(form.btnBuildTimeSeries, Qt::LeftButton); }
    // Then a confirmed build: an unsaved archive record of a built series.
    TForm1& Built() {
        TForm1& form = Ready();
        Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
        ClickBuild(form);
        EXPECT_TRUE(form.Controller->SeriesBuilt);
        EXPECT_TRUE(ArchiveState.HasAnalysis);
        Dialogs().Reset();
        return form;
    }
};

TEST_F(BuildWindow, ConfirmedBuildStartsANewAnalysisAndShowsTheDetectionPage) {
    TForm1& form = Ready();
    TMiniPrestoController& c = *form.Controller;
    // A block length other than the default, which Restore defaults must not reset during the build.
    form.cbRfiBlock->setCurrentIndex(3);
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
        form.btnRfiDefaultsClick(form.btnRfiDefaults);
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
    EXPECT_EQ(form.cbRfiBlock->currentIndex(), 3);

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
    using platform::DialogResult;
    struct Case {
        const char* name;
        bool confirms;      // the confirmation is shown and answered with OK (else Cancel)
        int broadbandIndex; // of the hidden box; -1: nothing selected
        const char* dm;
        bool saving, busy;
        const char* message; // the last box shown; nullptr: none after the confirmation
        QWidget* TForm1::*page;
    };
    const Case cases[] = {
        {"cancelled", false, 2, "30", false, false, nullptr, &TForm1::tsMiniRfiMitigation},
        {"negative DM", true, 2, "-1", false, false, "Invalid DM. DM must be nonnegative.",
         &TForm1::tsMiniReadfile},
        {"DM not a number", true, 2, "x", false, false, "Invalid DM. 'x' is not a valid floating point value",
         &TForm1::tsMiniReadfile},
        {"saving", true, 2, "30", true, false, nullptr, &TForm1::tsMiniReadfile},
        {"busy", true, 2, "30", false, true, nullptr, &TForm1::tsMiniReadfile},
        {"no preset", true, -1, "30", false, false, "Invalid RFI preset. Use Restore defaults and try again.",
         &TForm1::tsMiniReadfile},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Dialogs().Reset();
        TForm1& form = Ready();
        form.edDM->setText(k.dm);
        form.cbRfiBroadband->setCurrentIndex(k.broadbandIndex);
        form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
        ArchiveState.Saving = k.saving;
        ArchiveState.Busy = k.busy;
        const bool presetValid = k.broadbandIndex >= 0;
        if (presetValid)
            Dialogs().ExpectMessage(k.confirms ? DialogResult::Ok : DialogResult::Cancel,
                                    "Confirm RFI settings");
        if (k.message)
            Dialogs().ExpectMessage(DialogResult::Ok);
        ClickBuild(form);
        ArchiveState.Saving = ArchiveState.Busy = false;
        EXPECT_EQ(Dialogs().Pending(), 0u);
        ASSERT_EQ(Dialogs().Shown().size(), (presetValid ? 1u : 0u) + (k.message ? 1u : 0u));
        if (k.message) {
            EXPECT_EQ(Dialogs().Shown().back().request.text, k.message);
        }
        EXPECT_EQ(form.pcMiniPrestoAnalysis->currentWidget(), form.*k.page);
        EXPECT_EQ(form.Controller->BuildCounter, 0);
        EXPECT_FALSE(form.Controller->SeriesBuilt);
        EXPECT_FALSE(ArchiveState.HasAnalysis);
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

TEST_F(BuildWindow, NothingStartsWhileTheArchiveSavesOrAStepRuns) {
    TForm1& form = Built();
    TMiniPrestoController& c = *form.Controller;
    form.MultiBinResults.resize(2);
    const auto click = [](QPushButton* button) {
        return [button] { QTest::mouseClick(button, Qt::LeftButton); };
    };
    const auto type = [](QLineEdit* edit, const char* text) {
        return [edit, text] { QTest::keyClicks(edit, text); };
    };
    struct Case {
        const char* name;
        bool saving; // else busy
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Open while saving", true, click(form.btnOpenFil)},
        {"Open while busy", false, click(form.btnOpenFil)},
        {"timing while saving", true, click(form.btnGetATNF)},
        {"timing while busy", false, click(form.btnGetATNF)},
        {"Fold while saving", true, click(form.btnFold)},
        {"Fold while busy", false, click(form.btnFold)},
        {"Search while saving", true, click(form.btnSearchPeriod)},
        {"Search while busy", false, click(form.btnSearchPeriod)},
        {"name edit while saving", true, type(form.edPulsarName, "X")},
        {"DM edit while saving", true, type(form.edDM, "5")},
        {"period edit while saving", true, type(form.edPeriodMs, "0")},
    };
    const auto state = [&] {
        return std::make_tuple(form.lblProgress->text(), form.lblSuggestedBins->text(),
                               form.edPeriodMs->text(), c.BuildCounter, c.SeriesBuilt, c.Folded, c.Searched,
                               ArchiveState.HasAnalysis, ArchiveState.Unsaved, form.MultiBinResults.size());
    };
    const auto before = state();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        (k.saving ? ArchiveState.Saving : ArchiveState.Busy) = true;
        // Without a record the archive's own save has nothing to refuse: only the handler's guard holds.
        ArchiveState.HasAnalysis = false;
        k.act();
        ArchiveState.HasAnalysis = true;
        // The typed characters go back with Saving still set, so that no handler sees them.
        ArchiveState.Saving = true;
        form.edPulsarName->setText(kName);
        form.edDM->setText(kDm);
        form.edPeriodMs->setText(kPeriodMs);
        ArchiveState.Saving = ArchiveState.Busy = false;
        EXPECT_EQ(state(), before);
        EXPECT_TRUE(Dialogs().Shown().empty());
    }

    // Outside a save the smoothing switch marks the record's settings changed.
    ArchiveState.Unsaved = ArchiveState.SettingsChanged = false;
    QTest::mouseClick(form.chkSmoothProfilePlot, Qt::LeftButton);
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_TRUE(ArchiveState.SettingsChanged);
}

TEST_F(BuildWindow, EditThatDiscardsTheSeriesSavesTheRecordFirstOrTakesBackTheAppliedValue) {
    struct Case {
        const char* name;
        QLineEdit* TForm1::*edit;
        const char* typed;
        const char* applied;
        bool saveFails;
    };
    const Case cases[] = {
        {"DM, save fails", &TForm1::edDM, "5", kDm, true},
        {"name, save fails", &TForm1::edPulsarName, "X", kName, true},
        {"DM, saved", &TForm1::edDM, "5", kDm, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Dialogs().Reset();
        TForm1& form = Built();
        TMiniPrestoController& c = *form.Controller;
        form.MultiBinResults.resize(2);
        QLineEdit* edit = form.*k.edit;
        if (k.saveFails) {
            // A record whose series is gone cannot be saved; the user keeps it.
            c.DiscardSeries();
            Dialogs().ExpectMessage(platform::DialogResult::No);
        }
        QTest::keyClicks(edit, k.typed);
        if (k.saveFails) {
            ASSERT_EQ(Dialogs().Shown().size(), 1u);
            EXPECT_EQ(Dialogs().Shown()[0].request.text,
                      "The current Analysis no longer has a valid time series. Save was not completed.\n\n"
                      "Continue without saving? The unsaved results will be lost.");
            EXPECT_EQ(edit->text().toStdString(), k.applied);
            EXPECT_EQ(form.edPeriodMs->text(), kPeriodMs);
            EXPECT_TRUE(ArchiveState.HasAnalysis);
            EXPECT_TRUE(ArchiveState.Unsaved);
            EXPECT_EQ(form.MultiBinResults.size(), 2u);
        } else {
            EXPECT_TRUE(Dialogs().Shown().empty());
            EXPECT_EQ(edit->text().toStdString(), std::string(k.applied) + k.typed);
            EXPECT_FALSE(c.SeriesBuilt);
            EXPECT_FALSE(ArchiveState.HasAnalysis);
            EXPECT_FALSE(ArchiveState.Unsaved);
            EXPECT_TRUE(form.MultiBinResults.empty());
            EXPECT_EQ(ArchiveState.StatusLabel->text(), "No analysis");
        }
    }
}

} // namespace
