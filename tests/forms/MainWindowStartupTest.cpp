/*
 * Checks what FormCreate leaves behind, through the MainWindowTest fixture. It covers the caption
 * and boxes for a present, missing or unusable ATNF catalogue, the default list contents and
 * selections, hidden tabs and buttons, the output file's folder, the archive and analysis panels,
 * the log format and the close query. LogText strips the time stamp from a log line.
 * WithoutDeviceListLines drops the lines whose content depends on attached SDR hardware, so line
 * counts do not depend on the machine. Tests that loop over cases call InitMainWindowGlobals
 * again, so each case starts from fresh process-wide state.
 */
#include "tests/forms/MainWindowFixture.h"

#include "app/Settings.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/ProgramFolder.h"
#include "platform/RegionalSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <cstdlib>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

// The fixed part of the window title; the tests append the catalogue state after three blanks.
const char kBaseCaption[] =
    "Tessoral   1.0.0   18 October 2026     contact@tessoral.example      https://www.tessoral.example";

// The text after the time stamp of a log line ("hh:mm:ss.zzz  text").
QString LogText(const QString& line) {
    // Skips the 12-character time stamp and its two blanks: 12 + 2 = 14.
    return line.mid(14);
}

// Start-up also lists the RTL-SDR dongles; what that logs depends on the machine's driver and USB.
QStringList WithoutDeviceListLines(QStringList lines) {
    // Matching on the text after the time stamp keeps the prefix checks independent of the time.
    lines.removeIf([](const QString& line) {
        const QString text = LogText(line);
        return text.startsWith("Loaded ") || text.startsWith("ERROR: Cannot load ") ||
               text.startsWith("No RTL-SDR detected.");
    });
    return lines;
}

} // namespace

TEST_F(MainWindowTest, FirstStartWithoutCatalogueWarnsOnceAndStaysUsable) {
    // The box is scripted before Start, because start-up itself shows it.
    Dialogs().ExpectMessage(DialogResult::Ok, "ATNF catalogue missing");
    TForm1& form = Start();

    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    const platform::MessageRequest& box = Dialogs().Shown()[0].request;
    EXPECT_EQ(box.icon, platform::DialogIcon::Warning);
    EXPECT_EQ(box.buttons, platform::DialogButtons::Ok);
    EXPECT_EQ(box.text, "Local ATNF catalogue not found.\n\nExpected file:\n" + LocalAtnfCatalogPath() +
                            "\n\nConnect to the Internet and click Update ATNF to create it.");
    // The caption records that the catalogue is missing.
    EXPECT_EQ(form.windowTitle().toStdString(), std::string(kBaseCaption) + "   ATNF Catalogue: missing");

    // Apart from the device lines, the log holds just the version line and the missing-catalogue
    // line.
    QStringList lines = WithoutDeviceListLines(LogLines());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(LogText(lines[0]), "Tessoral 1.0.0");
    EXPECT_EQ(LogText(lines[1]).toStdString(), "ATNF catalogue missing: " + LocalAtnfCatalogPath());
    // A missing catalogue leaves no version, yet start-up completes and opening a file stays
    // enabled.
    EXPECT_TRUE(LocalCatalogueVersion.empty());
    EXPECT_TRUE(StartupComplete);
    EXPECT_TRUE(form.btnOpenFil->isEnabled());
}

TEST_F(MainWindowTest, ValidCatalogueGoesIntoTheCaptionWithoutLogLineOrBox) {
    TForm1& form = StartWithCatalogue();
    EXPECT_TRUE(Dialogs().Shown().empty());
    EXPECT_EQ(form.windowTitle().toStdString(),
              std::string(kBaseCaption) + "   ATNF Catalogue Ver. " + kTestCatalogueVersion);
    EXPECT_EQ(LocalCatalogueVersion, kTestCatalogueVersion);
    // Only the version line remains: a valid catalogue adds nothing to the log.
    EXPECT_EQ(WithoutDeviceListLines(LogLines()).size(), 1);
}

TEST_F(MainWindowTest, UnusableCatalogueIsLoggedAndStartUpGoesOn) {
    struct Case {
        std::string text;
        std::string logPrefix;
    };
    // Text that is not a catalogue is reported as invalid; an empty file is rejected by its size.
    const Case cases[] = {
        {"this is not a catalogue\n", "ATNF catalogue invalid: "},
        {"", "ATNF catalogue unavailable: ATNF file size is invalid (limit 64 MiB)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logPrefix);
        // Each case starts from freshly initialised globals, as SetUp provides for the first case.
        InitMainWindowGlobals();
        WriteCatalogue(c.text);
        TForm1& form = Start();
        EXPECT_TRUE(Dialogs().Shown().empty());
        // Unlike a missing catalogue, an unusable one leaves the bare caption with no suffix.
        EXPECT_EQ(form.windowTitle(), kBaseCaption);
        QStringList lines = WithoutDeviceListLines(LogLines());
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(LogText(lines[1]).startsWith(QString::fromStdString(c.logPrefix)))
            << lines[1].toStdString();
        // "ATNF catalogue invalid: " is 24 characters long, so a longer text proves that a reason
        // follows the prefix.
        EXPECT_GT(LogText(lines[1]).size(), 24);
        EXPECT_TRUE(LocalCatalogueVersion.empty());
        EXPECT_TRUE(StartupComplete);
    }
}

TEST_F(MainWindowTest, DefaultSelectionsAndHiddenPages) {
    TForm1& form = StartWithCatalogue();
    EXPECT_EQ(form.cbInternalFft->currentText(), "1024");
    EXPECT_EQ(form.cbFftWindow->currentText(), "Hann");
    EXPECT_EQ(form.cbChannels->currentText(), "1024");
    EXPECT_EQ(form.cbPulseSamples->currentText(), "8");
    EXPECT_EQ(form.cbSampleRate->currentText(), "2.400");
    EXPECT_EQ(form.cbSdrDevice->currentText(), "RTL-SDR");
    EXPECT_EQ(form.cbAirspyGainMode->currentText(), "Sensitivity");
    EXPECT_EQ(form.cbSampleRate->count(), 6);
    EXPECT_EQ(form.cbChannels->count(), 10);
    EXPECT_EQ(form.edCenterFrequencyMHz->text(), "1308.000");
    EXPECT_EQ(form.edGainDb->text(), "30.0");
    EXPECT_EQ(form.edPpm->text(), "0");
    EXPECT_EQ(form.edObservationTimeSec->text(), "600");
    EXPECT_EQ(form.edPulseWidthMs->text(), "20.0");
    EXPECT_EQ(form.edAirspyMixerGain->text(), "10");
    EXPECT_EQ(form.edAirspyVgaGain->text(), "10");
    EXPECT_EQ(form.lblAcqAtnfStatus->text(), "Pulsar RAJ/DECJ required");
    // The form's FIFO depth and the engine's queue limit agree at 32.
    EXPECT_EQ(form.FifoDepth, 32u);
    EXPECT_EQ(form.Engine.MaxQueueDepth(), 32u);
    EXPECT_EQ(form.AirspyExternalRef, -1);

    QTabWidget* main = form.PageControlMain;
    QTabWidget* analysis = form.pcMiniPrestoAnalysis;
    EXPECT_EQ(main->currentWidget(), form.tsAcquisition);
    EXPECT_FALSE(main->isTabVisible(main->indexOf(form.tsDiagnostics)));
    EXPECT_TRUE(main->isTabVisible(main->indexOf(form.tsMiniPresto)));
    // The validation, quality and compare pages exist but start hidden.
    for (QWidget* hidden : {form.tsMiniValidation, form.tsMiniQuality, form.tsMiniCompareObservations})
        EXPECT_FALSE(analysis->isTabVisible(analysis->indexOf(hidden))) << hidden->objectName().toStdString();
    EXPECT_EQ(analysis->currentWidget(), form.tsMiniDetection);
    EXPECT_EQ(analysis->indexOf(form.tsMiniJsonSummary), analysis->count() - 1);
    EXPECT_EQ(analysis->tabText(analysis->count() - 1), "OBSERVATION SUMMARY");
    EXPECT_TRUE(form.UiTimer->isActive());
    // The UI timer runs every 200 ms from start-up.
    EXPECT_EQ(form.UiTimer->interval(), 200);
}

TEST_F(MainWindowTest, StartUpFillsEveryListInOrderAndSetsUpTheLog) {
    TForm1& form = StartWithCatalogue();
    struct ListCase {
        QComboBox* box;
        QStringList items;
    };
    // Items in order; the defaults checked earlier are positions in these lists, for example 1024
    // is the third FFT size.
    const ListCase lists[] = {
        {form.cbInternalFft, {"256", "512", "1024", "2048", "4096"}},
        {form.cbFftWindow, {"Hann", "Hamming", "Blackman", "Blackman-Harris (4-term)"}},
        {form.cbSdrDevice, {"RTL-SDR", "Airspy"}},
        {form.cbAirspyGainMode, {"Sensitivity", "Linearity", "Manual"}},
        {form.cbSampleRate, {"0.250", "1.024", "1.200", "1.800", "2.048", "2.400"}},
        {form.cbChannels, {"8", "16", "32", "64", "128", "256", "512", "1024", "2048", "4096"}},
        {form.cbPulseSamples, {"4", "5", "8", "10", "16"}},
    };
    for (const ListCase& c : lists) {
        QStringList items;
        for (int i = 0; i < c.box->count(); ++i)
            items << c.box->itemText(i);
        EXPECT_EQ(items, c.items) << c.box->objectName().toStdString();
    }
    EXPECT_EQ(form.lblGain->text(), "Gain (dB)");
    EXPECT_EQ(form.Backend, 0);
    EXPECT_EQ(form.FftWindowType, 0);
    EXPECT_EQ(form.lblAcqAtnfStatus->text(), "Pulsar RAJ/DECJ required");
    EXPECT_TRUE(form.edAcqSourceName->text().isEmpty());
    EXPECT_TRUE(form.edAcqRAJ->text().isEmpty());
    EXPECT_TRUE(form.edAcqDECJ->text().isEmpty());
    EXPECT_FALSE(form.SourceValid);
    EXPECT_EQ(form.RunMode.load(), 0);
    EXPECT_EQ(form.StopRequested.load(), 0);
    // The Band Watch bitmap exists after start-up; the shutdown tests check that it is gone
    // afterwards.
    EXPECT_NE(BandWatchBitmap, nullptr);
    for (QPushButton* hidden : {form.btnSaveReadfileImage, form.btnSaveQualityImage, form.btnSaveJsonImage})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();

    // The log: a monospaced font, long lines scroll instead of wrapping, both scroll bars.
    EXPECT_EQ(form.MemoLog1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form.MemoLog1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.MemoLog1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(QFontInfo(form.MemoLog1->font()).fixedPitch());
    EXPECT_EQ(form.MemoLog1->font().pointSize(), 9);

    // The analysis pages in their final order, OBSERVATION SUMMARY moved to the end.
    QStringList captions;
    for (int i = 0; i < form.pcMiniPrestoAnalysis->count(); ++i)
        captions << form.pcMiniPrestoAnalysis->tabText(i);
    EXPECT_EQ(captions, (QStringList{"DETECTION", "VALIDATION", "RFI MITIGATION", "READFILE", "MULTI-BIN",
                                     "QUALITY", "COMPARE OBSERVATIONS", "OBSERVATION SUMMARY"}));
    QStringList mainCaptions;
    for (int i = 0; i < form.PageControlMain->count(); ++i)
        mainCaptions << form.PageControlMain->tabText(i);
    EXPECT_EQ(mainCaptions, (QStringList{"ACQUISITION", "DIAGNOSTICS", "MiniPRESTO"}));
}

TEST_F(MainWindowTest, OutputFileFollowsTheStoredFolderOnlyWhileItExists) {
    TempFolder chosen;
    struct Case {
        std::string stored; // empty: no settings file
        std::string expectedFolder;
    };
    // With no settings file the output goes to Documents; a stored folder that exists is used
    // without its trailing slash; a stored folder that no longer exists falls back to Documents.
    const Case cases[] = {
        {"", documents.Path()},
        {chosen.Path() + "/", chosen.Path()},
        {chosen.Path() + "/gone/", documents.Path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        InitMainWindowGlobals();
        if (!c.stored.empty()) {
            std::string message;
            // Writes one Files/LastOutputDirectory value to the settings file before start-up
            // reads it.
            ASSERT_TRUE(WriteSettingStrings("Files", {"LastOutputDirectory"}, {c.stored}, 1, message))
                << message;
        }
        TForm1& form = StartWithCatalogue();
        EXPECT_EQ(form.edOutputFile->text().toStdString(), c.expectedFolder + "/pulsar_observation.fil");
    }
}

TEST_F(MainWindowTest, WithoutADocumentsFolderTheOutputFileGoesToTheHomeFolder) {
    TempFolder home;
    // HOME is saved and restored by hand, because setenv changes it for the whole process.
    const char* previous = std::getenv("HOME");
    const std::string previousHome = previous ? previous : "";
    ::setenv("HOME", home.Path().c_str(), 1);
    // Points the Documents folder at a path under the temporary home, which the test does not
    // create.
    platform::SetDocumentsFolderForTesting(home.File("Documents"));
    TForm1& form = StartWithCatalogue();
    const std::string shown = form.edOutputFile->text().toStdString();
    // HOME is restored before the assertions, so a failing check cannot leave it changed.
    if (previous)
        ::setenv("HOME", previousHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_EQ(shown, home.File("pulsar_observation.fil"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(shown)).dir().exists());
}

TEST_F(MainWindowTest, ASettingsFileThatCannotBeReadGivesTheDefaultsWithoutAnyBox) {
    // A folder in the settings file's place: it exists, but reading it fails.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(SettingsFilePath())));
    TForm1& form = StartWithCatalogue();
    EXPECT_TRUE(Dialogs().Shown().empty());
    EXPECT_EQ(form.edOutputFile->text().toStdString(), documents.Path() + "/pulsar_observation.fil");
    // Without readable settings, no observatory counts as saved.
    EXPECT_FALSE(form.ObservatorySaved);
    EXPECT_TRUE(form.edObservatoryName->text().isEmpty());
    // Still only the version line: the unreadable settings are not logged.
    EXPECT_EQ(WithoutDeviceListLines(LogLines()).size(), 1);
    EXPECT_TRUE(StartupComplete);
}

TEST_F(MainWindowTest, StartupCompleteIsFalseWhileStartUpRunsAndTrueAfter) {
    // Records the flag at the moment start-up shows its catalogue box.
    class ObservingDialogs final : public platform::Dialogs {
    public:
        std::vector<bool> completeAtBox;
        platform::DialogResult ShowMessage(const platform::MessageRequest&) override {
            // Records StartupComplete at the moment the box is shown.
            completeAtBox.push_back(StartupComplete);
            return platform::DialogResult::Ok;
        }
        std::optional<std::string> OpenFile(const platform::FileDialogRequest&) override {
            return std::nullopt;
        }
        std::optional<std::string> SaveFile(const platform::FileDialogRequest&) override {
            return std::nullopt;
        }
    } observing;
    ScriptedDialogs& scripted = Dialogs();
    // Installed only around FormCreate; the fixture's scripted dialogs are put back right after
    // it.
    platform::InstallDialogs(&observing);
    EXPECT_FALSE(StartupComplete);
    window = std::make_unique<TForm1>();
    EXPECT_FALSE(StartupComplete);
    // No catalogue was written, so FormCreate shows the missing-catalogue box while the flag is
    // still false.
    window->FormCreate(window.get());
    platform::InstallDialogs(&scripted);
    EXPECT_EQ(observing.completeAtBox, std::vector<bool>{false});
    EXPECT_TRUE(StartupComplete);
}

TEST_F(MainWindowTest, ArchivePanelTakesOverSaving) {
    TForm1& form = StartWithCatalogue();
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        QString name = button->objectName();
        // The save buttons and the compare, reload and quality buttons are hidden in favour of the
        // archive panel; of these, only btnSaveObservatory stays visible.
        if (name.startsWith("btnSave") || name == "btnCompareSaveCsv" || name == "btnReloadJsonSummary" ||
            name == "btnQualityRefresh") {
            EXPECT_EQ(button->isHidden(), name != "btnSaveObservatory") << name.toStdString();
        }
    }
    EXPECT_EQ(form.btnExportAll->text(), "Save all results");
    EXPECT_FALSE(form.btnExportAll->isHidden());
    EXPECT_EQ(form.btnOpenWorkspace->text(), "Open results folder");
    ASSERT_NE(ArchiveState.StatusLabel, nullptr);
    EXPECT_EQ(ArchiveState.StatusLabel->text(), "No analysis");
    EXPECT_EQ(form.lblWorkspacePath->text(), "Archive: not selected");
    EXPECT_FALSE(ArchiveState.PreferredCheck->isEnabled());
    // The archive root defaults to the program folder with a trailing slash.
    EXPECT_EQ(ArchiveState.ArchiveRoot, program.Path() + "/");
    // Row 0 carries the column captions, the last of the 15 being Integrity.
    EXPECT_EQ(form.gridCompareObservations->columnCount(), 15);
    EXPECT_EQ(form.gridCompareObservations->rowCount(), 2);
    EXPECT_EQ(form.gridCompareObservations->item(0, 14)->text(), "Integrity");
    EXPECT_EQ(form.lblCompareStatus->text(), "0 observations loaded");
    EXPECT_TRUE(form.memoQualitySummary->toPlainText().startsWith("TESSORAL OBSERVATION QUALITY SUMMARY"));
}

TEST_F(MainWindowTest, AnalysisPageStartsAtStepOne) {
    TForm1& form = StartWithCatalogue();
    ASSERT_NE(form.Controller, nullptr);
    EXPECT_EQ(form.lblProgress->text(), "Step 1/3 - open a filterbank file");
    EXPECT_EQ(form.pbMiniPrestoProgress->maximum(), 1000);
    // A display value: the user's regional decimal separator, whatever the machine's locale is.
    EXPECT_EQ(form.edSearchRangeMs->text().toStdString(), "0" + platform::DecimalSeparator() + "214");
    EXPECT_TRUE(form.btnOpenFil->isEnabled());
    // Every later step button starts disabled; only opening a file is possible at step one.
    for (QPushButton* step : {form.btnGetATNF, form.btnBuildTimeSeries, form.btnFold, form.btnSearchPeriod,
                              form.btnCalibrateNoise, form.btnPhaseScramble})
        EXPECT_FALSE(step->isEnabled()) << step->objectName().toStdString();
    EXPECT_EQ(form.lblRfiPending->text(),
              "Defaults selected. Build Time Series or Apply and reanalyse to use them.");
    EXPECT_EQ(form.lblRfiApplied->text(), "No RFI analysis yet.");
    EXPECT_EQ(form.lblRfiStrengthHelp->text(),
              "Standard: blocks 6, carriers 8, occupancy 20%. Default thresholds; inspect the mask.");
    EXPECT_EQ(form.gridMultiBin->columnCount(), 11);
    EXPECT_EQ(form.gridMultiBin->rowCount(), 5);
    // Column 7 is hidden by giving it zero width.
    EXPECT_EQ(form.gridMultiBin->columnWidth(7), 0);
    EXPECT_FALSE(form.btnSaveMultiBinImage->isEnabled());
}

TEST_F(MainWindowTest, LogLinesCarryTheLocalTimeAndTwoBlanks) {
    TForm1& form = StartWithCatalogue();
    const std::string text = "Configuration: a test line";
    form.LogLine(text);
    QString last = LogLines().last();
    // A time stamp with milliseconds, two blanks, then the text unchanged.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  Configuration: a test line$")
                    .match(last)
                    .hasMatch())
        << last.toStdString();

    // Every new line is scrolled into view, however long the log has grown.
    form.show();
    // Two hundred lines make the vertical scroll range non-zero, so following the end can be
    // observed.
    for (int i = 0; i < 200; ++i)
        form.LogLine("line " + std::to_string(i));
    QApplication::processEvents();
    QScrollBar* scroll = form.MemoLog1->verticalScrollBar();
    EXPECT_GT(scroll->maximum(), 0);
    // The bar sits at its maximum, so the newest line is in view.
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_TRUE(form.MemoLog1->textCursor().atEnd());
}

TEST_F(MainWindowTest, CloseQueryKeepsTheWindowOpenWhileTheArchiveWorks) {
    TForm1& form = StartWithCatalogue();
    int closed = 0;
    QObject::connect(&form, &TForm1::Closed, [&closed] { ++closed; });
    struct Case {
        // Each case sets the three ArchiveState flags; closes says whether close() must succeed.
        bool saving, busy, unsaved;
        bool closes;
    };
    // Unsaved changes do not hold the window while nothing can be archived yet: the quiet save
    // succeeds and the window closes (once).
    const Case cases[] = {
        {true, false, false, false}, {false, true, false, false}, {false, false, true, true}};
    for (const Case& c : cases) {
        ArchiveState.Saving = c.saving;
        ArchiveState.Busy = c.busy;
        ArchiveState.Unsaved = c.unsaved;
        // close() returns false when the close query refuses.
        EXPECT_EQ(form.close(), c.closes);
    }
    // Only the unsaved case emitted Closed.
    EXPECT_EQ(closed, 1);
}

TEST_F(MainWindowTest, EveryPaintBoxIsARealPaintBoxThatShowsWhatItsHandlerPaints) {
    TForm1& form = StartWithCatalogue();
    const QStringList names = {"pbSpectrum",         "PaintBoxProfile",     "PaintBoxSearch",
                               "PaintBoxTimeSeries", "PaintBoxCalibration", "PaintBoxRfiMask",
                               "PaintBoxMultiBin"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Looked up by object name and cast, so a box that is only a plain QWidget fails here.
        auto* box = dynamic_cast<TPaintBox*>(form.findChild<QWidget*>(name));
        ASSERT_NE(box, nullptr);
        box->resize(40, 30);
        // A box whose handler is not set (an analysis view not drawn yet) keeps its own, and one that
        // is set reaches the screen.
        const auto previous = box->OnPaint;
        // Fills the 40 x 30 box with one colour; reading the pixel at (20, 15) of the grab shows
        // that the handler reached the rendering.
        box->OnPaint = [](QPainter& canvas) { canvas.fillRect(0, 0, 40, 30, QColor(12, 34, 56)); };
        EXPECT_EQ(box->grab().toImage().pixelColor(20, 15), QColor(12, 34, 56));
        // The previous handler is put back, so the window draws as before once the test moves on.
        box->OnPaint = previous;
    }
    int paintBoxes = 0;
    // Counting every TPaintBox child ensures none exists beyond the seven named.
    for (QWidget* child : form.findChildren<QWidget*>())
        paintBoxes += dynamic_cast<TPaintBox*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(paintBoxes, names.size());
}
