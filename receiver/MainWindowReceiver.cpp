// Main window handlers of the receiver settings: the configuration check behind the ACQUISITION
// page's receiver and observation controls, the output-parameter labels, the gain controls of both
// receivers, the RTL-SDR device list and the output file choice.
#include "app/DateValue.h"
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "app/Settings.h"
#include "forms/FontColour.h"
#include "forms/Hints.h"
#include "platform/Dialogs.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

namespace {

const char kPlainBoxTitle[] = "Tessoral";
const char kNoRtlSdrDetected[] = "No RTL-SDR detected. Check the USB permissions (udev rule) and that the "
                                 "kernel's DVB driver is not bound.";
// The key value ConfigurationKeyPress looks for; it sets the key to 0 to mark it handled.
constexpr char kEnterKey = 13;
// The index of the manual entry in cbAirspyGainMode.
constexpr int kAirspyManualMode = 2;

// Set while ConfigurationCommit runs, so that a commit raised by an event inside it returns at once.
bool ConfigurationCommitActive = false;

// An edit's exit (focus leaving it within the window) and its key presses, as the window's handlers
// see them. Focus lost to another window or to a pop-up is no exit.
class EditEvents final : public QObject {
public:
    // The filter is parented to the edit, so it is deleted together with the edit.
    EditEvents(TForm1& form, QLineEdit* edit) : QObject(edit), form_(form), edit_(edit) {
        edit->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Focus lost because the window went inactive or a pop-up opened does not commit. The
        // focus event itself always passes on.
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                form_.ConfigurationCommit(edit_);
        } else if (event->type() == QEvent::KeyPress) {
            const int qtKey = static_cast<QKeyEvent*>(event)->key();
            // Return and Enter are passed on as kEnterKey. If the handler clears the key to 0,
            // returning true stops the edit from seeing it; all other keys pass unchanged.
            if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) {
                char key = kEnterKey;
                form_.ConfigurationKeyPress(edit_, key);
                return key == 0;
            }
        }
        return false;
    }

private:
    TForm1& form_;
    QLineEdit* edit_;
};

// The closing of a combo box's list.
class ListCloseUp final : public QObject {
public:
    // The filter watches the list's view, whose hiding marks the list's close.
    ListCloseUp(TForm1& form, QComboBox* combo) : QObject(combo), form_(form), combo_(combo) {
        combo->view()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Every close commits, whether or not the selection changed.
        if (event->type() == QEvent::Hide)
            form_.ConfigurationCommit(combo_);
        return false;
    }

private:
    TForm1& form_;
    QComboBox* combo_;
};

// The selected entry of the editable receiver list: none once the typed text is no longer an entry's.
int SelectedEntry(const QComboBox* combo) {
    // For example, index 1 with typed text that differs from item 1's text gives -1; a current
    // index of -1 also gives -1.
    const int index = combo->currentIndex();
    return index >= 0 && combo->currentText() == combo->itemText(index) ? index : -1;
}

// The list is filled in code, so the activated signal, which fires only on a user pick, does not
// run any handler.
void SetItems(QComboBox* combo, const std::vector<std::string>& items, int selected) {
    combo->clear();
    for (const std::string& item : items)
        combo->addItem(QString::fromStdString(item));
    combo->setCurrentIndex(selected);
}

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

std::string Text(const QComboBox* combo) {
    return combo->currentText().toStdString();
}

} // namespace

void TForm1::ConnectReceiverHandlers() {
    // The filters are parented to their edits, so the bare new needs no matching delete.
    for (QLineEdit* edit : {edCenterFrequencyMHz, edObservationTimeSec, edPulseWidthMs})
        new EditEvents(*this, edit);
    // Lists change for the handlers only when the user picks; code that fills them stays quiet.
    for (QComboBox* combo : {cbSampleRate, cbInternalFft, cbChannels, cbPulseSamples})
        connect(combo, &QComboBox::activated, this, [this, combo] { ConfigurationCommit(combo); });
    // The device list commits through three paths: a pick, typing (textEdited does not fire on
    // setText), and the closing of its list. A single pick can therefore commit more than once.
    connect(cbSdrDevice, &QComboBox::activated, this, [this] { cbSdrDeviceChange(cbSdrDevice); });
    connect(cbSdrDevice->lineEdit(), &QLineEdit::textEdited, this,
            [this] { cbSdrDeviceChange(cbSdrDevice); });
    new ListCloseUp(*this, cbSdrDevice);
    connect(cbFftWindow, &QComboBox::activated, this, [this] { cbFftWindowChange(cbFftWindow); });
    connect(chkAgc, &QCheckBox::toggled, this, [this] { chkAgcClick(chkAgc); });
    connect(cbAirspyGainMode, &QComboBox::activated, this,
            [this] { cbAirspyGainModeChange(cbAirspyGainMode); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(btnRefresh); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(btnBrowse); });

    // textChanged also fires on setText, so filling the name from the catalogue clears the source
    // too; the lookup handler sets the source after the text for this reason.
    connect(edAcqSourceName, &QLineEdit::textChanged, this,
            [this] { edAcqSourceNameChange(edAcqSourceName); });
    for (QLineEdit* edit : {edObservatoryName, edObservatoryLat, edObservatoryLon, edObservatoryAlt})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { ObservatoryFieldChange(edit); });
    connect(btnSaveObservatory, &QPushButton::clicked, this,
            [this] { btnSaveObservatoryClick(btnSaveObservatory); });
    connect(btnAcqGetATNF, &QPushButton::clicked, this, [this] { btnAcqGetATNFClick(btnAcqGetATNF); });
}

// The start time is taken again on every validation. On success the planner results fill the
// output labels; on failure the labels are left for the caller. Any std::exception becomes the
// message and a false result.
bool TForm1::ValidateConfiguration(bool requireOutput, std::string& message) {
    try {
        TConfigurationTexts texts;
        texts.Backend = Backend;
        texts.CenterFrequencyMHz = Text(edCenterFrequencyMHz);
        texts.SampleRateMsps = Text(cbSampleRate);
        texts.OutputChannels = Text(cbChannels);
        texts.InternalFftSize = Text(cbInternalFft);
        texts.ObservationTimeSec = Text(edObservationTimeSec);
        texts.PulseWidthMs = Text(edPulseWidthMs);
        texts.DesiredPulseSamples = Text(cbPulseSamples);
        texts.Agc = chkAgc->isChecked();
        texts.AirspyGainMode = cbAirspyGainMode->currentIndex();
        texts.Gain = Text(edGainDb);
        texts.MixerGain = Text(edAirspyMixerGain);
        texts.VgaGain = Text(edAirspyVgaGain);
        texts.Ppm = Text(edPpm);
        texts.FftWindowIndex = cbFftWindow->currentIndex();
        texts.OutputFile = Text(edOutputFile);
        texts.SourceName = SourceName;
        texts.SourceRaj = SourceRaj;
        texts.SourceDecj = SourceDecj;
        texts.StartTimeUtc = NowUtc();
        // The planner input and output are filled here, and PlannerOutput.Quality is read just
        // below.
        if (!ValidateReceiverConfiguration(texts, requireOutput, *this, PlannerInput, PlannerOutput, message))
            return false;

        const TOutputParameterTexts shown = OutputParameterTexts(*this, PlannerOutput.Quality);
        // The pointers refer to fields of shown, which lives until the end of the try block.
        const std::pair<QLabel*, const std::string*> captions[] = {
            {lblIqSampleTime, &shown.IqSampleTime},
            {lblChannelWidth, &shown.ChannelWidth},
            {lblFftDuration, &shown.FftDuration},
            {lblAveraging, &shown.Averaging},
            {lblTsamp, &shown.Tsamp},
            {lblPulseCoverage, &shown.PulseCoverage},
            {lblQuality, &shown.Quality},
            {lblSpectra, &shown.Spectra},
            {lblExpectedSize, &shown.ExpectedSize},
            {lblActualDuration, &shown.ActualDuration},
            {lblBandWatchInfo, &shown.BandWatchInfo},
        };
        for (const auto& [label, caption] : captions)
            label->setText(QString::fromStdString(*caption));
        lblExpectedSize->setToolTip(QString::fromStdString(shown.ExpectedSizeHint));
        SetShowHint(lblExpectedSize, true);
        return true;
    } catch (const std::exception& error) {
        message = error.what();
        return false;
    }
}

void TForm1::ConfigurationCommit(QObject*) {
    // Returns without doing anything before start-up has finished, while a commit is already
    // running, during auto gain, an armed schedule, a catalogue update or an archive save, or
    // while any run mode is set.
    if (!StartupComplete || ConfigurationCommitActive || AutoGain.Active || ScheduleArmed ||
        CatalogueUpdateThread || ArchiveState.Saving || RunMode.load() != 0)
        return;
    ConfigurationCommitActive = true;
    // The destructor clears the flag on every way out of this method, including an exception.
    struct ClearOnExit {
        ~ClearOnExit() { ConfigurationCommitActive = false; }
    } clearOnExit;

    std::string message;
    if (ValidateConfiguration(false, message)) {
        // Success leaves the labels' texts as ValidateConfiguration set them.
        lblQuality->setToolTip(QString());
        SetFontColour(lblQuality, 0, 0, 128);
        // The labels cut long text with an ellipsis; the hint shows it whole.
        for (QLabel* label : {lblIqSampleTime, lblPulseCoverage, lblChannelWidth, lblFftDuration, lblSpectra,
                              lblAveraging, lblTsamp, lblActualDuration})
            label->setToolTip(label->text());
        return;
    }
    // On failure nine labels show "--", the quality label turns red with the message as its hint,
    // and every failed commit adds a log line.
    for (QLabel* label : {lblIqSampleTime, lblPulseCoverage, lblChannelWidth, lblFftDuration, lblSpectra,
                          lblAveraging, lblExpectedSize, lblTsamp, lblActualDuration})
        label->setText("--");
    lblQuality->setText("INVALID");
    SetFontColour(lblQuality, 255, 0, 0);
    lblQuality->setToolTip(QString::fromStdString(message));
    SetShowHint(lblQuality, true);
    LogLine("Configuration: " + message);
}

void TForm1::ConfigurationKeyPress(QObject* sender, char& key) {
    if (key != kEnterKey)
        return;
    // The key is cleared before committing, so the edit's filter consumes it.
    key = 0;
    ConfigurationCommit(sender);
}

// Success is silent. Failure logs the message and shows INVALID, but without the red colour and
// hint that ConfigurationCommit applies.
void TForm1::btnCalculateClick(QObject*) {
    std::string message;
    if (ValidateConfiguration(false, message))
        return;
    LogLine("Configuration error: " + message);
    lblQuality->setText("INVALID");
}

void TForm1::cbFftWindowChange(QObject* sender) {
    // The help text follows the selected index, and both hints are switched off before the commit.
    lblFftWindowHelp->setText(QString::fromStdString(FftWindowHelpText(cbFftWindow->currentIndex())));
    SetShowHint(cbFftWindow, false);
    SetShowHint(lblFftWindow, false);
    ConfigurationCommit(sender);
}

void TForm1::cbSdrDeviceChange(QObject* sender) {
    // Only entry 0 selects backend 0; any other entry, or typed text that matches no entry (-1),
    // selects backend 1.
    Backend = SelectedEntry(cbSdrDevice) == 0 ? 0 : 1;
    // Each call refills the sample-rate list with the backend's default selected, even when the
    // backend has not changed.
    SetItems(cbSampleRate, SampleRateList(Backend), DefaultSampleRateIndex(Backend));
    cbSampleRate->setEnabled(true);
    if (Backend == 1) {
        const std::string gain = Text(edGainDb);
        // The gain text is rewritten only when AirspyGainOnSwitch returns something different.
        const std::string kept = AirspyGainOnSwitch(gain);
        if (kept != gain)
            edGainDb->setText(QString::fromStdString(kept));
    }
    UpdateGainControls();
    ConfigurationCommit(sender);
}

// For example, Airspy in manual mode with AGC off enables the mode box, mixer and VGA, and the
// gain label reads "LNA". With AGC on, the gain edit, mode box and stages are disabled, but the
// stages stay visible. On RTL-SDR the ppm field shows, and the gain edit is enabled only while AGC
// is off.
void TForm1::UpdateGainControls() {
    const bool airspy = Backend == 1;
    const bool manual = airspy && cbAirspyGainMode->currentIndex() == kAirspyManualMode;
    const bool agcOff = !chkAgc->isChecked();
    cbAirspyGainMode->setVisible(airspy);
    lblPpm->setVisible(!airspy);
    edPpm->setVisible(!airspy);
    for (QWidget* stage : {static_cast<QWidget*>(lblAirspyMixer), static_cast<QWidget*>(lblAirspyVga),
                           static_cast<QWidget*>(edAirspyMixerGain), static_cast<QWidget*>(edAirspyVgaGain)})
        stage->setVisible(manual);
    edGainDb->setEnabled(!airspy || agcOff);
    cbAirspyGainMode->setEnabled(airspy && agcOff);
    edAirspyMixerGain->setEnabled(manual && agcOff);
    edAirspyVgaGain->setEnabled(manual && agcOff);
    lblGain->setText(!airspy ? "Gain (dB)" : manual ? "LNA" : "Gain (0-21)");
    chkAgc->setText("AGC");
}

// On Airspy the full update runs. On RTL-SDR only the gain edit changes, following the same
// AGC-off rule that UpdateGainControls uses.
void TForm1::chkAgcClick(QObject*) {
    if (Backend == 1)
        UpdateGainControls();
    else
        edGainDb->setEnabled(!chkAgc->isChecked());
}

void TForm1::cbAirspyGainModeChange(QObject*) {
    UpdateGainControls();
}

// The list is emptied first. The library is loaded only on the first call that finds it unloaded;
// a load failure is logged and the list stays empty.
void TForm1::RefreshRtlDevices() {
    cbDevice->clear();
    if (!RtlDevice.IsLoaded()) {
        const std::string path = RtlSdrLibraryPath();
        if (!RtlDevice.Load(path)) {
            LogLine("ERROR: " + RtlDevice.LastError());
            return;
        }
        LogLine("Loaded " + path);
    }
    const std::uint32_t count = RtlDevice.DeviceCount();
    for (std::uint32_t i = 0; i < count; ++i)
        cbDevice->addItem(QString::fromStdString(std::to_string(i) + ": " + RtlDevice.DeviceName(i)));
    if (cbDevice->count() == 0)
        LogLine(kNoRtlSdrDetected);
    else
        cbDevice->setCurrentIndex(0);
}

void TForm1::btnRefreshClick(QObject*) {
    RefreshRtlDevices();
}

// The dialog opens with the current output path. Cancelling changes nothing.
void TForm1::btnBrowseClick(QObject*) {
    SaveDialog1.fileName = Text(edOutputFile);
    const std::optional<std::string> chosen = platform::CurrentDialogs().SaveFile(SaveDialog1);
    if (!chosen)
        return;
    edOutputFile->setText(QString::fromStdString(*chosen));
    // Only '/' counts as a separator, and the folder keeps it. For example, "/data/run.fil" gives
    // "/data/", while a name without a slash stores an empty folder.
    const std::size_t separator = chosen->find_last_of('/');
    const std::string folder =
        separator == std::string::npos ? std::string() : chosen->substr(0, separator + 1);
    std::string message;
    // A failed write only shows the message; the edit keeps the chosen path either way.
    if (!WriteSettingStrings("Files", {"LastOutputDirectory"}, {folder}, 1, message))
        platform::ShowMessage(kPlainBoxTitle, message);
}
