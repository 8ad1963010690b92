/*
 * Tests of the main window's summary pages: the quality memo, the observation archive and sidecar
 * memo, and the compare grid, along with the observation-summary writer. Each test starts a window
 * from the fixture, sets ArchiveState flags or widget text, clicks buttons or calls form methods,
 * then compares memo text, grid rows and status labels with exact strings. Helpers count dark
 * pixels to show that a widget drew its text, read a grid row as strings, and write a summary pair
 * through WriteObservationSummary. In the compare grid, loaded observations start at row 1, and an
 * emptied grid keeps two rows.
 */
#include "tests/forms/MainWindowFixture.h"

#include "app/NameValueList.h"
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveState.h"
#include "archive/ObservationSummary.h"
#include "tests/archive/RecordedSidecar.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <sys/stat.h>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

// The archive's part of the quality memo when no file is named: every field shows "--" and the
// sidecar is not available, and the controller's sections are appended after it.
const char kNoFileQualityText[] =
    "TESSORAL OBSERVATION QUALITY SUMMARY\n===================================\n"
    "File: --\nSource: --\n\nACQUISITION INTEGRITY\n---------------------\n"
    "JSON sidecar: not available\n\nTIMING COHERENCE\n----------------\n"
    "Predicted topocentric P: --\nMeasured best P: --\nMeasured - predicted Delta: --";

// Dark pixels: the widget drew its text.
int InkPixels(const QImage& image) {
    // qGray gives 0 to 255, and each pixel below 96 adds 1 because the comparison converts to 0 or
    // 1; for a 900 by 500 grab up to 450000 pixels can count.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 96;
    return ink;
}

// A cell without an item reads as an empty string, so a row with no items equals a vector of empty
// strings, fifteen wide in this grid.
std::vector<std::string> GridRow(const QTableWidget* grid, int row) {
    std::vector<std::string> cells;
    for (int column = 0; column < grid->columnCount(); ++column) {
        const QTableWidgetItem* item = grid->item(row, column);
        cells.push_back(item ? item->text().toStdString() : std::string());
    }
    return cells;
}

// The archive panel's status label stays out of the way for the page's own sidecar view.
class SidecarViewScope {
public:
    // The label is saved and cleared for the scope's lifetime, and the destructor puts it back so
    // later steps see the archive panel's label again.
    SidecarViewScope() : label_(ArchiveState.StatusLabel) { ArchiveState.StatusLabel = nullptr; }
    ~SidecarViewScope() { ArchiveState.StatusLabel = label_; }

private:
    // The label held by ArchiveState when the scope began.
    QLabel* label_;
};

// Adds a start with an analysis present and a writer for observation-summary files to the
// main-window fixture.
class SummaryPagesTest : public MainWindowTest {
protected:
    // Clears Unsaved and SettingsChanged so that a test can see whether a handler set them.
    TForm1& StartAnalysed() {
        TForm1& form = StartWithCatalogue();
        ArchiveState.HasAnalysis = true;
        ArchiveState.Unsaved = false;
        ArchiveState.SettingsChanged = false;
        return form;
    }
    // Writes a text and CSV summary pair named name plus ".txt" and name, with only the pulsar
    // name and S/N filled, and returns the CSV path; a failed write fails the test but still
    // returns the path.
    std::string SummaryCsv(const std::string& name, const std::string& snr) {
        TObservationSummaryInputs in;
        in.PulsarName = "B0329+54";
        in.Snr = snr;
        std::string error;
        EXPECT_TRUE(WriteObservationSummary(in, program.File(name + ".txt"), program.File(name), error))
            << error;
        return program.File(name);
    }
};

TEST_F(SummaryPagesTest, QualityMemoAfterStartUpAndRefresh) {
    TForm1& form = StartWithCatalogue();
    QPlainTextEdit* memo = form.memoQualitySummary;
    // Monospace 12-pixel text with no wrapping and both scroll bars always on keeps the columns of
    // the report aligned.
    EXPECT_EQ(memo->font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(memo->font().pixelSize(), 12);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.memoJsonSummary->font().family(), "DejaVu Sans Mono");
    // The archive's lines, then the controller's sections in their not-run forms.
    EXPECT_EQ(
        memo->toPlainText().toStdString(),
        std::string(kNoFileQualityText) + "\n\nMINIPRESTO ANALYSIS QUALITY\n" + std::string(26, '-') +
            "\nRFI mitigation diagnostics: not available\n\nSTATISTICAL VALIDATION\n" + std::string(22, '-') +
            "\nPeriod-search result: not available\nCalibrate Noise: not run\nPhase Scramble: not run\n\n"
            "NOTE: these are diagnostic facts, not an automatic detection verdict.");

    // A sidecar appears beside the file: REFRESH takes it up, and a second build gives the same text.
    const std::string fil = program.File("J0332.fil");
    // The sidecar is written next to the file before the name is set, so REFRESH finds it on its
    // first build.
    WriteRecordedSidecar(fil);
    form.edFileName->setText(QString::fromStdString(fil));
    form.btnQualityRefresh->click();
    const QString rebuilt = memo->toPlainText();
    EXPECT_TRUE(rebuilt.contains("\nAcquisition gaps: none indicated by FIFO drop accounting\n"));
    EXPECT_TRUE(rebuilt.contains("\nFile: " + QString::fromStdString(fil) + "\n"));
    // A second build yields the same text as the button, so building the summary is repeatable.
    form.BuildQualitySummary();
    EXPECT_EQ(memo->toPlainText(), rebuilt);

    // The memo shows it: the tab's page drawn offscreen has text on it.
    memo->resize(900, 500);
    // The memo is resized to 900 by 500 before the grab; more than 500 dark pixels means text was
    // drawn.
    EXPECT_GT(InkPixels(memo->grab().toImage()), 500);
}

TEST_F(SummaryPagesTest, ObservationSummaryArchiveAndSidecarViews) {
    TForm1& form = StartWithCatalogue();
    QPlainTextEdit* memo = form.memoJsonSummary;
    // With no analysis yet the archive view opens with "No analysis".
    EXPECT_TRUE(memo->toPlainText().startsWith("OBSERVATION ARCHIVE\nNo analysis\n"));
    TMPMultiBinResult row;
    row.ProfileBins = 64;
    row.BestPeriodMs = 714.5;
    row.CalibratedSigma = 4.5;
    // One multi-bin row of 64 bins; reloading must list Multi-Bin as available.
    form.MultiBinResults = {row};
    form.ReloadObservationSummary();
    EXPECT_TRUE(memo->toPlainText().contains("\nMulti-Bin: available\n"))
        << memo->toPlainText().toStdString();

    // The multi-bin section appended to every sidecar view below: Delta is shown as "--", the
    // unset S/N and theoretical sigma as 0.00, and the 4.5 calibrated sigma as 4.50.
    const std::string block =
        "\n\nMULTI-BIN ANALYSIS\n" + std::string(78, '-') +
        "\nTested profile bins: 64\n\nBins    Best period (ms)    Delta (us)    S/N    Theo "
        "sigma    Cal sigma\n64    714.50000000    --    0.00    0.00    4.50\n\n"
        "Highest calibrated significance: 64 bins, sigma = 4.50";
    // The dotted folder name checks that only the file's extension is replaced, giving
    // obs.v1/J0332.json as the sidecar path.
    const std::string fil = program.File("obs.v1/J0332.fil");
    const std::string sidecar = program.File("obs.v1/J0332.json");
    ASSERT_EQ(::mkdir(program.File("obs.v1").c_str(), 0755), 0);
    // The status label stays cleared for the rest of the test.
    SidecarViewScope sidecarView;
    // Cases run in order: a blank name, a file without a sidecar, then the same file with a
    // sidecar holding only an empty object.
    const struct {
        const char* name;
        std::string fileName;
        const char* sidecarBytes; // nullptr: no sidecar
        std::string text;
    } cases[] = {
        {"no file", "  ", nullptr, "Open a .fil file to load its TESSORAL JSON sidecar." + block},
        {"no sidecar", fil, nullptr, "JSON sidecar not found.\n\nExpected file:\n" + sidecar + block},
        {"unreadable", fil, "{\n}\n",
         "Unable to read JSON sidecar.\n\nNo TESSORAL JSON fields could be recognized." + block},
    };
    for (const auto& c : cases) {
        // Only the unreadable case writes a sidecar, and this happens before the name is set and
        // the view reloaded.
        if (c.sidecarBytes)
            WriteFileBytes(sidecar, c.sidecarBytes);
        form.edFileName->setText(QString::fromStdString(c.fileName));
        form.ReloadObservationSummary();
        EXPECT_EQ(memo->toPlainText().toStdString(), c.text) << c.name;
    }
    // A proper sidecar then fills the view through the reload button, and the quality memo takes
    // it up too.
    WriteRecordedSidecar(fil);
    form.btnReloadJsonSummary->click();
    const std::string shown = memo->toPlainText().toStdString();
    // The view must begin with the header, a 78-character rule and the sidecar path, and it must
    // end with the multi-bin block.
    EXPECT_EQ(shown.rfind("TESSORAL OBSERVATION SUMMARY\n" + std::string(78, '=') +
                              "\nJSON file: " + sidecar + "\n",
                          0),
              0u)
        << shown;
    EXPECT_NE(shown.find("\nSource: J0332+5434\n"), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - block.size()), block);
    EXPECT_TRUE(form.memoQualitySummary->toPlainText().contains("Integrity passed: true"));

    // Without the memo nothing can be shown.
    std::string error;
    // With the memo removed, loading fails with an error sentence; the memo is put back afterwards
    // so the window stays whole.
    QPlainTextEdit* kept = form.memoJsonSummary;
    form.memoJsonSummary = nullptr;
    EXPECT_FALSE(form.LoadJsonSidecarSummary(sidecar, error));
    EXPECT_EQ(error, "OBSERVATION SUMMARY memo is not available.");
    form.memoJsonSummary = kept;
}

TEST_F(SummaryPagesTest, LoadThreeFilesTheSecondBad) {
    TForm1& form = StartAnalysed();
    const std::string summary = SummaryCsv("a.obs.csv", "12.5");
    const std::string bad = program.File("notes.txt");
    WriteFileBytes(bad, "hello, world\r\n");
    const std::string sidecar = WriteRecordedSidecar(program.File("J0332.fil"));
    // Three files are picked in one dialog, and the single error box is answered OK.
    Dialogs().ExpectOpenFiles(std::vector<std::string>{summary, bad, sidecar});
    Dialogs().ExpectMessage(DialogResult::Ok);
    form.btnCompareLoad->click();

    // Exactly one file request is made, with its title and filter.
    ASSERT_EQ(Dialogs().FileRequests().size(), 1u);
    EXPECT_EQ(Dialogs().FileRequests()[0].title, "Load TESSORAL observations to compare");
    EXPECT_EQ(Dialogs().FileRequests()[0].filter,
              "TESSORAL observation summaries (*.obs.csv);;TESSORAL JSON sidecars (*.json);;"
              "All supported (*.obs.csv *.json);;All files (*)");
    // Only one message is shown, naming the bad file by its short name.
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text, "Some observations could not be loaded:\n\nnotes.txt: This "
                                                 "CSV is not a TESSORAL observation-summary file.");
    QTableWidget* grid = form.gridCompareObservations;
    // Two good files out of three give rows 1 and 2; the CSV row fills only the source and S/N,
    // while the sidecar row fills its start time and last two columns.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(GridRow(grid, 1),
              (std::vector<std::string>{"a.obs.csv", "B0329+54", "--", "--", "--", "--", "--", "--", "12.5",
                                        "--", "--", "--", "--", "--", "--"}));
    EXPECT_EQ(GridRow(grid, 2),
              (std::vector<std::string>{"J0332.json", "J0332+5434", kRecordedStartUtcText, "12.5", "--", "--",
                                        "--", "--", "--", "--", "--", "--", "--", "0", "true"}));
    // A load counts as a change: the status counts loaded rows, Busy is cleared again, and the run
    // settings gain Compare entries.
    EXPECT_EQ(form.lblCompareStatus->text(), "2 observations loaded");
    EXPECT_FALSE(ArchiveState.Busy);
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_TRUE(ArchiveState.SettingsChanged);
    EXPECT_NE(ArchiveState.RunSettings.find("Compare."), std::string::npos) << ArchiveState.RunSettings;

    // The grid shows the rows.
    grid->resize(1200, 200);
    // The grid is resized to 1200 by 200; more than 300 dark pixels means its rows were drawn.
    EXPECT_GT(InkPixels(grid->grab().toImage()), 300);
}

TEST_F(SummaryPagesTest, CancelLoadsNothingButCountsAsAChange) {
    TForm1& form = StartAnalysed();
    // A cancelled dialog loads nothing, shows no message, and leaves the empty row 1, yet still
    // marks the archive unsaved.
    Dialogs().ExpectOpenFiles(std::nullopt);
    form.btnCompareLoad->click();
    EXPECT_EQ(GridRow(form.gridCompareObservations, 1), std::vector<std::string>(15));
    EXPECT_EQ(form.gridCompareObservations->rowCount(), 2);
    EXPECT_EQ(form.lblCompareStatus->text(), "0 observations loaded");
    EXPECT_TRUE(Dialogs().Shown().empty());
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_FALSE(ArchiveState.Busy);
}

TEST_F(SummaryPagesTest, DuplicatesRowReuseAfterClearAndStatusTexts) {
    TForm1& form = StartAnalysed();
    QTableWidget* grid = form.gridCompareObservations;
    const std::string summary = SummaryCsv("a.obs.csv", "");
    std::string error;
    // Each step may clear first and then loads the same file; clearing brings the grid back to two
    // rows, and the next load reuses row 1.
    const struct {
        bool clearFirst;
        int rows;
        const char* status;
    } steps[] = {{false, 2, "1 observations loaded"},
                 {false, 3, "2 observations loaded"},
                 {true, 2, "1 observations loaded"},
                 {false, 3, "2 observations loaded"}};
    for (const auto& step : steps) {
        if (step.clearFirst) {
            form.btnCompareClear->click();
            EXPECT_EQ(grid->rowCount(), 2);
            EXPECT_EQ(form.lblCompareStatus->text(), "0 observations loaded");
        }
        ASSERT_TRUE(form.LoadComparedObservation(summary, error)) << error;
        EXPECT_EQ(grid->rowCount(), step.rows);
        EXPECT_EQ(form.lblCompareStatus->text(), step.status);
        // Column 8 is the S/N, and the empty S/N is shown as "--".
        EXPECT_EQ(GridRow(grid, step.rows - 1)[8], "--"); // the empty snr
    }
    // A duplicate file is not merged; it gets a second, identical row.
    EXPECT_EQ(GridRow(grid, 1), GridRow(grid, 2));
    // A failed file leaves grid and status as they were.
    EXPECT_FALSE(form.LoadComparedObservation(program.File("none.json"), error));
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(form.lblCompareStatus->text(), "2 observations loaded");
}

TEST_F(SummaryPagesTest, LoadAndClearDoNothingWhileSavingOrBusy) {
    TForm1& form = StartAnalysed();
    std::string error;
    ASSERT_TRUE(form.LoadComparedObservation(SummaryCsv("a.obs.csv", "1"), error)) << error;
    // Each flag is set in turn, and both buttons are tried under each.
    for (bool* flag : {&ArchiveState.Saving, &ArchiveState.Busy}) {
        *flag = true;
        for (QPushButton* button : {form.btnCompareLoad, form.btnCompareClear}) {
            // Unsaved is cleared before every click, so a click that did anything would show up
            // here.
            ArchiveState.Unsaved = false;
            button->click(); // an open dialog would fail the test
            EXPECT_EQ(form.gridCompareObservations->rowCount(), 2);
            EXPECT_EQ(form.lblCompareStatus->text(), "1 observations loaded");
            EXPECT_FALSE(ArchiveState.Unsaved);
            // Run settings stay empty, so the ignored clicks record no Compare entries.
            EXPECT_EQ(ArchiveState.RunSettings, "");
        }
        *flag = false;
    }
}

TEST_F(SummaryPagesTest, InvalidRfiSettingsLeaveBeforeBusy) {
    TForm1& form = StartAnalysed();
    // An index of -1 leaves the RFI threshold without a valid setting.
    form.cbRfiThreshold->setCurrentIndex(-1);
    for (auto handler : {&TForm1::btnCompareLoadClick, &TForm1::btnCompareClearClick}) {
        // Handlers are called directly through member pointers so the exception reaches the test;
        // Busy and Unsaved staying false shows the check runs before the handler marks the archive
        // busy.
        EXPECT_THROW((form.*handler)(&form), ArchiveError);
        EXPECT_FALSE(ArchiveState.Busy);
        EXPECT_FALSE(ArchiveState.Unsaved);
    }
}

// Step 1 on a recording with its sidecar: the archive view names the file, the quality memo reads the
// sidecar, and Save all's summary files take the page as shown.
TEST_F(SummaryPagesTest, OpenedRecordingFillsTheSummaries) {
    TForm1& form = StartWithCatalogue();
    const std::string fil = program.File("tutorial.fil");
    // The tutorial recording is copied into the program folder so that its sidecar can be written
    // beside it.
    WriteFileBytes(fil, ReadFileBytes(std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil"));
    const std::string sidecar = WriteRecordedSidecar(fil);
    Dialogs().ExpectOpenFile(fil);
    form.btnOpenFil->click();
    ASSERT_EQ(form.edFileName->text().toStdString(), fil);

    const QString archive = form.memoJsonSummary->toPlainText();
    EXPECT_TRUE(archive.startsWith("OBSERVATION ARCHIVE\n")) << archive.toStdString();
    EXPECT_TRUE(archive.contains("\nFile: " + QString::fromStdString(fil) + "\n"));
    EXPECT_TRUE(
        form.memoQualitySummary->toPlainText().contains("\nSource: " + form.edPulsarName->text().trimmed() +
                                                        "\n\nACQUISITION INTEGRITY\n---------------------\n"
                                                        "Recording completed: true\n"));

    std::string error;
    // A null form fails with the sentence shown.
    EXPECT_FALSE(WriteObservationSummary(nullptr, program.File("s.txt"), program.File("s.csv"), error));
    EXPECT_EQ(error, "Main form is not available.");
    ASSERT_TRUE(WriteObservationSummary(&form, program.File("s.txt"), program.File("s.csv"), error)) << error;
    const std::string csv = ReadFileBytes(program.File("s.csv"));
    // Each CSV row is a quoted key and value ended by CR LF, and its values come from the file,
    // the sidecar and the page's fields as shown.
    for (const std::string& row : {"\"filterbank\",\"" + fil + "\"", "\"json_file\",\"" + sidecar + "\"",
                                   "\"tstart_mjd\",\"" + form.edTStart->text().trimmed().toStdString() + "\"",
                                   "\"source\",\"" + form.edPulsarName->text().trimmed().toStdString() + "\"",
                                   std::string("\"start_utc\",\"") + kRecordedStartUtcText + "\""})
        EXPECT_NE(csv.find(row + "\r\n"), std::string::npos) << row << "\n" << csv;
    // The text summary has 44 lines.
    EXPECT_EQ(SplitTextLines(ReadFileBytes(program.File("s.txt"))).size(), 44u);
}

} // namespace
