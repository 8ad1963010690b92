// The ACQUISITION page's receiver, planner, source and observatory controls on the real main window,
// started in a temporary program folder with the simulated librtlsdr beside it.
#include "app/Settings.h"
#include "tests/app/RegionalLocales.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/sim/SimInstall.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace tessoral_test;
using platform::DialogResult;

namespace {

// Exact style sheets the status and quality labels are compared against.
const char kMaroon[] = "color: rgb(128, 0, 0);";
const char kGreen[] = "color: rgb(0, 128, 0);";
const char kRed[] = "color: rgb(255, 0, 0);";
const char kNavy[] = "color: rgb(0, 0, 128);";
// Title expected on message boxes other than the Auto gain ones.
const char kPlainTitle[] = "Tessoral";

// A serialized catalogue holding one row, the Crab pulsar, so a lookup by its B or J name succeeds
// and any other name fails; its version 2.6.1 is checked after a lookup.
std::string CatalogueWithCrab() {
    TessoralAtnf::Catalog catalog;
    catalog.version = "2.6.1";
    TessoralAtnf::Row crab;
    crab.PSRJ = "J0534+2200";
    crab.PSRB = "B0531+21";
    crab.RAJ = "05:34:31.973";
    crab.DECJ = "+22:00:52.06";
    crab.P0 = "0.0333924123";
    crab.DM = "56.77118";
    catalog.rows.push_back(crab);
    return TessoralAtnf::SerializeCatalog(catalog);
}

// Drops the first 14 characters of a log line, its time stamp, leaving the logged text.
QString LogText(const QString& line) {
    return line.mid(14);
}

// Each test installs the simulated librtlsdr in the program folder with one device, "Blog V4",
// before the window starts, so startup loads the driver and lists that device.
class ReceiverWindow : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        rtl = std::make_unique<sim::RtlSimInstall>(program.Path());
        rtl->Control().SetDevices(1, {"Blog V4"});
    }

    // Writes the one-row catalogue before Start, so source lookups have a local file to read.
    TForm1& StartPlain() {
        WriteCatalogue(CatalogueWithCrab());
        return Start();
    }

    // Log lines written after `from` lines, without their time stamps.
    QStringList LogSince(int from) const {
        QStringList lines = LogLines();
        QStringList texts;
        // A start index at or past the end gives an empty list, which the tests use to check that
        // nothing was logged.
        for (int i = from; i < lines.size(); ++i)
            texts << LogText(lines[i]);
        return texts;
    }

    // Fills the four observatory edits and runs the save handler, the same path the button takes.
    void SaveObservatory(TForm1& form, const char* name, const char* lat, const char* lon, const char* alt) {
        form.edObservatoryName->setText(name);
        form.edObservatoryLat->setText(lat);
        form.edObservatoryLon->setText(lon);
        form.edObservatoryAlt->setText(alt);
        form.btnSaveObservatoryClick(form.btnSaveObservatory);
    }

    RegionalScope regional{kRegionalCases[0]};
    // Reset in one test to start with no loadable driver and recreated later to load one.
    std::unique_ptr<sim::RtlSimInstall> rtl;
};

TEST_F(ReceiverWindow, StartupShowsTheDefaultPlanAndTheDongle) {
    TForm1& form = StartPlain();
    // 1 / 2.4 MHz = 0.416667 us per IQ sample; 2.4 MHz / 1024 = 2.344 kHz per channel; 1024
    // samples take 0.426667 ms.
    EXPECT_EQ(form.lblIqSampleTime->text(), "0.416667 us");
    EXPECT_EQ(form.lblChannelWidth->text(), "2.344 kHz");
    EXPECT_EQ(form.lblFftDuration->text(), "0.426667 ms");
    EXPECT_EQ(form.lblAveraging->text(), "5 FFT");
    // Five FFTs of 0.426667 ms give 2.133333 ms per spectrum, and 600 s / 2.133333 ms = 281250
    // spectra.
    EXPECT_EQ(form.lblTsamp->text(), "2.133333 ms");
    EXPECT_EQ(form.lblPulseCoverage->text(), "9.38 samples/pulse");
    EXPECT_EQ(form.lblQuality->text(), "GOOD");
    EXPECT_EQ(form.lblQuality->styleSheet(), kNavy);
    EXPECT_EQ(form.lblSpectra->text(), "281250");
    EXPECT_EQ(form.lblActualDuration->text(), "600.000000 s");
    EXPECT_EQ(form.lblTsamp->toolTip(), "2.133333 ms");
    EXPECT_EQ(form.lblExpectedSize->text(), "1.07 GiB");
    // 281250 spectra of 4096 bytes come to 1,152,000,000 bytes; the tooltip total, 1152000295, is
    // 295 bytes more, and 1152000295 / 2^30 is shown as 1.07 GiB.
    EXPECT_TRUE(form.lblExpectedSize->toolTip().contains("1152000295"));
    EXPECT_EQ(form.lblBandWatchInfo->text(),
              "Fs = 2.400 MSPS   |   N = 1024   |   Channel width = 2.344 kHz");
    EXPECT_EQ(form.lblFftWindowHelp->text(),
              "Balances leakage and frequency detail.\nLess rejection than Blackman-Harris.");
    EXPECT_EQ(form.SampleRateHz, 2400000u);
    EXPECT_EQ(form.TargetSpectra, 281250u);
    // With no saved choice the default output path is pulsar_observation.fil in the documents
    // folder.
    EXPECT_EQ(form.RunOutputPath, documents.Path() + "/pulsar_observation.fil");

    ASSERT_EQ(form.cbDevice->count(), 1);
    // Devices are listed as "index: name".
    EXPECT_EQ(form.cbDevice->currentText(), "0: Blog V4");
    const QStringList log = LogSince(0);
    EXPECT_TRUE(log.contains(QString::fromStdString("Loaded " + rtl->Path())));
    // No "Configuration" line means the default plan committed without an error.
    EXPECT_FALSE(log.join('\n').contains("Configuration"));
    // Listing the dongles only asks the driver for the count and the names.
    const std::vector<std::string> calls = rtl->Control().Calls();
    ASSERT_FALSE(calls.empty());
    // rfind(prefix, 0) == 0 is a starts-with test for each recorded driver call.
    for (const std::string& call : calls)
        EXPECT_TRUE(call.rfind("rtlsdr_get_device_count", 0) == 0 ||
                    call.rfind("rtlsdr_get_device_name", 0) == 0)
            << call;
}

TEST_F(ReceiverWindow, RefreshListsEveryDongleOrSaysNoneWasFound) {
    TForm1& form = StartPlain();
    rtl->Control().SetDevices(2, {"Blog V4", "Nooelec"});
    int from = LogLines().size();
    // The mouse click and the direct handler call below both run the refresh.
    QTest::mouseClick(form.btnRefresh, Qt::LeftButton);
    ASSERT_EQ(form.cbDevice->count(), 2);
    EXPECT_EQ(form.cbDevice->itemText(1), "1: Nooelec");
    EXPECT_EQ(form.cbDevice->currentIndex(), 0);
    // A refresh with the driver already loaded logs nothing, and the selection stays on the first
    // entry.
    EXPECT_TRUE(LogSince(from).isEmpty()); // already loaded: no second "Loaded"

    // Zero devices empty the list and log the single hint about USB permissions and the DVB
    // driver.
    rtl->Control().SetDevices(0, {});
    from = LogLines().size();
    form.btnRefreshClick(form.btnRefresh);
    EXPECT_EQ(form.cbDevice->count(), 0);
    EXPECT_EQ(LogSince(from),
              QStringList{"No RTL-SDR detected. Check the USB permissions (udev rule) and that "
                          "the kernel's DVB driver is not bound."});
}

TEST_F(ReceiverWindow, ADriverThatCannotBeLoadedIsLoggedAndTriedAgain) {
    rtl.reset();
    // Removing the simulation and writing a file that is no library makes loading fail at startup:
    // an ERROR line is logged and no device is listed.
    tessoral_test::WriteFileBytes(program.File("librtlsdr.so.0"), "not a library");
    TForm1& form = StartPlain();
    const QStringList log = LogSince(0);
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[1].startsWith("ERROR: ")) << log[1].toStdString();
    EXPECT_EQ(form.cbDevice->count(), 0);
    EXPECT_FALSE(form.RtlDevice.IsLoaded());

    rtl = std::make_unique<sim::RtlSimInstall>(program.Path());
    // Refresh tries the load again, so the reinstalled simulation is picked up.
    form.btnRefreshClick(nullptr);
    EXPECT_TRUE(form.RtlDevice.IsLoaded());
    EXPECT_EQ(form.cbDevice->count(), 1);
}

TEST_F(ReceiverWindow, CommitFailureShowsInvalidAndLogsTheSentence) {
    TForm1& form = StartPlain();
    const int from = LogLines().size();
    // A zero observation time fails the commit: every derived label shows "--", and quality shows
    // INVALID in red with the sentence as its tooltip and as one "Configuration: " log line.
    form.edObservationTimeSec->setText("0");
    form.ConfigurationCommit(form.edObservationTimeSec);
    for (QLabel* label :
         {form.lblIqSampleTime, form.lblPulseCoverage, form.lblChannelWidth, form.lblFftDuration,
          form.lblSpectra, form.lblAveraging, form.lblExpectedSize, form.lblTsamp, form.lblActualDuration})
        EXPECT_EQ(label->text(), "--") << label->objectName().toStdString();
    EXPECT_EQ(form.lblQuality->text(), "INVALID");
    EXPECT_EQ(form.lblQuality->styleSheet(), kRed);
    EXPECT_EQ(form.lblQuality->toolTip(), "Observation time must be positive.");
    EXPECT_EQ(LogSince(from), QStringList{"Configuration: Observation time must be positive."});
    // The plan of the last success stays applied.
    EXPECT_EQ(form.TargetSpectra, 281250u);

    form.edObservationTimeSec->setText("10");
    // A null sender is accepted; 10 s / 2.133333 ms = 4687.5 spectra, shown as 4687, and the red
    // style and tooltip are cleared.
    form.ConfigurationCommit(nullptr);
    EXPECT_EQ(form.lblQuality->text(), "GOOD");
    EXPECT_EQ(form.lblQuality->styleSheet(), kNavy);
    EXPECT_EQ(form.lblQuality->toolTip(), "");
    EXPECT_EQ(form.lblSpectra->text(), "4687");
}

TEST_F(ReceiverWindow, CommitDoesNothingWhileBusy) {
    TForm1& form = StartPlain();
    const int from = LogLines().size();
    form.edObservationTimeSec->setText("0");
    // Each busy condition is set alone and cleared before the next: a nonzero run mode, an armed
    // schedule, an active Auto gain and an archive save; under each one the invalid 0 must not be
    // committed or logged.
    form.RunMode.store(1);
    form.ConfigurationCommit(nullptr);
    form.RunMode.store(0);
    ScheduleArmed = true;
    form.ConfigurationCommit(nullptr);
    ScheduleArmed = false;
    AutoGain.Active = true;
    form.ConfigurationCommit(nullptr);
    AutoGain.Active = false;
    ArchiveState.Saving = true;
    form.ConfigurationCommit(nullptr);
    ArchiveState.Saving = false;
    EXPECT_EQ(form.lblQuality->text(), "GOOD");
    EXPECT_EQ(form.lblSpectra->text(), "281250");
    EXPECT_TRUE(LogSince(from).isEmpty());
    // The plan keeps its default 600 s.
    EXPECT_EQ(form.ObservationTimeSec, 600.0);
}

TEST_F(ReceiverWindow, EnterInAnEditCommitsOnceAndIsConsumed) {
    TForm1& form = StartPlain();
    const int from = LogLines().size();
    // Return is consumed by the commit, so the edit's returnPressed signal never fires.
    QSignalSpy returns(form.edObservationTimeSec, &QLineEdit::returnPressed);
    form.edObservationTimeSec->setText("x");
    QTest::keyClick(form.edObservationTimeSec, Qt::Key_Return);
    EXPECT_EQ(returns.count(), 0);
    EXPECT_EQ(LogSince(from), QStringList{"Configuration: 'x' is not a valid floating point value"});

    char key = 'a';
    // An ordinary key passes through unchanged and commits nothing.
    form.ConfigurationKeyPress(form.edObservationTimeSec, key);
    EXPECT_EQ(key, 'a');
    // 13 is carriage return: it commits, is zeroed to mark it consumed, and gives the second log
    // line.
    key = 13;
    form.ConfigurationKeyPress(form.edObservationTimeSec, key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(LogSince(from).size(), 2);
}

TEST_F(ReceiverWindow, LeavingAnEditOrClosingTheReceiverListCommits) {
    TForm1& form = StartPlain();
    int from = LogLines().size();
    form.edPulseWidthMs->setText("0");
    // Leaving the edit by Tab commits the value.
    QFocusEvent tabbedAway(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(form.edPulseWidthMs, &tabbedAway);
    EXPECT_EQ(LogSince(from), QStringList{"Configuration: Expected minimum pulse width must be positive."});
    // Another window taking the focus is no exit from the edit.
    QFocusEvent windowChange(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(form.edPulseWidthMs, &windowChange);
    EXPECT_EQ(LogSince(from).size(), 1);

    from = LogLines().size();
    // Hiding the receiver list's popup view also commits, and it logs the same failure again.
    QHideEvent closed;
    QApplication::sendEvent(form.cbSdrDevice->view(), &closed);
    EXPECT_EQ(LogSince(from), QStringList{"Configuration: Expected minimum pulse width must be positive."});

    form.edPulseWidthMs->setText("5.0");
    // Keypad Enter commits as Return does.
    QTest::keyClick(form.edPulseWidthMs, Qt::Key_Enter);
    // 0.625 ms wanted per sample, one 0.427 ms frame each: 11.7 samples per pulse.
    EXPECT_EQ(form.lblQuality->text(), "EXCELLENT");
    // The 5 ms pulse needs one FFT per integration.
    EXPECT_EQ(form.FftsPerIntegration, 1u);
    EXPECT_DOUBLE_EQ(form.PulseWidthSec, 0.005);
}

TEST_F(ReceiverWindow, CalculateReportsFailureWithoutTouchingTheOtherLabels) {
    TForm1& form = StartPlain();
    const int from = LogLines().size();
    // 4096 channels exceed the internal FFT size, so Calculate fails.
    form.cbChannels->setCurrentText("4096");
    form.btnCalculateClick(nullptr);
    EXPECT_EQ(
        LogSince(from),
        QStringList{
            "Configuration error: Internal FFT size must be greater than or equal to output channels."});
    EXPECT_EQ(form.lblQuality->text(), "INVALID");
    // Unlike a commit failure, Calculate sets only the quality text and keeps the navy style and
    // the last plan's other labels, such as 281250 spectra.
    EXPECT_EQ(form.lblQuality->styleSheet(), kNavy);
    EXPECT_EQ(form.lblSpectra->text(), "281250");
}

TEST_F(ReceiverWindow, ObservationStartNeedsTheOutputFileBandWatchDoesNot) {
    TForm1& form = StartPlain();
    form.edOutputFile->setText("  ");
    std::string message;
    // A blank output file passes validation for Band Watch (false) with an empty message but fails
    // for an observation start (true) and clears RunOutputPath.
    EXPECT_TRUE(form.ValidateConfiguration(false, message));
    EXPECT_EQ(message, "");
    EXPECT_FALSE(form.ValidateConfiguration(true, message));
    EXPECT_EQ(message, "Select an output .fil file.");
    EXPECT_EQ(form.RunOutputPath, "");
}

TEST_F(ReceiverWindow, SwitchingReceiverReplacesTheRatesAndKeepsOnlyAnAirspyGain) {
    TForm1& form = StartPlain();
    struct Case {
        const char* gain;
        const char* kept;
    };
    // 30.0 is outside the AirSpy range 0-21 and becomes 10; 21 is kept; text that is no number
    // becomes 10; each pass first switches back to index 0.
    for (const Case& c : {Case{"30.0", "10"}, Case{"21", "21"}, Case{"loud", "10"}}) {
        SCOPED_TRACE(c.gain);
        form.cbSdrDevice->setCurrentIndex(0);
        form.cbSdrDeviceChange(form.cbSdrDevice);
        EXPECT_EQ(form.Backend, 0);
        // Index 0 offers six rates starting at 2.400 and a dB gain; index 1 offers two rates at
        // 2.500, shows the AirSpy gain mode and hides the ppm edit.
        EXPECT_EQ(form.cbSampleRate->count(), 6);
        EXPECT_EQ(form.cbSampleRate->currentText(), "2.400");
        EXPECT_EQ(form.lblGain->text(), "Gain (dB)");
        form.edGainDb->setText(c.gain);
        form.cbSdrDevice->setCurrentIndex(1);
        form.cbSdrDeviceChange(form.cbSdrDevice); // a text that is no number must not escape as an exception
        EXPECT_EQ(form.Backend, 1);
        EXPECT_EQ(form.edGainDb->text(), c.kept);
        EXPECT_EQ(form.cbSampleRate->count(), 2);
        EXPECT_EQ(form.cbSampleRate->currentText(), "2.500");
        EXPECT_EQ(form.lblGain->text(), "Gain (0-21)");
        EXPECT_FALSE(form.cbAirspyGainMode->isHidden());
        EXPECT_TRUE(form.edPpm->isHidden());
        // The sample rate applies to the plan at once, and quality keeps its navy style.
        EXPECT_EQ(form.SampleRateHz, 2500000u);
        EXPECT_EQ(form.lblQuality->styleSheet(), kNavy);
    }
    // Typing into the receiver box leaves no entry selected: AirSpy.
    form.cbSdrDevice->setCurrentIndex(0);
    form.cbSdrDeviceChange(nullptr);
    QTest::keyClicks(form.cbSdrDevice->lineEdit(), "x");
    EXPECT_EQ(form.Backend, 1);
}

TEST_F(ReceiverWindow, GainControlsFollowReceiverModeAndAgc) {
    TForm1& form = StartPlain();
    // At startup, with index 0, the AirSpy stages are hidden and AGC only toggles the one gain
    // edit.
    EXPECT_TRUE(form.cbAirspyGainMode->isHidden());
    EXPECT_TRUE(form.edAirspyMixerGain->isHidden());
    form.chkAgc->setChecked(true);
    EXPECT_FALSE(form.edGainDb->isEnabled());
    form.chkAgc->setChecked(false);
    EXPECT_TRUE(form.edGainDb->isEnabled());

    form.cbSdrDevice->setCurrentIndex(1);
    form.cbSdrDeviceChange(nullptr);
    // Gain mode index 2 relabels the gain edit "LNA" and shows the mixer and VGA stages.
    form.cbAirspyGainMode->setCurrentIndex(2);
    form.cbAirspyGainModeChange(nullptr);
    EXPECT_EQ(form.lblGain->text(), "LNA");
    for (QWidget* stage :
         {static_cast<QWidget*>(form.lblAirspyMixer), static_cast<QWidget*>(form.lblAirspyVga),
          static_cast<QWidget*>(form.edAirspyMixerGain), static_cast<QWidget*>(form.edAirspyVgaGain)})
        EXPECT_FALSE(stage->isHidden()) << stage->objectName().toStdString();
    EXPECT_TRUE(form.edAirspyMixerGain->isEnabled());

    form.chkAgc->setChecked(true); // AGC off-lines every AirSpy gain field
    EXPECT_FALSE(form.edGainDb->isEnabled());
    EXPECT_FALSE(form.cbAirspyGainMode->isEnabled());
    EXPECT_FALSE(form.edAirspyVgaGain->isEnabled());
    EXPECT_EQ(form.chkAgc->text(), "AGC");

    form.chkAgc->setChecked(false);
    // Mixer gain 16 is above the allowed 0 to 15 and fails validation with the entered text in the
    // sentence.
    form.edAirspyMixerGain->setText("16");
    std::string message;
    EXPECT_FALSE(form.ValidateConfiguration(false, message));
    EXPECT_EQ(message,
              "AIRSPY Mixer gain: entered '16'. Allowed values: whole numbers from 0 to 15 (inclusive).");
}

TEST_F(ReceiverWindow, FftWindowChoiceShowsItsHelpAndApplies) {
    TForm1& form = StartPlain();
    // Window index 3 updates the help text and sets FftWindowType to 3.
    form.cbFftWindow->setCurrentIndex(3);
    form.cbFftWindowChange(form.cbFftWindow);
    EXPECT_EQ(form.lblFftWindowHelp->text(),
              "Very low leakage from strong signals.\nWidest peaks; less frequency detail.");
    EXPECT_EQ(form.FftWindowType, 3);
}

TEST_F(ReceiverWindow, BrowseRemembersTheChosenFolder) {
    TForm1& form = StartPlain();
    const std::string before = form.edOutputFile->text().toStdString();
    // A cancelled dialog (nullopt) leaves the output edit unchanged.
    Dialogs().ExpectSaveFile(std::nullopt);
    form.btnBrowseClick(form.btnBrowse);
    EXPECT_EQ(form.edOutputFile->text().toStdString(), before);

    TempFolder chosen;
    Dialogs().ExpectSaveFile(chosen.File("crab.fil"));
    form.btnBrowseClick(form.btnBrowse);
    EXPECT_EQ(form.edOutputFile->text().toStdString(), chosen.File("crab.fil"));
    // The chosen file's folder is stored with a trailing slash; the dialog was opened with suffix
    // "fil", overwrite confirmation and the current file name.
    EXPECT_EQ(ReadSettingString("Files", "LastOutputDirectory", ""), chosen.Path() + "/");
    EXPECT_EQ(form.SaveDialog1.defaultSuffix, "fil");
    EXPECT_TRUE(form.SaveDialog1.confirmOverwrite);
    EXPECT_EQ(form.SaveDialog1.fileName, before);

    // A settings file that cannot be written keeps the choice and says why.
    std::filesystem::remove(SettingsFilePath());
    std::filesystem::create_directory(SettingsFilePath()); // the settings path is a folder now
    Dialogs().ExpectSaveFile(chosen.File("vela.fil"));
    Dialogs().ExpectMessage(DialogResult::Ok, kPlainTitle);
    form.btnBrowseClick(form.btnBrowse);
    EXPECT_EQ(form.edOutputFile->text().toStdString(), chosen.File("vela.fil"));
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_FALSE(Dialogs().Shown()[0].request.text.empty());
}

TEST_F(ReceiverWindow, SourceLookupFillsTheSourceAndTheHeaderFollows) {
    TForm1& form = StartPlain();
    const std::uint64_t headerBefore = form.ExpectedHeaderBytes;
    // The padded lowercase B name is trimmed and found; the J name is appended in parentheses and
    // both coordinates are filled.
    form.edAcqSourceName->setText(" b0531+21 ");
    const int from = LogLines().size();
    form.btnAcqGetATNFClick(form.btnAcqGetATNF);
    EXPECT_EQ(form.edAcqSourceName->text(), "b0531+21 (J0534+2200)");
    EXPECT_EQ(form.edAcqRAJ->text(), "05:34:31.973");
    EXPECT_EQ(form.edAcqDECJ->text(), "+22:00:52.06");
    EXPECT_EQ(form.SourceName, "b0531+21 (J0534+2200)");
    EXPECT_TRUE(form.SourceValid);
    // Coordinates are kept as the sexagesimal fields run together: 05:34:31.973 gives 53431.973
    // and +22:00:52.06 gives 220052.06.
    EXPECT_NEAR(form.SourceRaj, 53431.973, 1e-6);
    EXPECT_NEAR(form.SourceDecj, 220052.06, 1e-6);
    EXPECT_EQ(SourceCatalogueVersion, "2.6.1");
    EXPECT_EQ(form.lblAcqAtnfStatus->text(), "Local ATNF OK");
    EXPECT_EQ(form.lblAcqAtnfStatus->styleSheet(), kGreen);
    EXPECT_EQ(
        LogSince(from),
        QStringList{"ATNF source metadata: b0531+21 (J0534+2200)  RAJ=05:34:31.973  DECJ=+22:00:52.06"});
    // The header grows by the 21 characters of "b0531+21 (J0534+2200)" less the 7 of "UNKNOWN", 14
    // bytes.
    EXPECT_EQ(form.ExpectedHeaderBytes, headerBefore - 7 + 21); // "UNKNOWN" gave way to the name
    EXPECT_TRUE(form.btnAcqGetATNF->isEnabled());

    // The shown text looks up the same pulsar again.
    form.btnAcqGetATNFClick(nullptr);
    EXPECT_EQ(form.edAcqSourceName->text(), "b0531+21 (J0534+2200)");
    EXPECT_TRUE(form.SourceValid);

    // One typed character invalidates the source.
    SaveObservatory(form, "Onsala", "57.39", "11.92", "20");
    EXPECT_TRUE(form.btnStartObservation->isEnabled());
    // One typed character resets the name to UNKNOWN, clears both coordinates and the catalogue
    // version, sets the maroon status and disables Start.
    QTest::keyClicks(form.edAcqSourceName, "x");
    EXPECT_FALSE(form.SourceValid);
    EXPECT_EQ(form.SourceName, "UNKNOWN");
    EXPECT_EQ(form.edAcqRAJ->text(), "");
    EXPECT_EQ(form.edAcqDECJ->text(), "");
    EXPECT_EQ(form.lblAcqAtnfStatus->text(), "Pulsar RAJ/DECJ required");
    EXPECT_EQ(form.lblAcqAtnfStatus->styleSheet(), kMaroon);
    EXPECT_EQ(SourceCatalogueVersion, "unknown");
    EXPECT_FALSE(form.btnStartObservation->isEnabled());
}

TEST_F(ReceiverWindow, SourceLookupFailures) {
    TForm1& form = StartPlain();
    Dialogs().ExpectMessage(DialogResult::Ok, kPlainTitle);
    // A blank name shows an example name and leaves the "required" status.
    form.edAcqSourceName->setText("  ");
    form.btnAcqGetATNFClick(nullptr);
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text, "Enter a pulsar name, for example B0329+54 or J0332+5434.");
    EXPECT_EQ(form.lblAcqAtnfStatus->text(), "Pulsar RAJ/DECJ required");

    int from = LogLines().size();
    Dialogs().ExpectMessage(DialogResult::Ok, kPlainTitle);
    // A name not in the catalogue gives the red "Not found" status, one log line and a box.
    form.edAcqSourceName->setText("J9999+9999");
    form.btnAcqGetATNFClick(nullptr);
    EXPECT_EQ(form.lblAcqAtnfStatus->text(), "Not found");
    EXPECT_EQ(form.lblAcqAtnfStatus->styleSheet(), kRed);
    EXPECT_EQ(LogSince(from), QStringList{"ATNF: object not found: J9999+9999"});
    EXPECT_EQ(Dialogs().Shown().back().request.text, "Pulsar 'J9999+9999' was not found in the ATNF Pulsar "
                                                     "Catalogue.\nCheck the B/J source name and try again.");
    EXPECT_FALSE(form.SourceValid);

    // Without the local catalogue file the status reads "Local file error", and the log line and
    // the box start with fixed prefixes.
    std::remove(LocalAtnfCatalogPath().c_str());
    from = LogLines().size();
    Dialogs().ExpectMessage(DialogResult::Ok, kPlainTitle);
    form.edAcqSourceName->setText("B0531+21");
    form.btnAcqGetATNFClick(nullptr);
    EXPECT_EQ(form.lblAcqAtnfStatus->text(), "Local file error");
    ASSERT_EQ(LogSince(from).size(), 1);
    EXPECT_TRUE(LogSince(from)[0].startsWith("Local ATNF file/metadata error: "));
    EXPECT_TRUE(QString::fromStdString(Dialogs().Shown().back().request.text)
                    .startsWith("Cannot use the local ATNF catalogue.\n\nDetails: "));
    EXPECT_FALSE(form.SourceValid);

    // While a run is on the button does nothing.
    form.RunMode.store(2);
    form.edAcqSourceName->setText("");
    form.btnAcqGetATNFClick(nullptr);
    form.RunMode.store(0);
}

TEST_F(ReceiverWindow, ObservatorySaveAndEdit) {
    TForm1& form = StartPlain();
    EXPECT_EQ(form.lblObservatoryStatus->text(), "Observatory required");
    EXPECT_EQ(form.lblObservatoryStatus->styleSheet(), kMaroon);
    double lat = 1, lon = 1, alt = 1;
    // Before a save the call fails and zeroes all three outputs, so the 1, 1, 1 start values sum
    // to 0.
    EXPECT_FALSE(form.GetObservatoryCoordinates(lat, lon, alt));
    EXPECT_EQ(lat + lon + alt, 0.0);

    const int from = LogLines().size();
    // The name is trimmed and "45,5" is read as 45.5; the log shows altitude 20.25 as 20.3, while
    // the settings keep 8 decimals for the angles and 3 for the altitude.
    SaveObservatory(form, " Onsala ", "45,5", "-11.9175", "20.25");
    EXPECT_EQ(form.lblObservatoryStatus->text(), "Observatory saved");
    EXPECT_EQ(form.lblObservatoryStatus->styleSheet(), kGreen);
    EXPECT_EQ(LogSince(from),
              QStringList{"OBSERVATORY: Onsala  Lat=45.500000 deg  Lon(E)=-11.917500 deg  Alt=20.3 m"});
    ASSERT_TRUE(form.GetObservatoryCoordinates(lat, lon, alt));
    EXPECT_EQ(lat, 45.5);
    EXPECT_EQ(lon, -11.9175);
    EXPECT_EQ(alt, 20.25);
    EXPECT_EQ(form.ObservatoryName, "Onsala");
    EXPECT_EQ(ReadSettingString("Observatory", "Name", ""), "Onsala");
    EXPECT_EQ(ReadSettingString("Observatory", "LatitudeDeg", ""), "45.50000000");
    EXPECT_EQ(ReadSettingString("Observatory", "LongitudeEastDeg", ""), "-11.91750000");
    EXPECT_EQ(ReadSettingString("Observatory", "AltitudeM", ""), "20.250");

    // Typing the same value back still needs a save.
    form.edObservatoryAlt->setText("20.2");
    form.edObservatoryAlt->setText("20.25");
    EXPECT_EQ(form.lblObservatoryStatus->text(), "Save observatory");
    EXPECT_EQ(form.lblObservatoryStatus->styleSheet(), kMaroon);
    EXPECT_FALSE(form.GetObservatoryCoordinates(lat, lon, alt));
    EXPECT_EQ(lat + lon + alt, 0.0);
    EXPECT_EQ(ReadSettingString("Observatory", "AltitudeM", ""), "20.250");

    Dialogs().ExpectMessage(DialogResult::Ok, kPlainTitle);
    // A latitude of 90.0001 is out of range: the save is refused in red with a box giving the
    // reason.
    SaveObservatory(form, "Onsala", "90.0001", "0", "0");
    EXPECT_EQ(form.lblObservatoryStatus->text(), "Observatory not saved");
    EXPECT_EQ(form.lblObservatoryStatus->styleSheet(), kRed);
    EXPECT_EQ(Dialogs().Shown().back().request.text,
              "Cannot save observatory settings:\nLatitude must be between -90 and +90 degrees.");
    EXPECT_FALSE(form.ObservatorySaved);
}

TEST_F(ReceiverWindow, ReservedObservatoryNameShowsTheHiddenPagesAndCannotBeSaved) {
    TForm1& form = StartPlain();
    QTabWidget* main = form.PageControlMain;
    QTabWidget* analysis = form.pcMiniPrestoAnalysis;
    EXPECT_FALSE(main->isTabVisible(main->indexOf(form.tsDiagnostics)));
    // Typing the reserved name into the latitude edit does not reveal the hidden pages; only the
    // name edit does.
    form.edObservatoryLat->setText("p4rlv_hxkm"); // only the name field counts
    EXPECT_FALSE(main->isTabVisible(main->indexOf(form.tsDiagnostics)));

    // The reserved name with spaces around it reveals Diagnostics and three analysis pages.
    QTest::keyClicks(form.edObservatoryName, " p4rlv_hxkm ");
    EXPECT_TRUE(main->isTabVisible(main->indexOf(form.tsDiagnostics)));
    for (QWidget* page : {form.tsMiniValidation, form.tsMiniQuality, form.tsMiniCompareObservations})
        EXPECT_TRUE(analysis->isTabVisible(analysis->indexOf(page))) << page->objectName().toStdString();

    Dialogs().ExpectMessage(DialogResult::Ok, kPlainTitle);
    // Saving under the reserved name is refused; saving a real name afterwards succeeds and leaves
    // the pages visible.
    SaveObservatory(form, " p4rlv_hxkm ", "45", "10", "100");
    EXPECT_EQ(
        Dialogs().Shown().back().request.text,
        "Cannot save observatory settings:\nRestore the actual observatory name before saving or recording.");
    EXPECT_FALSE(form.ObservatorySaved);

    SaveObservatory(form, "Onsala", "45", "10", "100");
    EXPECT_TRUE(form.ObservatorySaved);
    EXPECT_TRUE(main->isTabVisible(main->indexOf(form.tsDiagnostics)));
    EXPECT_TRUE(analysis->isTabVisible(analysis->indexOf(form.tsMiniCompareObservations)));
}

TEST_F(ReceiverWindow, StartupLoadsTheSavedObservatory) {
    struct Case {
        std::vector<std::string>
            values; // Name, LatitudeDeg, LongitudeEastDeg, AltitudeM; fewer: keys missing
        const char* status;
        const char* colour;
        bool saved;
    };
    // Comma decimals load; latitude 95 is invalid; a missing or empty altitude means "required";
    // the reserved name in upper case is refused like the lower-case one.
    const Case cases[] = {
        {{"Onsala", "57,39305550", "11.91750000", "20.000"}, "Observatory loaded", kGreen, true},
        {{"Onsala", "95.00000000", "11.91750000", "20.000"}, "Observatory invalid", kRed, false},
        {{"Onsala", "57.0", "11.0"}, "Observatory required", kMaroon, false},
        {{"Onsala", "57.0", "11.0", ""}, "Observatory required", kMaroon, false},
        // The reserved name is refused at start-up too, and start-up hides the pages again.
        {{"P4RLV_HXKM", "57.0", "11.0", "20"}, "Observatory invalid", kRed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each case starts from reset globals and no settings file, so only the keys written next
        // are present.
        InitMainWindowGlobals();
        std::remove(SettingsFilePath().c_str());
        std::vector<std::string> keys = {"Name", "LatitudeDeg", "LongitudeEastDeg", "AltitudeM"};
        // Truncates the key list to the number of values, so a three-value case writes no
        // AltitudeM key.
        keys.resize(c.values.size());
        std::string message;
        ASSERT_TRUE(
            WriteSettingStrings("Observatory", keys, c.values, static_cast<int>(keys.size()), message))
            << message;
        TForm1& form = StartPlain();
        EXPECT_EQ(form.lblObservatoryStatus->text(), c.status);
        EXPECT_EQ(form.lblObservatoryStatus->styleSheet(), c.colour);
        EXPECT_EQ(form.ObservatorySaved, c.saved);
        EXPECT_EQ(form.edObservatoryName->text().toStdString(), c.values[0]);
        // Startup hides Diagnostics in every case and shows no message box.
        EXPECT_FALSE(form.PageControlMain->isTabVisible(form.PageControlMain->indexOf(form.tsDiagnostics)));
        EXPECT_TRUE(Dialogs().Shown().empty());
        if (c.saved) {
            double lat = 0, lon = 0, alt = 0;
            ASSERT_TRUE(form.GetObservatoryCoordinates(lat, lon, alt));
            EXPECT_DOUBLE_EQ(lat, 57.3930555);
            EXPECT_EQ(form.ObservatoryName, "Onsala");
        }
    }
}

} // namespace
