// RUN AROUND SUGGESTED on the real main window: tutorial.fil (a simulated 250 ms pulsar at DM 30, 0.32 ms
// samples, so 781.25 samples per period and the suggestion 256) built through "3. Build Time Series",
// searched once, then run at 512, 256, 128 and 64 bins. The grid, the status line, the plot grabbed as the
// user sees it and MultiBin.csv in both number forms; the DETECTION plots unchanged by the run; clicks,
// edits and the close refused while it runs; a failed run's box; an exception's way out.
#include "app/NameValueList.h"
#include "app/NumberText.h"
#include "archive/SaveButtons.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/Memory.h"
#include "tests/app/RegionalLocales.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/MultiBinTestSupport.h"
#include "tests/minipresto/NoisySeries.h"
#include "tests/minipresto/PlotGrab.h"
#include "tests/minipresto/TutorialWindow.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace tessoral_test;

namespace {

// The status during the run, and also what remains after a failed run.
const char kRunning[] = "Running around Suggested: 256 ...";

// The seven analysis buttons that the run disables and must give back in their earlier states.
std::vector<QPushButton*> AnalysisButtons(TForm1& form) {
    return {form.btnOpenFil,        form.btnBuildTimeSeries, form.btnFold,       form.btnSearchPeriod,
            form.btnCalibrateNoise, form.btnPhaseScramble,   form.btnRunMultiBin};
}

// The states are kept in button order, so comparisons are made position by position.
std::vector<bool> EnabledStates(const std::vector<QPushButton*>& buttons) {
    std::vector<bool> states;
    for (QPushButton* button : buttons)
        states.push_back(button->isEnabled());
    return states;
}

// Starts at row 1, leaving out row 0. A missing item reads as an empty text, which is how a
// cleared page shows as four empty strings.
std::vector<std::string> GridColumn(QTableWidget* grid, int column) {
    std::vector<std::string> texts;
    for (int row = 1; row < grid->rowCount(); ++row) {
        const QTableWidgetItem* item = grid->item(row, column);
        texts.push_back(item ? item->text().toStdString() : std::string());
    }
    return texts;
}

class MultiBinWindow : public MainWindowTest {
protected:
    // Steps 1 and 2 on tutorial.fil as the page leaves them, 250 ms nominal, then the build confirmed.
    TForm1& Built() {
        // The suggestion of 256 follows from the tutorial's 781.25 samples per period.
        TForm1& form = StartWithCatalogue();
        TMiniPrestoController& c = *form.Controller;
        ShowTutorialReadyForBuild(form);
        form.edPeriodMs->setText(kTutorialPeriodMs);
        form.edSearchRangeMs->setText("0.075");
        // The answer is queued before the click so the build's RFI confirmation finds it.
        Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
        QTest::mouseClick(form.btnBuildTimeSeries, Qt::LeftButton);
        EXPECT_TRUE(c.SeriesBuilt);
        return form;
    }

    // A short synthetic series in place of a build, for runs that stop early.
    TForm1& Quick() {
        TForm1& form = StartWithCatalogue();
        TMiniPrestoController& c = *form.Controller;
        // 20000 samples at 0.00032 spacing, with the lambda giving 0 for every sample index, stand
        // in for a build.
        SetNoisySeries(c, 20000, 0.00032, 5, [](std::size_t) { return 0.0f; });
        form.edPeriodMs->setText("250");
        // Unsaved is cleared so the tests can see the run set it again.
        ArchiveState.HasAnalysis = true;
        ArchiveState.Unsaved = false;
        form.show();
        form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniMultiBin);
        return form;
    }
};

TEST_F(MultiBinWindow, TutorialFileAtFourResolutions) {
    TForm1& form = Built();
    TMiniPrestoController& c = *form.Controller;
    EXPECT_EQ(form.lblSuggestedBins->text(), "Suggested: 256");

    // A single search first: its plots, bar, label and bins edit are what the run must give back.
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniDetection);
    QTest::mouseClick(form.btnSearchPeriod, Qt::LeftButton);
    ASSERT_TRUE(c.Searched);
    // A state set by hand, so the restore check covers one the run would not produce itself.
    form.btnCalibrateNoise->setEnabled(false); // as the user left it, whatever the search said
    const QImage searchBefore = form.PaintBoxSearch->grab().toImage();
    const QImage profileBefore = form.PaintBoxProfile->grab().toImage();
    const QString labelBefore = form.lblProgress->text();
    const int barBefore = form.pbMiniPrestoProgress->value();
    const QString measuredBefore = form.findChild<QLabel*>("lblMeasuredBestValue")->text();
    const std::vector<bool> buttonsBefore = EnabledStates(AnalysisButtons(form));
    // These two are enabled so the check after the run compares against buttons that were on.
    form.btnExportAll->setEnabled(true);
    form.btnSaveDetectionImage->setEnabled(true);
    TSaveButtonStates savesBefore;
    SnapshotSaveButtons(&form, savesBefore);

    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniMultiBin);
    bool checked = false;
    // The zero-delay timer fires from the events the run processes, so its checks see the window
    // mid-run; checked proves it fired.
    QTimer::singleShot(0, &form, [&] {
        checked = true;
        EXPECT_TRUE(ArchiveState.Busy);
        EXPECT_EQ(form.lblMultiBinStatus->text(), kRunning);
        EXPECT_EQ(EnabledStates(AnalysisButtons(form)), std::vector<bool>(7, false));
        TSaveButtonStates during;
        SnapshotSaveButtons(&form, during);
        EXPECT_EQ(during.Enabled, TSaveButtonStates{}.Enabled);
        ASSERT_TRUE(QGuiApplication::overrideCursor());
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_FALSE(form.edPeriodMs->isEnabled());
        // The user's clicks, keys and the close change nothing meanwhile.
        form.btnRunMultiBinClick(form.btnRunMultiBin);
        form.btnSearchPeriodClick(form.btnSearchPeriod);
        QTest::keyClicks(form.edDM, "5");
        EXPECT_FALSE(form.close());
    });
    // The pass writes each count into the bins edit while the edit is locked against the user.
    std::vector<std::string> binsDuringRun;
    // The zero-interval watcher records each new text of the bins edit only while the run is busy
    // and the edit is disabled.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &form, [&] {
        const std::string bins = form.edProfileBins->text().toStdString();
        if (ArchiveState.Busy && !form.edProfileBins->isEnabled() &&
            (binsDuringRun.empty() || binsDuringRun.back() != bins))
            binsDuringRun.push_back(bins);
    });
    watcher.start(0);
    QTest::mouseClick(form.btnRunMultiBin, Qt::LeftButton);
    watcher.stop();
    EXPECT_TRUE(checked);
    // The edit's own 100 comes first, then each tested count; after the run it reads 100 again.
    EXPECT_EQ(binsDuringRun, (std::vector<std::string>{"100", "512", "256", "128", "64"}));
    // Only one dialog was shown, the build's confirmation.
    EXPECT_TRUE(Dialogs().Shown().size() == 1) << "only the build's confirmation";
    EXPECT_EQ(form.edDM->text(), "30");
    EXPECT_TRUE(form.isVisible());

    // Four rows, largest count first, each at the simulated period.
    const std::vector<TMPMultiBinResult>& rows = form.MultiBinResults;
    ASSERT_EQ(rows.size(), 4u);
    // Rows come largest count first.
    EXPECT_EQ(GridColumn(form.gridMultiBin, 0), (std::vector<std::string>{"512", "256", "128", "64"}));
    EXPECT_EQ(GridColumn(form.gridMultiBin, 3), std::vector<std::string>(4, "--")) << "no prediction";
    int best = -1;
    // The best row is chosen with the same strict comparison as BestMultiBinRow, so the first of
    // equal sigmas wins.
    double bestSigma = -1e100;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].ProfileBins);
        std::string bestText = GridColumn(form.gridMultiBin, 2)[i];
        // The grid may show a decimal comma, so it is turned into '.' before parsing.
        std::replace(bestText.begin(), bestText.end(), ',', '.');
        EXPECT_NEAR(std::stod(bestText), 250.0, 0.02);
        EXPECT_NEAR(rows[i].BestPeriodMs, 250.0, 0.02);
        // Column 10 must be the calibrated sigma to two decimals as FormatFixed writes it.
        EXPECT_EQ(GridColumn(form.gridMultiBin, 10)[i], FormatFixed(rows[i].CalibratedSigma, 2, 10));
        if (rows[i].CalibratedSigma > bestSigma) {
            bestSigma = rows[i].CalibratedSigma;
            best = i;
        }
    }
    ASSERT_GE(best, 0);
    EXPECT_EQ(form.lblMultiBinStatus->text().toStdString(),
              "Suggested: 256 | tested: 512 / 256 / 128 / 64 | highest calibrated significance: " +
                  std::to_string(rows[best].ProfileBins) + " bins, sigma = " + FormatFixed(bestSigma, 2, 10) +
                  " (direct calibrated result; no multi-bin correction applied).");
    EXPECT_NE(form.memoJsonSummary->toPlainText().indexOf("Multi-Bin: available"), -1);

    // Everything the single steps showed is back, and the buttons are as they were.
    EXPECT_FALSE(ArchiveState.Busy);
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    EXPECT_EQ(EnabledStates(AnalysisButtons(form)), buttonsBefore);
    TSaveButtonStates savesAfter;
    SnapshotSaveButtons(&form, savesAfter);
    EXPECT_EQ(savesAfter.Enabled, savesBefore.Enabled);
    // A finished run marks the analysis unsaved.
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_EQ(form.lblProgress->text(), labelBefore);
    EXPECT_EQ(form.pbMiniPrestoProgress->value(), barBefore);
    EXPECT_EQ(form.edProfileBins->text(), "100");
    EXPECT_EQ(form.findChild<QLabel*>("lblMeasuredBestValue")->text(), measuredBefore);
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniDetection);
    // The DETECTION plots grab to the same images as before the run.
    EXPECT_EQ(form.PaintBoxSearch->grab().toImage(), searchBefore);
    EXPECT_EQ(form.PaintBoxProfile->grab().toImage(), profileBefore);

    // The plot as the user sees it: the four curves in their colours.
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniMultiBin);
    form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
    QCoreApplication::processEvents();
    // The paint box keeps its 1055x220 at a 1095x433 sheet and grows by whatever the sheet grows.
    ASSERT_EQ(form.PaintBoxMultiBin->size(),
              QSize(1055, 220) + form.tsMiniMultiBin->size() - QSize(1095, 433));
    const QImage plot = form.PaintBoxMultiBin->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Writes the grab as MultiBinPlot.png in the current directory.
    plot.save("MultiBinPlot.png", "PNG");
    // Each row's colour covers more than 100 pixels of the grabbed plot.
    for (const QRgb colour : {qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(255, 0, 255)})
        EXPECT_GT(CountColour(plot, colour, plot.rect()), 100) << std::hex << colour;

    // MultiBin.csv: 11 lines, then 512 + 256 + 128 + 64 profile rows; CR LF throughout, no BOM.
    for (const RegionalCase& regional : kRegionalCases) {
        SCOPED_TRACE(regional.name);
        RegionalScope scope(regional);
        const std::string path = program.Path() + "/MultiBin_" + regional.name + ".csv";
        // Pre-filled, so an empty error after success shows BuildMultiBinCsv clears it.
        std::string error = "stale";
        ASSERT_TRUE(form.BuildMultiBinCsv(path, error)) << error;
        EXPECT_TRUE(error.empty());
        const std::string bytes = ReadFileBytes(path);
        EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            lines.push_back(bytes.substr(start, end - start));
        // 960 = 512 + 256 + 128 + 64 profile lines after the 11 header lines.
        ASSERT_EQ(lines.size(), 11u + 960u);
        // The first LF in the file must be the one ending the first CR LF pair.
        EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1) << "no bare line feeds";
        // The period field must hold the regional decimal separator.
        const char separator = std::string(regional.name) == "de_DE" ? ',' : '.';
        for (int i = 1; i <= 4; ++i) {
            const std::vector<std::string> fields = SplitCsvFields(lines[i]);
            ASSERT_EQ(fields.size(), 11u) << lines[i];
            EXPECT_EQ(fields[0], std::to_string(rows[i - 1].ProfileBins));
            EXPECT_NE(fields[2].find(separator), std::string::npos) << fields[2];
            EXPECT_EQ(fields[3], "") << "no prediction";
            // Read with '.' whatever the C library's locale says.
            QString bestField = QString::fromStdString(fields[2]).replace(',', '.');
            EXPECT_NEAR(bestField.toDouble(), rows[i - 1].BestPeriodMs, 1e-8);
        }
        for (std::size_t i = 11; i < lines.size(); ++i)
            ASSERT_EQ(SplitCsvFields(lines[i]).size(), 5u) << lines[i];
    }

    // The series keeps the catalogue version of its build: unknown for this one, built before any
    // lookup; the lookup's version after the next build, whatever later lookups find.
    const auto lookup = [&c] {
        std::string name, raj, decj, error;
        double p0 = 0, dm = 0, p1 = 0, pepoch = 0, ra = 0, dec = 0;
        bool hasP1 = false, hasPEpoch = false;
        EXPECT_TRUE(c.LookupAtnfTiming("B0329+54", true, false, name, p0, dm, hasP1, p1, hasPEpoch, pepoch,
                                       raj, decj, ra, dec, error))
            << error;
    };
    const auto seriesVersion = [&c] {
        NameValueList list;
        c.FillAnalysisSettings(list);
        return list.Value("atnf_catalogue_version");
    };
    lookup();
    // This series was built before any lookup, and a later lookup does not change the version it
    // reports.
    EXPECT_EQ(seriesVersion(), "unknown");
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
    QTest::mouseClick(form.btnBuildTimeSeries, Qt::LeftButton);
    // A rebuild empties the results and the grid.
    EXPECT_TRUE(form.MultiBinResults.empty()) << "a new series empties the page";
    EXPECT_EQ(GridColumn(form.gridMultiBin, 0), std::vector<std::string>(4, ""));
    // The rebuilt series takes the version of the lookup made before it.
    EXPECT_EQ(seriesVersion(), kTestCatalogueVersion);
    std::string catalogue = ValidCatalogueText();
    // Rewrites the catalogue with another version, so the next lookup reports it to the controller
    // while the series keeps the version it was built with.
    catalogue.replace(catalogue.find(kTestCatalogueVersion), std::string(kTestCatalogueVersion).size(),
                      "2.7.0");
    WriteCatalogue(catalogue);
    lookup();
    EXPECT_EQ(c.AtnfVersionOrUnknown(), "2.7.0");
    EXPECT_EQ(seriesVersion(), kTestCatalogueVersion);
}

// A half-range of 10.5 is over the 10 ms limit, so the very first pass, at 512 bins, fails.
TEST_F(MultiBinWindow, FailedRunShowsWhyAndLeavesThePageEmpty) {
    TForm1& form = Quick();
    form.edSearchRangeMs->setText("10.5");
    // Button states that differ from the defaults, so restoring them is a real check.
    form.btnFold->setEnabled(true);
    form.btnPhaseScramble->setEnabled(false);
    const std::vector<bool> buttonsBefore = EnabledStates(AnalysisButtons(form));
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    QTest::mouseClick(form.btnRunMultiBin, Qt::LeftButton);
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text,
              "MULTI-BIN analysis was not completed:\nMULTI-BIN search failed at 512 bins: Search half-range "
              "must be > 0 and <= 10 ms.");
    EXPECT_TRUE(form.MultiBinResults.empty());
    EXPECT_EQ(GridColumn(form.gridMultiBin, 0), std::vector<std::string>(4, ""));
    // After a failure the running text stays in the status line.
    EXPECT_EQ(form.lblMultiBinStatus->text(), "Running around " + form.lblSuggestedBins->text() + " ...");
    EXPECT_EQ(EnabledStates(AnalysisButtons(form)), buttonsBefore);
    EXPECT_FALSE(ArchiveState.Busy);
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_TRUE(form.edPeriodMs->isEnabled());

    // While a save runs or another step is busy the button does nothing at all.
    for (bool TTessoralArchiveState::*flag : {&TTessoralArchiveState::Saving, &TTessoralArchiveState::Busy}) {
        ArchiveState.Unsaved = false;
        ArchiveState.*flag = true;
        form.btnRunMultiBinClick(form.btnRunMultiBin);
        ArchiveState.*flag = false;
        EXPECT_FALSE(ArchiveState.Unsaved);
        EXPECT_EQ(Dialogs().Shown().size(), 1u);
    }
}

// An injected allocation failure lets bad_alloc escape the handler, yet the buttons, the cursor,
// the Busy flag and the period edit are restored.
TEST_F(MultiBinWindow, AnExceptionGivesTheButtonsBack) {
    TForm1& form = Quick();
    form.btnFold->setEnabled(true);
    form.btnExportAll->setEnabled(true);
    const std::vector<bool> buttonsBefore = EnabledStates(AnalysisButtons(form));
    TSaveButtonStates savesBefore;
    SnapshotSaveButtons(&form, savesBefore);
    platform::InjectAllocationFault();
    EXPECT_THROW(form.btnRunMultiBinClick(form.btnRunMultiBin), std::bad_alloc);
    platform::ClearAllocationFaults();
    EXPECT_EQ(EnabledStates(AnalysisButtons(form)), buttonsBefore);
    TSaveButtonStates savesAfter;
    SnapshotSaveButtons(&form, savesAfter);
    EXPECT_EQ(savesAfter.Enabled, savesBefore.Enabled);
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    EXPECT_FALSE(ArchiveState.Busy);
    // Even the failed run leaves the analysis marked unsaved, and no results are kept.
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_TRUE(form.edPeriodMs->isEnabled());
    EXPECT_TRUE(form.MultiBinResults.empty());
}

// With no rows it fails with a message and writes no file; with one default row it still fails
// when the folder does not exist.
TEST_F(MultiBinWindow, CsvNeedsRowsAndAWritableFolder) {
    TForm1& form = StartWithCatalogue();
    std::string error;
    EXPECT_FALSE(form.BuildMultiBinCsv(program.Path() + "/MultiBin.csv", error));
    EXPECT_EQ(error, "Run MULTI-BIN analysis first.");
    EXPECT_FALSE(std::filesystem::exists(program.Path() + "/MultiBin.csv"));
    form.MultiBinResults.resize(1);
    EXPECT_FALSE(form.BuildMultiBinCsv(program.Path() + "/missing/MultiBin.csv", error));
    EXPECT_FALSE(error.empty());
}

} // namespace
