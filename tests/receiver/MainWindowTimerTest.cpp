// The UI timer's steps on the real main window with the test's tick clock: the run display and the
// stop at the target, the Band Watch health line, a scheduled start that is taken, and the schedule
// dialog's layout and Cancel.
#include "forms/ScheduleDialog.h"
#include "tests/receiver/RecordingWindowFixture.h"

#include <QDateEdit>
#include <QLabel>
#include <QProgressBar>
#include <QTimeEdit>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

class TimerTick : public RecordingWindow {
protected:
    // A run that the test plays by hand: no threads, the watchdogs' ticks fresh.
    void PretendRun(TForm1& form, std::int32_t mode) {
        const std::uint32_t now = clock.TickMs();
        RunWatch.WatchdogCallbackTick = RunWatch.WatchdogFftTick = RunWatch.BandWatchHealthTick = now;
        BandWatchLastSpectrumTick.store(now);
        form.LastFifoLineTick = now;
        form.RunMode.store(mode);
    }
    void EndPretendRun(TForm1& form) {
        form.RunMode.store(kRunIdle);
        form.StopRequested.store(0);
        RunWatch.StopHandled = false;
    }
};

} // namespace

// Both ticks run with the pretend observation. The first tick sits at a quarter of the target and
// must not stop anything. The second tick sits past the target and must stop the run itself. The
// progress value uses integer arithmetic: with a target of 1000, 250 * 100 / 1000 gives 25.
TEST_F(TimerTick, ObservationShowsItsProgressAndIsStoppedAtTheTarget) {
    TForm1& form = Ready(false, recordings.File("progress.fil"));
    PretendRun(form, kRunObservation);
    const std::uint64_t target = form.TargetSpectra;
    // AtomicStore64 stands in for the writer thread's count. The timer only reads spectra_written;
    // it never computes it.
    AtomicStore64(form.spectra_written, target / 4);
    form.UiTimerTimer(nullptr);
    const QString quarter = QString("RECORDING: %1 / %2 spectra").arg(target / 4).arg(target);
    EXPECT_EQ(form.lblState->text(), quarter);
    EXPECT_EQ(form.lblState->toolTip(), quarter);
    EXPECT_EQ(form.ProgressBar1->value(), int(target / 4 * 100 / target));
    EXPECT_EQ(form.StopRequested.load(), 0);

    // More than the target (the processing thread's own stop has not come): 100 %, and the timer
    // asks for the stop itself.
    AtomicStore64(form.spectra_written, target + 5);
    // The count is five spectra over the target. Without the processing thread's own stop, only
    // the timer can end the run here.
    form.UiTimerTimer(nullptr);
    EXPECT_EQ(form.ProgressBar1->value(), 100);
    // The tooltip still shows the overshooting count. The label text has switched to the stopping
    // message.
    EXPECT_EQ(form.lblState->toolTip(), QString("RECORDING: %1 / %2 spectra").arg(target + 5).arg(target));
    EXPECT_EQ(form.StopRequested.load(), 1);
    EXPECT_EQ(form.lblState->text(), "Stopping observation...");
    // The stop button is disabled, so the user cannot request the stop a second time while it is
    // pending.
    EXPECT_FALSE(form.btnStopObservation->isEnabled());
    EndPretendRun(form);
}

TEST_F(TimerTick, BandWatchWritesItsHealthLineOnceAMinute) {
    TForm1& form = Ready(false, recordings.File("unused.fil"));
    PretendRun(form, kRunBandWatch);
    // Three published spectra make the first tick log the "first spectrum" line. The health line
    // must wait for a minute to pass.
    BandWatchSpectrumCount.store(3);
    form.UiTimerTimer(nullptr);
    EXPECT_EQ(form.lblState->text(), "BAND WATCH");
    EXPECT_TRUE(LogLines().last().endsWith("BAND WATCH: first spectrum received by display."));
    EXPECT_FALSE(LogLines().join('\n').contains("BAND WATCH health"));

    // A minute later (with the callbacks and spectra still coming) the health line appears, once.
    clock.Skip(60000);
    // The watchdog ticks are refreshed after the 60 s skip. Otherwise the timer would see a minute
    // without callbacks or FFT progress and treat the run as failed.
    const std::uint32_t now = clock.TickMs();
    RunWatch.WatchdogCallbackTick = RunWatch.WatchdogFftTick = now;
    BandWatchLastSpectrumTick.store(now);
    // Two ticks fall at the same clock instant. The health line must appear after the first tick
    // and not again after the second.
    form.UiTimerTimer(nullptr);
    form.UiTimerTimer(nullptr);
    const QString log = LogLines().join('\n');
    EXPECT_EQ(log.count("BAND WATCH health: "), 1);
    // With no real threads, every counter reads 0 except published=3 from BandWatchSpectrumCount.
    // The plot size is taken from the form's own spectrum widget.
    EXPECT_TRUE(LogLines().last().endsWith(
        QString("BAND WATCH health: callbacks=0, processed blocks=0, dropped=0, FFT frames=0, published=3, "
                "plot=%1x%2, visible=no")
            .arg(form.pbSpectrum->width())
            .arg(form.pbSpectrum->height())))
        << LogLines().last().toStdString();
    // The "first spectrum" line is logged once per run, even across the later ticks.
    EXPECT_EQ(log.count("first spectrum received"), 1);
    EndPretendRun(form);
}

TEST_F(TimerTick, ScheduledStartFourSecondsLateRecordsTheObservation) {
    const std::string output = recordings.File("scheduled.fil");
    TForm1& form = Ready(false, output);
    ScheduleArmed = true;
    // LocalNowValue counts in days, so 4 s is 4/86400 of a day. This sets the start four seconds
    // in the past, inside the 5 s tolerance that the dialog note states.
    ScheduledStart = LocalNowValue() - 4.0 / 86400.0;
    // The PASS box is queued before the tick. The scheduled run ends by showing it, and a box that
    // was not expected would fail the test.
    Dialogs().ExpectMessage(DialogResult::Ok, "Recording: PASS");
    form.UiTimerTimer(nullptr);
    EXPECT_FALSE(ScheduleArmed);
    EXPECT_FALSE(RunWatch.ScheduledStartInProgress);
    // One tick is enough to disarm the schedule and enter observation mode.
    ASSERT_EQ(form.RunMode.load(), kRunObservation);
    EXPECT_TRUE(
        LogLines().join('\n').contains("SCHEDULE: starting recording. Header uses actual acquisition UTC."));
    // The event loop is pumped until the recording ends and its PASS box has been shown. The file
    // size is only final after that.
    EXPECT_TRUE(sim::Eventually([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return Dialogs().Pending() == 0;
    }));
    EXPECT_FALSE(LogLines().join('\n').contains("SCHEDULE FAILED"));
    EXPECT_EQ(ReadFileBytes(output).size(), form.ExpectedFileBytes);
}

TEST_F(TimerTick, ScheduleDialogLayoutAndCancelChangesNothing) {
    TForm1& form = Ready(false, recordings.File("later.fil"));
    const double before = LocalNowValue();
    bool seen = false;
    // The hook replaces the dialog's modal run, so the test can inspect the dialog and answer
    // Rejected without user input.
    form.ExecScheduleDialog = [&](TScheduleDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), "Schedule recording - PC local time");
        EXPECT_EQ(dialog.size(), QSize(440, 180));
        EXPECT_EQ(dialog.parentWidget(), &form);
        EXPECT_EQ(dialog.lblStart->text(), "Start date and time (PC LOCAL TIME, hours and minutes)");
        EXPECT_EQ(dialog.lblStart->geometry(), QRect(16, 12, 400, 20));
        EXPECT_EQ(dialog.dtpDate->displayFormat(), "yyyy-MM-dd");
        EXPECT_EQ(dialog.dtpDate->geometry(), QRect(16, 40, 220, 26));
        EXPECT_EQ(dialog.dtpTime->displayFormat(), "HH:mm");
        EXPECT_EQ(dialog.dtpTime->geometry(), QRect(252, 40, 170, 26));
        EXPECT_EQ(dialog.lblNote->text(),
                  "Keep the PC awake and this program open. Device startup adds a short "
                  "delay; a start missed by over 5 s is cancelled.");
        EXPECT_TRUE(dialog.lblNote->wordWrap());
        EXPECT_EQ(dialog.lblNote->geometry(), QRect(16, 80, 405, 36));
        EXPECT_EQ(dialog.btnOk->text(), "Schedule");
        EXPECT_TRUE(dialog.btnOk->isDefault());
        EXPECT_EQ(dialog.btnOk->geometry(), QRect(190, 132, 110, 30));
        EXPECT_EQ(dialog.btnCancel->text(), "Cancel");
        EXPECT_EQ(dialog.btnCancel->geometry(), QRect(310, 132, 110, 30));
        // The pickers propose the present minute plus one, seconds dropped.
        const QDateTime proposed = dialog.Start();
        EXPECT_EQ(proposed.time().second(), 0);
        platform::BrokenDownTime earliest;
        DateValueToSystemTime(before, earliest);
        const QDateTime floor(QDate(earliest.year, earliest.month, earliest.day),
                              QTime(earliest.hour, earliest.minute));
        EXPECT_GE(proposed, floor.addSecs(60));
        EXPECT_LE(proposed, floor.addSecs(120));
        return int(QDialog::Rejected);
    };
    // The log line count is taken here because a cancelled dialog must add no log lines.
    const int logLines = LogLines().size();
    form.btnScheduleClick(form.btnSchedule);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(ScheduleArmed);
    EXPECT_EQ(LogLines().size(), logLines);
    EXPECT_EQ(form.btnSchedule->text(), "Schedule recording...");
    EXPECT_EQ(form.lblState->text(), "IDLE");
}

TEST_F(TimerTick, ScheduleIsRefusedForAnExistingOutputFile) {
    const std::string output = recordings.File("taken.fil");
    TForm1& form = Ready(false, output);
    // One byte is enough to make the output path exist. The refusal then comes before any dialog
    // opens.
    WriteFileBytes(output, "x");
    // The hook fails the test if it is reached, because the check on the existing file must happen
    // before the dialog opens.
    form.ExecScheduleDialog = [](TScheduleDialog&) {
        ADD_FAILURE() << "no dialog for an existing output file";
        return int(QDialog::Rejected);
    };
    Dialogs().ExpectMessage(DialogResult::Ok, "Scheduled recording");
    form.btnScheduleClick(form.btnSchedule);
    // The warning box is the last dialog shown. Its text and icon are read from the dialog
    // recorder.
    EXPECT_EQ(Dialogs().Shown().back().request.text, "Choose a new output filename before scheduling.");
    EXPECT_EQ(Dialogs().Shown().back().request.icon, platform::DialogIcon::Warning);
    EXPECT_FALSE(ScheduleArmed);
}

namespace {

// An empty text means the case must stay quiet: no box and no stop request.
struct WatchdogCase {
    const char* name;
    int backend;
    std::int32_t mode;
    std::uint32_t callbackAge; // ms since the callback count last changed
    // fftAge is in ms since the FFT count last changed, in the same way as callbackAge.
    std::uint32_t fftAge;
    bool readerFinished;
    std::string text;
};

class Watchdogs : public TimerTick, public ::testing::WithParamInterface<WatchdogCase> {};

} // namespace

TEST_P(Watchdogs, LatchReportAndStopInOneTick) {
    const WatchdogCase& c = GetParam();
    TForm1& form = Ready(false, recordings.File("watched.fil"));
    form.Backend = c.backend;
    PretendRun(form, c.mode);
    // A quiet case sits exactly at the limit: time must not pass between setting the ages and the tick.
    if (c.text.empty())
        clock.Hold();
    const std::uint32_t now = clock.TickMs();
    // The ages are subtracted from one reading of the held clock. The watchdog then sees them
    // exactly, such as 5000 ms for the quiet case.
    RunWatch.WatchdogCallbackTick = now - c.callbackAge;
    RunWatch.WatchdogFftTick = now - c.fftAge;
    form.ReaderFinished.store(c.readerFinished ? 1 : 0);
    // RtlReadResult is -4, so the RTL case's message ends with "Driver code=-4".
    form.RtlReadResult.store(-4);
    // An observation run gets a second box, the CHECK REQUIRED result. Band Watch gets only the
    // error box.
    const std::size_t boxes = c.mode == kRunObservation ? 2 : 1;
    if (!c.text.empty()) {
        Dialogs().ExpectMessage(DialogResult::Ok, "SDR acquisition error");
        if (c.mode == kRunObservation)
            Dialogs().ExpectMessage(DialogResult::Ok, "Recording: CHECK REQUIRED");
    }
    form.UiTimerTimer(nullptr);
    clock.Release();
    if (c.text.empty()) {
        EXPECT_TRUE(Dialogs().Shown().empty());
        EXPECT_EQ(form.StopRequested.load(), 0);
        EndPretendRun(form);
        return;
    }
    // The exact count also proves that the error was reported once and not once per watchdog.
    ASSERT_EQ(Dialogs().Shown().size(), boxes);
    EXPECT_EQ(Dialogs().Shown()[0].request.text,
              c.text + "\r\n\r\nDetails are in the Acquisition log (SAVE LOG).");
    EXPECT_EQ(Dialogs().Shown()[0].request.icon, platform::DialogIcon::Error);
    EXPECT_TRUE(LogLines().join('\n').contains(QString::fromStdString("  SDR ERROR: " + c.text)));
    // The run ended in the same tick, before the box.
    EXPECT_EQ(form.RunMode.load(), kRunIdle);
    // Stopped: the watchdogs rest, and nothing is reported twice.
    form.UiTimerTimer(nullptr);
    // A second tick after the stop must show no more boxes.
    EXPECT_EQ(Dialogs().Shown().size(), boxes);
    // ReaderFinished and Backend are put back so that a later test does not start with a finished
    // reader or a different backend.
    form.ReaderFinished.store(0);
    form.Backend = 0;
    EndPretendRun(form);
}

INSTANTIATE_TEST_SUITE_P(
    TimerTick, Watchdogs,
    ::testing::Values(
        WatchdogCase{"RtlReadEnded", 0, kRunObservation, 0, 0, true,
                     "RTL-SDR: acquisition thread ended unexpectedly. Driver code=-4"},
        WatchdogCase{
            "NoCallback", 1, kRunObservation, 5001, 5001, true,
            "SDR: no new I/Q callback for 5 seconds. Check USB cable/port, device driver and other SDR "
            "applications."},
        WatchdogCase{
            "NoFft", 0, kRunBandWatch, 0, 6000, false,
            "SDR: callbacks arrive but FFT processing has not advanced for 5 seconds. Check FFTW DLLs, "
            "FIFO and CPU load."},
        WatchdogCase{"QuietForFiveSeconds", 0, kRunObservation, 5000, 5000, false, ""}),
    [](const ::testing::TestParamInfo<WatchdogCase>& info) { return std::string(info.param.name); });
