/*
 * Turns the DIAGNOSTICS page's edit texts into parameter structs and builds the log lines and
 * message-box texts for the synthetic pulsar and FFT validation tests. Each reader parses every
 * field first; a ConversionError from any field becomes a message naming the test, and only the
 * synthetic reader then checks ranges. Times arrive in seconds and are shown as milliseconds with
 * three decimals.
 */
#include "receiver/Diagnosticspage.h"

#include "app/Formatting.h"
#include "receiver/Receiverconfig.h"

namespace {

// Converts pulse widths from seconds for display; for example, 0.0025 s is shown as "2.500" ms.
constexpr double kMillisecondsPerSecond = 1000.0;

} // namespace

bool ReadSyntheticPageParameters(const std::string& periodText, const std::string& amplitudeText,
                                 const std::string& noiseText, const std::string& seedText,
                                 double pulseWidthSec, TSyntheticPageParameters& parameters,
                                 std::string& message) {
    try {
        parameters.PeriodSec = ParseFloatInvariant(periodText);
        parameters.Amplitude = ParseFloatInvariant(amplitudeText);
        parameters.NoiseSigma = ParseFloatInvariant(noiseText);
        // The seed is parsed as a signed 64-bit number and keeps only its low 32 bits, so -1
        // becomes 4294967295 and 4294967296 becomes 0.
        parameters.Seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ParseInt64Text(seedText)));
    } catch (const ConversionError& error) {
        message = std::string("Invalid synthetic parameter:\n") + error.what();
        return false;
    }
    // The first test still refuses a zero or negative period when the pulse width itself is
    // negative; for example, a period of 0.001 with a width of 0.002 is refused.
    if (parameters.PeriodSec <= 0.0 || parameters.PeriodSec <= pulseWidthSec) {
        message = "The period must be greater than the pulse width.";
        return false;
    }
    // Noise sigma and seed are not range-checked, so a negative sigma passes.
    if (parameters.Amplitude <= 0.0) {
        message = "Pulse amplitude must be positive.";
        return false;
    }
    return true;
}

std::string SyntheticStartLogLine(double periodSec, double pulseWidthSec) {
    return "SYNTHETIC TEST START: DM=0, period=" + FormatFloat("0.000000", periodSec) +
           " s, pulse width=" + FormatFloat("0.000", pulseWidthSec * kMillisecondsPerSecond) + " ms";
}

std::string SyntheticCompleteLogLine(const TSyntheticPulsarResult& result) {
    return "SYNTHETIC TEST COMPLETE: " + std::to_string(result.SpectraWritten) + " spectra, " +
           FormatByteCountExact(result.FileSizeBytes);
}

std::string SyntheticSuccessMessage(const TSyntheticPulsarResult& result, double periodSec,
                                    double pulseWidthSec, const std::string& outputFile) {
    return "Synthetic DM=0 pulsar created successfully.\n\nPeriod: " + FormatFloat("0.000000", periodSec) +
           " s\nPulse width: " + FormatFloat("0.000", pulseWidthSec * kMillisecondsPerSecond) +
           " ms\nSpectra: " + std::to_string(result.SpectraWritten) + "\nFile: " + outputFile;
}

bool ReadFftValidationPageParameters(const std::string& toneText, const std::string& amplitudeText,
                                     const std::string& noiseText, TFftValidationPageParameters& parameters,
                                     std::string& message) {
    try {
        parameters.ToneOffsetHz = ParseFloatInvariant(toneText);
        parameters.ToneAmplitude = ParseFloatInvariant(amplitudeText);
        parameters.NoiseSigma = ParseFloatInvariant(noiseText);
    } catch (const ConversionError& error) {
        message = std::string("Invalid FFT validation parameter:\n") + error.what();
        return false;
    }
    // Only parse failures are refused here; the tone offset, amplitude and sigma may take any
    // parsed value.
    return true;
}

std::string FftValidationStartLogLine(double toneOffsetHz) {
    return "FFT VALIDATION START: tone=" + FormatFloat("0.000", toneOffsetHz) + " Hz";
}

std::string FftValidationCompleteLogLine(const TFFTValidationResult& result) {
    return "FFT VALIDATION COMPLETE: output channel=" + std::to_string(result.MeasuredChannel) +
           ", error=" + FormatFloat("0.000", result.OffsetErrorHz) + " Hz";
}
