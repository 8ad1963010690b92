// The main window's 200 ms heartbeat: the end of a catalogue update, the scheduled start, the
// watchdogs of a running acquisition, the first latched receiver error, recording progress with the
// periodic FIFO and level lines, and the end of a run; plus the schedule dialog behind "Schedule
// recording...". Every step that shows a box clears its trigger first: the timer keeps ticking while
// a box is open, and one event must never show two boxes.
#include "app/DateValue.h"
#include "app/Formatting.h"
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "forms/ScheduleDialog.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/RegionalSettings.h"
#include "receiver/Bandwatch.h"
#include "receiver/Runtimer.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

namespace {

// UiTimerTimer runs everything on the UI thread each tick: it leaves early for a finished
// catalogue update, busy auto gain, a schedule decision or a reported error; otherwise it runs the
// watchdogs, consumes the latched error, updates progress, draws a ready Band Watch frame, ends a
// run whose reader and processing flags are both set and steps auto gain. Worker threads reach it
// only through atomics and the FirstSdrError latch. btnScheduleClick sets ScheduledStart and
// ScheduleArmed, which later ticks count down.
constexpr double kSecondsPerDay = 86400.0;
// The FIFO and level lines repeat every 10 s while recording and the Band Watch health line every
// 60 s, both measured with TickDifference.
constexpr std::uint32_t kFifoLineIntervalMs = 10000;
constexpr std::uint32_t kHealthLineIntervalMs = 60000;
// Height of the strip below the spectrum that holds the axis; the kAxisTicks labels are spaced
// evenly across the full width.
constexpr int kAxisStripPixels = 34;
constexpr int kAxisTicks = 5;
constexpr int kTickPixels = 5;

double LocalNow() {
    double local = 0.0;
    double utc = 0.0;
    NowUtcAndLocal(local, utc);
    return local;
}

// "yyyy-mm-dd hh:nn" with the regional time separator.
std::string ScheduleTimeText(double localDateValue) {
    // A date value that cannot be converted gives an empty string; the minutes are formatted apart
    // because the separator comes from the regional settings.
    platform::BrokenDownTime t;
    if (!DateValueToSystemTime(localDateValue, t))
        return std::string();
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d", t.year, t.month, t.day, t.hour);
    char minutes[8];
    std::snprintf(minutes, sizeof minutes, "%02d", t.minute);
    return text + platform::TimeSeparator() + minutes;
}

// One Band Watch frame into the bitmap: the spectrum above a strip that carries the frequency axis
// in MHz, then onto the paint box.
void DrawBandWatchWithAxis(TForm1& form) {
    // The bitmap persists and is recreated only when the paint box changes size, so steady frames
    // reuse it.
    QImage& bitmap = *BandWatchBitmap;
    const QSize size = form.pbSpectrum->size();
    if (bitmap.size() != size)
        bitmap = QImage(size, QImage::Format_RGB32);
    form.BandWatch.SetPeakHold(form.chkMaxHold->isChecked());
    const QRect full(0, 0, bitmap.width(), bitmap.height());
    const QRect plot = full.adjusted(0, 0, 0, -kAxisStripPixels);
    const QColor window = form.palette().color(QPalette::Window);
    {
        QPainter canvas(&bitmap);
        form.BandWatch.Paint(&canvas, plot);
    }
    RecolorBitmapForTheme(&bitmap, window);
    QPainter canvas(&bitmap);
    form.BandWatch.DrawCaption(&canvas, full, DarkenColor(window));
    const int stripTop = plot.bottom() + 1;
    canvas.fillRect(QRect(0, stripTop, full.width(), full.height() - stripTop), DarkenColor(window));

    // The axis spans Fc plus and minus Fs/2: Fc 100 MHz at Fs 2.4 MHz gives the labels 98.800,
    // 99.400, 100.000, 100.600 and 101.200.
    const double centre = form.CenterFrequencyHz / 1000000.0;
    const double span = form.SampleRateHz / 1000000.0;
    const double low = centre - span / 2.0;
    const double high = centre + span / 2.0;
    const int y = stripTop + 2;
    canvas.setPen(QColor(128, 128, 128));
    canvas.drawLine(full.left(), y, full.right(), y);
    canvas.setFont(QFont("DejaVu Sans", 9));
    canvas.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics(canvas.font());
    for (int i = 0; i < kAxisTicks; ++i) {
        const double fraction = i / double(kAxisTicks - 1);
        const int x = full.left() + static_cast<int>((full.width() - 1) * fraction);
        canvas.setPen(QColor(128, 128, 128));
        canvas.drawLine(x, y, x, y + kTickPixels);
        const QString label = QString::fromStdString(FormatFloat("0.000", low + (high - low) * fraction));
        const int width = metrics.horizontalAdvance(label);
        // Labels are centred on their tick but pushed inside the bitmap at both edges, so the
        // first and last stay readable.
        int left = x - width / 2;
        if (left < full.left())
            left = full.left();
        if (left + width > full.right())
            left = full.right() - width;
        canvas.setPen(Qt::black);
        canvas.drawText(left, y + 6 + metrics.ascent(), label);
    }
    canvas.end();
    form.pbSpectrum->repaint();
}

} // namespace

void TForm1::UiTimerTimer(QObject*) {
    // A finished catalogue update or a busy auto gain step skips the rest of the tick; the mode is
    // then read once and later steps act on that snapshot.
    if (TakeCatalogueUpdateResult())
        return;
    if (AutoGain.Busy)
        return;
    const std::int32_t mode = RunMode.load();

    if (ScheduleArmed) {
        // Date values are in days, so the difference times 86400 gives seconds;
        // ScheduledStartDecision picks wait, cancel or start from it and from whether the receiver
        // is idle.
        const double secondsLeft = (ScheduledStart - LocalNow()) * kSecondsPerDay;
        const int decision = ScheduledStartDecision(secondsLeft, mode == kRunIdle);
        if (decision == kScheduleWait) {
            btnSchedule->setText(QString::fromStdString(ScheduleCountdownCaption(secondsLeft)));
        } else {
            // Disarmed before any box or start, so a later tick cannot act on the schedule again
            // and the StartAcquisition guard, which refuses while armed, lets the start through.
            ScheduleArmed = false;
            UpdateRunControls();
            if (decision == kScheduleCancel) {
                LogLine("SCHEDULE CANCELLED: receiver busy or start missed by over 5 seconds.");
                platform::ShowMessage("Scheduled recording",
                                      "Scheduled start missed. Check PC sleep and clock.",
                                      platform::DialogIcon::Warning);
                return;
            }
            LogLine("SCHEDULE: starting recording. Header uses actual acquisition UTC.");
            // The flag makes StartAcquisition log an existing output file instead of asking; it is
            // reset on every exit, the exception path included.
            RunWatch.ScheduledStartInProgress = true;
            try {
                StartAcquisition(kRunObservation);
            } catch (...) {
                RunWatch.ScheduledStartInProgress = false;
                throw;
            }
            RunWatch.ScheduledStartInProgress = false;
            // StartAcquisition returns nothing, so success is judged afterwards from the mode and
            // the stop flag.
            if (RunMode.load() != kRunObservation || IsStopRequested())
                LogLine("SCHEDULE FAILED: recording did not start successfully.");
            return;
        }
    }

    if (mode != kRunIdle && !IsStopRequested()) {
        const std::uint32_t now = platform::CurrentClock().TickMs();
        const TAcquisitionStats stats = Engine.GetStats();
        const std::uint64_t framesProcessed = AtomicRead64(fft_frames_processed);
        // Each watchdog tick moves only when its count changes, so it holds the time of the last
        // progress that EvaluateWatchdogs compares with now.
        if (stats.callback_blocks != RunWatch.WatchdogCallbackCount) {
            RunWatch.WatchdogCallbackCount = stats.callback_blocks;
            RunWatch.WatchdogCallbackTick = now;
        }
        if (framesProcessed != RunWatch.WatchdogFftCount) {
            RunWatch.WatchdogFftCount = framesProcessed;
            RunWatch.WatchdogFftTick = now;
        }
        const std::uint32_t published = BandWatchSpectrumCount.load();
        if (mode == kRunBandWatch && published > 0 && !RunWatch.BandWatchFirstSpectrumLogged) {
            RunWatch.BandWatchFirstSpectrumLogged = true;
            LogLine("BAND WATCH: first spectrum received by display.");
        }
        TWatchdogInput watch;
        watch.RtlSdrBackend = Backend == 0;
        watch.ReaderFinished = ReaderFinished.load() != 0;
        watch.RtlReadResult = RtlReadResult.load();
        watch.BandWatch = mode == kRunBandWatch;
        watch.Now = now;
        watch.CallbackTick = RunWatch.WatchdogCallbackTick;
        watch.FftTick = RunWatch.WatchdogFftTick;
        watch.LastSpectrumTick = BandWatchLastSpectrumTick.load();
        watch.PublishedSpectra = published;
        watch.TsampSec = TsampSec;
        watch.WaitNoticeShown = RunWatch.BandWatchWaitNoticeShown;
        const TWatchdogResult verdict = EvaluateWatchdogs(watch);
        RunWatch.BandWatchWaitNoticeShown = verdict.WaitNoticeShown;
        if (!verdict.LatchText.empty())
            LatchSdrError(verdict.LatchText);
        if (!verdict.LogText.empty())
            LogLine(verdict.LogText);
        if (mode == kRunBandWatch &&
            TickDifference(now, RunWatch.BandWatchHealthTick) >= kHealthLineIntervalMs) {
            RunWatch.BandWatchHealthTick = now;
            LogLine("BAND WATCH health: callbacks=" + std::to_string(stats.callback_blocks) +
                    ", processed blocks=" + std::to_string(stats.processed_blocks) + ", dropped=" +
                    std::to_string(stats.dropped_blocks) + ", FFT frames=" + std::to_string(framesProcessed) +
                    ", published=" + std::to_string(published) + ", plot=" +
                    std::to_string(pbSpectrum->width()) + "x" + std::to_string(pbSpectrum->height()) +
                    ", visible=" + (pbSpectrum->isVisible() ? "yes" : "no"));
        }
    }

    std::string error;
    {
        std::lock_guard<std::mutex> guard(SdrErrorLock.Lock());
        error.swap(FirstSdrError);
    }
    if (!error.empty() && !RunWatch.SdrErrorReported) {
        RunWatch.SdrErrorReported = true;
        LogLine("SDR ERROR: " + error);
        // During auto gain the error ends auto gain instead of a run.
        if (AutoGain.Active) {
            StopAutoGain(false, "SDR error: " + error);
            return;
        }
        // The run ends here, before the box: a box keeps this tick, and so the run's end, waiting
        // until the user answers it, with the receiver open and the sidecar's end time unwritten.
        RequestStop();
        std::optional<platform::MessageRequest> runEnd;
        if (RunMode.load() != kRunIdle)
            runEnd = EndAcquisition();
        platform::ShowMessage("SDR acquisition error",
                              error + "\r\n\r\nDetails are in the Acquisition log (SAVE LOG).",
                              platform::DialogIcon::Error);
        // The run's report box follows the error box.
        if (runEnd)
            platform::CurrentDialogs().ShowMessage(*runEnd);
        return;
    }

    if (mode == kRunObservation) {
        const std::uint64_t written = AtomicRead64(spectra_written);
        const std::uint64_t target = TargetSpectra;
        // Progress is spectra written against the target; reaching it requests the stop once, and
        // the run ends on a later tick when both workers report finished.
        ProgressBar1->setValue(RecordingProgressPercent(written, target));
        const QString state = QString::fromStdString("RECORDING: " + std::to_string(written) + " / " +
                                                     std::to_string(target) + " spectra");
        lblState->setText(state);
        lblState->setToolTip(state);
        const std::uint32_t now = platform::CurrentClock().TickMs();
        if (TickDifference(now, LastFifoLineTick) >= kFifoLineIntervalMs)
            LogFifoLines(now);
        if (target <= written && !IsStopRequested())
            RequestStop();
    } else if (mode == kRunBandWatch) {
        lblState->setText("BAND WATCH");
    }

    // The exchange clears the ready flag before the visibility checks, so each published frame is
    // drawn at most once and one that arrives while the box is hidden or empty is dropped.
    if (mode == kRunBandWatch && BandWatchSpectrumReady.exchange(0) != 0 && BandWatchBitmap &&
        pbSpectrum->isVisible() && pbSpectrum->width() > 0 && pbSpectrum->height() > 0)
        DrawBandWatchWithAxis(*this);

    // Both finished flags form the end condition; for Airspy ReaderFinished is set at start, so
    // only the processing thread counts.
    if (mode != kRunIdle && ReaderFinished.load() != 0 && ProcessingFinished.load() != 0)
        FinishAcquisition();
    AutoGainStep();
}

// Logs the queue depth as accepted minus processed blocks, clamped at 0: 30 pending of 256 gives
// use 11.7%. The level lines follow only for Airspy once samples have been measured.
void TForm1::LogFifoLines(std::uint32_t now) {
    LastFifoLineTick = now;
    const TAcquisitionStats stats = Engine.GetStats();
    const std::uint64_t depth =
        stats.accepted_blocks > stats.processed_blocks ? stats.accepted_blocks - stats.processed_blocks : 0;
    const double use = FifoDepth == 0 ? 0.0 : depth * 100.0 / FifoDepth;
    LogLine("[FIFO]   depth=" + std::to_string(depth) + "/" + std::to_string(FifoDepth) +
            "   use=" + FormatFloat("0.0", use) + "%   max=" + std::to_string(stats.maximum_depth));
    if (Backend != 1 || stats.diagnostic_complex_samples == 0)
        return;
    const double n = static_cast<double>(stats.diagnostic_complex_samples);
    const double rmsI = std::sqrt(stats.sum_i_squared / n);
    const double rmsQ = std::sqrt(stats.sum_q_squared / n);
    const double rmsIq = std::sqrt(rmsI * rmsI + rmsQ * rmsQ);
    LogLine("[AIRSPY] RMS    I=" + FormatFloat("0.000000", rmsI) + "   Q=" + FormatFloat("0.000000", rmsQ) +
            "   IQ=" + FormatFloat("0.000000", rmsIq));
    LogLine("[AIRSPY] LEVEL  Peak=" + FormatFloat("0.000000", stats.peak_abs) +
            "   >90=" + FormatFloat("0.000000", stats.over_90_values * 100.0 / (2.0 * n)) +
            "%   >99=" + FormatFloat("0.000000", stats.over_99_values * 100.0 / (2.0 * n)) + "%");
}

// A click while armed cancels; otherwise it arms only when idle with a valid source and saved
// observatory, a valid observation configuration and an output file that does not yet exist.
void TForm1::btnScheduleClick(QObject*) {
    if (ScheduleArmed) {
        ScheduleArmed = false;
        LogLine("SCHEDULE CANCELLED by operator.");
        UpdateRunControls();
        return;
    }
    if (RunMode.load() != kRunIdle || !SourceValid || !ObservatorySaved)
        return;
    std::string message;
    if (!ValidateConfiguration(true, message)) {
        platform::ShowMessage("Configuration error", message, platform::DialogIcon::Error);
        return;
    }
    if (platform::FileExists(RunOutputPath)) {
        platform::ShowMessage("Scheduled recording", "Choose a new output filename before scheduling.",
                              platform::DialogIcon::Warning);
        return;
    }
    TScheduleDialog dialog(this);
    // Both pickers start one minute ahead, seconds dropped.
    platform::BrokenDownTime now;
    DateValueToSystemTime(LocalNow(), now);
    const QDateTime proposed(QDate(now.year, now.month, now.day), QTime(now.hour, now.minute));
    dialog.SetStart(proposed.addSecs(60));
    // A rejected time reopens the same dialog; Cancel leaves nothing armed.
    while (ExecScheduleDialog(dialog) == QDialog::Accepted) {
        const QDateTime picked = dialog.Start();
        platform::BrokenDownTime t;
        t.year = picked.date().year();
        t.month = picked.date().month();
        t.day = picked.date().day();
        t.hour = picked.time().hour();
        t.minute = picked.time().minute();
        const double start = SystemTimeToDateValue(t);
        // Compared in days and written negated, so a start that is not a number also counts as not
        // in the future.
        if (!(start > LocalNow())) {
            platform::ShowMessage("Scheduled recording", "Select a future date and time.",
                                  platform::DialogIcon::Warning);
            continue;
        }
        ScheduledStart = start;
        ScheduleArmed = true;
        const std::string when = ScheduleTimeText(start);
        btnSchedule->setToolTip(
            QString::fromStdString("Cancel scheduled start: " + when + " (PC local time)"));
        LogLine("SCHEDULE ARMED: " + when + " PC local time. Output: " + RunOutputPath);
        UpdateRunControls();
        break;
    }
}
