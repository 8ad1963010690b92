/*
 * Turns the ACQUISITION page's typed settings into the applied configuration. Validate parses the
 * numbers, runs the backend-specific gain and PPM checks, then the general range rules, storing
 * applied values step by step. It then hands them to the pulse planner, copies back its results
 * and builds the header the run would write, only to learn the header's size. A broken rule throws
 * RuleFailure, and ValidateReceiverConfiguration turns that, or any std::exception, into false
 * plus a message. The remaining functions format the output labels and supply the page's fixed
 * lists and small text helpers.
 */
#include "receiver/Receiverconfig.h"

#include "app/Formatting.h"
#include "filterbank/Filterbankwriter.h"
#include "receiver/Airspycontrol.h"
#include "receiver/Fftprocessor.h"
#include "receiver/Jsonsidecar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace {

constexpr double kMaxCenterFrequencyMHz = 2200.0;
constexpr double kMaxRtlSampleRateMsps = 3.2;
constexpr double kMaxAirspySampleRateMsps = 10.0;
constexpr double kRtlGainLimitDb = 1000000.0;
constexpr int32_t kAirspyLevelMaximum = 21;
constexpr int32_t kAirspyStageMaximum = 15;
constexpr int kFftWindowCount = 4;
constexpr double kHzPerMHz = 1000000.0;

// A failed rule: the sentence travels to the caller's message.
struct RuleFailure {
    std::string sentence;
};

void Require(bool condition, const char* sentence) {
    if (!condition)
        throw RuleFailure{sentence};
}

// The gain-mode index decides which fields are checked. The two preset modes check one level
// against 21, while Manual checks three stage gains against 15 each.
void CheckAirspyGains(const TConfigurationTexts& texts) {
    switch (texts.AirspyGainMode) {
    case 0:
        CheckAirspyIntegerField(texts.Gain, "Sensitivity gain", kAirspyLevelMaximum);
        break;
    case 1:
        CheckAirspyIntegerField(texts.Gain, "Linearity gain", kAirspyLevelMaximum);
        break;
    case 2:
        CheckAirspyIntegerField(texts.Gain, "LNA gain", kAirspyStageMaximum);
        CheckAirspyIntegerField(texts.MixerGain, "Mixer gain", kAirspyStageMaximum);
        CheckAirspyIntegerField(texts.VgaGain, "VGA gain", kAirspyStageMaximum);
        break;
    default:
        throw RuleFailure{"AIRSPY: select Sensitivity, Linearity or Manual gain mode."};
    }
}

// The PPM and the gain are only checked here; the receiver configuration reads the edits itself.
void CheckRtlSettings(const TConfigurationTexts& texts) {
    try {
        // The parsed value is discarded: only whether the trimmed text parses as a 32-bit integer
        // matters here.
        ParseDecimalInt32(TrimBlanks(texts.Ppm));
    } catch (const ConversionError&) {
        throw RuleFailure{"RTL-SDR PPM: entered '" + texts.Ppm + "'. Enter a signed whole number."};
    }
    if (texts.Agc)
        return;
    std::string gain = TrimBlanks(texts.Gain);
    // Accepts a comma as the decimal separator, so "12,5" is read as 12.5.
    std::replace(gain.begin(), gain.end(), ',', '.');
    bool valid = false;
    try {
        const double value = ParseFloatInvariant(gain);
        // NaN fails both comparisons and infinity exceeds the limit, so both leave valid false. So
        // does a conversion error caught below.
        valid = value >= -kRtlGainLimitDb && value <= kRtlGainLimitDb;
    } catch (const ConversionError&) {
    }
    if (!valid)
        throw RuleFailure{"RTL-SDR gain: entered '" + texts.Gain +
                          "'. Enter a finite numeric value in dB. Allowed limits are read from the "
                          "connected tuner."};
}

// Rounds half up for the non-negative values it gets. For example, 1420.4057517 MHz × 1e6 =
// 1420405751.7 becomes 1420405752. The 2200 MHz ceiling gives 2.2e9, which fits 32 bits.
std::uint32_t NearestWhole(double value) {
    return static_cast<std::uint32_t>(std::floor(value + 0.5));
}

void Validate(const TConfigurationTexts& texts, bool requireOutput, TAppliedConfiguration& applied,
              TPulseAssistantInput& plannerInput, TPulseAssistantOutput& plannerOutput) {
    // Every text is parsed before any rule runs or any field is stored. A text that does not parse
    // therefore throws with the applied configuration untouched.
    const double centerMHz = ParseFloatInvariant(texts.CenterFrequencyMHz);
    const double sampleRateMsps = ParseFloatInvariant(texts.SampleRateMsps);
    const auto channels = static_cast<std::uint32_t>(ParseDecimalInt32(texts.OutputChannels));
    const auto fftSize = static_cast<std::uint32_t>(ParseDecimalInt32(texts.InternalFftSize));
    const double observationSec = ParseFloatInvariant(texts.ObservationTimeSec);
    const double pulseWidthMs = ParseFloatInvariant(texts.PulseWidthMs);
    const auto pulseSamples = static_cast<std::uint32_t>(ParseDecimalInt32(texts.DesiredPulseSamples));

    // The backend-specific gain and PPM checks come before the general range rules, so a bad gain
    // text is reported ahead of, for example, a bad center frequency.
    if (texts.Backend == 1 && !texts.Agc)
        CheckAirspyGains(texts);
    if (texts.Backend == 0)
        CheckRtlSettings(texts);

    Require(centerMHz > 0.0 && centerMHz <= kMaxCenterFrequencyMHz,
            "Center frequency must be between 0 and 2200 MHz.");
    Require(sampleRateMsps > 0.0, "Sample rate must be positive.");
    if (texts.Backend == 0)
        Require(sampleRateMsps <= kMaxRtlSampleRateMsps, "RTL-SDR sample rate must not exceed 3.2 MSPS.");
    if (texts.Backend == 1)
        Require(sampleRateMsps <= kMaxAirspySampleRateMsps, "Airspy sample rate must not exceed 10 MSPS.");
    Require(IsPowerOfTwo(channels), "Channel count must be a power of two.");
    Require(IsPowerOfTwo(fftSize), "Internal FFT size must be a power of two.");
    Require(fftSize >= channels, "Internal FFT size must be greater than or equal to output channels.");
    Require(fftSize % channels == 0, "Internal FFT size must be an integer multiple of output channels.");
    Require(observationSec > 0.0, "Observation time must be positive.");
    Require(pulseWidthMs > 0.0, "Expected minimum pulse width must be positive.");
    Require(pulseSamples >= 2, "Desired pulse samples must be at least 2.");

    // From here values are stored as each step passes.
    applied.CenterFrequencyHz = NearestWhole(centerMHz * kHzPerMHz);
    applied.SampleRateHz = NearestWhole(sampleRateMsps * kHzPerMHz);
    applied.OutputChannels = channels;
    applied.InternalFftSize = fftSize;
    // This rule runs after frequency, rate, channels and FFT size are already stored. A bad window
    // index leaves those four updated and everything after them unchanged.
    Require(texts.FftWindowIndex >= 0 && texts.FftWindowIndex < kFftWindowCount,
            "Please select a valid FFT window.");
    applied.FftWindowType = texts.FftWindowIndex;
    applied.ObservationTimeSec = observationSec;
    applied.PulseWidthSec = pulseWidthMs / 1000.0;
    applied.DesiredPulseSamples = pulseSamples;
    applied.RunOutputPath = TrimBlanks(texts.OutputFile);
    // The output path is checked only when requireOutput is set; otherwise an empty path is stored
    // as is.
    Require(!requireOutput || !applied.RunOutputPath.empty(), "Select an output .fil file.");
    // The JSON metadata goes beside the recording under the same name with ".json": a recording
    // named so would be replaced by its own metadata at the end of the run.
    Require(!requireOutput || JsonSidecarPath(applied.RunOutputPath) != applied.RunOutputPath,
            "The output file cannot end in .json: that name belongs to the recording's JSON metadata file. "
            "Choose a .fil file.");

    plannerInput.SampleRateHz = applied.SampleRateHz;
    plannerInput.FftSize = applied.InternalFftSize;
    plannerInput.OutputChannels = applied.OutputChannels;
    plannerInput.ObservationTimeSec = applied.ObservationTimeSec;
    plannerInput.PulseWidthSec = applied.PulseWidthSec;
    plannerInput.DesiredPulseSamples = applied.DesiredPulseSamples;
    std::string plannerMessage;
    // The planner re-checks its own inputs and may reject sizes that overflow. Its sentence
    // becomes the message, and the planner fields of applied keep their earlier values because
    // they are copied only after success.
    if (!ComputePulseAssistant(plannerInput, plannerOutput, kFilterbankBytesPerChannel, plannerMessage))
        throw RuleFailure{plannerMessage};

    applied.FftsPerIntegration = plannerOutput.FftsPerIntegration;
    applied.IqSampleTimeSec = plannerOutput.IqSampleTimeSec;
    applied.ChannelWidthHz = plannerOutput.ChannelWidthHz;
    applied.FftDurationSec = plannerOutput.FftDurationSec;
    applied.TsampSec = plannerOutput.TsampSec;
    applied.ActualPulseSamples = plannerOutput.ActualPulseSamples;
    applied.CalculatedDurationSec = plannerOutput.DurationSec;
    applied.TargetSpectra = plannerOutput.Spectra;
    applied.ExpectedDataBytes = plannerOutput.DataBytes;

    TFilterbankMetadata metadata;
    metadata.SourceName = texts.SourceName;
    metadata.SrcRaj = texts.SourceRaj;
    metadata.SrcDej = texts.SourceDecj;
    metadata.CenterFrequencyHz = applied.CenterFrequencyHz;
    metadata.SampleRateHz = applied.SampleRateHz;
    metadata.ChannelCount = applied.OutputChannels;
    metadata.TsampSeconds = applied.TsampSec;
    metadata.StartTime = texts.StartTimeUtc;
    std::vector<std::uint8_t> header;
    // The header bytes are built only to learn their count, which is stored. The buffer itself is
    // dropped.
    applied.ExpectedHeaderBytes = BuildSigprocHeader(metadata, header);
    // Continuing the planner example, 71,999,488 data bytes plus the header count give the
    // expected file size.
    applied.ExpectedFileBytes = applied.ExpectedHeaderBytes + applied.ExpectedDataBytes;
}

} // namespace

// RuleFailure is caught before std::exception, so a rule's own sentence is reported rather than a
// generic one. Both paths fall through to return false.
bool ValidateReceiverConfiguration(const TConfigurationTexts& texts, bool requireOutput,
                                   TAppliedConfiguration& applied, TPulseAssistantInput& plannerInput,
                                   TPulseAssistantOutput& plannerOutput, std::string& message) {
    try {
        Validate(texts, requireOutput, applied, plannerInput, plannerOutput);
        return true;
    } catch (const RuleFailure& failure) {
        message = failure.sentence;
    } catch (const std::exception& error) {
        message = error.what();
    }
    return false;
}

TOutputParameterTexts OutputParameterTexts(const TAppliedConfiguration& applied, const std::string& quality) {
    TOutputParameterTexts texts;
    // At 2,400,000 Hz, one IQ sample lasts 1/2.4e6 s, shown as about 0.416667 us. The channel
    // width 2,400,000 / 256 = 9375 Hz is shown as 9.375 kHz.
    texts.IqSampleTime = FormatFloat("0.000000", applied.IqSampleTimeSec * 1000000.0) + " us";
    texts.ChannelWidth = FormatFloat("0.000", applied.ChannelWidthHz / 1000.0) + " kHz";
    texts.FftDuration = FormatFloat("0.000000", applied.FftDurationSec * 1000.0) + " ms";
    texts.Averaging = std::to_string(applied.FftsPerIntegration) + " FFT";
    texts.Tsamp = FormatFloat("0.000000", applied.TsampSec * 1000.0) + " ms";
    texts.PulseCoverage = FormatFloat("0.00", applied.ActualPulseSamples) + " samples/pulse";
    texts.Quality = quality;
    texts.Spectra = std::to_string(applied.TargetSpectra);
    texts.ExpectedSize = FormatByteSizeShort(applied.ExpectedFileBytes);
    texts.ExpectedSizeHint = FormatByteCountExact(applied.ExpectedFileBytes);
    texts.ActualDuration = FormatFloat("0.000000", applied.CalculatedDurationSec) + " s";
    // The separators are literal text, so only the three numbers follow the regional format.
    texts.BandWatchInfo = "Fs = " + FormatFloat("0.000", applied.SampleRateHz / kHzPerMHz) +
                          " MSPS   |   N = " + std::to_string(applied.OutputChannels) +
                          "   |   Channel width = " + FormatFloat("0.000", applied.ChannelWidthHz / 1000.0) +
                          " kHz";
    return texts;
}

// The static lists are built once and returned by reference. Any backend other than 0 gets the
// AirSpy list.
const std::vector<std::string>& SampleRateList(int backend) {
    static const std::vector<std::string> rtl = {"0.250", "1.024", "1.200", "1.800", "2.048", "2.400"};
    static const std::vector<std::string> airspy = {"2.500", "10.000"};
    return backend == 0 ? rtl : airspy;
}

int DefaultSampleRateIndex(int backend) {
    // These indexes select "2.400" for RTL-SDR and "2.500" for AirSpy in SampleRateList.
    return backend == 0 ? 5 : 0;
}

std::string FftWindowHelpText(int windowIndex) {
    // The cases follow FftWindowType: 1 Hamming, 2 Blackman, 3 Blackman-Harris. Index 0 and any
    // unknown index fall to the default text.
    switch (windowIndex) {
    case 1:
        return "Less nearby leakage than Hann.\nMore leakage far from strong signals.";
    case 2:
        return "Lower leakage than Hann.\nWider peaks; less frequency detail.";
    case 3:
        return "Very low leakage from strong signals.\nWidest peaks; less frequency detail.";
    default:
        return "Balances leakage and frequency detail.\nLess rejection than Blackman-Harris.";
    }
}

// An accepted text is returned unchanged, including its original spelling and blanks.
std::string AirspyGainOnSwitch(const std::string& gainText) {
    try {
        const double gain = ParseFloatInvariant(gainText);
        if (gain >= 0.0 && gain <= kAirspyLevelMaximum)
            return gainText;
    } catch (const ConversionError&) {
        // A gain that is no number is as unusable as one out of range.
    }
    return "10";
}

// "+42" parses to 42, while "+-5", a lone "+", "12 " and "2147483648" all throw. Trailing
// characters fail the end != last test, and an out-of-range value sets error.
std::int32_t ParseDecimalInt32(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes '-' but not '+'.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc() || end != last)
        throw ConversionError("'" + text + "' is not a valid integer value");
    return value;
}

std::string TrimBlanks(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    // The cast keeps bytes of 0x80 and above from turning negative and being trimmed as blanks.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    // The last > first bound makes an all-blank text come back empty.
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    // For example, "  1.024\t" becomes "1.024".
    return text.substr(first, last - first);
}
