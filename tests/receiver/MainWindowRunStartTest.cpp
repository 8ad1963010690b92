// Run control on the real main window: the checks of a run start in their order, each refusal with
// its box and log line and no change of state; a stop honoured once per run; the AirSpy start
// failures that reach the user through the UI timer and end the observation in CHECK REQUIRED.
#include "app/Formatting.h"
#include "tests/receiver/RecordingWindowFixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

using namespace tessoral_test;
using platform::DialogIcon;
using platform::DialogResult;

namespace {

// Counts only the recorded calls whose text starts with the name directly followed by "(", so
// "rtlsdr_open" matches its own entries and never a longer function name that merely begins with
// it; Calls() is taken as a local copy before counting.
std::size_t CountCalls(sim::SimControl& control, const std::string& name) {
    const std::vector<std::string> calls = control.Calls();
    return std::count_if(calls.begin(), calls.end(),
                         [&](const std::string& call) { return call.rfind(name + "(", 0) == 0; });
}

// Fixture for run control: the helpers check that a refused start shows exactly one box and leaves
// the window as idle as it was before the click.
class RunStart : public RecordingWindow {
protected:
    // Clicks START OBSERVATION on a window whose button may be disabled, as the UI timer's scheduled
    // start and the automatic gain search reach StartAcquisition without it.
    void TryStart(TForm1& form) {
        // Clearing first means a later count of "rtlsdr_open" sees only calls made by this start,
        // not those made while Ready set the window up.
        rtl->Control().ClearCalls();
        form.btnStartObservationClick(form.btnStartObservation);
    }
    // A refused start must leave the run idle, no stop pending, the receiver never opened since
    // the last ClearCalls, and neither the processing nor the read thread created (both pointers
    // stay empty).
    void ExpectUnchanged(TForm1& form) {
        EXPECT_EQ(form.RunMode.load(), kRunIdle);
        EXPECT_EQ(form.StopRequested.load(), 0);
        EXPECT_EQ(CountCalls(rtl->Control(), "rtlsdr_open"), 0u);
        EXPECT_FALSE(form.ProcessingThread);
        EXPECT_FALSE(form.RtlReadThread);
    }
    // ASSERT_EQ on the count makes index 0 valid below; a fatal failure inside this helper returns
    // from the helper only, so the test goes on to its own checks.
    void ExpectOneBox(const std::string& title, const std::string& text, DialogIcon icon) {
        const auto& shown = Dialogs().Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].request.title, title);
        EXPECT_EQ(shown[0].request.text, text);
        EXPECT_EQ(shown[0].request.icon, icon);
    }
};

} // namespace

// Both the source and the observatory are missing, yet only the catalogue box appears: the source
// check runs first and its refusal ends the start.
TEST_F(RunStart, MissingSourceShowsOnlyTheCatalogueBoxEvenWithoutObservatory) {
    TForm1& form = Ready(false, recordings.File("a.fil"));
    form.SourceValid = false;
    form.ObservatorySaved = false;
    // One box is scripted and answered with Ok; a second box would not match the single shown box
    // ExpectOneBox requires.
    Dialogs().ExpectMessage(DialogResult::Ok);
    TryStart(form);
    ExpectOneBox("ATNF source metadata required",
                 "Retrieve the pulsar source metadata from ATNF before starting the observation.\r\n\r\n"
                 "A valid source_name, RAJ and DECJ are required for the SIGPROC filterbank header.",
                 DialogIcon::Warning);
    ExpectUnchanged(form);
}

// Source valid, only the observatory unsaved: the next check in order refuses with its own box.
TEST_F(RunStart, MissingObservatoryShowsItsBox) {
    TForm1& form = Ready(false, recordings.File("a.fil"));
    form.ObservatorySaved = false;
    Dialogs().ExpectMessage(DialogResult::Ok);
    TryStart(form);
    ExpectOneBox("Observatory metadata required",
                 "Enter and save the observatory name, latitude, longitude and altitude before starting the "
                 "observation.\r\n\r\nLatitude is positive North and longitude is positive East.",
                 DialogIcon::Warning);
    ExpectUnchanged(form);
}

TEST_F(RunStart, ConfigurationFailureIsLoggedAndShown) {
    TForm1& form = Ready(false, recordings.File("a.fil"));
    // An empty output path fails the configuration check; the same sentence goes to an error box
    // and to the log after "SDR START FAILED:".
    form.edOutputFile->setText("");
    Dialogs().ExpectMessage(DialogResult::Ok);
    TryStart(form);
    ExpectOneBox("Configuration error", "Select an output .fil file.", DialogIcon::Error);
    EXPECT_TRUE(LogLines().last().endsWith("  SDR START FAILED: Select an output .fil file."));
    ExpectUnchanged(form);
}

// The button is enabled here, so a real mouse click is used; the .json name is refused before any
// file is created, as FileExists checks below.
TEST_F(RunStart, OutputNamedLikeItsOwnJsonMetadataIsRefused) {
    const std::string output = recordings.File("J0332.json");
    TForm1& form = Ready(false, output);
    Dialogs().ExpectMessage(DialogResult::Ok);
    QTest::mouseClick(form.btnStartObservation, Qt::LeftButton);
    const std::string sentence =
        "The output file cannot end in .json: that name belongs to the recording's JSON "
        "metadata file. Choose a .fil file.";
    ExpectOneBox("Configuration error", sentence, DialogIcon::Error);
    EXPECT_TRUE(LogLines().last().endsWith(QString::fromStdString("  SDR START FAILED: " + sentence)));
    EXPECT_FALSE(platform::FileExists(output));
    ExpectUnchanged(form);
}

TEST_F(RunStart, AnsweringNoToOverwriteKeepsTheFileAndTheReceiverClosed) {
    const std::string output = recordings.File("exists.fil");
    TForm1& form = Ready(false, output);
    WriteFileBytes(output, "older recording");
    // The overwrite question comes as a Yes/No box; answering No must stop the start with the
    // older content still in the file.
    Dialogs().ExpectMessage(DialogResult::No);
    TryStart(form);
    ExpectOneBox("Confirm overwrite", "The selected output file already exists.\r\nOverwrite it?",
                 DialogIcon::Question);
    EXPECT_EQ(Dialogs().Shown()[0].request.buttons, platform::DialogButtons::YesNo);
    EXPECT_EQ(ReadFileBytes(output), "older recording");
    ExpectUnchanged(form);
}

// Opening the receiver fails with driver code -3 after every configuration check has passed; the
// box text is not fixed, only non-empty, and the log line must end with exactly that text.
TEST_F(RunStart, ReceiverThatCannotBeOpenedIsLoggedAndShown) {
    TForm1& form = Ready(false, recordings.File("a.fil"));
    rtl->Control().SetError("rtlsdr_open", -3);
    Dialogs().ExpectMessage(DialogResult::Ok);
    form.btnStartObservationClick(form.btnStartObservation);
    const auto& shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.title, "SDR configuration error");
    EXPECT_EQ(shown[0].request.icon, DialogIcon::Error);
    EXPECT_FALSE(shown[0].request.text.empty());
    EXPECT_TRUE(
        LogLines().last().endsWith(QString::fromStdString("  SDR START FAILED: " + shown[0].request.text)));
    EXPECT_EQ(form.RunMode.load(), kRunIdle);
    EXPECT_FALSE(form.ProcessingThread);
    // The output file does not exist after the failed open.
    EXPECT_FALSE(platform::FileExists(recordings.File("a.fil")));
}

// Record runs the whole observation to its final box titled "Recording: PASS"; the diagnostics
// line is rebuilt from the form's own fields and stops at "window=" so the window name is not
// checked.
TEST_F(RunStart, ObservationStartLogsTheReceiverAndThePlan) {
    const std::string output = recordings.File("logged.fil");
    TForm1& form = Ready(false, output);
    Record(form, "Recording: PASS");
    const QString log = LogLines().join('\n');
    const QString diagnostics = QString::fromStdString(
        "SDR diagnostics: backend=RTL-SDR, Fs=2400000 Hz, Fc=" + std::to_string(form.CenterFrequencyHz) +
        " Hz, gain=" + form.edGainDb->text().toStdString() + ", AGC=OFF, MIX=" +
        form.edAirspyMixerGain->text().toStdString() + ", VGA=" + form.edAirspyVgaGain->text().toStdString() +
        ", FFT=" + std::to_string(form.InternalFftSize) + ", window=");
    EXPECT_TRUE(log.contains(diagnostics)) << log.toStdString();
    EXPECT_TRUE(
        log.contains(QString::fromStdString(", channels=" + std::to_string(form.OutputChannels) +
                                            ", tsamp=" + FormatFloat("0.000000", form.TsampSec) + " s\n")));
    // In this order, after the receiver line.
    const QString lines[] = {
        "SDR diagnostics: backend=RTL-SDR",
        "  OBSERVATION START\n",
        QString::fromStdString("  Expected file size: " + FormatByteCountExact(form.ExpectedFileBytes) +
                               "\n"),
        QString::fromStdString("  Automatic averaging: " + std::to_string(form.FftsPerIntegration) + "\n"),
        QString::fromStdString("  Actual tsamp: " + FormatFloat("0.000000", form.TsampSec * 1000.0) +
                               " ms\n"),
    };
    // Each expected line must be found after the one before it; indexOf gives -1 for a missing
    // line, and -1 is not greater than any earlier position, so a missing line fails too, the
    // first one included.
    int previous = -1;
    for (const QString& line : lines) {
        const int at = log.indexOf(line);
        EXPECT_GT(at, previous) << line.toStdString();
        previous = at;
    }
    // A complete run leaves the progress bar full.
    EXPECT_EQ(form.ProgressBar1->value(), 100);
}

// A second start of either kind and a second stop while a run is active must change nothing and
// show no box.
TEST_F(RunStart, SecondStartAndSecondStopDuringARunDoNothingMore) {
    TForm1& form = Ready(false, recordings.File("unused.fil"));
    QTest::mouseClick(form.btnStartWatch, Qt::LeftButton);
    ASSERT_EQ(form.RunMode.load(), kRunBandWatch);
    // Start Band Watch or an observation while a run is active: nothing, no box.
    form.btnStartObservationClick(form.btnStartObservation);
    form.btnStartWatchClick(form.btnStartWatch);
    EXPECT_EQ(form.RunMode.load(), kRunBandWatch);
    EXPECT_TRUE(Dialogs().Shown().empty());

    QTest::mouseClick(form.btnStopWatch, Qt::LeftButton);
    EXPECT_EQ(form.lblState->text(), "Stopping Band Watch...");
    EXPECT_FALSE(form.btnStopWatch->isEnabled());
    // The sentinel text shows whether the second stop request rewrites the label; it must stay,
    // while StopRequested remains 1.
    form.lblState->setText("changed by the test");
    form.RequestStop();
    EXPECT_EQ(form.StopRequested.load(), 1);
    EXPECT_EQ(form.lblState->text(), "changed by the test");
    // Band Watch only reaches idle once queued events are handled, so events are pumped in 20 ms
    // slices until the mode turns idle; the end of the run then clears StopRequested and sets the
    // label to IDLE.
    EXPECT_TRUE(sim::Eventually([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return form.RunMode.load() == kRunIdle;
    }));
    EXPECT_EQ(form.StopRequested.load(), 0);
    EXPECT_EQ(form.lblState->text(), "IDLE");
}

namespace {

// One AirSpy start failure: the call to fail, the driver code it returns, the log line it must
// produce and the start of the box text.
struct AirspyStartFailure {
    const char* call;
    int code;
    const char* logLine;
    const char* latched; // the start of the latched text
};

// Runs the same test once for each AirspyStartFailure case listed below.
class AirspyStartFailures : public RunStart, public ::testing::WithParamInterface<AirspyStartFailure> {};

} // namespace

TEST_P(AirspyStartFailures, ReachTheUserOnceAndEndInCheckRequired) {
    const AirspyStartFailure& c = GetParam();
    const std::string output = recordings.File("airspy.fil");
    TForm1& form = Ready(true, output);
    // The failing call comes after those that opening and configuring the receiver make.
    std::string ignored;
    // The calls are cleared and the receiver opened and configured once outside a run, so `before`
    // counts only how often the failing call is made while opening and configuring.
    sim::AirspySim().ClearCalls();
    ASSERT_TRUE(form.OpenConfiguredSdr(ignored));
    const std::size_t before = CountCalls(sim::AirspySim(), c.call);
    // With that count handed to SetError, opening and configuring still succeed and the failure
    // falls on the call the run start makes next; for airspy_set_freq this is the retune after RX
    // start.
    sim::AirspySim().SetError(c.call, c.code, static_cast<std::uint32_t>(before));
    // Two boxes are expected: the SDR error box with the latched text first, then the final CHECK
    // REQUIRED box.
    Dialogs().ExpectMessage(DialogResult::Ok, "SDR acquisition error");
    Record(form, "Recording: CHECK REQUIRED");
    // Code 0 clears the injected error once the run has ended.
    sim::AirspySim().SetError(c.call, 0);

    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.contains(QString("  ") + c.logLine + "\n")) << log.toStdString();
    const auto& shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].request.text.rfind(c.latched, 0), 0u) << shown[0].request.text;
    // Exactly one "SDR ERROR:" line: the latched error is reported once although the timer keeps
    // ticking.
    EXPECT_EQ(log.count("SDR ERROR: "), 1);
    EXPECT_NE(shown[1].request.text.find("- Spectra: expected " + std::to_string(form.TargetSpectra) +
                                         ", written 0.\n"),
              std::string::npos);
    // RX never counted as started, no spectrum written, and the device handle released by the end
    // of the run.
    EXPECT_FALSE(log.contains("[AIRSPY] RX started"));
    EXPECT_EQ(form.AirspyDevice, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    RunStart, AirspyStartFailures,
    ::testing::Values(
        AirspyStartFailure{
            "airspy_start_rx", -1000, "AIRSPY: airspy_start_rx failed. Error = -1000",
            "AIRSPY: airspy_start_rx failed, driver code=-1000. Check USB connection, driver "
            "and receiver use by other applications.\r\n\r\nDetails are in the Acquisition log"},
        AirspyStartFailure{"airspy_set_freq", -2, "AIRSPY: frequency set after RX start failed. Error = -2",
                           "AIRSPY: tuning after RX start failed, driver code=-2. Requested frequency="}));

// Table of run states and what UpdateRunControls must show for each; "schedule armed", for
// example, is an idle ready run with a schedule, so only the schedule button stays enabled (to
// cancel) and the state reads WAITING.
TEST_F(RunStart, RunControlsFollowTheRunTheScheduleAndTheGainSearch) {
    struct Case {
        const char* name;
        std::int32_t mode;
        bool ready;
        bool scheduleArmed;
        bool gainActive;
        bool gainBusy;
        // What the controls show.
        bool autoGain;
        const char* autoGainCaption;
        bool schedule;
        bool idleControls;
        bool startObservation;
        bool stop;
        bool stopWatch;
        const char* state;
    };
    const Case cases[] = {
        {"idle", kRunIdle, true, false, false, false, true, "Auto gain", true, true, true, false, false,
         "IDLE"},
        {"not ready", kRunIdle, false, false, false, false, true, "Auto gain", false, true, false, false,
         false, "IDLE"},
        {"band watch", kRunBandWatch, true, false, false, false, false, "Auto gain", false, false, false,
         false, true, "BAND WATCH"},
        {"observation", kRunObservation, true, false, false, false, false, "Auto gain", false, false, false,
         true, false, "RECORDING"},
        {"schedule armed", kRunIdle, true, true, false, false, false, "Auto gain", true, false, false, false,
         false, "WAITING"},
        {"gain search", kRunBandWatch, true, false, true, false, true, "Cancel gain", false, false, false,
         false, true, "AUTO GAIN"},
        {"gain search step", kRunBandWatch, true, false, true, true, false, "Cancel gain", false, false,
         false, false, true, "AUTO GAIN"},
    };
    TForm1& form = Ready(false, recordings.File("controls.fil"));
    for (const Case& c : cases) {
        form.RunMode.store(c.mode);
        form.SourceValid = c.ready;
        ScheduleArmed = c.scheduleArmed;
        AutoGain.Active = c.gainActive;
        AutoGain.Busy = c.gainBusy;
        // The countdown text is set before every update, so an armed schedule shows it kept and
        // every other case shows it replaced with "Schedule recording...".
        form.btnSchedule->setText("Cancel: 0h 05m");
        form.UpdateRunControls();
        EXPECT_EQ(form.btnAutoGain->isEnabled(), c.autoGain) << c.name;
        EXPECT_EQ(form.btnAutoGain->text(), c.autoGainCaption) << c.name;
        EXPECT_EQ(form.btnSchedule->isEnabled(), c.schedule) << c.name;
        // An armed schedule keeps the countdown the timer wrote.
        EXPECT_EQ(form.btnSchedule->text(), c.scheduleArmed ? "Cancel: 0h 05m" : "Schedule recording...")
            << c.name;
        // Cast to QWidget so the brace list has one element type; these controls are enabled only
        // when idle with no schedule armed.
        for (QWidget* control :
             {static_cast<QWidget*>(form.gbReceiver), static_cast<QWidget*>(form.gbFilterbank),
              static_cast<QWidget*>(form.btnStartWatch), static_cast<QWidget*>(form.edAcqSourceName),
              static_cast<QWidget*>(form.btnAcqGetATNF), static_cast<QWidget*>(form.edObservatoryName),
              static_cast<QWidget*>(form.btnSaveObservatory)})
            EXPECT_EQ(control->isEnabled(), c.idleControls)
                << c.name << " " << control->objectName().toStdString();
        EXPECT_EQ(form.btnStartObservation->isEnabled(), c.startObservation) << c.name;
        EXPECT_EQ(form.btnStopObservation->isEnabled(), c.stop) << c.name;
        EXPECT_EQ(form.btnStopWatch->isEnabled(), c.stopWatch) << c.name;
        EXPECT_EQ(form.lblState->text(), c.state) << c.name;
        // Updating the ATNF catalogue stays available in every case.
        EXPECT_TRUE(form.btnUpdateAtnfCatalog->isEnabled()) << c.name;
        EXPECT_EQ(form.btnUpdateAtnfCatalog->text(), "Update ATNF") << c.name;
    }
    // ScheduleArmed and AutoGain are not members of the form, so they are put back to idle here
    // along with the form before the fixture tears down.
    form.RunMode.store(kRunIdle);
    form.SourceValid = true;
    ScheduleArmed = false;
    AutoGain.Active = AutoGain.Busy = false;
    form.UpdateRunControls();
}
