// Main window handlers of the DIAGNOSTICS page: CREATE .FIL writes a synthetic pulsar test file and
// FFT VALIDATION runs a synthetic tone through the recording's channeliser, both with the geometry of
// the validated observation settings.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "platform/Dialogs.h"
#include "receiver/Diagnosticspage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace {

const char kPlainBoxTitle[] = "Tessoral";
const char kIdleState[] = "IDLE";

void ShowPlainMessage(const std::string& text) {
    platform::ShowMessage(kPlainBoxTitle, text);
}

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// While a test file is written the handler lets window events run; a close that arrives then would
// tear the window down under the running handler, so it is refused until the handler ends.
class CloseRefusal final : public QObject {
public:
    // The filter is installed by the constructor and removed by the destructor, so the refusal
    // lasts exactly as long as the object's scope. Copying is deleted because a copy would remove
    // the same filter twice.
    explicit CloseRefusal(QWidget* window) : window_(window) { window_->installEventFilter(this); }
    ~CloseRefusal() override { window_->removeEventFilter(this); }
    CloseRefusal(const CloseRefusal&) = delete;
    CloseRefusal& operator=(const CloseRefusal&) = delete;

    // Only Close events for the watched window are stopped: ignore() keeps the window open and
    // returning true ends delivery. All other events pass on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QWidget* window_;
};

// Progress of the synthetic pulsar on the ACQUISITION page's bar and status; never cancels.
bool SyntheticProgressCallback(std::uint64_t spectraWritten, std::uint64_t spectraPlanned, void* context) {
    // With no context, or with zero spectra planned, nothing is shown and the division below is
    // avoided. The result is still true, so generation goes on.
    if (!context || spectraPlanned == 0)
        return true;
    auto* window = static_cast<TForm1*>(context);
    // Integer percent, clamped to 100; for example 250 of 1000 spectra gives 25.
    const int percent = static_cast<int>(std::min<std::uint64_t>(spectraWritten * 100 / spectraPlanned, 100));
    window->ProgressBar1->setValue(percent);
    window->lblState->setText(
        QString::fromStdString("Creating synthetic pulsar: " + std::to_string(percent) + "%"));
    // This lets the bar and label repaint and lets other window events run during generation. That
    // is why the handler holds a CloseRefusal.
    QCoreApplication::processEvents();
    return true;
}

// Copies the shared save-dialog settings and overrides only the title and file name, so
// SaveDialog1 itself keeps its values.
platform::FileDialogRequest TestFileDialog(const platform::FileDialogRequest& saveDialog, const char* title,
                                           const char* fileName) {
    platform::FileDialogRequest request = saveDialog;
    request.title = title;
    request.fileName = fileName;
    return request;
}

} // namespace

void TForm1::ConnectDiagnosticsHandlers() {
    connect(btnCreateSynthetic, &QPushButton::clicked, this,
            [this] { btnCreateSyntheticClick(btnCreateSynthetic); });
    connect(btnRunFftValidation, &QPushButton::clicked, this,
            [this] { btnRunFftValidationClick(btnRunFftValidation); });
}

// Returns without a message while a recording or Band Watch runs. It validates with requireOutput
// set to true, while FFT validation passes false.
void TForm1::btnCreateSyntheticClick(QObject*) {
    if (IsObserving() || IsBandWatching())
        return;
    std::string message;
    if (!ValidateConfiguration(true, message)) {
        ShowPlainMessage("Configuration error:\n" + message);
        return;
    }
    TSyntheticPageParameters parameters;
    if (!ReadSyntheticPageParameters(Text(edtSyntheticPeriod), Text(edtSyntheticAmplitude),
                                     Text(edtSyntheticNoise), Text(edtSyntheticSeed), PulseWidthSec,
                                     parameters, message)) {
        ShowPlainMessage(message);
        return;
    }
    const std::optional<std::string> chosen = platform::CurrentDialogs().SaveFile(
        TestFileDialog(SaveDialog1, "Create synthetic DM=0 pulsar filterbank", "synthetic_pulsar_dm0.fil"));
    if (!chosen)
        return;

    // Every geometry field is taken from the window's settings that were just accepted by
    // ValidateConfiguration above.
    TSyntheticPulsarConfiguration config;
    config.OutputFile = *chosen;
    config.SourceName = "SYNTHETIC_PULSAR_DM0";
    config.CenterFrequencyHz = CenterFrequencyHz;
    config.SampleRateHz = SampleRateHz;
    config.Channels = OutputChannels;
    config.TsampSec = TsampSec;
    config.DurationSec = CalculatedDurationSec;
    config.Spectra = TargetSpectra;
    config.PeriodSec = parameters.PeriodSec;
    config.PulseFwhmSec = PulseWidthSec;
    config.Amplitude = parameters.Amplitude;
    config.Baseline = 1.0;
    config.NoiseSigma = parameters.NoiseSigma;
    config.Seed = parameters.Seed;

    // The button stays disabled for the whole run, because the progress callback processes events
    // and could otherwise let a second click start a second generation.
    btnCreateSynthetic->setEnabled(false);
    ProgressBar1->setValue(0);
    lblState->setText("Creating synthetic pulsar...");
    LogLine(SyntheticStartLogLine(parameters.PeriodSec, PulseWidthSec));
    TSyntheticPulsarResult result;
    {
        // Closes are refused only inside this block; they are accepted again as soon as the
        // generator returns.
        CloseRefusal refusal(this);
        TNoiseGenerator noise;
        result = GenerateSyntheticPulsar(noise, config, SyntheticProgressCallback, this);
    }
    // Bar, state label and button are reset before the result is reported, on success and on
    // failure alike.
    ProgressBar1->setValue(0);
    lblState->setText(kIdleState);
    btnCreateSynthetic->setEnabled(true);

    if (result.Success) {
        LogLine(SyntheticCompleteLogLine(result));
        ShowPlainMessage(
            SyntheticSuccessMessage(result, parameters.PeriodSec, PulseWidthSec, config.OutputFile));
    } else {
        LogLine("SYNTHETIC TEST ERROR: " + result.Message);
        ShowPlainMessage(result.Message);
    }
}

// Unlike CREATE .FIL, a busy receiver is reported to the user rather than ignored.
void TForm1::btnRunFftValidationClick(QObject*) {
    if (IsObserving() || IsBandWatching()) {
        ShowPlainMessage("Stop the current acquisition before running FFT validation.");
        return;
    }
    std::string message;
    if (!ValidateConfiguration(false, message)) {
        ShowPlainMessage("Configuration error:\n" + message);
        return;
    }
    TFftValidationPageParameters parameters;
    if (!ReadFftValidationPageParameters(Text(edtValidationTone), Text(edtValidationAmplitude),
                                         Text(edtValidationNoise), parameters, message)) {
        ShowPlainMessage(message);
        return;
    }
    const std::optional<std::string> chosen = platform::CurrentDialogs().SaveFile(
        TestFileDialog(SaveDialog1, "Create FFT validation filterbank", "fft_validation_tone.fil"));
    if (!chosen)
        return;

    TFFTValidationConfiguration config;
    config.OutputFile = *chosen;
    config.CenterFrequencyHz = CenterFrequencyHz;
    config.SampleRateHz = SampleRateHz;
    config.FftSize = InternalFftSize;
    config.OutputChannels = OutputChannels;
    config.FftsPerIntegration = FftsPerIntegration;
    // A fixed count of 256 spectra is used, whatever the observation length.
    config.SpectraCount = 256;
    config.ToneOffsetHz = parameters.ToneOffsetHz;
    config.ToneAmplitude = parameters.ToneAmplitude;
    config.NoiseSigma = parameters.NoiseSigma;
    // The seed is always the generator's initial state, so repeated runs with the same inputs use
    // the same noise seed.
    config.Seed = TNoiseGenerator::kInitialState;

    btnRunFftValidation->setEnabled(false);
    lblState->setText("Running FFT validation...");
    TFFTValidationResult result;
    {
        CloseRefusal refusal(this);
        // A single event pass lets the state label show before the run. RunFFTValidation gets no
        // progress callback here.
        QCoreApplication::processEvents();
        LogLine(FftValidationStartLogLine(parameters.ToneOffsetHz));
        TNoiseGenerator noise;
        result = RunFFTValidation(noise, config);
    }
    lblState->setText(kIdleState);
    btnRunFftValidation->setEnabled(true);

    // On failure the error is logged and shown, and no report is built.
    if (!result.Success) {
        LogLine("FFT VALIDATION ERROR: " + result.Message);
        ShowPlainMessage(result.Message);
        return;
    }
    LogLine(FftValidationCompleteLogLine(result));
    ShowPlainMessage(FFTValidationReport(result, config.OutputFile));
}
