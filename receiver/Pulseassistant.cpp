/*
 * Plans an observation from the sample rate, FFT size, channel count and expected pulse: it checks
 * the input, then derives the FFT frames per output spectrum, the resulting tsamp, the spectrum
 * count, the duration, the data size and a pulse-coverage grade. Each failure resets the whole
 * output record and returns false with one sentence, so a failed run never leaves a mix of old and
 * new fields.
 */
#include "receiver/Pulseassistant.h"

#include "receiver/Fftprocessor.h"

#include <cmath>
#include <limits>

namespace {

// 2^32 and 2^64 as doubles: a ratio at or above them does not fit the count that holds it.
constexpr double kFftCountLimit = 4294967296.0;
constexpr double kSpectrumCountLimit = 18446744073709551616.0;

// The first failing rule's sentence, or empty when the input can be planned.
const char* InputFault(const TPulseAssistantInput& input, std::uint32_t bytesPerChannel) {
    // The rules run in a fixed order and only the first failing one is reported. For example, an
    // FFT size of 0 gets the "at least 2" sentence, not the power-of-two one.
    if (input.SampleRateHz == 0)
        return "Sample rate must be greater than zero.";
    if (input.FftSize < 2)
        return "Internal FFT size must be at least 2.";
    if (!IsPowerOfTwo(input.FftSize))
        return "Internal FFT size must be a power of two.";
    if (input.OutputChannels < 2)
        return "Output channel count must be at least 2.";
    if (!IsPowerOfTwo(input.OutputChannels))
        return "Output channel count must be a power of two.";
    if (input.FftSize < input.OutputChannels)
        return "Internal FFT size must be greater than or equal to output channels.";
    if (input.FftSize % input.OutputChannels != 0)
        return "Internal FFT size must be an integer multiple of output channels.";
    if (!(input.ObservationTimeSec > 0.0))
        return "Observation time must be greater than zero.";
    if (!(input.PulseWidthSec > 0.0))
        return "Expected pulse width must be greater than zero.";
    if (input.DesiredPulseSamples < 2)
        return "Desired pulse samples must be at least 2.";
    if (bytesPerChannel == 0)
        return "Bytes per filterbank channel must be greater than zero.";
    return "";
}

} // namespace

bool ComputePulseAssistant(const TPulseAssistantInput& input, TPulseAssistantOutput& output,
                           std::uint32_t bytesPerChannel, std::string& message) {
    output = TPulseAssistantOutput();
    message.clear();
    // InputFault returns a sentence for the first broken rule. A non-empty sentence ends the run
    // before anything is computed.
    if (const char* fault = InputFault(input, bytesPerChannel); *fault != '\0') {
        message = fault;
        return false;
    }

    const double sampleRate = input.SampleRateHz;
    output.IqSampleTimeSec = 1.0 / sampleRate;
    output.ChannelWidthHz = sampleRate / input.OutputChannels;
    output.FftDurationSec = input.FftSize / sampleRate;
    output.TargetTsampSec = input.PulseWidthSec / input.DesiredPulseSamples;

    // Worked example: 2,400,000 Hz and a 1024-point FFT give 0.000426667 s per frame. A 0.01 s
    // pulse wanted at 10 samples gives a 0.001 s target, so 0.001 / 0.000426667 = 2.34 frames.
    const double framesPerTarget = output.TargetTsampSec / output.FftDurationSec;
    // The negated comparison also rejects infinity and NaN, for example from an infinite pulse
    // width.
    if (!(framesPerTarget < kFftCountLimit)) {
        // The processing thread counts frames in 32 bits; a wrapped count would integrate nonsense.
        const std::uint32_t maximum = std::numeric_limits<std::uint32_t>::max();
        output = TPulseAssistantOutput();
        message = "Expected pulse width is too large for this FFT size and sample rate: more than " +
                  std::to_string(maximum) + " FFTs would be integrated per spectrum.";
        return false;
    }
    // Flooring keeps tsamp at or below the target. In the example, 2.34 becomes 2 frames, a tsamp
    // of 0.000853333 s and 0.01 / 0.000853333 = 11.72 samples per pulse.
    const auto frames = static_cast<std::uint32_t>(std::floor(framesPerTarget));
    // A target shorter than one FFT frame floors to 0. At least one frame is always integrated, so
    // tsamp never drops below one FFT duration.
    output.FftsPerIntegration = frames == 0 ? 1 : frames;
    output.TsampSec = output.FftsPerIntegration * output.FftDurationSec;
    output.ActualPulseSamples = input.PulseWidthSec / output.TsampSec;

    // In the example, 60 s / 0.000853333 s = 70312.5, which floors to 70312 spectra. With 256
    // channels at 4 bytes each, that is 70312 × 1024 = 71,999,488 bytes.
    const double spectraQuotient = input.ObservationTimeSec / output.TsampSec;
    std::uint64_t dataBytes = 0;
    const std::uint64_t spectra =
        spectraQuotient < kSpectrumCountLimit ? static_cast<std::uint64_t>(std::floor(spectraQuotient)) : 0;
    // The byte count uses the same at-least-one spectrum count that is stored below. The channel
    // count times the bytes per channel, both 32-bit, always fits 64 bits, so only the final
    // product can overflow.
    if (!(spectraQuotient < kSpectrumCountLimit) ||
        __builtin_mul_overflow(spectra == 0 ? 1 : spectra,
                               static_cast<std::uint64_t>(input.OutputChannels) * bytesPerChannel,
                               &dataBytes)) {
        output = TPulseAssistantOutput();
        message = "Observation time is too long: the expected data size exceeds a 64-bit byte count.";
        return false;
    }
    output.Spectra = spectra == 0 ? 1 : spectra;
    output.DurationSec = output.Spectra * output.TsampSec;
    output.DataBytes = dataBytes;
    output.Quality = PulseQualityGrade(output.ActualPulseSamples);
    return true;
}

std::string PulseQualityGrade(double samplesPerPulse) {
    if (samplesPerPulse >= 10.0)
        return "EXCELLENT";
    if (samplesPerPulse >= 8.0)
        return "GOOD";
    if (samplesPerPulse >= 5.0)
        return "ACCEPTABLE";
    if (samplesPerPulse >= 3.0)
        return "MARGINAL";
    return "POOR";
}
