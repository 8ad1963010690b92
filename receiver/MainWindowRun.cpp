// Main window run control: START OBSERVATION, Start Band Watch and their stops, opening and closing
// the configured receiver, the first-error latch the worker threads share with the window, the end
// of a run with the recording integrity report and the JSON sidecar, and the run controls' state.
#include "app/DateValue.h"
#include "app/Formatting.h"
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "receiver/Airspycontrol.h"
#include "receiver/AutoGain.h"
#include "receiver/Fftprocessor.h"
#include "receiver/Integritymonitor.h"
#include "receiver/IqLevel.h"
#include "receiver/Jsonsidecar.h"
#include "receiver/Runtimer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <libairspy/airspy.h>
#include <mutex>

namespace {

// Runs an acquisition from the window. StartAcquisition checks its guards and metadata, opens the
// receiver through OpenConfiguredSdr, resets the counters and watchdog ticks, stores RunMode, and
// starts the processing thread plus either an RTL-SDR read thread or Airspy streaming. RequestStop
// only raises StopRequested and halts the stream. The timer later sees both worker finished flags
// and calls FinishAcquisition, whose EndAcquisition joins the threads, closes the device and, for
// an observation, builds the integrity report and sidecar. FirstSdrError, guarded by SdrErrorLock,
// carries the first worker or watchdog error to the timer.
std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// The report's lines, split at CR, LF or CR LF.
void Lines(const std::string& text, std::vector<std::string>& lines) {
    lines.clear();
    std::string line;
    // The loop runs one index past the end so the last line is pushed even without a terminator;
    // empty text gives one empty line.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            // A CR directly followed by LF counts as one break, so "a\r\nb\n" gives "a", "b" and a
            // trailing "", not an extra empty line between a and b.
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
                ++i;
        } else {
            line += text[i];
        }
    }
}

// Trimming goes through QString, so whitespace as Qt defines it is removed, not only ASCII spaces.
std::string Trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

// Keeps only the first error text: later texts are dropped until the timer swaps FirstSdrError
// out, and the lock lets worker threads call this while the timer reads it.
void TForm1::LatchSdrError(const std::string& text) {
    std::lock_guard<std::mutex> guard(SdrErrorLock.Lock());
    if (FirstSdrError.empty())
        FirstSdrError = text;
}

// Each button calls its handler with itself as sender; the stop buttons of both modes end in the
// same RequestStop.
void TForm1::ConnectRunHandlers() {
    connect(btnStartObservation, &QPushButton::clicked, this,
            [this] { btnStartObservationClick(btnStartObservation); });
    connect(btnStopObservation, &QPushButton::clicked, this,
            [this] { btnStopObservationClick(btnStopObservation); });
    connect(btnStartWatch, &QPushButton::clicked, this, [this] { btnStartWatchClick(btnStartWatch); });
    connect(btnStopWatch, &QPushButton::clicked, this, [this] { btnStopWatchClick(btnStopWatch); });
    connect(btnSchedule, &QPushButton::clicked, this, [this] { btnScheduleClick(btnSchedule); });
}

void TForm1::btnStartObservationClick(QObject*) {
    StartAcquisition(kRunObservation);
}

void TForm1::btnStartWatchClick(QObject*) {
    StartAcquisition(kRunBandWatch);
}

void TForm1::btnStopObservationClick(QObject*) {
    RequestStop();
}

void TForm1::btnStopWatchClick(QObject*) {
    RequestStop();
}

// A start silently does nothing while a catalogue update runs, while auto gain is active without
// its OwnStart flag, while a schedule is armed, or while any run is active; the timer disarms a
// schedule before calling here, so a scheduled start passes.
void TForm1::StartAcquisition(std::int32_t type) {
    if (CatalogueUpdateThread || (AutoGain.Active && !AutoGain.OwnStart) || ScheduleArmed ||
        RunMode.load() != 0)
        return;
    const bool observation = type == kRunObservation;
    if (observation && !SourceValid) {
        platform::ShowMessage(
            "ATNF source metadata required",
            "Retrieve the pulsar source metadata from ATNF before starting the observation.\r\n\r\n"
            "A valid source_name, RAJ and DECJ are required for the SIGPROC filterbank header.",
            platform::DialogIcon::Warning);
        return;
    }
    if (observation && !ObservatorySaved) {
        platform::ShowMessage("Observatory metadata required",
                              "Enter and save the observatory name, latitude, longitude and altitude before "
                              "starting the observation.\r\n\r\nLatitude is positive North and longitude is "
                              "positive East.",
                              platform::DialogIcon::Warning);
        return;
    }
    std::string message;
    // Validation runs with the observation flag here; OpenConfiguredSdr validates again with it
    // cleared.
    if (!ValidateConfiguration(observation, message)) {
        LogLine("SDR START FAILED: " + message);
        platform::ShowMessage("Configuration error", message, platform::DialogIcon::Error);
        return;
    }
    // An existing output file is never overwritten unasked: a scheduled start has nobody to ask,
    // so it logs and gives up, while a manual start asks Yes or No.
    if (observation && platform::FileExists(RunOutputPath)) {
        if (RunWatch.ScheduledStartInProgress) {
            LogLine("SCHEDULE FAILED: output file already exists.");
            return;
        }
        if (platform::ShowMessage("Confirm overwrite",
                                  "The selected output file already exists.\r\nOverwrite it?",
                                  platform::DialogIcon::Question,
                                  platform::DialogButtons::YesNo) != platform::DialogResult::Yes)
            return;
    }
    if (!OpenConfiguredSdr(message)) {
        LogLine("SDR START FAILED: " + message);
        platform::ShowMessage("SDR configuration error", message, platform::DialogIcon::Error);
        return;
    }
    {
        // Errors left from a previous run are discarded so the first error latched from now on
        // belongs to this run.
        std::lock_guard<std::mutex> guard(SdrErrorLock.Lock());
        FirstSdrError.clear();
    }
    // All watchdog and health ticks start at now, so timeouts are measured from this start, and
    // the counts start at 0 so the first callback block or FFT frame counts as progress.
    const std::uint32_t now = platform::CurrentClock().TickMs();
    RunWatch.SdrErrorReported = false;
    RunWatch.WatchdogCallbackTick = RunWatch.WatchdogFftTick = RunWatch.BandWatchHealthTick = now;
    RunWatch.WatchdogCallbackCount = RunWatch.WatchdogFftCount = 0;
    RunWatch.BandWatchFirstSpectrumLogged = RunWatch.BandWatchWaitNoticeShown = false;
    BandWatchLastSpectrumTick.store(now);
    BandWatchSpectrumCount.store(0);
    // Cleared so the first RequestStop of this run disables the stop buttons and halts the stream.
    RunWatch.StopHandled = false;

    const bool airspy = Backend == 1;
    LogLine("SDR diagnostics: backend=" + std::string(airspy ? "Airspy" : "RTL-SDR") +
            ", Fs=" + std::to_string(SampleRateHz) + " Hz, Fc=" + std::to_string(CenterFrequencyHz) +
            " Hz, gain=" + Text(edGainDb) + ", AGC=" + (chkAgc->isChecked() ? "ON" : "OFF") +
            ", MIX=" + Text(edAirspyMixerGain) + ", VGA=" + Text(edAirspyVgaGain) +
            ", FFT=" + std::to_string(InternalFftSize) + ", window=" + FFTWindowName(FftWindowType) +
            ", channels=" + std::to_string(OutputChannels) + ", tsamp=" + FormatFloat("0.000000", TsampSec) +
            " s");

    // Engine, run counters and the IQ tick are reset before any thread starts, so the report and
    // the watchdogs see only this run's numbers.
    Engine.Reset();
    ResetRunCounters();
    IqLastSampleTick.store(0);
    if (observation) {
        // The catalogue version is captured for the sidecar, and the times are zeroed so none from
        // an earlier observation reaches this run's sidecar; WriteJsonSidecar fills the end time.
        RecordingCatalogueVersion = SourceCatalogueVersion;
        RunStartLocal = RunStartUtc = RunEndLocal = RunEndUtc = 0.0;
    }
    // The two modes use different queue limits; FifoDepth is kept because the FIFO log line and
    // the integrity report divide by it.
    FifoDepth = observation ? kFifoBlocksObservation : kFifoBlocksBandWatch;
    Engine.SetMaxQueueDepth(FifoDepth);
    LastFifoLineTick = now;
    BandWatch.SetPeakHold(chkMaxHold->isChecked());

    // Rebuilt from a default-constructed plan so no field of a previous run survives, then filled
    // with the settings as they are at start.
    RecordingPlan = TRecordingPlan();
    RecordingPlan.CenterFrequencyHz = CenterFrequencyHz;
    RecordingPlan.SampleRateHz = SampleRateHz;
    RecordingPlan.OutputChannels = OutputChannels;
    RecordingPlan.InternalFftSize = InternalFftSize;
    RecordingPlan.FftWindowType = FftWindowType;
    RecordingPlan.FftsPerIntegration = FftsPerIntegration;
    RecordingPlan.TsampSec = TsampSec;
    RecordingPlan.TargetSpectra = TargetSpectra;
    RecordingPlan.RunOutputPath = RunOutputPath;
    RecordingPlan.SourceName = SourceName;
    RecordingPlan.SourceRaj = SourceRaj;
    RecordingPlan.SourceDecj = SourceDecj;
    RecordingPlan.ObservatoryLatitude = ObservatoryLatitude;
    RecordingPlan.ObservatoryLongitude = ObservatoryLongitude;

    // The flags are cleared and the mode stored only after all setup, right before the threads
    // start, so they begin with the new mode and clean flags.
    StopRequested.store(0);
    TargetReached.store(0);
    RunMode.store(type);
    if (observation) {
        // The spectrum display is hidden while recording; EndAcquisition shows it again.
        pbSpectrum->hide();
        lblBandWatchInfo->setText("Spectrum display disabled during recording");
        LogLine("OBSERVATION START");
        LogLine("Expected file size: " + FormatByteCountExact(ExpectedFileBytes));
        LogLine("Automatic averaging: " + std::to_string(FftsPerIntegration));
        LogLine("Actual tsamp: " + FormatFloat("0.000000", TsampSec * 1000.0) + " ms");
    } else {
        pbSpectrum->show();
        // Clears a frame flag left by an earlier Band Watch so the timer does not draw a stale
        // frame.
        BandWatchSpectrumReady.store(0);
        LogLine("BAND WATCH START");
    }

    ProcessingThread = std::make_unique<TProcessingThread>(*this);
    ProcessingThread->Start();
    // RTL-SDR gets its own read thread; Airspy instead streams through AirspyRxCallback with this
    // window as host, so no reader thread exists for it.
    if (!airspy) {
        RtlReadThread = std::make_unique<TRtlReadThread>(*this);
        RtlReadThread->Start();
        UpdateRunControls();
        return;
    }
    TRecordingHost* host = this;
    const int started = airspy_start_rx(AirspyDevice, AirspyRxCallback, host);
    if (started != AIRSPY_SUCCESS) {
        LogLine("AIRSPY: airspy_start_rx failed. Error = " + std::to_string(started));
        LatchSdrError("AIRSPY: airspy_start_rx failed, driver code=" + std::to_string(started) +
                      ". Check USB connection, driver and receiver use by other applications.");
        // The processing thread is already running, so the run is not torn down here: with
        // ReaderFinished and StopRequested set and the error latched, the next timer tick reports
        // the error and calls EndAcquisition, which joins that thread.
        ReaderFinished.store(1);
        CloseSdr();
        StopRequested.store(1);
        return;
    }
    // The frequency is programmed again once streaming runs; on success ReaderFinished is set at
    // once because no reader thread exists, so the run's end waits on the processing thread alone.
    const int tuned = airspy_set_freq(AirspyDevice, CenterFrequencyHz);
    if (tuned == AIRSPY_SUCCESS) {
        LogLine("AIRSPY: frequency programmed after RX start = " +
                FormatFloat("0.000000", CenterFrequencyHz / 1000000.0) + " MHz");
        LogLine("[AIRSPY] RX started");
        ReaderFinished.store(1);
        UpdateRunControls();
        return;
    }
    LogLine("AIRSPY: frequency set after RX start failed. Error = " + std::to_string(tuned));
    LatchSdrError("AIRSPY: tuning after RX start failed, driver code=" + std::to_string(tuned) +
                  ". Requested frequency=" + std::to_string(CenterFrequencyHz) +
                  " Hz; allowed 24..1700 MHz.");
    // Same wind-down as a failed RX start, with the already running stream stopped first.
    ReaderFinished.store(1);
    airspy_stop_rx(AirspyDevice);
    CloseSdr();
    StopRequested.store(1);
}

// Opens and configures the backend Backend selects; on false, message holds text for the user, and
// a device that failed configuration is closed again.
bool TForm1::OpenConfiguredSdr(std::string& message) {
    if (!ValidateConfiguration(false, message))
        return false;
    // Closing first makes a repeated open start from a released device; AirspyStatusText is
    // cleared so a failure message carries only this attempt's status.
    CloseSdr();
    AirspyStatusText.clear();
    if (Backend == 1) {
        // The control object is created once and reused; its status callback writes
        // AirspyStatusText, which the failure messages below read.
        if (!Airspy)
            Airspy =
                std::make_unique<TAirspyControl>([this](const std::string& line) { LogLine(line); },
                                                 [](const std::string& text) { AirspyStatusText = text; });
        if (!Airspy->OpenAirspy()) {
            message =
                "Airspy open failed: " + AirspyStatusText +
                "\r\nCheck USB connection, driver and whether another application is using the receiver.";
            return false;
        }
        TAirspySettings settings;
        settings.SampleRateMsps = cbSampleRate->currentText().toStdString();
        settings.CenterFrequencyMHz = Text(edCenterFrequencyMHz);
        settings.Agc = chkAgc->isChecked();
        settings.GainMode = cbAirspyGainMode->currentIndex();
        settings.Gain = Text(edGainDb);
        settings.MixerGain = Text(edAirspyMixerGain);
        settings.VgaGain = Text(edAirspyVgaGain);
        // The handle is copied before configuring; on failure CloseSdr clears it again.
        AirspyDevice = Airspy->AirspyDevice;
        if (!Airspy->ConfigureAirspy(settings)) {
            message = "Airspy configuration failed: " + AirspyStatusText;
            CloseSdr();
            return false;
        }
        AirspyExternalRef = Airspy->AirspyExternalRef;
        LogLine("[AIRSPY] configured successfully");
        return true;
    }
    // The RTL-SDR library is loaded on first use and stays loaded; a negative combo index means no
    // device is selected.
    if (!RtlDevice.IsLoaded() && !RtlDevice.Load(RtlSdrLibraryPath())) {
        message = RtlDevice.LastError();
        return false;
    }
    if (cbDevice->currentIndex() < 0) {
        message = "Select an RTL-SDR device.";
        return false;
    }
    if (!RtlDevice.Open(static_cast<std::uint32_t>(cbDevice->currentIndex()))) {
        message = RtlDevice.LastError();
        return false;
    }
    const bool agc = chkAgc->isChecked();
    // Under AGC the manual gain is passed as 0; gain and PPM are parsed with the same helpers the
    // sidecar uses, so both record the same values.
    const double gain = agc ? 0.0 : SidecarGainValue(Text(edGainDb));
    const std::int32_t ppm = SidecarPpmValue(Text(edPpm));
    if (RtlDevice.Configure(SampleRateHz, CenterFrequencyHz, agc, gain, ppm)) {
        LogLine("RTL-SDR configured: Fs=" + std::to_string(RtlDevice.SampleRate()) +
                " Hz, Fc=" + std::to_string(RtlDevice.CenterFrequency()) + " Hz");
        return true;
    }
    message = RtlDevice.LastError() + "\r\nRequested: Fs=" + std::to_string(SampleRateHz) +
              " Hz, Fc=" + std::to_string(CenterFrequencyHz) + " Hz, gain=" + Text(edGainDb) +
              " dB, PPM=" + Text(edPpm) + ", AGC=" + (agc ? "ON" : "OFF");
    CloseSdr();
    return false;
}

// Closes whichever backend Backend names at the time of the call; for Airspy the handle is cleared
// so RequestStop sees no device to stop.
void TForm1::CloseSdr() {
    if (Backend == 1) {
        if (Airspy)
            Airspy->CloseAirspy();
        AirspyDevice = nullptr;
    } else {
        RtlDevice.Close();
    }
}

// Asks a running acquisition to stop without waiting: the threads finish on their own and the
// timer calls FinishAcquisition once both finished flags are set. Auto gain is stopped first, even
// when no run is active.
void TForm1::RequestStop() {
    AutoGainStopFromOutside(AutoGain);
    const std::int32_t type = RunMode.load();
    if (type == kRunIdle)
        return;
    StopRequested.store(1);
    // Later calls only raise StopRequested again; buttons, label and receiver stop are handled
    // once per run.
    if (RunWatch.StopHandled)
        return;
    RunWatch.StopHandled = true;
    btnStopWatch->setEnabled(false);
    btnStopObservation->setEnabled(false);
    lblState->setText(type == kRunBandWatch ? "Stopping Band Watch..." : "Stopping observation...");
    // The stream is halted, or the RTL-SDR asynchronous read cancelled, before the engine is
    // signalled.
    if (Backend == 1) {
        if (AirspyDevice)
            airspy_stop_rx(AirspyDevice);
    } else if (RtlDevice.IsOpen()) {
        RtlDevice.CancelAsync();
    }
    Engine.SignalData();
}

// The end-of-run box, if any, is shown only after the run has fully ended.
void TForm1::FinishAcquisition() {
    if (const std::optional<platform::MessageRequest> box = EndAcquisition())
        platform::CurrentDialogs().ShowMessage(*box);
}

// The mode is read before it is reset to idle because it decides whether a report is built. The
// box is returned rather than shown so the timer's error path can show its error box first.
std::optional<platform::MessageRequest> TForm1::EndAcquisition() {
    const std::int32_t type = RunMode.load();
    // The read thread is joined before the processing thread, and both before CloseSdr, so the
    // device is not closed under a running thread.
    if (RtlReadThread) {
        RtlReadThread->WaitFor();
        RtlReadThread.reset();
    }
    if (ProcessingThread) {
        ProcessingThread->WaitFor();
        ProcessingThread.reset();
    }
    CloseSdr();
    BandWatch.Clear();
    IqLastSampleTick.store(0);
    StopRequested.store(0);
    TargetReached.store(0);
    pbSpectrum->show();
    RunMode.store(kRunIdle);
    std::optional<platform::MessageRequest> box;
    if (type == kRunObservation)
        box = ReportRecordingIntegrity();
    else
        LogLine("BAND WATCH STOP");
    // The engine is reset only after the report, which reads its stats.
    Engine.Reset();
    UpdateRunControls();
    return box;
}

// Derives every run control from RunMode, ScheduleArmed, auto gain and the catalogue thread; idle
// means none of them is active, and an observation also needs a valid source and a saved
// observatory.
void TForm1::UpdateRunControls() {
    const bool idle =
        RunMode.load() == kRunIdle && !ScheduleArmed && !AutoGain.Active && !CatalogueUpdateThread;
    const bool ready = SourceValid && ObservatorySaved;
    btnUpdateAtnfCatalog->setEnabled(true);
    btnUpdateAtnfCatalog->setText("Update ATNF");
    // Auto gain stays clickable while active so it can be cancelled, but not while Busy.
    btnAutoGain->setEnabled((idle || AutoGain.Active) && !AutoGain.Busy);
    btnAutoGain->setText(AutoGain.Active ? "Cancel gain" : "Auto gain");
    // An armed schedule keeps this button enabled so a click cancels it; its countdown caption is
    // left to the timer.
    btnSchedule->setEnabled(ScheduleArmed || (idle && ready));
    if (!ScheduleArmed)
        btnSchedule->setText("Schedule recording...");
    for (QWidget* control :
         {static_cast<QWidget*>(gbReceiver), static_cast<QWidget*>(gbFilterbank),
          static_cast<QWidget*>(btnStartWatch), static_cast<QWidget*>(edAcqSourceName),
          static_cast<QWidget*>(btnAcqGetATNF), static_cast<QWidget*>(edObservatoryName),
          static_cast<QWidget*>(edObservatoryLat), static_cast<QWidget*>(edObservatoryLon),
          static_cast<QWidget*>(edObservatoryAlt), static_cast<QWidget*>(btnSaveObservatory)})
        control->setEnabled(idle);
    btnStartObservation->setEnabled(idle && ready);
    btnStopObservation->setEnabled(RunMode.load() == kRunObservation);
    btnStopWatch->setEnabled(RunMode.load() == kRunBandWatch);
    const std::int32_t mode = RunMode.load();
    const char* state = mode == kRunObservation ? "RECORDING"
                        : mode == kRunBandWatch ? "BAND WATCH"
                        : ScheduleArmed         ? "WAITING"
                                                : "IDLE";
    // AUTO GAIN overrides the other states; otherwise recording, Band Watch, an armed schedule,
    // then idle.
    lblState->setText(AutoGain.Active ? "AUTO GAIN" : state);
}

// Gathers the engine stats and the atomic run counters into one input, lets
// EvaluateRecordingIntegrity judge it, logs the report, writes the sidecar and turns the outcome
// into a PASS or CHECK REQUIRED box.
platform::MessageRequest TForm1::ReportRecordingIntegrity() {
    const TAcquisitionStats stats = Engine.GetStats();
    TIntegrityInput in;
    in.OutputFile = RunOutputPath;
    in.ExpectedSpectra = TargetSpectra;
    in.WrittenSpectra = AtomicRead64(spectra_written);
    in.ExpectedDataBytes = ExpectedDataBytes;
    in.WrittenDataBytes = AtomicRead64(written_data_bytes);
    in.ExpectedFileBytes = ExpectedFileBytes;
    in.FifoDroppedBlocks = stats.dropped_blocks;
    in.FifoDroppedBytes = stats.dropped_bytes;
    in.OddTrailingBytes = stats.odd_trailing_bytes;
    in.WriteErrors = AtomicRead64(write_errors);
    in.ComplexSamplesAccepted = stats.complex_samples_accepted;
    in.ComplexSamplesProcessed = AtomicRead64(complex_samples_processed);
    in.FftFramesProcessed = AtomicRead64(fft_frames_processed);
    in.CallbackBlocks = stats.callback_blocks;
    in.AcceptedBlocks = stats.accepted_blocks;
    in.ProcessedBlocks = stats.processed_blocks;
    in.MaximumDepth = stats.maximum_depth;
    in.DepthSamples = stats.depth_samples;
    in.DepthSum = stats.depth_sum;
    in.ConfiguredDepth = FifoDepth;
    in.FirstDropQueueDepth = stats.first_drop_queue_depth;
    in.FirstDropAcceptedBlocks = stats.first_drop_accepted_blocks;
    in.FirstDropProcessedBlocks = stats.first_drop_processed_blocks;
    in.ProfiledCallbackBlocks = stats.processed_blocks;
    in.ProfiledFftFrames = AtomicRead64(fft_frames);
    in.ReadySpectra = AtomicRead64(ready_spectra);
    in.FftMicroseconds = AtomicRead64(fft_microseconds);
    in.WriterMicroseconds = AtomicRead64(writer_microseconds);
    in.TotalMicroseconds = AtomicRead64(total_microseconds);
    in.FftsPerIntegration = FftsPerIntegration;
    in.TsampSec = TsampSec;
    in.ActualPulseSamples = ActualPulseSamples;
    in.RtlSdrRun = Backend == 0;
    in.LibraryDroppedSamples = AtomicRead64(library_dropped_samples);
    const TIntegrityResult result = EvaluateRecordingIntegrity(in);

    LogLine("");
    LogLine("FINAL RECORDING INTEGRITY REPORT");
    LogLine(std::string(32, '-'));
    std::vector<std::string> lines;
    // Lines are trimmed and empty ones dropped, including the trailing one that Lines yields after
    // a final newline.
    Lines(result.ReportText, lines);
    for (const std::string& line : lines) {
        const std::string trimmed = Trimmed(line);
        if (!trimmed.empty())
            LogLine("  " + trimmed);
    }

    std::string path;
    std::string error;
    const bool sidecarWritten = WriteJsonSidecar(stats, result, path, error);
    LogLine(sidecarWritten ? "JSON metadata written: " + path : "JSON metadata ERROR: " + error);

    // Each mismatch or non-zero loss adds one line; for 1000 expected and 998 written spectra it
    // reads "- Spectra: expected 1000, written 998.".
    std::string problems;
    if (in.WrittenSpectra != in.ExpectedSpectra)
        problems += "- Spectra: expected " + std::to_string(in.ExpectedSpectra) + ", written " +
                    std::to_string(in.WrittenSpectra) + ".\n";
    if (in.WrittenDataBytes != in.ExpectedDataBytes)
        problems += "- Data bytes: expected " + std::to_string(in.ExpectedDataBytes) + ", written " +
                    std::to_string(in.WrittenDataBytes) + ".\n";
    if (in.FifoDroppedBlocks != 0)
        problems += "- Dropped acquisition blocks: " + std::to_string(in.FifoDroppedBlocks) + ".\n";
    if (in.FifoDroppedBytes != 0)
        problems += "- Dropped bytes: " + std::to_string(in.FifoDroppedBytes) + ".\n";
    if (in.LibraryDroppedSamples != 0)
        problems +=
            "- Samples dropped by the receiver library: " + std::to_string(in.LibraryDroppedSamples) + ".\n";
    if (in.OddTrailingBytes != 0)
        problems += "- Odd trailing bytes: " + std::to_string(in.OddTrailingBytes) + ".\n";
    if (in.WriteErrors != 0)
        problems += "- File write errors: " + std::to_string(in.WriteErrors) + ".\n";
    if (!result.FileSizeError.empty())
        problems += "- Output file size: " + result.FileSizeError + ".\n";
    if (!sidecarWritten)
        problems += "- JSON metadata: " + error + ".\n";
    // A failed verdict with nothing listed still gets a generic line, so the box never announces
    // problems without naming one.
    if (!result.Passed && problems.empty())
        problems = "- Integrity Monitor reported a consistency problem.\n";

    // A recording passes only when the monitor passes and the sidecar was written.
    const bool passed = result.Passed && sidecarWritten;
    LogLine(passed ? "FINAL RESULT: PASS" : "FINAL RESULT: CHECK REQUIRED");
    platform::MessageRequest box;
    if (passed) {
        box.title = "Recording: PASS";
        box.text = "PASS\n\nRecording completed successfully.\nNo integrity problems detected.\n\n"
                   "Full details are available in the Acquisition log.";
        box.icon = platform::DialogIcon::Information;
    } else {
        box.title = "Recording: CHECK REQUIRED";
        box.text = "CHECK REQUIRED\n\nProblems detected:\n" + problems +
                   "\nFull details are available in the Acquisition log.";
        box.icon = platform::DialogIcon::Warning;
    }
    return box;
}

// Fills the sidecar values from the run settings, the widgets and the atomic counters and writes
// them next to the filterbank; returns false with error set when writing fails.
bool TForm1::WriteJsonSidecar(const TAcquisitionStats& stats, const TIntegrityResult& result,
                              std::string& path, std::string& error) {
    path = JsonSidecarPath(RunOutputPath);
    // The end time is taken here, after the worker threads have been joined, so the sidecar's end
    // marks when the run was wound down and reported.
    NowUtcAndLocal(RunEndLocal, RunEndUtc);
    TJsonSidecarValues v;
    v.CatalogueVersion = RecordingCatalogueVersion;
    v.FilterbankPath = RunOutputPath;
    v.SidecarPath = path;
    v.ExpectedHeaderBytes = ExpectedHeaderBytes;
    v.ExpectedDataBytes = ExpectedDataBytes;
    v.ExpectedFileBytes = ExpectedFileBytes;
    v.WrittenDataBytes = AtomicRead64(written_data_bytes);
    std::string sizeError;
    // A size that cannot be read is already a problem line of the report; the sidecar says 0.
    if (!FileSizeBytes(RunOutputPath, v.ActualFileBytes, sizeError))
        v.ActualFileBytes = 0;
    v.SourceName = SourceName;
    v.SourceRaj = SourceRaj;
    v.SourceDecj = SourceDecj;
    v.ObservatoryName = ObservatoryName;
    v.ObservatoryLatitude = ObservatoryLatitude;
    v.ObservatoryLongitude = ObservatoryLongitude;
    v.ObservatoryAltitude = ObservatoryAltitude;
    v.AzimuthStartDeg = StartAzimuthDeg;
    v.ZenithStartDeg = StartZenithDeg;
    v.StartLocal = RunStartLocal;
    v.StartUtc = RunStartUtc;
    v.EndLocal = RunEndLocal;
    v.EndUtc = RunEndUtc;
    v.RequestedDurationSec = ObservationTimeSec;
    v.CalculatedDurationSec = CalculatedDurationSec;
    v.TargetSpectra = TargetSpectra;
    v.SpectraWritten = AtomicRead64(spectra_written);
    v.Backend = Backend;
    v.BackendSelector = cbSdrDevice->currentText().toStdString();
    v.RtlDeviceText = cbDevice->currentText().toStdString();
    v.CenterFrequencyHz = CenterFrequencyHz;
    v.SampleRateHz = SampleRateHz;
    v.Agc = chkAgc->isChecked();
    // The gain fields are read from the widgets at report time, not captured at the start of the
    // run.
    v.Gain = SidecarGainValue(Text(edGainDb));
    v.RtlPpm = SidecarPpmValue(Text(edPpm));
    v.AirspyGainMode = cbAirspyGainMode->currentIndex();
    v.AirspyMixerGain = SidecarGainValue(Text(edAirspyMixerGain));
    v.AirspyVgaGain = SidecarGainValue(Text(edAirspyVgaGain));
    v.AirspyExternalRef = AirspyExternalRef;
    v.InternalFftSize = InternalFftSize;
    v.FftWindowType = FftWindowType;
    v.OutputChannels = OutputChannels;
    v.FftsPerIntegration = FftsPerIntegration;
    v.IqSampleTimeSec = IqSampleTimeSec;
    v.ChannelWidthHz = ChannelWidthHz;
    v.FftDurationSec = FftDurationSec;
    v.TsampSec = TsampSec;
    v.PulseWidthSec = PulseWidthSec;
    v.DesiredPulseSamples = DesiredPulseSamples;
    v.ActualPulseSamples = ActualPulseSamples;
    v.TemporalQuality = PlannerOutput.Quality;
    v.Fifo = stats;
    v.LibraryDroppedSamples = AtomicRead64(library_dropped_samples);
    v.ComplexSamplesProcessed = AtomicRead64(complex_samples_processed);
    v.FftFramesProcessed = AtomicRead64(fft_frames_processed);
    v.RtlReadReturnCode = RtlReadResult.load();
    v.ReadThreadFinished = ReaderFinished.load() != 0;
    v.ProcessingThreadFinished = ProcessingFinished.load() != 0;
    v.WriteErrors = AtomicRead64(write_errors);
    v.ConfiguredDepth = FifoDepth;
    v.FftFrames = AtomicRead64(fft_frames);
    v.ReadySpectra = AtomicRead64(ready_spectra);
    v.FftMicroseconds = AtomicRead64(fft_microseconds);
    v.WriterMicroseconds = AtomicRead64(writer_microseconds);
    v.TotalMicroseconds = AtomicRead64(total_microseconds);
    v.IntegrityPassed = result.Passed;
    v.IntegrityReport = result.ReportText;
    return WriteJsonSidecarFile(path, BuildJsonSidecarText(v), RunOutputPath, error);
}
