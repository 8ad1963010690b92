/*
 * Tests the main window's archive controls: the bottom panel with the Save all button and status
 * label, the comment memo, the Preferred check, and the OBSERVATION ARCHIVE text in the summary
 * memo. Most tests set `ArchiveState` fields directly and call `UpdateArchiveStatus` to redraw.
 * They then read back the label, the enabled state and the memo text. Tests that raise `Saving` or
 * `Busy` lower them again, because the window refuses to close while either is set.
 * `FolderCatcher` replaces the desktop's file handler so opening the results folder can be
 * observed without a file manager.
 */
#include "tests/forms/MainWindowFixture.h"

#include "archive/ArchiveState.h"
#include "platform/Files.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

// Receives the URLs that the desktop would have opened.
class FolderCatcher : public QObject {
    Q_OBJECT
public:
    // URLs in the order they were handed over.
    QList<QUrl> urls;
public slots:
    // Must be a slot, because `QDesktopServices` calls the handler by its method name.
    void Open(const QUrl& url) { urls.append(url); }
};

QString SummaryText(TForm1& form) {
    return form.memoJsonSummary->toPlainText();
}

// The summary with the controller's result lines (tested with the controller) taken out and checked
// for their count and two of their values.
std::string SummaryWithoutResults(TForm1& form) {
    // Everything from "AVAILABLE RESULTS" up to "Multi-Bin: " is the controller's block. It is
    // checked and then erased, so the remaining text can be compared whole.
    std::string text = SummaryText(form).toStdString();
    const std::string from = "AVAILABLE RESULTS\n";
    const std::size_t start = text.find(from) + from.size();
    const std::size_t end = text.find("Multi-Bin: ");
    const std::string results = text.substr(start, end - start);
    // 17 newlines means 17 result lines, each ending in a newline.
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 17) << results;
    EXPECT_NE(results.find("time_series_ready=no\n"), std::string::npos) << results;
    EXPECT_NE(results.find("atnf_catalogue_version=unknown\n"), std::string::npos) << results;
    return text.erase(start, end - start);
}

} // namespace

TEST_F(MainWindowTest, FreshStartShowsNoAnalysisWithTheCommentControlsDisabled) {
    TForm1& form = StartWithCatalogue();
    ASSERT_NE(ArchiveState.StatusLabel, nullptr);
    EXPECT_EQ(ArchiveState.StatusLabel->text(), "No analysis");
    // Fixed geometry inside the panel: the label starts to the right of the 145-pixel button,
    // which begins at x 12.
    EXPECT_EQ(ArchiveState.StatusLabel->geometry(), QRect(170, 10, 650, 18));
    EXPECT_EQ(ArchiveState.StatusLabel->parentWidget(), ArchiveState.Panel);
    EXPECT_EQ(form.btnExportAll->parentWidget(), ArchiveState.Panel);
    EXPECT_EQ(form.btnExportAll->geometry(), QRect(12, 4, 145, 28));
    EXPECT_EQ(form.lblWorkspacePath->text(), "Archive: not selected");
    EXPECT_FALSE(ArchiveState.CommentMemo->isEnabled());
    EXPECT_FALSE(ArchiveState.PreferredCheck->isEnabled());
    EXPECT_EQ(ArchiveState.PreferredCheck->text(), "Preferred");
    EXPECT_EQ(ArchiveState.PreferredCheck->parentWidget(), form.tsMiniJsonSummary);
    // With no file or folders, the three path lines end right after their captions, and the
    // applied settings block is empty.
    EXPECT_EQ(SummaryWithoutResults(form),
              "OBSERVATION ARCHIVE\nNo analysis\nFile: \nObservation: \nAnalysis: \n\n"
              "APPLIED BUILD SETTINGS\n\nAVAILABLE RESULTS\nMulti-Bin: not run\n"
              "Comment and Preferred apply to this Analysis. Save all updates existing files.\n");

    // The panel lies along the bottom of the MiniPRESTO tab, and the analysis pages make room for it.
    form.resize(1400, 900);
    form.show();
    QApplication::processEvents();
    // `bottom()` is y + height − 1, so the panel is flush with the tab's last row. The analysis
    // pages end no lower than the panel's first row.
    EXPECT_EQ(ArchiveState.Panel->height(), 38);
    EXPECT_EQ(ArchiveState.Panel->geometry().bottom(), form.tsMiniPresto->height() - 1);
    EXPECT_LE(form.pcMiniPrestoAnalysis->geometry().bottom(), ArchiveState.Panel->y());
    form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
    // Grabbing renders the panel, which shows it paints a full-width strip of the panel's height.
    QImage panel = ArchiveState.Panel->grab().toImage();
    EXPECT_EQ(panel.height(), 38);
    EXPECT_EQ(panel.width(), form.tsMiniPresto->width());
}

TEST_F(MainWindowTest, OnlyButtonsNamedBtnSaveAreHiddenByThePanel) {
    WriteCatalogue(ValidCatalogueText());
    window = std::make_unique<TForm1>();
    // Buttons are added before `FormCreate`, so the panel's hiding pass sees them. "btnSave"
    // appears inside "xbtnSaveQuality" but not at its start, so that button stays shown.
    // "btnSaveExtra" is hidden.
    auto* lookalike = new QPushButton("x", window->tsMiniQuality);
    lookalike->setObjectName("xbtnSaveQuality");
    auto* extra = new QPushButton("y", window->tsMiniQuality);
    extra->setObjectName("btnSaveExtra");
    window->FormCreate(window.get());
    TForm1& form = *window;
    // The list also names three buttons outside the btnSave prefix. Meanwhile, btnSaveObservatory,
    // which has the prefix, must stay visible.
    const char* hidden[] = {
        "btnSaveAcquisitionLog", "btnSaveRfiMitigationLog", "btnSaveReadfileImage",   "btnSaveReadfileLog",
        "btnSaveDetectionImage", "btnSaveDetectionData",    "btnSaveValidationImage", "btnSaveValidationData",
        "btnSaveRfiImage",       "btnSaveRfiData",          "btnSaveJsonSummary",     "btnSaveJsonImage",
        "btnSaveMultiBinImage",  "btnSaveMultiBinCsv",      "btnSaveQualitySummary",  "btnSaveQualityImage",
        "btnCompareSaveCsv",     "btnReloadJsonSummary",    "btnQualityRefresh",      "btnSaveExtra"};
    for (const char* name : hidden) {
        auto* button = form.findChild<QPushButton*>(name);
        if (!button)
            continue; // a page that has not gained this button yet
        EXPECT_TRUE(button->isHidden()) << name;
    }
    EXPECT_FALSE(lookalike->isHidden());
    EXPECT_FALSE(form.btnSaveObservatory->isHidden());
    EXPECT_FALSE(form.btnExportAll->isHidden());
}

// Priority shown by the rows: Saving comes first, then No analysis (even with a marker and unsaved
// changes), then Incomplete, then Unsaved changes, then "Saved " plus `LastSaved`. Incomplete
// depends on an INCOMPLETE.txt file inside the Analysis folder. The "nothing-here" path has no
// such file.
TEST_F(MainWindowTest, StatusPriorityTable) {
    TForm1& form = StartWithCatalogue();
    TempFolder analysis;
    WriteFileBytes(analysis.File("INCOMPLETE.txt"), "Save in progress");
    struct Case {
        bool saving, hasAnalysis, incomplete, unsaved;
        const char* status;
    };
    const Case cases[] = {
        {true, true, true, true, "Saving..."},
        {true, false, false, false, "Saving..."},
        {false, false, true, true, "No analysis"},
        {false, true, true, true, "Incomplete - retry Save all"},
        {false, true, false, true, "Unsaved changes"},
        {false, true, false, false, "Saved 2026-10-18 14:05:09 UTC"},
    };
    ArchiveState.LastSaved = "2026-10-18 14:05:09 UTC";
    ArchiveState.ObservationFolder = "/archive/J0332+5434_2026-10-18_140509";
    for (const Case& c : cases) {
        ArchiveState.Saving = c.saving;
        ArchiveState.HasAnalysis = c.hasAnalysis;
        ArchiveState.Unsaved = c.unsaved;
        ArchiveState.AnalysisFolder = c.incomplete ? analysis.Path() : analysis.File("nothing-here");
        form.UpdateArchiveStatus();
        EXPECT_EQ(ArchiveState.StatusLabel->text(), c.status);
        EXPECT_EQ(ArchiveState.StatusLabel->toolTip().toStdString(), ArchiveState.AnalysisFolder);
        // The comment controls follow `HasAnalysis` alone. They stay enabled during a save when an
        // analysis exists.
        EXPECT_EQ(ArchiveState.CommentMemo->isEnabled(), c.hasAnalysis);
        EXPECT_EQ(ArchiveState.PreferredCheck->isEnabled(), c.hasAnalysis);
        EXPECT_TRUE(SummaryText(form).startsWith(QString("OBSERVATION ARCHIVE\n") + c.status + "\n"));
    }
    EXPECT_EQ(form.lblWorkspacePath->text(), "/archive/J0332+5434_2026-10-18_140509");
    EXPECT_EQ(form.lblWorkspacePath->toolTip(), "/archive/J0332+5434_2026-10-18_140509");
    // Lowering `Saving` lets the fixture close the window afterwards.
    ArchiveState.Saving = false;
}

TEST_F(MainWindowTest, SummaryMemoShowsTheArchiveView) {
    TForm1& form = StartWithCatalogue();
    // `InputPath` keeps the trimmed path, while the summary's "File:" line shows the field's text
    // untrimmed.
    form.edFileName->setText("  /data/run.fil ");
    form.MultiBinResults.resize(2);
    ArchiveState.ObservationFolder = "/archive/obs";
    form.BeginNewAnalysis("version=1.0.0\r\npulsar=J0332+5434\r\n");
    EXPECT_EQ(ArchiveState.InputPath, "/data/run.fil");
    // Set after `BeginNewAnalysis`, because that call empties `AnalysisFolder`.
    ArchiveState.AnalysisFolder = "/archive/obs/Analysis_001_mitigation_off";
    form.UpdateArchiveStatus();
    // Applied settings appear with LF endings instead of CRLF. "Multi-Bin: available" follows from
    // the non-empty results list.
    EXPECT_EQ(SummaryWithoutResults(form),
              "OBSERVATION ARCHIVE\nUnsaved changes\nFile:   /data/run.fil \n"
              "Observation: /archive/obs\nAnalysis: /archive/obs/Analysis_001_mitigation_off\n\n"
              "APPLIED BUILD SETTINGS\nversion=1.0.0\npulsar=J0332+5434\n\nAVAILABLE RESULTS\n"
              "Multi-Bin: available\n"
              "Comment and Preferred apply to this Analysis. Save all updates existing files.\n");
    // While the comment is reset by code the summary stays as it was.
    ArchiveState.StartingAnalysis = true;
    ArchiveState.AppliedSettings = "changed=1\r\n";
    form.UpdateArchiveStatus();
    EXPECT_FALSE(SummaryText(form).contains("changed=1"));
    ArchiveState.StartingAnalysis = false;
}

TEST_F(MainWindowTest, NewAnalysisClearsTheCommentControlsAndMarksEverythingUnsaved) {
    TForm1& form = StartWithCatalogue();
    // The comment controls start disabled, so they are enabled first for the typing and the click
    // below to reach them.
    ArchiveState.HasAnalysis = true;
    form.UpdateArchiveStatus();
    QTest::keyClicks(ArchiveState.CommentMemo, "old comment");
    QTest::mouseClick(ArchiveState.PreferredCheck, Qt::LeftButton);
    ASSERT_TRUE(ArchiveState.PreferredCheck->isChecked());
    ArchiveState.AnalysisFolder = "/archive/obs/Analysis_001";
    ArchiveState.InputSha256 = "AB";
    ArchiveState.ObservationFolder = "/archive/obs";
    ArchiveState.LastSaved = "x";
    ArchiveState.RunSettings = "Fold.DM=1\r\n";
    ArchiveState.Unsaved = false;
    ArchiveState.SettingsChanged = false;

    // `BeginNewAnalysis` keeps the observation folder and the input hash but empties every
    // per-Analysis field. It marks both unsaved and settings-changed, and leaves
    // `StartingAnalysis` lowered again.
    form.BeginNewAnalysis("DM=26.7641\r\n");
    EXPECT_TRUE(ArchiveState.HasAnalysis);
    EXPECT_EQ(ArchiveState.AnalysisFolder, "");
    EXPECT_EQ(ArchiveState.AppliedSettings, "DM=26.7641\r\n");
    EXPECT_EQ(ArchiveState.RunSettings, "");
    EXPECT_EQ(ArchiveState.Comment, "");
    EXPECT_EQ(ArchiveState.LastSaved, "");
    EXPECT_EQ(ArchiveState.ObservationFolder, "/archive/obs");
    EXPECT_EQ(ArchiveState.InputSha256, "AB");
    EXPECT_FALSE(ArchiveState.StartingAnalysis);
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_TRUE(ArchiveState.SettingsChanged);
    EXPECT_EQ(ArchiveState.CommentMemo->toPlainText(), "");
    EXPECT_FALSE(ArchiveState.PreferredCheck->isChecked());
    EXPECT_TRUE(ArchiveState.CommentMemo->isEnabled());
    EXPECT_EQ(ArchiveState.StatusLabel->text(), "Unsaved changes");

    // Change events raised while code resets the controls leave the comment alone.
    ArchiveState.Comment = "kept";
    ArchiveState.StartingAnalysis = true;
    ArchiveState.CommentMemo->setPlainText("by code");
    ArchiveState.StartingAnalysis = false;
    EXPECT_EQ(ArchiveState.Comment, "kept");
}

TEST_F(MainWindowTest, CommentAndPreferredMarkUnsavedWithoutChangingSettings) {
    TForm1& form = StartWithCatalogue();
    form.BeginNewAnalysis("a=1\r\n");
    ArchiveState.Unsaved = false;
    ArchiveState.SettingsChanged = false;
    ArchiveState.LastSaved = "2026-10-18 14:05:09 UTC";
    form.UpdateArchiveStatus();
    ASSERT_EQ(ArchiveState.StatusLabel->text(), "Saved 2026-10-18 14:05:09 UTC");

    // Typing updates `Comment` and marks the archive unsaved. It does not count as a settings
    // change.
    QTest::keyClicks(ArchiveState.CommentMemo, "Good \"night\"");
    EXPECT_EQ(ArchiveState.Comment, "Good \"night\"");
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_FALSE(ArchiveState.SettingsChanged);
    EXPECT_EQ(ArchiveState.StatusLabel->text(), "Unsaved changes");

    // After `Comment` is cleared by hand, ticking Preferred brings the memo's text back into
    // `Comment`. So the Preferred handler reads the memo too.
    ArchiveState.Comment.clear();
    ArchiveState.Unsaved = false;
    QTest::mouseClick(ArchiveState.PreferredCheck, Qt::LeftButton);
    EXPECT_TRUE(ArchiveState.PreferredCheck->isChecked());
    EXPECT_EQ(ArchiveState.Comment, "Good \"night\"");
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_FALSE(ArchiveState.SettingsChanged);

    // During a save the events are ignored.
    ArchiveState.Unsaved = false;
    ArchiveState.Saving = true;
    ArchiveState.CommentMemo->setPlainText("during save");
    EXPECT_EQ(ArchiveState.Comment, "Good \"night\"");
    EXPECT_FALSE(ArchiveState.Unsaved);
    ArchiveState.Saving = false;
}

TEST_F(MainWindowTest, MarkArchiveUnsavedNeedsAnAnalysisAndNoSave) {
    TForm1& form = StartWithCatalogue();
    struct Case {
        bool hasAnalysis, saving, argument;
        bool unsaved, settingsChanged;
    };
    // Rows: without an analysis, or during a save, nothing changes. Otherwise `Unsaved` is set and
    // `SettingsChanged` takes the argument.
    const Case cases[] = {{false, false, true, false, false},
                          {true, true, true, false, false},
                          {true, false, false, true, false},
                          {true, false, true, true, true}};
    for (const Case& c : cases) {
        ArchiveState.HasAnalysis = c.hasAnalysis;
        ArchiveState.Saving = c.saving;
        ArchiveState.Unsaved = false;
        ArchiveState.SettingsChanged = false;
        ArchiveState.StatusLabel->setText("untouched");
        form.MarkArchiveUnsaved(c.argument);
        EXPECT_EQ(ArchiveState.Unsaved, c.unsaved);
        EXPECT_EQ(ArchiveState.SettingsChanged, c.settingsChanged);
        // The status label is rewritten only when the call marks the archive unsaved.
        EXPECT_EQ(ArchiveState.StatusLabel->text() == "untouched", !c.unsaved);
    }
    ArchiveState.Saving = false;
}

TEST_F(MainWindowTest, CloseIsRefusedSilentlyWhileTheArchiveWorks) {
    TForm1& form = StartWithCatalogue();
    int closed = 0;
    QObject::connect(&form, &TForm1::Closed, [&closed] { ++closed; });
    // `close()` returns false while `Busy` or `Saving` is set. No dialog is shown, and `Closed` is
    // not emitted until the allowed close.
    ArchiveState.Busy = true;
    EXPECT_FALSE(form.close());
    ArchiveState.Busy = false;
    ArchiveState.Saving = true;
    EXPECT_FALSE(form.close());
    ArchiveState.Saving = false;
    EXPECT_TRUE(Dialogs().Shown().empty());
    EXPECT_TRUE(form.close());
    EXPECT_EQ(closed, 1);
}

TEST_F(MainWindowTest, OpenResultsFolderNeedsASavedAnalysisAndReportsAFailingFileManager) {
    TForm1& form = StartWithCatalogue();
    // The Ok answer is queued before the click that raises the message box.
    Dialogs().ExpectMessage(DialogResult::Ok);
    QTest::mouseClick(form.btnOpenWorkspace, Qt::LeftButton);
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text, "Save an Analysis first to create the results folder.");

    TempFolder observation;
    ArchiveState.ObservationFolder = observation.Path();
    FolderCatcher catcher;
    // File URLs go to `FolderCatcher::Open` instead of the desktop. The handler is removed right
    // after, so later tests open nothing through it.
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    QTest::mouseClick(form.btnOpenWorkspace, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), observation.Path());
    EXPECT_EQ(Dialogs().Shown().size(), 1u);

    // A handler that cannot be called stands for a desktop without a file manager.
    QDesktopServices::setUrlHandler("file", &catcher, "NoSuchSlot");
    Dialogs().ExpectMessage(DialogResult::Ok);
    QTest::mouseClick(form.btnOpenWorkspace, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(Dialogs().Shown().size(), 2u);
    EXPECT_EQ(Dialogs().Shown()[1].request.text, "The file manager could not open the archive.");
    EXPECT_EQ(ArchiveState.ObservationFolder, observation.Path());
}

// The guard raises the flag in its constructor and lowers it again when stack unwinding destroys
// it.
TEST(ArchiveFlagGuard, ClearsItsFlagWhenAnExceptionLeavesTheScope) {
    bool flag = false;
    try {
        TArchiveFlagGuard guard(flag);
        EXPECT_TRUE(flag);
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(flag);
}

#include "MainWindowArchiveTest.moc"
