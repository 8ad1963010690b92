/*
 * Tests of the filterbank checker, waterfall and spectrum inspector windows, run against small
 * ramp files written into a temporary folder and a few real files from the test data. Dialog
 * answers are queued on the scripted dialogs before the step that shows the dialog, and
 * LastMessage reads back what was shown; RecordingDialogs is put in front of them when a test also
 * checks the file dialog's request. The fixture starts a filterbank session and pins the regional
 * locale to C, so every expected number string uses that locale, and it undoes both in reverse
 * order. Modal windows are inspected from a zero-delay timer that fires inside their own event
 * loop.
 */
#include "app/Formatting.h"
#include "filterbank/Filterbankreader.h"
#include "filterbank/Filterbankreadertest.h"
#include "filterbank/Filterbanksession.h"
#include "filterbank/Spectruminspector.h"
#include "filterbank/Waterfallengine.h"
#include "filterbank/Waterfalltest.h"
#include "forms/PaintBox.h"
#include "platform/RegionalSettings.h"
#include "tests/filterbank/InspectionFixtures.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

// Records the file dialogs' requests and lets the scripted dialogs answer them.
class RecordingDialogs final : public platform::Dialogs {
public:
    // Installing itself on construction and reinstalling the scripted dialogs on destruction means
    // the recorder only sees requests made while it is in scope, so tests declare it just before
    // the click they observe.
    RecordingDialogs() : scripted_(tessoral_test::Dialogs()) { platform::InstallDialogs(this); }
    ~RecordingDialogs() override { platform::InstallDialogs(&scripted_); }
    DialogResult ShowMessage(const platform::MessageRequest& request) override {
        return scripted_.ShowMessage(request);
    }
    // Only the open and save dialogs are recorded; message boxes go straight to the scripted
    // dialogs and are seen through Shown() instead.
    std::optional<std::string> OpenFile(const platform::FileDialogRequest& request) override {
        requests.push_back(request);
        return scripted_.OpenFile(request);
    }
    std::optional<std::string> SaveFile(const platform::FileDialogRequest& request) override {
        requests.push_back(request);
        return scripted_.SaveFile(request);
    }
    std::vector<platform::FileDialogRequest> requests;

private:
    // A reference to the shared scripted dialogs, so answers queued through Dialogs() before or
    // after the recorder is built are the ones it hands back.
    tessoral_test::ScriptedDialogs& scripted_;
};

class InspectionWindows : public ::testing::Test {
protected:
    // The session must exist before any window is built, and the C locale makes FormatFloat and
    // the windows' labels agree with the literal strings below.
    void SetUp() override {
        InitFilterbankSession();
        platform::SetRegionalLocaleForTesting(QLocale::c());
    }
    // Undone in the reverse order of SetUp.
    void TearDown() override {
        platform::ResetRegionalLocaleForTesting();
        DoneFilterbankSession();
    }

    // Spectrum s, channel c holds (s + 1) x (c + 1).
    std::string WriteRamp(const std::string& name, std::uint32_t channels, std::uint64_t spectra) {
        // For example spectrum 2, channel 3 holds 3 x 4 = 12; channel 0 of spectrum s holds s + 1,
        // which the averaging cases below rely on.
        return WriteFloatFilterbank(
            folder.File(name), channels, spectra,
            [](std::uint64_t s, std::uint32_t c) { return static_cast<float>((s + 1) * (c + 1)); });
    }

    // Empty when nothing has been shown yet, so a missing message fails the comparison rather than
    // reading past the list.
    std::string LastMessage() const {
        const auto& shown = tessoral_test::Dialogs().Shown();
        return shown.empty() ? std::string() : shown.back().request.text;
    }

    TempFolder folder;
};

std::string Text(const QLabel* label) {
    return label->text().toStdString();
}

// Runs `inspect` on the modal window that `action` opens, then closes that window.
void WithModalWindow(const std::function<void()>& action, const std::function<void(QWidget*)>& inspect) {
    // The timer is queued before `action`, so it fires inside the event loop that the modal
    // window's exec runs; closing the window ends that loop and lets `action` return.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // If no modal widget is active when the timer fires, `inspect` receives null and the
        // expectation after `action` reports it.
        seen = modal != nullptr;
        inspect(modal);
        if (modal)
            modal->close();
    });
    action();
    EXPECT_TRUE(seen) << "no modal window was shown";
}

// The positions and the labels of an axis's ticks, in order.
std::vector<int> Positions(const std::vector<TAxisTick>& ticks) {
    std::vector<int> positions;
    for (const TAxisTick& tick : ticks)
        positions.push_back(tick.Position);
    return positions;
}

std::vector<std::string> Labels(const std::vector<TAxisTick>& ticks) {
    std::vector<std::string> labels;
    for (const TAxisTick& tick : ticks)
        labels.push_back(tick.Label);
    return labels;
}

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

// Distinct colours inside a rectangle of an image.
std::size_t ColoursIn(const QImage& image, const QRect& rect) {
    // QRect's right() and bottom() are inclusive, so QRect(71, 21, 808, 428) covers x 71 .. 878
    // and y 21 .. 448, just inside a frame drawn at 70 and 879.
    std::set<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

// ----- checker window -----

TEST_F(InspectionWindows, CheckerCancelChangesNothing) {
    // The last folder is taken from the current file, so setting "/earlier/a.fil" makes
    // "/earlier/" the dialog's start folder.
    SetCurrentFilterbank("/earlier/a.fil");
    Dialogs().ExpectOpenFile(std::nullopt);
    RecordingDialogs recorder;
    TFormFilterbankReaderTest window;
    // Cancelling the open dialog returns false and leaves the current file, the last folder and
    // the report untouched.
    EXPECT_FALSE(window.OpenAndCheck());
    EXPECT_EQ(CurrentFilterbank(), "/earlier/a.fil");
    EXPECT_EQ(LastFilterbankDir(), "/earlier/");
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0].title, "Open and check SIGPROC filterbank");
    EXPECT_EQ(recorder.requests[0].filter, "SIGPROC filterbank (*.fil)");
    EXPECT_EQ(recorder.requests[0].defaultSuffix, "fil");
    EXPECT_EQ(recorder.requests[0].initialFolder, "/earlier/");
    EXPECT_TRUE(window.MemoReport->toPlainText().isEmpty());
}

TEST_F(InspectionWindows, CheckerErrorFileIsNotSelected) {
    // A good file is made current first so the test can show that the failed check leaves it in
    // place.
    const std::string good = WriteRamp("good.fil", 16, 40);
    SetCurrentFilterbank(good);
    std::filesystem::create_directory(folder.File("other"));
    const std::string missing = folder.File("other/missing.fil");
    // The chosen file does not exist, so the check reports an open error; OpenAndCheck still
    // returns true because a file was chosen, and the error dialog must be queued.
    Dialogs().ExpectOpenFile(missing);
    Dialogs().ExpectMessage(DialogResult::Ok);
    TFormFilterbankReaderTest window;
    EXPECT_TRUE(window.OpenAndCheck());
    EXPECT_EQ(LastMessage(), "The selected filterbank contains one or more errors.\n"
                             "It has NOT been selected as the current analysis file.");
    EXPECT_EQ(window.MemoReport->toPlainText().toStdString(),
              "FILTERBANK CHECKER ERROR\n\nCannot open filterbank file.");
    EXPECT_EQ(CurrentFilterbank(), good);
    // The next dialog starts in the folder of the file with errors.
    EXPECT_EQ(LastFilterbankDir(), folder.File("other/"));
    EXPECT_EQ(window.windowTitle().toStdString(), "Karnovelle - Complete Filterbank Checker");
}

TEST_F(InspectionWindows, CheckerWarningsOnlyFileBecomesCurrent) {
    // Real 8-bit data: sound, but without statistics, so two warnings.
    const std::string path = folder.File("parkes.fil");
    // Copied into the temporary folder so the window title and the current file name a path the
    // test owns.
    std::filesystem::copy_file(TESSORAL_TEST_DATA "/filterbank/parkes_8bit_1.fil", path);
    Dialogs().ExpectOpenFile(path);
    TFormFilterbankReaderTest window;
    EXPECT_TRUE(window.OpenAndCheck());
    EXPECT_EQ(CurrentFilterbank(), path);
    EXPECT_EQ(window.windowTitle().toStdString(), "Tessoral - Filterbank Check - parkes.fil");
    const QStringList lines = window.MemoReport->toPlainText().split('\n');
    ASSERT_GT(lines.size(), 5);
    EXPECT_EQ(lines[0], "Tessoral");
    EXPECT_EQ(lines[4], "OVERALL RESULT .......... PASS WITH WARNINGS");
}

// ----- waterfall window -----

TEST_F(InspectionWindows, WaterfallWithoutCurrentFileSaysSo) {
    // Without a current file the window only shows the hint message, returns false and keeps Save
    // PNG disabled.
    Dialogs().ExpectMessage(DialogResult::Ok);
    TFormWaterfallTest window;
    EXPECT_FALSE(window.OpenCurrentFilterbank());
    EXPECT_EQ(LastMessage(), "No filterbank file is currently selected.\nUse CHECK .FIL first.");
    EXPECT_FALSE(window.btnSavePng->isEnabled());
}

TEST_F(InspectionWindows, WaterfallOfDeletedFileShowsReaderMessage) {
    const std::string path = WriteRamp("gone.fil", 16, 40);
    SetCurrentFilterbank(path);
    // The file is removed after it has been made current, so the reader's own open error reaches
    // the message box.
    std::filesystem::remove(path);
    Dialogs().ExpectMessage(DialogResult::Ok);
    TFormWaterfallTest window;
    EXPECT_FALSE(window.OpenCurrentFilterbank());
    EXPECT_EQ(LastMessage(), "Cannot open filterbank file.");
}

TEST_F(InspectionWindows, WaterfallRefusesTwoIfs) {
    const std::string path =
        WriteRawFilterbank(folder.File("two.fil"), EssentialHeader(8, 4, 2), std::string(8 * 20, '\x10'));
    Dialogs().ExpectMessage(DialogResult::Ok);
    TFormWaterfallTest window;
    EXPECT_FALSE(window.LoadFile(path));
    EXPECT_EQ(LastMessage(), "Waterfall currently requires nifs = 1.");
}

TEST_F(InspectionWindows, WaterfallLoadsLabelsAndHitTests) {
    const std::string path = WriteRamp("obs_2026.fil", 16, 200);
    SetCurrentFilterbank(path);
    TFormWaterfallTest window;
    ASSERT_TRUE(window.OpenCurrentFilterbank());

    // A second reader and engine build the same image independently, so the contrast limits in the
    // expected info line come from the same computation the window used.
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(path));
    TWaterfallImage image;
    TWaterfallEngine engine;
    ASSERT_TRUE(engine.Build(reader, {}, image));
    const TFilterbankHeader& h = reader.Header();
    EXPECT_EQ(Text(window.lblInfo),
              "File: obs_2026.fil   |   Spectra 0 ... 199   |   16 channels   |   contrast " +
                  FormatFloat("0.000", image.ContrastLow) + " ... " +
                  FormatFloat("0.000", image.ContrastHigh) + " dB");
    EXPECT_EQ(window.windowTitle().toStdString(), "Tessoral Inspector - obs_2026.fil");
    EXPECT_TRUE(window.btnSavePng->isEnabled());
    // One bitmap column per spectrum and one row per channel: 200 spectra by 16 channels.
    EXPECT_EQ(window.Bitmap.size(), QSize(200, 16));
    // The system writes descending frequencies: the top of the plot is the last, lowest channel.
    ASSERT_LT(h.foff, 0);
    EXPECT_DOUBLE_EQ(window.BottomFrequency, h.fch1);
    EXPECT_DOUBLE_EQ(window.TopFrequency, h.fch1 + 15 * h.foff);
    EXPECT_DOUBLE_EQ(window.EndTime, 199 * h.tsamp);

    // Paint box 1168 x 716: the plot spans x 70 .. 1147 and y 20 .. 665.
    struct HitCase {
        int x, y;
        bool inside;
        std::uint64_t spectrum;
        int channel;
    };
    // The plot's corners map to spectrum 0, channel 15 at the top left and spectrum 198, channel 0
    // at the bottom right; the centre pixel gives spectrum 99, channel 8, and one pixel beyond any
    // edge misses.
    const HitCase cases[] = {
        {70, 20, true, 0, 15},   {1147, 665, true, 198, 0}, {608, 342, true, 99, 8}, {69, 20, false, 0, 0},
        {1148, 20, false, 0, 0}, {70, 19, false, 0, 0},     {70, 666, false, 0, 0},
    };
    for (const HitCase& c : cases) {
        TFormWaterfallTest::THit hit;
        ASSERT_EQ(window.HitTest(c.x, c.y, hit), c.inside) << c.x << "," << c.y;
        if (!c.inside)
            continue;
        EXPECT_EQ(hit.Spectrum, c.spectrum) << c.x << "," << c.y;
        EXPECT_EQ(hit.Channel, c.channel) << c.x << "," << c.y;
    }
    TFormWaterfallTest::THit top;
    ASSERT_TRUE(window.HitTest(70, 20, top));
    EXPECT_DOUBLE_EQ(top.Frequency, window.TopFrequency);
    EXPECT_DOUBLE_EQ(top.Time, 0.0);

    // Moving outside the plot leaves the last readout in place rather than clearing it.
    window.pbWaterfallMouseMove(70, 20);
    const std::string readout =
        "Spectrum: 0   Channel: 15   Frequency: " + FormatFloat("0.000000", window.TopFrequency) +
        " MHz   Time: 0.000000 s   |   Click to open Spectrum Inspector";
    EXPECT_EQ(Text(window.lblCursorInfo), readout);
    window.pbWaterfallMouseMove(5, 5);
    EXPECT_EQ(Text(window.lblCursorInfo), readout);

    // Frequency labels grow from the top of the plot (channel 15, 1419.04 MHz) to the bottom (channel 0,
    // 1420.96 MHz); time runs over 199 spectra of 7.8125 us.
    const QRect box = window.pbWaterfall->rect();
    // Six ticks split the 646-pixel height into five steps of 129.2 with the offset truncated: 20,
    // 149, 278, 407, 536, 666; the labels step by (1420.960 - 1419.040) / 5 = 0.384 MHz.
    EXPECT_EQ(Positions(window.FrequencyTicks(box)), (Ints{20, 149, 278, 407, 536, 666}));
    EXPECT_EQ(Labels(window.FrequencyTicks(box)),
              (Strings{"1419.040", "1419.424", "1419.808", "1420.192", "1420.576", "1420.960"}));
    // The 1078-pixel width in steps of 215.6, truncated: 70, 285, 501, 716, 932, 1148. EndTime is
    // 199 x 7.8125 us = 1.5547 ms, so the labels at 0.311, 0.622, 0.933, 1.244 and 1.555 ms round
    // to three decimals in seconds.
    EXPECT_EQ(Positions(window.TimeTicks(box)), (Ints{70, 285, 501, 716, 932, 1148}));
    EXPECT_EQ(Labels(window.TimeTicks(box)), (Strings{"0.000", "0.000", "0.001", "0.001", "0.001", "0.002"}));
}

TEST_F(InspectionWindows, WaterfallClickOpensInspectorAtThatSpectrum) {
    const std::string path = WriteRamp("click.fil", 16, 200);
    TFormWaterfallTest window;
    ASSERT_TRUE(window.LoadFile(path));
    // The current file is cleared after loading, so the final check proves the inspector, not the
    // waterfall, set it again.
    SetCurrentFilterbank("");
    // A right click opens nothing.
    QTest::mouseClick(window.pbWaterfall, Qt::RightButton, {}, QPoint(608, 342));
    // The same pixel that HitTest mapped to spectrum 99 above, so the inspector opens at 99 with
    // averaging 1.
    WithModalWindow([&] { QTest::mouseClick(window.pbWaterfall, Qt::LeftButton, {}, QPoint(608, 342)); },
                    [&](QWidget* modal) {
                        auto* inspector = dynamic_cast<TFormSpectrumInspector*>(modal);
                        ASSERT_NE(inspector, nullptr);
                        EXPECT_EQ(inspector->SpectrumIndex, 99u);
                        EXPECT_EQ(inspector->Averaging, 1);
                        EXPECT_EQ(inspector->edtSpectrum->text(), "99");
                        EXPECT_EQ(inspector->windowTitle().toStdString(), "Tessoral Inspector - click.fil");
                    });
    // Opening a file in the inspector makes it the current analysis file.
    EXPECT_EQ(CurrentFilterbank(), path);
}

TEST_F(InspectionWindows, WaterfallSavePngHasThePaintBoxSize) {
    const std::string path = WriteRamp("obs_2026.fil", 16, 200);
    TFormWaterfallTest window;
    ASSERT_TRUE(window.LoadFile(path));
    // The saved image follows the paint box's current size, not a fixed one.
    window.pbWaterfall->resize(900, 500);
    const std::string png = folder.File("shot.png");
    Dialogs().ExpectSaveFile(png);
    RecordingDialogs recorder;
    QTest::mouseClick(window.btnSavePng, Qt::LeftButton);
    ASSERT_EQ(recorder.requests.size(), 1u);
    // The proposed name is the filterbank's stem with a .png suffix.
    EXPECT_EQ(recorder.requests[0].fileName, "obs_2026.png");
    EXPECT_EQ(recorder.requests[0].filter, "PNG image (*.png)");
    EXPECT_EQ(recorder.requests[0].defaultSuffix, "png");
    QImage saved(QString::fromStdString(png));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(900, 500));
    // White margins, a black frame around the plot (70, 20) .. (879, 449), the ramp inside.
    EXPECT_EQ(saved.pixel(2, 490), qRgb(255, 255, 255));
    // With a 900 x 500 box the frame sits at x 70 .. 879 and y 20 .. 449, leaving a 21-pixel right
    // margin and a 51-pixel bottom margin.
    EXPECT_EQ(saved.pixel(70, 200), qRgb(0, 0, 0));
    EXPECT_GT(ColoursIn(saved, QRect(71, 21, 808, 428)), 8u);
    // The same picture, axes and labels as the paint box shows.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              window.pbWaterfall->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// The real simulated pulsar file, saved as the window shows it. The PNG stays beside the test program
// (its working folder) so that a person can look at it after a run.
TEST_F(InspectionWindows, WaterfallOfTutorialFileIsSavedAsPng) {
    TFormWaterfallTest window;
    ASSERT_TRUE(window.LoadFile(TESSORAL_TEST_DATA "/filterbank/tutorial.fil"));
    // The file's 187,520 spectra of 64 channels fill a 1000-column bitmap.
    EXPECT_EQ(window.Bitmap.size(), QSize(1000, 64));
    const std::string png = (std::filesystem::current_path() / "tutorial_waterfall.png").string();
    // Removed first so that a PNG left by an earlier run cannot satisfy the checks below.
    std::filesystem::remove(png);
    Dialogs().ExpectSaveFile(png);
    // The click handler is called directly rather than through a mouse click.
    window.btnSavePngClick();
    QImage saved(QString::fromStdString(png));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), window.pbWaterfall->size());
    EXPECT_GE(ColoursIn(saved, QRect(71, 21, 1076, 644)), 5u);
    // 64 channels from 1510 MHz down by 1.09 MHz; 187,520 spectra of 0.32 ms.
    const QRect box = window.pbWaterfall->rect();
    // The bottom channel 63 lies at 1510 - 63 x 1.09 = 1441.33 MHz, and the six labels step evenly
    // by 68.67 / 5 = 13.734 MHz.
    EXPECT_EQ(Labels(window.FrequencyTicks(box)),
              (Strings{"1441.330", "1455.064", "1468.798", "1482.532", "1496.266", "1510.000"}));
    // EndTime is 187,519 x 0.32 ms = 60.006 s, giving steps of 12.0012 s.
    EXPECT_EQ(Labels(window.TimeTicks(box)),
              (Strings{"0.000", "12.001", "24.002", "36.004", "48.005", "60.006"}));
}

// ----- spectrum inspector -----

TEST_F(InspectionWindows, InspectorOpensBeyondTheEndAtTheLastSpectrum) {
    const std::string path = WriteRamp("obs.fil", 8, 100);
    TFormSpectrumInspector window;
    // Before a file is open, Go is disabled and the info line says so.
    EXPECT_FALSE(window.btnGo->isEnabled());
    EXPECT_EQ(Text(window.lblInfo), "No filterbank loaded");
    // Asking for spectrum 500 of 100 clamps to the last spectrum, 99, which disables Next but not
    // Previous.
    ASSERT_TRUE(window.OpenAt(path, 500, 0));
    EXPECT_EQ(window.SpectrumIndex, 99u);
    EXPECT_EQ(window.Averaging, 1);
    EXPECT_FALSE(window.btnNext->isEnabled());
    EXPECT_TRUE(window.btnPrevious->isEnabled());
    EXPECT_EQ(CurrentFilterbank(), path);
    // Channel 2 of spectrum 99 holds (99 + 1) x (2 + 1) = 300.
    EXPECT_FLOAT_EQ(window.Spectrum[2], 300.0f);
    const double tsamp = 8.0 / 2048000;
    EXPECT_EQ(Text(window.lblInfo), "Spectrum 99 / 99   |   Avg 1   |   8 channels   |   " +
                                        FormatFloat("0.000000", 99 * tsamp) + " s");
}

TEST_F(InspectionWindows, InspectorNavigationAndAveragingClamps) {
    const std::string path = WriteRamp("obs.fil", 8, 100);
    TFormSpectrumInspector window;
    // The third argument is the averaging; starting at spectrum 0 disables Previous.
    ASSERT_TRUE(window.OpenAt(path, 0, 1));
    EXPECT_FALSE(window.btnPrevious->isEnabled());
    QTest::mouseClick(window.btnNext, Qt::LeftButton);
    EXPECT_EQ(window.SpectrumIndex, 1u);
    // After Next, channel 0 of spectrum 1 holds 1 + 1 = 2.
    EXPECT_FLOAT_EQ(window.Spectrum[0], 2.0f);

    struct GoCase {
        const char* index;
        const char* average;
        std::uint64_t shownIndex;
        int shownAveraging;
        float channel0; // mean of spectra index + 1 .. index + n
    };
    // Averaging is capped at 1024, yet the mean covers only the spectra that exist: from 95 the
    // values 96 .. 100 give 98. From 10 with 4, the values 11 .. 14 give 12.5; with an unreadable
    // index the position stays at 10 and 11, 12 give 11.5.
    const GoCase cases[] = {
        {"95", "5000", 95, 1024, 98.0f},                             // only 5 spectra remain to average
        {"10", "4", 10, 4, 12.5f},       {"abc", "2", 10, 2, 11.5f}, // not a number: the index stays
        {"-1", "x", 99, 1, 100.0f}, // negative counts as huge; averaging not a number: 1
        {"20", "0", 20, 1, 21.0f},  // averaging below 1: 1
        {" 30 ", "-7", 30, 1, 31.0f},
    };
    for (const GoCase& c : cases) {
        window.edtSpectrum->setText(c.index);
        window.edtAverage->setText(c.average);
        QTest::mouseClick(window.btnGo, Qt::LeftButton);
        EXPECT_EQ(window.SpectrumIndex, c.shownIndex) << c.index << " " << c.average;
        EXPECT_EQ(window.Averaging, c.shownAveraging) << c.index << " " << c.average;
        EXPECT_FLOAT_EQ(window.Spectrum[0], c.channel0) << c.index << " " << c.average;
        // Each Go rewrites the index box with the index actually shown.
        EXPECT_EQ(window.edtSpectrum->text().toULongLong(), c.shownIndex);
    }
    // Stepping keeps the averaging.
    window.edtAverage->setText("3");
    window.edtSpectrum->setText("50");
    QTest::mouseClick(window.btnGo, Qt::LeftButton);
    // Previous from 50 moves to 49 with averaging 3 kept, so channel 0 is the mean of 50, 51 and
    // 52, which is 51.
    QTest::mouseClick(window.btnPrevious, Qt::LeftButton);
    EXPECT_EQ(window.SpectrumIndex, 49u);
    EXPECT_EQ(window.Averaging, 3);
    EXPECT_FLOAT_EQ(window.Spectrum[0], 51.0f);
}

TEST_F(InspectionWindows, InspectorZeroSpectrumSpansMinus300To299) {
    const std::string path =
        WriteFloatFilterbank(folder.File("z.fil"), 8, 10, [](std::uint64_t, std::uint32_t) { return 0.0f; });
    TFormSpectrumInspector window;
    ASSERT_TRUE(window.OpenAt(path, 3, 1));
    // An all-zero spectrum gives a power range of -300 .. -299 dB, the values the ticks below are
    // labelled with.
    EXPECT_DOUBLE_EQ(window.DbLow, -300.0);
    EXPECT_DOUBLE_EQ(window.DbHigh, -299.0);
    // Paint box 1168 x 632: the plot spans y 25 .. 577, power rising from the bottom.
    const QRect box = window.pbSpectrum->rect();
    // The bottom is 577 and the span 552, five steps of 110.4; each offset is truncated before it
    // is subtracted, so step 2 gives 577 - 220 = 357 and step 3 gives 577 - 331 = 246.
    EXPECT_EQ(Positions(window.PowerTicks(box)), (Ints{577, 467, 357, 246, 136, 25}));
    EXPECT_EQ(Labels(window.PowerTicks(box)),
              (Strings{"-300.0", "-299.8", "-299.6", "-299.4", "-299.2", "-299.0"}));
}

// The real simulated pulsar: frequency labels name channels 0, 12, 25, 37, 50 and 63, falling from left to
// right.
TEST_F(InspectionWindows, InspectorFrequencyLabelsNameRealChannels) {
    TFormSpectrumInspector window;
    // Spectrum 1000 starts at 1000 x 0.32 ms = 0.32 s.
    ASSERT_TRUE(window.OpenAt(TESSORAL_TEST_DATA "/filterbank/tutorial.fil", 1000, 1024));
    EXPECT_EQ(Text(window.lblInfo),
              "Spectrum 1000 / 187519   |   Avg 1024   |   64 channels   |   0.320000 s");
    const QRect box = window.pbSpectrum->rect();
    // Each tick names channel trunc(k x 63 / 5): 0, 12, 25, 37, 50, 63; channel 12 lies at 1510 -
    // 12 x 1.09 = 1496.92 MHz, and the labels fall because frequency descends with the channel.
    EXPECT_EQ(Positions(window.FrequencyTicks(box)), (Ints{70, 285, 501, 716, 932, 1148}));
    EXPECT_EQ(Labels(window.FrequencyTicks(box)),
              (Strings{"1510.000", "1496.920", "1482.750", "1469.670", "1455.500", "1441.330"}));
}

TEST_F(InspectionWindows, InspectorRefusesTwoIfs) {
    const std::string path =
        WriteRawFilterbank(folder.File("two.fil"), EssentialHeader(8, 4, 2), std::string(8 * 20, '\x10'));
    Dialogs().ExpectMessage(DialogResult::Ok);
    TFormSpectrumInspector window;
    EXPECT_FALSE(window.OpenAt(path, 0, 1));
    EXPECT_EQ(LastMessage(), "Spectrum Inspector currently requires nifs = 1.");
    // The refusal also leaves the inspector's reader closed.
    EXPECT_FALSE(window.Reader.IsOpen());
}

TEST_F(InspectionWindows, InspectorDrawsOneChannelFile) {
    const std::string path = WriteFloatFilterbank(folder.File("one.fil"), 1, 10,
                                                  [](std::uint64_t s, std::uint32_t) { return s + 1.0f; });
    TFormSpectrumInspector window;
    ASSERT_TRUE(window.OpenAt(path, 4, 1));
    QImage image(window.pbSpectrum->size(), QImage::Format_RGB32);
    {
        QPainter canvas(&image);
        // Drawn straight into an image so the test can read pixel colours without showing the
        // window.
        window.DrawSpectrum(canvas, image.rect());
    }
    // A flat spectrum sits on the bottom of the plot, drawn across its width.
    const int bottom = window.pbSpectrum->height() - 55;
    EXPECT_EQ(image.pixel(300, bottom), qRgb(0, 220, 235));
    EXPECT_EQ(image.pixel(1000, bottom), qRgb(0, 220, 235));
    // With one channel every tick names that channel's frequency.
    EXPECT_EQ(Labels(window.FrequencyTicks(window.pbSpectrum->rect())), Strings(6, "1420.000"));
    window.pbSpectrumMouseMove(600, 300);
    // Spectrum 4 holds 4 + 1 = 5 in its only channel, so the readout shows 10 log10(5) dB.
    EXPECT_EQ(Text(window.lblCursor),
              "Channel: 0   Frequency: " + FormatFloat("0.000000", window.Reader.Header().fch1) +
                  " MHz   Power: " + FormatFloat("0.000", 10 * std::log10(5.0)) + " dB");
}

// nchans 2^31 - 8 at 1 bit: a 256 MiB spectrum that would decode to 8 GiB of float32. Neither window
// tries to allocate it; each says so and stays unopened.
TEST_F(InspectionWindows, HugeSpectrumIsRefusedBeforeAllocating) {
    const std::int32_t nchans = 2147483640;
    const std::string path =
        WriteSparseFilterbank(folder.File("huge.fil"), EssentialHeader(1, nchans), nchans / 8);
    // Each window shows its own message, so two answers are queued, one before each window is
    // opened.
    Dialogs().ExpectMessage(DialogResult::Ok);
    TFormWaterfallTest waterfall;
    EXPECT_FALSE(waterfall.LoadFile(path));
    EXPECT_EQ(LastMessage(), "Cannot allocate waterfall buffers.");
    EXPECT_FALSE(waterfall.HasImage);
    EXPECT_FALSE(waterfall.btnSavePng->isEnabled());

    Dialogs().ExpectMessage(DialogResult::Ok);
    TFormSpectrumInspector window;
    EXPECT_FALSE(window.OpenAt(path, 0, 1));
    EXPECT_EQ(LastMessage(), "Cannot allocate spectrum buffer.");
    EXPECT_TRUE(window.Spectrum.empty());
    EXPECT_FALSE(window.HasData);
}

TEST_F(InspectionWindows, InspectorCursorReadout) {
    const std::string path = WriteRamp("obs.fil", 8, 10);
    TFormSpectrumInspector window;
    ASSERT_TRUE(window.OpenAt(path, 0, 1));
    // Before the pointer moves over the plot, each field shows dashes.
    EXPECT_EQ(Text(window.lblCursor), "Channel: ---   Frequency: --- MHz   Power: --- dB");
    // Plot x 70 .. 1147: channel trunc(8 x 1000 / 1078) = 7.
    window.pbSpectrumMouseMove(1070, 300);
    EXPECT_EQ(Text(window.lblCursor),
              "Channel: 7   Frequency: " + FormatFloat("0.000000", window.Reader.ChannelFrequency(7)) +
                  " MHz   Power: " + FormatFloat("0.000", 10 * std::log10(8.0)) + " dB");
    // A position left of the plot keeps the last readout.
    window.pbSpectrumMouseMove(20, 300);
    EXPECT_NE(Text(window.lblCursor).find("Channel: 7"), std::string::npos);
}

TEST_F(InspectionWindows, InspectorKeepsTheLastGoodSpectrumAfterAFailedRead) {
    const std::string path = WriteRamp("cut.fil", 64, 2000);
    TFormSpectrumInspector window;
    ASSERT_TRUE(window.OpenAt(path, 5, 1));
    const std::vector<float> shown = window.Spectrum;
    const std::string info = Text(window.lblInfo);
    // The file is cut to 10 spectra of 64 float32 values, so spectrum 1500 with averaging 4 can no
    // longer be read.
    std::filesystem::resize_file(path, window.Reader.Header().HeaderSize + 64 * 4 * 10);
    Dialogs().ExpectMessage(DialogResult::Ok);
    window.edtSpectrum->setText("1500");
    window.edtAverage->setText("4");
    QTest::mouseClick(window.btnGo, Qt::LeftButton);
    EXPECT_EQ(LastMessage(), "Cannot read complete raw spectrum.");
    EXPECT_EQ(window.Spectrum, shown);
    // A failed read keeps the index, the averaging, the info line and the spectrum of the last
    // good read, and resets the index box to 5.
    EXPECT_EQ(window.SpectrumIndex, 5u);
    EXPECT_EQ(window.Averaging, 1);
    EXPECT_EQ(Text(window.lblInfo), info);
    EXPECT_EQ(window.edtSpectrum->text(), "5");
}

TEST_F(InspectionWindows, InspectorSavePngProposesSpectrumName) {
    const std::string path = WriteRamp("obs.fil", 8, 10);
    TFormSpectrumInspector window;
    ASSERT_TRUE(window.OpenAt(path, 0, 1));
    const std::string png = folder.File("s.png");
    Dialogs().ExpectSaveFile(png);
    RecordingDialogs recorder;
    QTest::mouseClick(window.btnSavePng, Qt::LeftButton);
    ASSERT_EQ(recorder.requests.size(), 1u);
    // The proposed name is the filterbank's stem followed by "_spectrum.png".
    EXPECT_EQ(recorder.requests[0].fileName, "obs_spectrum.png");
    QImage saved(QString::fromStdString(png));
    EXPECT_EQ(saved.size(), window.pbSpectrum->size());
    EXPECT_GT(ColoursIn(saved, QRect(71, 26, 1076, 550)), 2u);
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              window.pbSpectrum->grab().toImage().convertToFormat(QImage::Format_RGB32));
}
