#include "receiver/Diagnosticspage.h"

#include "app/Formatting.h"
#include "receiver/Receiverconfig.h"

#include <limits>

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

} // namespace

std::int64_t ParseInt64Text(const std::string& text) {
    const auto fail = [&text]() { return ConversionError("'" + text + "' is not a valid integer value"); };
    const std::string digits = TrimBlanks(text);
    std::size_t at = 0;
    bool negative = false;
    if (at < digits.size() && (digits[at] == '+' || digits[at] == '-'))
        negative = digits[at++] == '-';
    if (at == digits.size())
        throw fail();
    // Accumulate toward the sign so that the most negative value fits too.
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; at < digits.size(); ++at) {
        const char c = digits[at];
        if (c < '0' || c > '9')
            throw fail();
        const int digit = c - '0';
        if (negative) {
            if (value < (kMin + digit) / 10)
                throw fail();
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10)
                throw fail();
            value = value * 10 + digit;
        }
    }
    return value;
}

bool ReadSyntheticPageParameters(const std::string& periodText, const std::string& amplitudeText,
                                 const std::string& noiseText, const std::string& seedText,
                                 double pulseWidthSec, TSyntheticPageParameters& parameters,
                                 std::string& message) {
    try {
        parameters.PeriodSec = ParseFloatInvariant(periodText);
        parameters.Amplitude = ParseFloatInvariant(amplitudeText);
        parameters.NoiseSigma = ParseFloatInvariant(noiseText);
        parameters.Seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ParseInt64Text(seedText)));
    } catch (const ConversionError& error) {
        message = std::string("Invalid synthetic parameter:\n") + error.what();
        return false;
    }
    if (parameters.PeriodSec <= 0.0 || parameters.PeriodSec <= pulseWidthSec) {
        message = "The period must be greater than the pulse width.";
        return false;
    }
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
    return true;
}

std::string FftValidationStartLogLine(double toneOffsetHz) {
    return "FFT VALIDATION START: tone=" + FormatFloat("0.000", toneOffsetHz) + " Hz";
}

std::string FftValidationCompleteLogLine(const TFFTValidationResult& result) {
    return "FFT VALIDATION COMPLETE: output channel=" + std::to_string(result.MeasuredChannel) +
           ", error=" + FormatFloat("0.000", result.OffsetErrorHz) + " Hz";
}
