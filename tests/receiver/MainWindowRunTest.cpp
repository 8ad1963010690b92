// Whole observations on the real main window: START OBSERVATION to the final box, through the
// simulated receivers, the FIFO, the channeliser, the processing thread and the writer, with the
// integrity report in the log and the JSON sidecar beside the file; faults injected through the
// simulated libraries must end in CHECK REQUIRED with the right problem lines.
#include "app/Formatting.h"
#include "filterbank/Filterbankwriter.h"
#include "receiver/Bandwatch.h"
#include "tests/receiver/RecordingWindowFixture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tessoral_test;
using platform::DialogResult;

TEST_F(RecordingWindow, RtlSdrObservationAt2400kspsEndsInPass) {
    const std::string output = recordings.File("J0332_rtl.fil");
    TForm1& form = Ready(false, output);
    EXPECT_EQ(form.SampleRateHz, 2400000u);
    Record(form, "Recording: PASS");
    EXPECT_EQ(FinalBoxText(), "PASS\n\nRecording completed successfully.\nNo integrity problems detected.\n\n"
                              "Full details are available in the Acquisition log.");
    ExpectCompleteRecording(form, output);
    const QJsonObject sidecar = Sidecar(output);
    EXPECT_EQ(sidecar["receiver"]["backend"].toString(), "RTL-SDR");
    EXPECT_EQ(sidecar["receiver"]["device"].toString(), "0: Blog V4");
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains("  Important RTL-SDR limitation:"));
    EXPECT_TRUE(log.contains("JSON metadata written: " + QString::fromStdString(JsonSidecarPath(output))));
}

TEST_F(RecordingWindow, ClosingTheWindowDuringARecordingStopsItWithoutReportOrSidecar) {
    const std::string output = recordings.File("closed_early.fil");
    TForm1& form = Ready(false, output);
    form.edObservationTimeSec->setText("60");
    form.ConfigurationCommit(nullptr);
    QTest::mouseClick(form.btnStartObservation, Qt::LeftButton);
    ASSERT_EQ(form.RunMode.load(), kRunObservation);
    ASSERT_TRUE(sim::Eventually([this] { return rtl->Control().SamplesDelivered() > 100000; }));

    // The close box: nothing of the archive is pending, so the window closes and is destroyed.
    EXPECT_TRUE(form.close());
    window.reset();

    const std::vector<std::string> calls = rtl->Control().Calls();
    const auto cancelled = std::find(calls.begin(), calls.end(), "rtlsdr_cancel_async()");
    const auto closed = std::find(calls.begin(), calls.end(), "rtlsdr_close()");
    ASSERT_NE(cancelled, calls.end());
    ASSERT_NE(closed, calls.end());
    EXPECT_LT(cancelled, closed);
    EXPECT_EQ(calls.back(), "rtlsdr_close()");
    // Only the normal end of a run reports it: no sidecar and no final box (the scripted dialogs
    // would fail this test on any box).
    EXPECT_FALSE(platform::FileExists(JsonSidecarPath(output)));
    EXPECT_TRUE(Dialogs().Shown().empty());
}

TEST_F(RecordingWindow, GermanRegionalSettingsReachTheLogButNotTheSidecar) {
    RegionalScope german{kRegionalCases[1]};
    const std::string output = recordings.File("J0332_de.fil");
    TForm1& form = Ready(false, output);
    Record(form, "Recording: PASS");
    ExpectCompleteRecording(form, output); // the sidecar parses: its numbers keep '.'
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains("  Integrity score ......... 100,0000 %")) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromStdString(
        "  Actual tsamp: " + RegionalScope::Regional(FormatFloat("0.000000", form.TsampSec * 1000.0)))));
    const std::string sidecar = ReadFileBytes(JsonSidecarPath(output));
    EXPECT_NE(sidecar.find("\"tsamp_s\": 0.00"), std::string::npos);
    EXPECT_NE(sidecar.find("Integrity score ......... 100,0000 %"), std::string::npos);
}

TEST_F(RecordingWindow, AirspyObservationAt10MspsEndsInPass) {
    const std::string output = recordings.File("J0332_airspy.fil");
    TForm1& form = Ready(true, output);
    EXPECT_EQ(form.SampleRateHz, 10000000u);
    Record(form, "Recording: PASS");
    ExpectCompleteRecording(form, output);
    const QJsonObject sidecar = Sidecar(output);
    EXPECT_EQ(sidecar["receiver"]["backend"].toString(), "Airspy");
    EXPECT_EQ(sidecar["receiver"]["airspy_sample_type"].toString(), "FLOAT32_IQ");
    EXPECT_GT(sidecar["airspy_input_level"]["diagnostic_complex_samples"].toDouble(), 0.0);
}

TEST_F(RecordingWindow, StopClickedMidwayKeepsAWholeFileOfWhatWasWrittenAndAsksForACheck) {
    const std::string output = recordings.File("stopped.fil");
    TForm1& form = Ready(false, output);
    bool clicked = false;
    Record(form, "Recording: CHECK REQUIRED", [&] {
        if (!clicked && AtomicRead64(form.spectra_written) >= 100) {
            QTest::mouseClick(form.btnStopObservation, Qt::LeftButton);
            clicked = true;
            EXPECT_EQ(form.lblState->text(), "Stopping observation...");
            EXPECT_FALSE(form.btnStopObservation->isEnabled());
        }
    });
    ASSERT_TRUE(clicked);
    // A stop by the user is no error: only the final box.
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    const QJsonObject sidecar = Sidecar(output);
    const std::uint64_t written = std::uint64_t(sidecar["observation"]["spectra_written"].toDouble());
    EXPECT_GE(written, 100u);
    EXPECT_LT(written, form.TargetSpectra);
    const std::uint64_t bytes = 4ull * form.OutputChannels * written;
    EXPECT_EQ(FinalBoxText(),
              "CHECK REQUIRED\n\nProblems detected:\n- Spectra: expected " +
                  std::to_string(form.TargetSpectra) + ", written " + std::to_string(written) +
                  ".\n- Data bytes: expected " + std::to_string(form.ExpectedDataBytes) + ", written " +
                  std::to_string(bytes) + ".\n\nFull details are available in the Acquisition log.");
    EXPECT_EQ(SizeOf(output), form.ExpectedHeaderBytes + bytes);
    EXPECT_EQ(sidecar["files"]["actual_file_bytes"].toDouble(), double(form.ExpectedHeaderBytes + bytes));
    EXPECT_FALSE(sidecar["observation"]["recording_completed"].toBool(true));
    EXPECT_FALSE(sidecar["integrity"]["passed"].toBool(true));
    EXPECT_EQ(sidecar["acquisition"]["write_errors"].toDouble(), 0.0);
    EXPECT_EQ(form.lblState->text(), "IDLE");
}

TEST_F(RecordingWindow, SidecarThatWouldReplaceTheRecordingIsRefusedAndAsksForACheck) {
    // The output path changes under a running recording to a name that is its own sidecar name; the
    // configuration check refuses such a name, so this is the writer's own guard at work.
    const std::string output = recordings.File("guarded.fil");
    const std::string other = recordings.File("guarded_too.json");
    WriteFileBytes(other, "another recording");
    TForm1& form = Ready(false, output);
    Record(form, "Recording: CHECK REQUIRED", [&] { form.RunOutputPath = other; });
    EXPECT_EQ(ReadFileBytes(other), "another recording");
    EXPECT_NE(FinalBoxText().find("- JSON metadata: The JSON metadata file " + other +
                                  " would replace the recording itself.\n"),
              std::string::npos)
        << FinalBoxText();
    EXPECT_TRUE(LogLines().join('\n').contains("FINAL RESULT: CHECK REQUIRED"));
}

TEST_F(RecordingWindow, SamplesLostByTheAirspyLibraryNeverPass) {
    const std::string output = recordings.File("gap.fil");
    TForm1& form = Ready(true, output);
    sim::AirspySim().DropSamples(2000000, 65536);
    Record(form, "Recording: CHECK REQUIRED");
    EXPECT_NE(FinalBoxText().find("- Samples dropped by the receiver library: 65536.\n"), std::string::npos);
    const QJsonObject sidecar = Sidecar(output);
    EXPECT_FALSE(sidecar["integrity"].toObject()["passed"].toBool());
    // The sidecar says why: the loss sits beside the other loss counters, which are all clean.
    EXPECT_EQ(sidecar["acquisition"]["library_dropped_samples"].toDouble(), 65536.0);
    EXPECT_EQ(sidecar["acquisition"]["dropped_blocks"].toDouble(), 0.0);
}

TEST_F(RecordingWindow, BlocksDroppedByAFullFifoNeverPass) {
    // The recording goes into a named pipe: the processing thread waits in the open until the test
    // reads, while the receiver keeps filling the FIFO until it overflows.
    const std::string output = recordings.File("overflow.fil");
    ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
    TForm1& form = Ready(true, output);
    constexpr std::uint32_t kTransferSamples = 4096;
    sim::AirspySim().SetTransferSamples(kTransferSamples);
    std::string drained;
    std::thread reader;
    Record(form, "Recording: CHECK REQUIRED", [&] {
        if (!reader.joinable() && form.Engine.GetStats().dropped_blocks > 0)
            reader = std::thread([&] { drained = ReadFileBytes(output); });
    });
    ASSERT_TRUE(reader.joinable());
    reader.join();

    const QJsonObject acquisition = Sidecar(output)["acquisition"].toObject();
    const double dropped = acquisition["dropped_blocks"].toDouble();
    EXPECT_GT(dropped, 0.0);
    EXPECT_EQ(acquisition["dropped_bytes"].toDouble(), dropped * kTransferSamples * 8);
    const std::string problems =
        "- Dropped acquisition blocks: " + std::to_string(std::uint64_t(dropped)) +
        ".\n- Dropped bytes: " + std::to_string(std::uint64_t(dropped) * kTransferSamples * 8) + ".\n";
    EXPECT_NE(FinalBoxText().find(problems), std::string::npos) << FinalBoxText();
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains("  First drop queue depth  1024 blocks"));
    EXPECT_TRUE(log.contains("FINAL RESULT: CHECK REQUIRED"));
    // What did reach the file is whole: the header and every planned spectrum.
    EXPECT_EQ(drained.size(), form.ExpectedFileBytes);
    EXPECT_EQ(Sidecar(output)["observation"].toObject()["spectra_written"].toDouble(),
              double(form.TargetSpectra));
}

TEST_F(RecordingWindow, StallFiresTheWatchdogAndEndsInCheckRequired) {
    const std::string output = recordings.File("stall.fil");
    TForm1& form = Ready(false, output);
    rtl->Control().SetStall(600000);
    Dialogs().ExpectMessage(DialogResult::Ok, "SDR acquisition error");
    bool skipped = false;
    Record(form, "Recording: CHECK REQUIRED", [&] {
        // Once the callbacks have stopped, let five seconds of ticks pass at once.
        if (!skipped && rtl->Control().SamplesDelivered() >= 600000 && RunWatch.WatchdogCallbackCount > 0) {
            QApplication::processEvents(QEventLoop::AllEvents, 300);
            clock.Skip(6000);
            skipped = true;
        }
    });
    const auto& shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].request.text,
              "SDR: no new I/Q callback for 5 seconds. Check USB cable/port, device driver and "
              "other SDR applications.\r\n\r\nDetails are in the Acquisition log (SAVE LOG).");
    EXPECT_EQ(FinalBoxText().rfind("CHECK REQUIRED\n\nProblems detected:\n- Spectra: expected ", 0), 0u);
    EXPECT_TRUE(LogLines().join('\n').contains("SDR ERROR: SDR: no new I/Q callback for 5 seconds."));
    EXPECT_LT(Sidecar(output)["observation"].toObject()["spectra_written"].toDouble(),
              double(form.TargetSpectra));
}

TEST_F(RecordingWindow, EarlyEndOfTheRtlReadEndsInCheckRequired) {
    const std::string output = recordings.File("early.fil");
    TForm1& form = Ready(false, output);
    rtl->Control().EndStreamAfter(1000000, -5);
    Dialogs().ExpectMessage(DialogResult::Ok, "SDR acquisition error");
    Record(form, "Recording: CHECK REQUIRED");
    const auto& shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].request.text.rfind("RTL-SDR ReadAsync ended unexpectedly; driver code=-5.", 0), 0u);
    EXPECT_NE(FinalBoxText().find("- Spectra: expected "), std::string::npos);
    EXPECT_NE(FinalBoxText().find("- Data bytes: expected "), std::string::npos);
    const QJsonObject sidecar = Sidecar(output);
    EXPECT_EQ(sidecar["acquisition"]["rtl_read_return_code"].toDouble(), -5.0);
    EXPECT_FALSE(sidecar["observation"]["recording_completed"].toBool());
}

TEST_F(RecordingWindow, WriteErrorEndsInCheckRequiredWithTheCount) {
    // The recording goes to a link to /dev/full: the header fits the stream buffer, the data does not.
    const std::string output = recordings.File("full.fil");
    ASSERT_EQ(symlink("/dev/full", output.c_str()), 0);
    TForm1& form = Ready(false, output);
    Dialogs().ExpectMessage(DialogResult::Ok, "SDR acquisition error");
    Record(form, "Recording: CHECK REQUIRED");
    const auto& shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].request.text.rfind("Filterbank write failed: " + output, 0), 0u);
    // The failed write and the failed flush of what was still buffered at the close.
    EXPECT_NE(FinalBoxText().find("- File write errors: 2.\n"), std::string::npos);
    EXPECT_TRUE(LogLines().join('\n').contains("FINAL RESULT: CHECK REQUIRED"));
}

TEST_F(RecordingWindow, ScheduleDialogRefusesThePastThenArmsAndCountsDown) {
    const std::string output = recordings.File("scheduled.fil");
    TForm1& form = Ready(false, output);
    int shown = 0;
    QDateTime proposed;
    form.ExecScheduleDialog = [&](TScheduleDialog& dialog) {
        // The pickers first propose the next whole minute; the dialog keeps what was picked.
        if (++shown == 1) {
            proposed = dialog.Start();
            EXPECT_EQ(proposed.time().second(), 0);
        }
        dialog.SetStart(shown == 1 ? proposed.addSecs(-120) : proposed.addSecs(89 * 60));
        return int(QDialog::Accepted);
    };
    Dialogs().ExpectMessage(DialogResult::Ok, "Scheduled recording");
    form.btnScheduleClick(form.btnSchedule);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Dialogs().Shown()[0].request.text, "Select a future date and time.");
    EXPECT_TRUE(ScheduleArmed);
    EXPECT_TRUE(LogLines().last().contains("SCHEDULE ARMED: "));
    EXPECT_TRUE(LogLines().last().endsWith(QString::fromStdString(" PC local time. Output: " + output)));
    EXPECT_EQ(form.lblState->text(), "WAITING");
    EXPECT_FALSE(form.btnStartObservation->isEnabled());
    form.UiTimerTimer(nullptr);
    EXPECT_TRUE(form.btnSchedule->text() == "Cancel: 1h 30m" || form.btnSchedule->text() == "Cancel: 1h 29m")
        << form.btnSchedule->text().toStdString();

    form.btnScheduleClick(form.btnSchedule);
    EXPECT_FALSE(ScheduleArmed);
    EXPECT_TRUE(LogLines().last().contains("SCHEDULE CANCELLED by operator."));
    EXPECT_EQ(form.btnSchedule->text(), "Schedule recording...");
}

TEST_F(RecordingWindow, ScheduledStartMissedByOverFiveSecondsIsCancelledOnce) {
    TForm1& form = Ready(false, recordings.File("missed.fil"));
    ScheduleArmed = true;
    ScheduledStart = LocalNowValue() - 6.0 / 86400.0;
    Dialogs().ExpectMessage(DialogResult::Ok, "Scheduled recording");
    form.UiTimerTimer(nullptr);
    EXPECT_FALSE(ScheduleArmed);
    EXPECT_EQ(Dialogs().Shown().back().request.text, "Scheduled start missed. Check PC sleep and clock.");
    EXPECT_TRUE(LogLines().join('\n').contains(
        "SCHEDULE CANCELLED: receiver busy or start missed by over 5 seconds."));
    // The trigger is gone: later ticks show nothing more.
    form.UiTimerTimer(nullptr);
    EXPECT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(form.RunMode.load(), kRunIdle);
}

TEST_F(RecordingWindow, ScheduledStartOntoAnExistingFileFailsWithoutAnyBox) {
    const std::string output = recordings.File("exists.fil");
    TForm1& form = Ready(false, output);
    WriteFileBytes(output, "older recording");
    ScheduleArmed = true;
    ScheduledStart = LocalNowValue() - 1.0 / 86400.0;
    form.UiTimerTimer(nullptr);
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains("SCHEDULE: starting recording. Header uses actual acquisition UTC."));
    EXPECT_TRUE(log.contains("SCHEDULE FAILED: output file already exists.\n"));
    EXPECT_TRUE(log.endsWith("SCHEDULE FAILED: recording did not start successfully."));
    EXPECT_TRUE(Dialogs().Shown().empty());
    EXPECT_EQ(form.RunMode.load(), kRunIdle);
    EXPECT_EQ(ReadFileBytes(output), "older recording");
}

namespace {

// A dialog service whose boxes let the timer tick while they are open, as a modal box's own message
// loop does; it records every box.
class TickingDialogs final : public platform::Dialogs {
public:
    explicit TickingDialogs(TForm1& form) : form_(form) {}
    platform::DialogResult ShowMessage(const platform::MessageRequest& request) override {
        titles.push_back(request.title);
        if (titles.size() == 1) {
            form_.LatchSdrError("a second error while the first box is open");
            form_.UiTimerTimer(nullptr);
            form_.UiTimerTimer(nullptr);
        }
        return platform::DialogResult::Ok;
    }
    std::optional<std::string> OpenFile(const platform::FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> SaveFile(const platform::FileDialogRequest&) override { return std::nullopt; }
    std::vector<std::string> titles;

private:
    TForm1& form_;
};

} // namespace

TEST_F(RecordingWindow, TicksWhileTheErrorBoxIsOpenShowNoSecondBox) {
    TForm1& form = Ready(false, recordings.File("reentry.fil"));
    // Dialogs() answers whatever service is installed: keep the scripted one to put it back.
    ScriptedDialogs& scripted = Dialogs();
    TickingDialogs ticking(form);
    platform::InstallDialogs(&ticking);
    form.LatchSdrError("first error");
    form.UiTimerTimer(nullptr);
    platform::InstallDialogs(&scripted);
    EXPECT_EQ(ticking.titles, std::vector<std::string>{"SDR acquisition error"});
    const QString log = LogLines().join('\n');
    EXPECT_EQ(log.count("SDR ERROR: "), 1);
    EXPECT_TRUE(log.contains("SDR ERROR: first error"));
}

namespace {

// A dialog service whose SDR error box stays open for a while, as a user reading it does, and notes
// what the run had done by the time the box opened.
class WaitingDialogs final : public platform::Dialogs {
public:
    WaitingDialogs(TForm1& form, sim::SimControl& rtl, std::string sidecar)
        : form_(form), rtl_(rtl), sidecar_(std::move(sidecar)) {}
    platform::DialogResult ShowMessage(const platform::MessageRequest& request) override {
        titles.push_back(request.title);
        if (request.title == "SDR acquisition error") {
            idleWhenShown = form_.RunMode.load() == kRunIdle;
            const std::vector<std::string> calls = rtl_.Calls();
            closedWhenShown = std::find(calls.begin(), calls.end(), "rtlsdr_close()") != calls.end();
            sidecarWhenShown = platform::FileExists(sidecar_);
            std::this_thread::sleep_for(std::chrono::milliseconds(kReadingMs));
            answered = QDateTime::currentDateTimeUtc();
        }
        return platform::DialogResult::Ok;
    }
    std::optional<std::string> OpenFile(const platform::FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> SaveFile(const platform::FileDialogRequest&) override { return std::nullopt; }

    static constexpr int kReadingMs = 1500;
    std::vector<std::string> titles;
    bool idleWhenShown = false;
    bool closedWhenShown = false;
    bool sidecarWhenShown = false;
    QDateTime answered;

private:
    TForm1& form_;
    sim::SimControl& rtl_;
    std::string sidecar_;
};

} // namespace

TEST_F(RecordingWindow, SdrErrorEndsTheRunBeforeItsBoxIsShown) {
    const std::string output = recordings.File("ended.fil");
    TForm1& form = Ready(false, output);
    rtl->Control().EndStreamAfter(1000000, -5);
    ScriptedDialogs& scripted = Dialogs();
    WaitingDialogs waiting(form, rtl->Control(), JsonSidecarPath(output));
    platform::InstallDialogs(&waiting);
    QTest::mouseClick(form.btnStartObservation, Qt::LeftButton);
    const bool ended = sim::Eventually([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return waiting.titles.size() == 2;
    });
    platform::InstallDialogs(&scripted);
    ASSERT_TRUE(ended);
    EXPECT_EQ(waiting.titles,
              (std::vector<std::string>{"SDR acquisition error", "Recording: CHECK REQUIRED"}));
    EXPECT_TRUE(waiting.idleWhenShown);
    EXPECT_TRUE(waiting.closedWhenShown);
    EXPECT_TRUE(waiting.sidecarWhenShown);
    // The end time is the run's own, not the moment the box was answered.
    const QJsonObject observation = Sidecar(output)["observation"].toObject();
    const QDateTime end = QDateTime::fromString(observation["end_utc"].toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(end.isValid());
    EXPECT_GE(end.msecsTo(waiting.answered), WaitingDialogs::kReadingMs);
    EXPECT_EQ(form.RunMode.load(), kRunIdle);
}

TEST_F(RecordingWindow, BandWatchRunsUntilStopWatchAndDrawsTheAxisStrip) {
    TForm1& form = Ready(false, recordings.File("unused.fil"));
    form.show(); // the spectrum is drawn only into a visible paint box
    QTest::mouseClick(form.btnStartWatch, Qt::LeftButton);
    ASSERT_EQ(form.RunMode.load(), kRunBandWatch);
    EXPECT_TRUE(form.btnStopWatch->isEnabled());
    EXPECT_FALSE(form.btnStartObservation->isEnabled());
    EXPECT_TRUE(sim::Eventually([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return LogLines().join('\n').contains("BAND WATCH: first spectrum received by display.") &&
               !BandWatchBitmap->isNull();
    }));
    EXPECT_EQ(form.lblState->text(), "BAND WATCH");
    EXPECT_EQ(BandWatchBitmap->size(), form.pbSpectrum->size());
    // The strip under the plot is the darkened window colour, apart from the axis and its labels.
    const QColor strip =
        BandWatchBitmap->pixelColor(BandWatchBitmap->width() / 8, BandWatchBitmap->height() - 1);
    EXPECT_EQ(strip, DarkenColor(form.palette().color(QPalette::Window)));
    QTest::mouseClick(form.btnStopWatch, Qt::LeftButton);
    EXPECT_EQ(form.lblState->text(), "Stopping Band Watch...");
    EXPECT_TRUE(sim::Eventually([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return form.RunMode.load() == kRunIdle;
    }));
    EXPECT_TRUE(LogLines().last().endsWith("BAND WATCH STOP"));
    EXPECT_FALSE(platform::FileExists(recordings.File("unused.fil")));
    EXPECT_TRUE(form.btnStartObservation->isEnabled());
}

namespace {

// Pixels of one colour in the plot part of a grabbed Band Watch box: above the axis strip and
// right of the caption in its top-left corner, which is drawn in black like the recoloured trace.
int PlotPixelsOf(const QImage& image, const QColor& colour) {
    constexpr int kAxisStripPixels = 34;
    constexpr int kCaptionRight = 140;
    constexpr int kCaptionBottom = 30;
    int count = 0;
    for (int y = 0; y < image.height() - kAxisStripPixels; ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((x >= kCaptionRight || y >= kCaptionBottom) && image.pixelColor(x, y) == colour)
                ++count;
    return count;
}

} // namespace

TEST_F(RecordingWindow, BandWatchShowsTheLiveSpectrumAndTheMaxHoldTraceOnScreen) {
    TForm1& form = Ready(false, recordings.File("unused.fil"));
    form.show();
    QTest::mouseClick(form.btnStartWatch, Qt::LeftButton);
    ASSERT_EQ(form.RunMode.load(), kRunBandWatch);
    const auto waitForSpectra = [&](int more) {
        const std::uint32_t target = BandWatchSpectrumCount.load() + more;
        return sim::Eventually([&] {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            return BandWatchSpectrumCount.load() >= target && BandWatchSpectrumReady.load() == 0;
        });
    };
    ASSERT_TRUE(waitForSpectra(2));

    // The screen shows what the user sees: the lime trace, recoloured to black over the darkened
    // window colour, crosses the box from its left to its right edge.
    const QImage shown = form.pbSpectrum->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), form.pbSpectrum->size());
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() - 1),
              DarkenColor(form.palette().color(QPalette::Window)));
    EXPECT_GE(PlotPixelsOf(shown, Qt::black), shown.width() / 2);
    EXPECT_EQ(PlotPixelsOf(shown, QColor(255, 0, 0)), 0);

    // Max Hold adds the yellow peak trace, recoloured to red, once a few spectra have been held.
    form.chkMaxHold->setChecked(true);
    ASSERT_TRUE(waitForSpectra(4));
    const QImage held = form.pbSpectrum->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GE(PlotPixelsOf(held, QColor(255, 0, 0)), held.width() / 4);
    EXPECT_GE(PlotPixelsOf(held, Qt::black), held.width() / 4);

    QTest::mouseClick(form.btnStopWatch, Qt::LeftButton);
    EXPECT_TRUE(sim::Eventually([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return form.RunMode.load() == kRunIdle;
    }));
}
