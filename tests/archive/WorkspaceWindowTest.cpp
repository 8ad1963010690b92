// The per-page saves from the real main window: the workspace of the file edits, the data export with
// its progress display, the page image with its caption band, the text saves and the comparison CSV.
#include "tests/forms/MainWindowFixture.h"

#include "archive/CaptionBand.h"
#include "archive/MainWindowWorkspace.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/WorkerFaults.h"
#include "tests/minipresto/WorkerThreads.h"
#include "tests/support/HangWatchdog.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

// Runs the action with one more message box expected than the test scripted already, and gives the
// text of the last box shown.
std::string MessageOf(const std::function<void()>& action, DialogResult answer = DialogResult::Ok) {
    // Counts the boxes shown before the action, so an action that shows none returns an empty
    // string rather than an older box's text.
    ScriptedDialogs& dialogs = Dialogs();
    const std::size_t before = dialogs.Shown().size();
    dialogs.ExpectMessage(answer);
    action();
    // Pending 0 means every scripted answer was consumed by the action, including answers the
    // caller queued beforehand.
    EXPECT_EQ(dialogs.Pending(), 0u);
    return dialogs.Shown().size() > before ? dialogs.Shown().back().request.text : std::string();
}

// What the page showed at each repaint of a control during a save.
class PaintProbe : public QObject {
public:
    // Installs itself on construction and removes itself in the destructor, so the probe must not
    // outlive the watched widget.
    PaintProbe(QWidget* watched, std::function<void()> look) : watched_(watched), look_(std::move(look)) {
        watched_->installEventFilter(this);
    }
    ~PaintProbe() override { watched_->removeEventFilter(this); }
    // Returning false lets each paint go ahead. The callback only samples state at the moment the
    // widget repaints during a save.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            look_();
        return false;
    }

private:
    QWidget* watched_;
    std::function<void()> look_;
};

class WorkspaceWindow : public MainWindowTest {
protected:
    // The window is shown at a fixed size so page grabs have real geometry. The file edit gets
    // surrounding spaces, so every save also proves that the name is trimmed.
    TForm1& StartOnTheAnalysisPage() {
        TForm1& form = StartWithCatalogue();
        form.resize(1200, 820);
        form.show();
        form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
        QApplication::processEvents();
        form.edFileName->setText(QString::fromStdString(" " + files.File("J0332.fil") + " "));
        return form;
    }
    // Resets the Saving flag raised by the save-all test and clears any unconsumed faults, before
    // the base fixture tears down.
    void TearDown() override {
        platform::ClearFileFaults();
        ArchiveState.Saving = false;
        MainWindowTest::TearDown();
    }
    // The workspace folder expected for J0332.fil in files.
    std::string Workspace() const { return files.File("J0332_TESSORAL"); }

    TempFolder files;
};

} // namespace

TEST_F(WorkspaceWindow, FolderComesFromTheFileEditThenTheOutputFile) {
    TForm1& form = StartWithCatalogue();
    struct Case {
        const char* fileName;
        const char* outputFile;
        const char* folder;
        const char* error;
    };
    // The file edit wins when it has text, and an empty one falls back to the output file; both
    // are trimmed. With neither, the folder is emptied and the error is set.
    const Case cases[] = {
        {"  /obs/J0332.fil ", "/rec/out.fil", "/obs/J0332_TESSORAL", ""},
        {"", " /rec/out.fil", "/rec/out_TESSORAL", ""},
        {" \t", "", "", "No observation file is selected. Open a .fil file first."},
    };
    for (const Case& c : cases) {
        form.edFileName->setText(c.fileName);
        form.edOutputFile->setText(c.outputFile);
        std::string folder = "stale";
        std::string error = "stale";
        // Both outs start as "stale" to show that each one is overwritten, with an empty error on
        // success.
        EXPECT_EQ(WorkspaceFolderOfCurrentFile(&form, folder, error), std::string(c.error).empty())
            << c.fileName;
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(error, c.error);
    }
    std::string folder;
    std::string error;
    // A null form is refused before any folder is worked out.
    EXPECT_FALSE(WorkspaceFilePath(nullptr, "Data", "Detection.csv", folder, error));
    EXPECT_EQ(error, "Main form is not available.");

    // With both edits empty every save says so after its own preface.
    form.memoReadfile->setPlainText("READFILE");
    // The save handler puts its own preface line in front of the workspace error.
    EXPECT_EQ(
        MessageOf([&] { form.btnSaveReadfileLogClick(nullptr); }),
        "Unable to prepare the observation workspace:\nNo observation file is selected. Open a .fil file "
        "first.");
}

TEST_F(WorkspaceWindow, TextSavesWriteTheMemoOrSayThereIsNothing) {
    TForm1& form = StartOnTheAnalysisPage();
    // A memo of only spaces, tabs and newlines counts as empty. The refusal comes before any
    // workspace folder is made.
    form.memoReadfile->setPlainText("  \n\n \t");
    EXPECT_EQ(MessageOf([&] { form.btnSaveReadfileLogClick(nullptr); }),
              "There is no READFILE result to save.\nOpen a valid filterbank file first.");
    EXPECT_FALSE(platform::FolderExists(Workspace()));

    struct Case {
        QPlainTextEdit* memo;
        void (TForm1::*click)(QObject*);
        const char* file;
        const char* success;
    };
    const Case cases[] = {
        {form.memoReadfile, &TForm1::btnSaveReadfileLogClick, "/Logs/Readfile.log", "READFILE log saved:\n"},
        {form.memoRfiMitigation, &TForm1::btnSaveRfiMitigationLogClick, "/Logs/RFI_Mitigation.log",
         "RFI mitigation log saved:\n"},
        {form.memoJsonSummary, &TForm1::btnSaveJsonSummaryClick, "/Metadata/Observation_Summary.txt",
         "Observation summary saved in the observation workspace:\n"},
    };
    // Each memo save goes to its own subfolder and shows its own confirmation text.
    for (const Case& c : cases) {
        c.memo->setPlainText("  First line \nSecond line");
        const std::string path = Workspace() + c.file;
        EXPECT_EQ(MessageOf([&] { (form.*c.click)(nullptr); }), c.success + path);
        // Lines keep their inner spaces and are ended with CRLF, the last line included.
        EXPECT_EQ(ReadFileBytes(path), "  First line \r\nSecond line\r\n");

        // Asked again: No (the default) writes nothing and shows nothing more.
        c.memo->setPlainText("Other");
        // The only scripted answer is for the overwrite prompt. With No, the last box is that
        // prompt, and no success box follows.
        EXPECT_EQ(MessageOf([&] { (form.*c.click)(nullptr); }, DialogResult::No).substr(0, 34),
                  "This observation already contains:");
        EXPECT_EQ(ReadFileBytes(path), "  First line \r\nSecond line\r\n");
    }

    // A replacement that fails half way keeps the old bytes and leaves no temporary file behind.
    platform::InjectFileFault(platform::FileStep::Write, ENOSPC);
    const std::string path = Workspace() + "/Logs/Readfile.log";
    // Two boxes follow: this Yes answers the overwrite prompt, and MessageOf's answer dismisses
    // the error.
    Dialogs().ExpectMessage(DialogResult::Yes);
    EXPECT_EQ(MessageOf([&] { form.btnSaveReadfileLogClick(nullptr); }),
              "Unable to save the READFILE log:\nCannot write file \"" + path + "\". " +
                  std::strerror(ENOSPC));
    EXPECT_EQ(ReadFileBytes(path), "  First line \r\nSecond line\r\n");
    // Only the two real logs remain; the failed write leaves no temporary copy.
    EXPECT_EQ(FolderEntryNames(Workspace() + "/Logs"),
              (std::vector<std::string>{"RFI_Mitigation.log", "Readfile.log"}));

    // The quality summary is rebuilt and written as the memo then shows it.
    const std::string quality = Workspace() + "/Metadata/Quality_Summary.txt";
    EXPECT_EQ(MessageOf([&] { form.btnSaveQualitySummaryClick(nullptr); }),
              "QUALITY summary saved:\n" + quality);
    std::string expected;
    // The summary is rebuilt before writing, so the file equals the memo's lines, each followed by
    // CRLF.
    for (const QString& line : form.memoQualitySummary->toPlainText().split('\n'))
        expected += line.toStdString() + "\r\n";
    EXPECT_EQ(ReadFileBytes(quality), expected);
}

TEST_F(WorkspaceWindow, DataExportRestoresTheProgressDisplayButtonsAndCursorOnEveryWayOut) {
    TForm1& form = StartOnTheAnalysisPage();
    TMiniPrestoController& controller = *form.Controller;
    // An export type outside the known ones is refused before any folder is made.
    EXPECT_EQ(MessageOf([&] { EXPECT_FALSE(form.ExportMiniPrestoData(4)); }),
              "Unknown MiniPRESTO export type.");
    EXPECT_FALSE(platform::FolderExists(Workspace()));

    // Two samples, one masked out, give a non-empty detection export. No calibration null is set,
    // so the validation export has nothing to write.
    controller.NormalizedSeries = {0.5f, -0.25f};
    controller.ValidMask = {1, 0};
    controller.Header.tsamp = 0.001;
    controller.SeriesBuilt = true;
    // This is the display state before the export. Each way out must restore these exact values,
    // including the RFI image button staying off.
    form.lblProgress->setText("Ready");
    form.pbMiniPrestoProgress->setValue(250);
    form.btnSaveRfiImage->setEnabled(false);
    form.btnExportAll->setEnabled(true);
    // During the export the visible Save all button is off and the hourglass shows.
    std::vector<std::pair<bool, bool>> seen;
    // Each repaint of the progress bar records whether Save all is enabled and whether the wait
    // cursor is overriding.
    PaintProbe probe(form.pbMiniPrestoProgress, [&] {
        seen.emplace_back(form.btnExportAll->isEnabled(),
                          QGuiApplication::overrideCursor() &&
                              QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
    });

    const std::string detection = Workspace() + "/Data/Detection.csv";
    struct Case {
        int type;
        bool fault;
        DialogResult overwrite; // Ok: no prompt expected
        bool result;
        std::string message;
    };
    // Ok means no prompt is scripted. The first export finds no file yet, and the validation
    // export fails before writing. The last case answers No, which ends the export with false and
    // no further box.
    const Case cases[] = {
        {1, false, DialogResult::Ok, true,
         "MiniPRESTO data saved in the observation workspace:\n" + detection},
        {2, false, DialogResult::Ok, false,
         "Unable to save the MiniPRESTO data:\nThere are no VALIDATION null distributions to export yet."},
        {1, true, DialogResult::Yes, false,
         "Unable to save the MiniPRESTO data:\nCannot write " + detection + ": " + std::strerror(ENOSPC) +
             "."},
        {1, false, DialogResult::No, false, ""},
    };
    std::string written;
    for (const Case& c : cases) {
        seen.clear();
        if (c.fault)
            platform::InjectFileFault(platform::FileStep::Write, ENOSPC);
        if (c.overwrite != DialogResult::Ok)
            Dialogs().ExpectMessage(c.overwrite);
        // With No there is no later box, so the result is checked without MessageOf.
        if (c.message.empty()) {
            EXPECT_EQ(form.ExportMiniPrestoData(c.type), c.result);
        } else {
            EXPECT_EQ(MessageOf([&] { EXPECT_EQ(form.ExportMiniPrestoData(c.type), c.result); }), c.message);
        }
        platform::ClearFileFaults();
        EXPECT_EQ(Dialogs().Pending(), 0u);
        // The first case's file becomes the reference. The failed and cancelled replacements must
        // leave it unchanged byte for byte.
        if (written.empty())
            written = ReadFileBytes(detection);
        EXPECT_EQ(ReadFileBytes(detection), written) << "the first export's file stays as it was";
        EXPECT_EQ(FolderEntryNames(Workspace() + "/Data"), std::vector<std::string>{"Detection.csv"});
        EXPECT_EQ(form.lblProgress->text(), "Ready");
        EXPECT_EQ(form.pbMiniPrestoProgress->value(), 250);
        EXPECT_TRUE(form.btnExportAll->isEnabled());
        EXPECT_FALSE(form.btnSaveRfiImage->isEnabled());
        EXPECT_TRUE(form.btnSaveDetectionData->isEnabled());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // After a No no paint is required. Every other case must first paint with Save all off and
        // the wait cursor showing.
        if (c.overwrite != DialogResult::No) {
            ASSERT_FALSE(seen.empty()) << c.type;
            EXPECT_EQ(seen.front(), std::make_pair(false, true));
        }
    }
    // The saved header names the observation file.
    EXPECT_NE(written.find("# Filterbank; " + files.File("J0332.fil") + " \r\n"), std::string::npos);
}

// Save Detection Data and Save Validation Data when a worker of the file's pass fails: a piece refused
// memory (the first, or one at random with the pieces late at random) or threads that will not start.
// Under a watchdog the box says so in the user's words, the file saved before stays as it was, and the
// next save writes it whole.
TEST_F(WorkspaceWindow, AWorkerFailingInADataExportIsToldInWordsAndTheNextExportIsWhole) {
    TForm1& form = StartOnTheAnalysisPage();
    TMiniPrestoController& controller = *form.Controller;
    form.btnExportAll->setEnabled(true);
    // Ten pieces of rows each for the series and the calibration null.
    constexpr std::size_t kRows = 10 * 4096;
    for (std::size_t i = 0; i < kRows; ++i) {
        // Values repeat with periods of 101, 9 and 97, giving varied but repeatable rows with one
        // in nine masked out.
        controller.NormalizedSeries.push_back(static_cast<float>(i % 101) * 0.01f - 0.5f);
        controller.ValidMask.push_back(i % 9 != 0);
        controller.CalibrationNull.push_back(40.0 + static_cast<double>(i % 97) * 0.125);
    }
    controller.Header.tsamp = 0.001;
    controller.SeriesBuilt = true;
    // Held for the whole test, so every export runs with the three-thread setting.
    const ScopedWorkerThreads threads(3);
    // The expected text when a thread will not start: the errno number and its strerror.
    const std::string threadsRefused = "Cannot start a worker thread: system error " +
                                       std::to_string(EAGAIN) + " (" + std::strerror(EAGAIN) + ").";

    struct Export {
        void (TForm1::*click)(QObject*);
        QPushButton* TForm1::*button;
        const char* file;
        const char* kind;
    };
    const Export exports[] = {
        {&TForm1::btnSaveDetectionDataClick, &TForm1::btnSaveDetectionData, "Detection.csv", "DETECTION"},
        {&TForm1::btnSaveValidationDataClick, &TForm1::btnSaveValidationData, "Validation.csv", "VALIDATION"},
    };
    enum class Failure { FirstPiece, RandomPiece, ThreadsRefused };
    // The fixed seed 44 gives the same random piece and delays on every run.
    std::mt19937 draws(44);
    for (const Export& e : exports) {
        SCOPED_TRACE(e.file);
        const std::string path = Workspace() + "/Data/" + e.file;
        // The handler gets its own button as the sender.
        const auto save = [&] { (form.*e.click)(form.*e.button); };
        EXPECT_EQ(MessageOf(save), "MiniPRESTO data saved in the observation workspace:\n" + path);
        // The first successful save is the reference that every later save must match.
        const std::string reference = ReadFileBytes(path);
        for (Failure failure : {Failure::FirstPiece, Failure::RandomPiece, Failure::ThreadsRefused}) {
            SCOPED_TRACE(static_cast<int>(failure));
            // Each failure replaces the file saved before, so the overwrite prompt is answered
            // Yes.
            Dialogs().ExpectMessage(DialogResult::Yes); // replace the file saved before
            std::string box;
            {
                // The watchdog and the worker faults live only in this block, so the fault is gone
                // before the retry.
                const HangWatchdog watchdog(std::string("the ") + e.file + " export with a failed worker");
                const ScopedWorkerFaults faults;
                if (failure == Failure::ThreadsRefused) {
                    platform::InjectWorkerFault(platform::WorkerFault::ThreadStart);
                } else {
                    // Piece delays are drawn from the seeded generator. The out-of-memory piece is
                    // either piece 0 or one drawn from 0..9, matching the ten pieces per column.
                    platform::SetWorkerPieceDelays(draws(), 300);
                    platform::InjectWorkerFault(
                        platform::WorkerFault::OutOfMemory,
                        failure == Failure::FirstPiece ? 0 : static_cast<int>(draws() % 10));
                }
                box = MessageOf(save);
            }
            EXPECT_EQ(box,
                      "Unable to save the MiniPRESTO data:\n" +
                          (failure == Failure::ThreadsRefused
                               ? threadsRefused
                               : std::string("Not enough memory to write the ") + e.kind + " data file."));
            // A failed worker must not touch the earlier file.
            EXPECT_EQ(ReadFileBytes(path), reference) << "the file saved before changed";
            Dialogs().ExpectMessage(DialogResult::Yes);
            {
                const HangWatchdog watchdog(std::string("the ") + e.file + " export after a failed worker");
                // The retry runs under its own watchdog and must finish and report success.
                EXPECT_EQ(MessageOf(save), "MiniPRESTO data saved in the observation workspace:\n" + path);
            }
            // Equality with the reference means the retry wrote every piece, not a partial file.
            EXPECT_EQ(ReadFileBytes(path), reference) << "the next export is not whole";
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_TRUE(form.btnExportAll->isEnabled());
        }
    }
}

TEST_F(WorkspaceWindow, CaptionTextTable) {
    TForm1& form = StartWithCatalogue();
    struct Case {
        const char* name;
        const char* dm;
        const char* bins;
        const char* file;
        QWidget* page;
        std::string text;
    };
    // Fields are trimmed, an empty one reads --, and the file is cut to its base name. A null page
    // gives MiniPRESTO, while a page gives its tab caption.
    const Case cases[] = {
        {"", "", "", "", form.tsMiniDetection,
         "TESSORAL 1.0.0  |  DETECTION  |  source --  |  DM --  |  bins --  |  --"},
        {" J0332+5434 ", " 26.76 ", " 256 ", " /data/obs/J0332.fil ", nullptr,
         "TESSORAL 1.0.0  |  MiniPRESTO  |  J0332+5434  |  DM 26.76  |  bins 256  |  J0332.fil"},
        {"B0329+54", "3", "64", "rec.fil", form.tsMiniReadfile,
         "TESSORAL 1.0.0  |  READFILE  |  B0329+54  |  DM 3  |  bins 64  |  rec.fil"},
    };
    for (const Case& c : cases) {
        form.edPulsarName->setText(c.name);
        form.edDM->setText(c.dm);
        form.edProfileBins->setText(c.bins);
        form.edFileName->setText(c.file);
        EXPECT_EQ(ExportCaptionText(&form, c.page), c.text);
    }
    // A page whose caption is empty gives an empty page field.
    const int index = form.pcMiniPrestoAnalysis->indexOf(form.tsMiniReadfile);
    // Emptying the tab caption keeps the separators with a blank field between them.
    form.pcMiniPrestoAnalysis->setTabText(index, "");
    EXPECT_EQ(ExportCaptionText(&form, form.tsMiniReadfile),
              "TESSORAL 1.0.0  |    |  B0329+54  |  DM 3  |  bins 64  |  rec.fil");
    // Without a form only the application name and version remain.
    EXPECT_EQ(ExportCaptionText(nullptr, form.tsMiniReadfile), "TESSORAL 1.0.0");
}

TEST(CaptionBand, WhiteBandSilverLineAndTextRightOfAndBelowItsCorner) {
    const QColor red(200, 0, 0);
    constexpr int kRow = 20;
    // The image extends exactly kCaptionBandRows below kRow, so every band row lies inside it.
    QImage bitmap(320, kRow + kCaptionBandRows, QImage::Format_RGB888);
    bitmap.fill(red);
    DrawCaptionBand(&bitmap, kRow, "TESSORAL 1.0.0  |  DETECTION");
    int dark = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const QColor pixel = bitmap.pixelColor(x, y);
            // Rows above the band's start keep the original red.
            if (y < kRow) {
                ASSERT_EQ(pixel, red) << x << "," << y;
            } else if (y == kRow) {
                // The band's first row is a silver line across the whole width.
                ASSERT_EQ(pixel, QColor(192, 192, 192)) << x;
            } else if (pixel.red() < 128 && pixel.green() < 128 && pixel.blue() < 128) {
                // Dark pixels are text, and all of them must lie at least 8 pixels right of and 6
                // rows below the band's corner.
                ++dark;
                EXPECT_GE(x, 8);
                EXPECT_GE(y, kRow + 6);
            } else {
                EXPECT_EQ(pixel.red(), pixel.green()) << "only grey shades of the black text on white";
            }
        }
    // More than 20 dark pixels proves that text was drawn; the far corner stays white.
    EXPECT_GT(dark, 20);
    EXPECT_EQ(bitmap.pixelColor(bitmap.width() - 1, bitmap.height() - 1), QColor(Qt::white));

    // A start row of -1, or one at or past the bottom, leaves the image untouched.
    for (int row : {-1, bitmap.height(), bitmap.height() + 5}) {
        QImage untouched(40, 30, QImage::Format_RGB888);
        untouched.fill(red);
        DrawCaptionBand(&untouched, row, "text");
        QImage expected(40, 30, QImage::Format_RGB888);
        expected.fill(red);
        EXPECT_EQ(untouched, expected) << row;
    }
    // A null image is accepted and has no effect.
    DrawCaptionBand(nullptr, 0, "text");
}

TEST_F(WorkspaceWindow, PageImageIsTheTabAsDrawnWithTheCaptionBandBelow) {
    TForm1& form = StartOnTheAnalysisPage();
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
    form.edPulsarName->setText("J0332+5434");
    form.lblProgress->setText("Ready");
    form.pbMiniPrestoProgress->setValue(40);
    QApplication::processEvents();
    // The grab is taken before saving, so it shows the page as the user saw it. The top of the
    // saved image must equal it pixel for pixel.
    const QImage page = form.tsMiniPresto->grab().toImage().convertToFormat(QImage::Format_RGB888);

    const std::string path = Workspace() + "/Images/Readfile.png";
    EXPECT_EQ(MessageOf([&] { form.btnSaveReadfileImageClick(nullptr); }),
              "MiniPRESTO image saved in the observation workspace:\n" + path);
    QImage saved(QString::fromStdString(path));
    ASSERT_FALSE(saved.isNull());
    saved = saved.convertToFormat(QImage::Format_RGB888);
    // The saved image has the whole MiniPRESTO page's width and its height plus kCaptionBandRows.
    const int h = form.tsMiniPresto->height();
    ASSERT_EQ(saved.size(), QSize(form.tsMiniPresto->width(), h + kCaptionBandRows));
    EXPECT_EQ(saved.copy(0, 0, saved.width(), h), page);
    // The reference band is drawn over black. Equality therefore proves that the band covers all
    // of its rows, whatever lay beneath.
    QImage band(saved.width(), h + kCaptionBandRows, QImage::Format_RGB888);
    band.fill(Qt::black);
    DrawCaptionBand(&band, h, ExportCaptionText(&form, form.tsMiniReadfile));
    EXPECT_EQ(saved.copy(0, h, saved.width(), kCaptionBandRows),
              band.copy(0, h, band.width(), kCaptionBandRows));
    // Saving leaves the progress label and value as they were.
    EXPECT_EQ(form.lblProgress->text(), "Ready");
    EXPECT_EQ(form.pbMiniPrestoProgress->value(), 40);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A failing save says so, keeps the old image and the display, and leaves no temporary file.
    const std::string before = ReadFileBytes(path);
    // The fault hits the final replace, after the new image has already been written to a
    // temporary file.
    platform::InjectFileFault(platform::FileStep::Replace, ENOSPC);
    Dialogs().ExpectMessage(DialogResult::Yes);
    EXPECT_EQ(MessageOf([&] { form.btnSaveReadfileImageClick(nullptr); }),
              "Unable to save the MiniPRESTO image:\nCannot write file \"" + path + "\". " +
                  std::strerror(ENOSPC));
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(FolderEntryNames(Workspace() + "/Images"), std::vector<std::string>{"Readfile.png"});
    EXPECT_EQ(form.lblProgress->text(), "Ready");
    EXPECT_TRUE(form.btnExportAll->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A null page cannot be captured.
    EXPECT_EQ(MessageOf([&] { EXPECT_FALSE(form.CaptureMiniPrestoPage(nullptr, "_readfile")); }),
              "The selected MiniPRESTO page cannot be captured.");
    // The hidden button is still wired to its handler.
    EXPECT_EQ(MessageOf([&] { form.btnSaveDetectionImage->click(); }),
              "There is no DETECTION graph to save yet.");
}

TEST_F(WorkspaceWindow, ComparisonCsvWritesTheLoadedRowsAndRefusesAHeaderOnlyGrid) {
    TForm1& form = StartOnTheAnalysisPage();
    QTableWidget& grid = *form.gridCompareObservations;
    // After a reset only the header row is left, which counts as nothing to save.
    form.ResetCompareGrid();
    EXPECT_EQ(MessageOf([&] { form.btnCompareSaveCsvClick(nullptr); }),
              "There are no compared observations to save.");

    // Without a file name there is no workspace to put the CSV in.
    form.edFileName->clear();
    EXPECT_EQ(MessageOf([&] { form.btnCompareSaveCsvClick(nullptr); }),
              "Open a .fil file first so the comparison CSV has a defined observation workspace.");
    form.edFileName->setText(QString::fromStdString(files.File("J0332.fil")));

    const std::vector<std::vector<std::string>> rows = {
        {"a.fil", "J0332+5434", "say \"hi\""}, {"b.fil", "", "x,y"}, {"c.fil", "B0329+54", ""}};
    // Rows 1 to 3 get data, and row 4 has no file and is skipped. Row 0 is the header left by the
    // reset.
    grid.setRowCount(static_cast<int>(rows.size()) + 2); // and one row without a file, which is skipped
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            grid.setItem(static_cast<int>(r) + 1, static_cast<int>(c),
                         new QTableWidgetItem(QString::fromStdString(rows[r][c])));
    const std::string path = Workspace() + "/Data/Compare_Observations.csv";
    EXPECT_EQ(MessageOf([&] { form.btnCompareSaveCsv->click(); }),
              "Comparison CSV saved in the observation workspace:\n" + path);

    // Every cell is quoted with inner quotes doubled, and commas inside a cell need no other
    // escaping.
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char ch : text)
            out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return out + "\"";
    };
    // Rebuilds a row as it is written: every grid column, missing items as empty quoted cells, and
    // CRLF at the end.
    auto line = [&](int row) {
        std::string text;
        for (int c = 0; c < grid.columnCount(); ++c) {
            const QTableWidgetItem* item = grid.item(row, c);
            text += (c ? "," : "") + quoted(item ? item->text().toStdString() : std::string());
        }
        return text + "\r\n";
    };
    EXPECT_TRUE(line(1).starts_with("\"a.fil\",\"J0332+5434\",\"say \"\"hi\"\"\",\"\","));
    // The file holds exactly the header and the three rows that have a file.
    EXPECT_EQ(ReadFileBytes(path), line(0) + line(1) + line(2) + line(3));
}

TEST_F(WorkspaceWindow, EveryHandlerWaitsForSaveAllToEnd) {
    TForm1& form = StartOnTheAnalysisPage();
    form.memoReadfile->setPlainText("READFILE");
    form.memoRfiMitigation->setPlainText("RFI");
    // While Saving is set, each handler returns at once with no box and no workspace folder, even
    // for memos that hold text.
    ArchiveState.Saving = true;
    void (TForm1::*const handlers[])(QObject*) = {
        &TForm1::btnSaveRfiMitigationLogClick, &TForm1::btnSaveReadfileLogClick,
        &TForm1::btnSaveJsonSummaryClick,      &TForm1::btnSaveReadfileImageClick,
        &TForm1::btnSaveDetectionImageClick,   &TForm1::btnSaveValidationImageClick,
        &TForm1::btnSaveRfiImageClick,         &TForm1::btnSaveJsonImageClick,
        &TForm1::btnSaveDetectionDataClick,    &TForm1::btnSaveValidationDataClick,
        &TForm1::btnSaveRfiDataClick,          &TForm1::btnSaveQualitySummaryClick,
        &TForm1::btnSaveQualityImageClick,     &TForm1::btnCompareSaveCsvClick,
    };
    for (auto handler : handlers)
        (form.*handler)(nullptr);
    EXPECT_TRUE(Dialogs().Shown().empty());
    EXPECT_FALSE(platform::FolderExists(Workspace()));
}
