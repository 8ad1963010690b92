/*
 * Drives the diagnostics page of the main window: creating a synthetic pulsar file, running FFT
 * validation, and the refusals and progress shown around them. Each test starts a window with a
 * catalogue and a 4-second observation, queues the file and message dialogs it expects, clicks a
 * button, and then reads the last message shown and the log. The files written are opened again
 * with the filterbank reader and checker. The longest test carries a synthetic file on through
 * CHECK .FIL and WATERFALL, measuring the pulses in the waterfall image.
 */
#include "filterbank/Filterbankchecker.h"
#include "filterbank/Filterbankreader.h"
#include "filterbank/Filterbankreadertest.h"
#include "filterbank/Waterfalltest.h"
#include "tests/filterbank/FilterbankSessionWindow.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/forms/ModalWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

using tessoral_test::ClickAndInspect;
using tessoral_test::Dialogs;
using tessoral_test::FilterbankSessionWindowTest;

namespace {

// Fixture giving each test a short observation, the text of the last dialog, a search of the
// window log, and a temporary output folder.
class DiagnosticsPage : public FilterbankSessionWindowTest {
protected:
    TForm1& StartShort() {
        TForm1& form = StartWithCatalogue();
        form.edObservationTimeSec->setText("4"); // a short observation keeps the test file small
        return form;
    }

    // Reads the last dialog shown, so it needs at least one dialog to have appeared.
    const std::string& LastMessage() const { return Dialogs().Shown().back().request.text; }

    bool LogHas(const std::string& text) const {
        return window->MemoLog1->toPlainText().contains(QString::fromStdString(text));
    }

    tessoral_test::TempFolder output;
};

} // namespace

// The file must match the form's planned geometry: its channel count, tsamp and spectrum count,
// and it must pass the checker.
TEST_F(DiagnosticsPage, CreateFilWritesTheSyntheticPulsarWithTheObservationGeometry) {
    TForm1& form = StartShort();
    const std::string path = output.File("synthetic_pulsar_dm0.fil");
    Dialogs().ExpectSaveFile(path);
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    form.btnCreateSynthetic->click();

    // rfind with position 0 only matches at the very start, so this asserts the message begins
    // with the success text.
    EXPECT_EQ(LastMessage().rfind("Synthetic DM=0 pulsar created successfully.\n\nPeriod: ", 0), 0u)
        << LastMessage();
    EXPECT_NE(LastMessage().find("\nFile: " + path), std::string::npos) << LastMessage();
    EXPECT_TRUE(LogHas("SYNTHETIC TEST START: DM=0, period="));
    EXPECT_TRUE(LogHas("SYNTHETIC TEST COMPLETE: "));
    EXPECT_EQ(form.lblState->text(), "IDLE");
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_TRUE(form.btnCreateSynthetic->isEnabled());

    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.LastError();
    EXPECT_EQ(reader.Header().source_name, "SYNTHETIC_PULSAR_DM0");
    EXPECT_EQ(reader.Header().nchans, static_cast<int>(form.OutputChannels));
    EXPECT_DOUBLE_EQ(reader.Header().tsamp, form.TsampSec);
    EXPECT_EQ(reader.SpectrumCount(), form.TargetSpectra);
    reader.Close();
    const TFilterbankCheckerResult check = TFilterbankChecker().Check(path);
    EXPECT_TRUE(check.Passed) << check.Report;
}

TEST_F(DiagnosticsPage, CreateFilWritesAsManySpectraAsARecordingWhereTheDurationDividesBackToFewer) {
    TForm1& form = StartShort();
    // An observation time whose planned duration (spectra x tsamp) divided by tsamp falls just
    // below the spectrum count in double arithmetic.
    bool found = false;
    // Tries 0.01 s to 4.00 s in steps of 0.01 and stops at the first time that shows the rounding
    // shortfall, leaving that configuration committed on the form.
    for (int hundredths = 1; hundredths <= 400 && !found; ++hundredths) {
        form.edObservationTimeSec->setText(QString::number(hundredths / 100.0, 'f', 2));
        form.ConfigurationCommit(nullptr);
        found = std::floor(form.CalculatedDurationSec / form.TsampSec) < double(form.TargetSpectra);
    }
    ASSERT_TRUE(found);
    const std::string path = output.File("synthetic_pulsar_dm0.fil");
    Dialogs().ExpectSaveFile(path);
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    form.btnCreateSynthetic->click();
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.LastError();
    // Generation must follow TargetSpectra and not the floor of duration over tsamp, which here is
    // one fewer.
    EXPECT_EQ(reader.SpectrumCount(), form.TargetSpectra);
    EXPECT_NE(LastMessage().find("\nSpectra: " + std::to_string(form.TargetSpectra) + "\n"),
              std::string::npos)
        << LastMessage();
}

// The queued close can run only while the click is still generating, when the dialogs hand control
// to the event loop; closeTried shows that it ran.
TEST_F(DiagnosticsPage, ClosingTheWindowWhileGeneratingIsRefused) {
    TForm1& form = StartShort();
    form.show();
    int closes = 0;
    QObject::connect(&form, &TForm1::Closed, [&closes] { ++closes; });
    bool closeTried = false;
    QTimer::singleShot(0, &form, [&] {
        closeTried = true;
        form.close();
    });
    Dialogs().ExpectSaveFile(output.File("synthetic.fil"));
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    form.btnCreateSynthetic->click();
    EXPECT_TRUE(closeTried) << "the close arrived while the file was written";
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(closes, 0);
    EXPECT_NE(LastMessage().find("created successfully"), std::string::npos);
}

TEST_F(DiagnosticsPage, RefusalsComeBeforeAnyFileIsChosen) {
    struct Case {
        const char* label;
        QLineEdit* TForm1Layout::*edit;
        const char* text;
        const char* message;
    };
    // Each case edits a single field through a pointer to a TForm1Layout member; only a message
    // dialog is queued, so the refusal must come before any save dialog.
    const Case cases[] = {
        {"period not a number", &TForm1Layout::edtSyntheticPeriod, "abc",
         "Invalid synthetic parameter:\n'abc' is not a valid floating point value"},
        {"seed not a number", &TForm1Layout::edtSyntheticSeed, "12.5",
         "Invalid synthetic parameter:\n'12.5' is not a valid integer value"},
        {"period within the pulse", &TForm1Layout::edtSyntheticPeriod, "0,01",
         "The period must be greater than the pulse width."},
        {"no amplitude", &TForm1Layout::edtSyntheticAmplitude, "0", "Pulse amplitude must be positive."},
        {"no observation", &TForm1Layout::edObservationTimeSec, "0",
         "Configuration error:\nObservation time must be positive."},
    };
    // A fresh window for each case keeps the previous case's bad field from carrying over.
    for (const Case& c : cases) {
        TForm1& form = StartShort();
        (form.*(c.edit))->setText(c.text);
        Dialogs().ExpectMessage(platform::DialogResult::Ok);
        form.btnCreateSynthetic->click(); // an unexpected save dialog fails the test
        EXPECT_EQ(LastMessage(), c.message) << c.label;
    }
}

TEST_F(DiagnosticsPage, FullDiskReportsTheFileAsFailed) {
    // Writing to /dev/full fails with ENOSPC, so on systems that lack it the test is skipped.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TForm1& form = StartShort();
    Dialogs().ExpectSaveFile("/dev/full");
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    form.btnCreateSynthetic->click();
    EXPECT_NE(LastMessage().find("No space left on device"), std::string::npos) << LastMessage();
    EXPECT_TRUE(LogHas("SYNTHETIC TEST ERROR: "));
    EXPECT_FALSE(LogHas("SYNTHETIC TEST COMPLETE"));
}

TEST_F(DiagnosticsPage, FftValidationReportsWhereTheToneLanded) {
    TForm1& form = StartShort();
    const std::string path = output.File("fft_validation_tone.fil");
    Dialogs().ExpectSaveFile(path);
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    form.btnRunFftValidation->click();

    // 1024-point FFTs into 1024 channels at 2.4 MHz: +100 kHz is bin 555, channel 1024 - 555 - 1.
    ASSERT_EQ(form.InternalFftSize, 1024u);
    ASSERT_EQ(form.OutputChannels, 1024u);
    EXPECT_EQ(LastMessage().rfind("FFT VALIDATION RESULT\n\n", 0), 0u) << LastMessage();
    EXPECT_NE(LastMessage().find("Theoretical shifted bin .. 555\n"), std::string::npos) << LastMessage();
    EXPECT_NE(LastMessage().find("Theoretical output channel 468\n"), std::string::npos) << LastMessage();
    EXPECT_NE(LastMessage().find("Measured output channel .. 468\n"), std::string::npos) << LastMessage();
    EXPECT_NE(LastMessage().find("\n\nOutput file:\n" + path), std::string::npos);
    EXPECT_TRUE(LogHas("FFT VALIDATION START: tone=100000"));
    EXPECT_TRUE(LogHas("FFT VALIDATION COMPLETE: output channel=468, error="));
    EXPECT_EQ(form.lblState->text(), "IDLE");
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(path));
    // The validation file holds 256 spectra, whatever the observation time.
    EXPECT_EQ(reader.SpectrumCount(), 256u);
}

TEST_F(DiagnosticsPage, NothingRunsDuringAnAcquisition) {
    TForm1& form = StartShort();
    // RunMode 2 stands for a running acquisition; FFT validation says so in a message, while
    // CREATE .FIL shows no dialog at all.
    form.RunMode.store(2);
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    form.btnRunFftValidation->click();
    EXPECT_EQ(LastMessage(), "Stop the current acquisition before running FFT validation.");
    const std::size_t shown = Dialogs().Shown().size();
    form.btnCreateSynthetic->click(); // silently ignored
    EXPECT_EQ(Dialogs().Shown().size(), shown);
    // Puts RunMode back to 0 before the fixture tears down.
    form.RunMode.store(0);
}

// The road a user takes with a test file: CREATE .FIL on this page, CHECK .FIL passes the file and
// makes it current, and WATERFALL shows one bright column of pulse per period.
TEST_F(DiagnosticsPage, SyntheticFilePassesCheckFilAndItsWaterfallShowsThePulses) {
    TForm1& form = StartShort();
    const std::string path = output.File("synthetic_pulsar_dm0.fil");
    Dialogs().ExpectSaveFile(path);
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    form.btnCreateSynthetic->click();
    ASSERT_NE(LastMessage().find("created successfully"), std::string::npos) << LastMessage();
    const double period = 1.0; // the page's initial "1.000"
    ASSERT_EQ(form.edtSyntheticPeriod->text(), "1.000");

    Dialogs().ExpectOpenFile(path);
    ClickAndInspect<TFormFilterbankReaderTest>(form.btnReaderTest, [](TFormFilterbankReaderTest& checker) {
        const QString report = checker.MemoReport->toPlainText();
        EXPECT_TRUE(report.contains("OVERALL RESULT .......... PASS")) << report.toStdString();
        EXPECT_FALSE(report.contains("CHECK REQUIRED")) << report.toStdString();
    });
    ASSERT_EQ(CurrentFilterbank(), path);
    ASSERT_TRUE(form.btnWaterfallTest->isEnabled());

    std::vector<double> columnMean;
    double startTime = 0.0, endTime = 0.0;
    // Averages the grey level of each image column, so every column gives one brightness value
    // over all channels.
    ClickAndInspect<TFormWaterfallTest>(form.btnWaterfallTest, [&](TFormWaterfallTest& waterfall) {
        ASSERT_TRUE(waterfall.HasImage);
        const QImage& bitmap = waterfall.Bitmap;
        columnMean.assign(bitmap.width(), 0.0);
        for (int x = 0; x < bitmap.width(); ++x) {
            for (int y = 0; y < bitmap.height(); ++y)
                columnMean[x] += qGray(bitmap.pixel(x, y));
            columnMean[x] /= bitmap.height();
        }
        startTime = waterfall.StartTime;
        endTime = waterfall.EndTime;
    });
    ASSERT_GT(columnMean.size(), 40u);
    ASSERT_GT(endTime - startTime, 3.0);

    // The pulses peak in the middle of each period; between them the columns are noise.
    std::vector<double> sorted = columnMean;
    std::sort(sorted.begin(), sorted.end());
    // The median column mean serves as the noise level, since pulse columns are few.
    const double typical = sorted[sorted.size() / 2];
    const double secondsPerColumn = (endTime - startTime) / static_cast<double>(columnMean.size());
    auto columnAt = [&](double t) {
        return std::clamp(static_cast<int>((t - startTime) / secondsPerColumn), 0,
                          static_cast<int>(columnMean.size()) - 1);
    };
    int pulses = 0;
    // With a period of 1 s the peaks fall at 0.5, 1.5, 2.5 and 3.5 s, so four pulses fit in the
    // 4-second observation.
    for (double peak = 0.5 * period; peak < endTime; peak += period, ++pulses) {
        const int centre = columnAt(peak);
        double brightest = 0.0;
        // Searching two columns either side of the expected centre allows for rounding in the
        // time-to-column mapping.
        for (int x = std::max(centre - 2, 0); x <= std::min<int>(centre + 2, columnMean.size() - 1); ++x)
            brightest = std::max(brightest, columnMean[x]);
        EXPECT_GT(brightest - typical, 60.0) << "pulse at " << peak << " s";
        EXPECT_LT(columnMean[columnAt(peak + 0.25 * period)] - typical, 20.0) << "after " << peak << " s";
    }
    EXPECT_EQ(pulses, 4);
}

// Window events run every hundred spectra: what they see is the progress on the ACQUISITION page.
TEST_F(DiagnosticsPage, GenerationShowsItsProgressWhileTheButtonWaits) {
    TForm1& form = StartShort();
    struct Seen {
        QString state;
        int progress;
        bool buttonEnabled;
    };
    std::vector<Seen> seen;
    QTimer watcher;
    watcher.setInterval(0);
    // A zero-interval timer fires whenever the event loop runs during generation, recording what
    // the window shows at that moment.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        seen.push_back(
            {form.lblState->text(), form.ProgressBar1->value(), form.btnCreateSynthetic->isEnabled()});
    });
    watcher.start();
    Dialogs().ExpectSaveFile(output.File("progress.fil"));
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    form.btnCreateSynthetic->click();
    watcher.stop();

    const std::uint64_t planned =
        static_cast<std::uint64_t>(std::floor(form.CalculatedDurationSec / form.TsampSec));
    ASSERT_GT(planned, 300u) << "a few progress calls at least";
    std::vector<int> percents;
    for (const Seen& s : seen) {
        if (!s.state.startsWith("Creating synthetic pulsar: "))
            continue;
        EXPECT_FALSE(s.buttonEnabled);
        // The prefix is 27 characters long; removing it and then the trailing % leaves the percent
        // number.
        const int percent = s.state.mid(27).chopped(1).toInt();
        EXPECT_EQ(s.state, "Creating synthetic pulsar: " + QString::number(percent) + "%");
        EXPECT_EQ(s.progress, percent);
        percents.push_back(percent);
    }
    // After spectra 1, 101, 201, ... and the last one.
    ASSERT_EQ(percents.size(), (planned - 1) / 100 + 1 + ((planned - 1) % 100 != 0 ? 1 : 0));
    // The first update follows spectrum 1, so its integer percent is 100 / planned, which is 0
    // once more than 100 spectra are planned.
    EXPECT_EQ(percents.front(), static_cast<int>(100 / planned));
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(form.lblState->text(), "IDLE");
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_TRUE(form.btnCreateSynthetic->isEnabled());
}
