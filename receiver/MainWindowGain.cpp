// The main window's side of the automatic gain search: the Auto gain button and the timer step, with
// the window standing in as the search's host (its controls, run control, log and message box).
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "platform/Dialogs.h"
#include "receiver/AutoGain.h"
#include "receiver/IqLevel.h"
#include "receiver/Runtimer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const char kAutoGainTitle[] = "Auto gain";
const char kAutoGainHint[] =
    "Initial noise-only adjustment: start at minimum gain and seek +5 dB of noise rise. Keep antenna and "
    "frequency unchanged. Does not optimize pulsar SNR or certify absence of overload. Click again to cancel "
    "and restore.";

// Gives TAutoGainSearch access to the window through the host interface. It holds only a
// reference, so all lasting search state lives in the window's AutoGain member.
class TForm1AutoGainHost final : public TAutoGainHost {
public:
    explicit TForm1AutoGainHost(TForm1& form) : f_(form) {}

    // Backend 1 is the one treated as Airspy here and in the receiver handlers.
    bool IsAirspy() override { return f_.Backend == 1; }
    std::int32_t RunMode() override { return f_.RunMode.load(); }
    bool IsStopRequested() override { return f_.StopRequested.load() != 0; }
    // The global qualifier reaches the global flag, which this method's own name would otherwise
    // hide.
    bool ScheduleArmed() override { return ::ScheduleArmed; }
    void StartBandWatch() override { f_.StartAcquisition(kRunBandWatch); }
    void RequestStop() override { f_.RequestStop(); }
    std::uint64_t DroppedBlocks() override { return f_.Engine.GetStats().dropped_blocks; }
    // Reads the global counter that DeliverBandWatchSpectrum increments after each successful
    // delivery.
    std::uint32_t SpectraDeliveredThisRun() override { return BandWatchSpectrumCount.load(); }
    double TsampSec() override { return f_.TsampSec; }

    std::string GainText() override { return f_.edGainDb->text().toStdString(); }
    void SetGainText(const std::string& text) override { f_.edGainDb->setText(QString::fromStdString(text)); }
    bool Agc() override { return f_.chkAgc->isChecked(); }
    void SetAgc(bool on) override { f_.chkAgc->setChecked(on); }
    std::int32_t GainModeIndex() override { return f_.cbAirspyGainMode->currentIndex(); }
    void SetGainModeIndex(std::int32_t index) override { f_.cbAirspyGainMode->setCurrentIndex(index); }
    std::int32_t ChannelsIndex() override { return f_.cbChannels->currentIndex(); }
    void SetChannelsIndex(std::int32_t index) override { f_.cbChannels->setCurrentIndex(index); }
    std::string ChannelsText() override { return f_.cbChannels->currentText().toStdString(); }
    std::int32_t RtlDeviceIndex() override { return f_.cbDevice->currentIndex(); }
    // Returns the probe's own result; on failure the error text is left in error.
    bool ReadRtlGainTable(std::int32_t deviceIndex, std::vector<double>& gains, std::string& error) override {
        // The probe lets go of the dongle before the first run opens it again.
        TRtlGainProbe probe;
        return probe.ReadGainTable(RtlSdrLibraryPath(), deviceIndex, gains, error);
    }
    void UpdateGainControls() override { f_.UpdateGainControls(); }
    // Calls the same handler that the AGC box's toggled signal runs.
    void AgcClicked() override { f_.chkAgcClick(f_.chkAgc); }
    bool ValidateConfiguration(std::string& message) override {
        // The search always validates without requiring an output file.
        return f_.ValidateConfiguration(false, message);
    }
    void ShowQualityInvalid() override { f_.lblQuality->setText("INVALID"); }
    void UpdateRunControls() override { f_.UpdateRunControls(); }
    void ShowAutoGainControls(bool enabled, const std::string& caption, bool active) override {
        f_.btnAutoGain->setEnabled(enabled);
        f_.btnAutoGain->setText(QString::fromStdString(caption));
        // The state label is changed only when the search is active; otherwise it is left as it
        // is.
        if (active)
            f_.lblState->setText("AUTO GAIN");
    }
    void LogLine(const std::string& text) override { f_.LogLine(text); }
    void ShowResult(bool success, const std::string& text) override {
        // Success gets the information icon; any failure gets the warning icon.
        platform::ShowMessage(kAutoGainTitle, text,
                              success ? platform::DialogIcon::Information : platform::DialogIcon::Warning);
    }

private:
    TForm1& f_;
};

} // namespace

void TForm1::ConnectGainHandlers() {
    btnAutoGain->setToolTip(kAutoGainHint);
    connect(btnAutoGain, &QPushButton::clicked, this, [this] { btnAutoGainClick(btnAutoGain); });
}

// Each entry point builds a temporary host and a temporary TAutoGainSearch around the lasting
// AutoGain state, then makes a single call on it.
void TForm1::btnAutoGainClick(QObject*) {
    TForm1AutoGainHost host(*this);
    TAutoGainSearch(AutoGain, host).ButtonClick();
}

void TForm1::AutoGainStep() {
    TForm1AutoGainHost host(*this);
    TAutoGainSearch(AutoGain, host).Step();
}

void TForm1::StopAutoGain(bool keepResult, const std::string& message) {
    TForm1AutoGainHost host(*this);
    TAutoGainSearch(AutoGain, host).Stop(keepResult, message);
}

void TForm1::RestoreAfterAutoGain() {
    TForm1AutoGainHost host(*this);
    TAutoGainSearch(AutoGain, host).RestoreAfterAutoGain();
}

// Returns the search's verdict on the given dropped-block count.
bool TForm1::CheckAutoGainSampleLoss(std::uint64_t droppedBlocks) {
    TForm1AutoGainHost host(*this);
    return TAutoGainSearch(AutoGain, host).CheckSampleLoss(droppedBlocks);
}
