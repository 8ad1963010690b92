// The receiver configuration check: the ACQUISITION page's receiver and observation settings, as
// typed, turned into the applied configuration a run uses, with the planner's results and the
// planned file size; plus the texts of the "Output parameters" labels and the page's fixed lists.
// The main window reads its controls into TConfigurationTexts and keeps TAppliedConfiguration as its
// own members; the processing thread, run control, the integrity report and the sidecar read them.
// Plain values, no widgets.
#pragma once

#include "receiver/Pulseassistant.h"

#include <cstdint>
#include <string>
#include <vector>

// The settings as the controls hold them.
struct TConfigurationTexts {
    int Backend = 0; // 0 RTL-SDR, 1 AirSpy
    std::string CenterFrequencyMHz;
    std::string SampleRateMsps;
    std::string OutputChannels;
    std::string InternalFftSize;
    std::string ObservationTimeSec;
    std::string PulseWidthMs;
    std::string DesiredPulseSamples;
    bool Agc = false;
    int AirspyGainMode = 0; // index of the gain-mode list: 0 Sensitivity, 1 Linearity, 2 Manual
    std::string Gain;       // dB for RTL-SDR; level or LNA gain for AirSpy
    std::string MixerGain;
    std::string VgaGain;
    std::string Ppm;
    int FftWindowIndex = 0;
    std::string OutputFile;
    // Source metadata and start time of the planned header.
    std::string SourceName = "UNKNOWN";
    double SourceRaj = 0.0;
    double SourceDecj = 0.0;
    double StartTimeUtc = 0.0; // date value
};

// The applied configuration. Written only by ValidateReceiverConfiguration; read by every part of a run.
struct TAppliedConfiguration {
    std::uint32_t CenterFrequencyHz = 0;
    std::uint32_t SampleRateHz = 0;
    std::uint32_t OutputChannels = 0;
    std::uint32_t InternalFftSize = 0;
    std::int32_t FftWindowType = 0; // 0 Hann, 1 Hamming, 2 Blackman, 3 Blackman-Harris (4-term)
    double ObservationTimeSec = 0.0;
    double PulseWidthSec = 0.0;
    std::uint32_t DesiredPulseSamples = 0;
    // From the planner.
    std::uint32_t FftsPerIntegration = 0;
    double IqSampleTimeSec = 0.0;
    double ChannelWidthHz = 0.0;
    double FftDurationSec = 0.0;
    double TsampSec = 0.0;
    double ActualPulseSamples = 0.0;
    double CalculatedDurationSec = 0.0;
    std::uint64_t TargetSpectra = 0;
    std::uint64_t ExpectedHeaderBytes = 0;
    std::uint64_t ExpectedDataBytes = 0; // float32 samples
    std::uint64_t ExpectedFileBytes = 0;
    std::string RunOutputPath;
};

// Float32 samples in the recorded filterbank.
inline constexpr std::uint32_t kFilterbankBytesPerChannel = 4;

// Checks the settings in the program's fixed order and writes the applied configuration. On failure
// returns false with the first failing rule's sentence (or a number conversion's own text) in
// `message` and stops there: the basic values stored before the failing step stay stored, the
// planner's results and sizes keep their last good values. `message` is untouched on success.
// `plannerInput` and `plannerOutput` are the window's planner records. Never throws.
bool ValidateReceiverConfiguration(const TConfigurationTexts& texts, bool requireOutput,
                                   TAppliedConfiguration& applied, TPulseAssistantInput& plannerInput,
                                   TPulseAssistantOutput& plannerOutput, std::string& message);

// Captions of the "Output parameters" labels and the Band Watch line for an applied configuration
// (regional decimal separator).
struct TOutputParameterTexts {
    std::string IqSampleTime;
    std::string ChannelWidth;
    std::string FftDuration;
    std::string Averaging;
    std::string Tsamp;
    std::string PulseCoverage;
    std::string Quality;
    std::string Spectra;
    std::string ExpectedSize;
    std::string ExpectedSizeHint;
    std::string ActualDuration;
    std::string BandWatchInfo;
};
TOutputParameterTexts OutputParameterTexts(const TAppliedConfiguration& applied, const std::string& quality);

// The sample-rate list (MSPS) of a backend and the entry selected when the backend is chosen.
const std::vector<std::string>& SampleRateList(int backend);
int DefaultSampleRateIndex(int backend);

// The help line under the FFT window list for its selected index (any other index: Hann's).
std::string FftWindowHelpText(int windowIndex);

// The gain text to keep when AirSpy is chosen: the text itself when it is a number from 0 to 21,
// otherwise (out of range, or not a number at all) "10".
std::string AirspyGainOnSwitch(const std::string& gainText);

// Parses a whole decimal number (optional sign, then digits) that fits 32 bits; throws ConversionError
// "'<text>' is not a valid integer value" otherwise.
std::int32_t ParseDecimalInt32(const std::string& text);

// The text without the blanks and control characters (bytes up to ' ') at either end.
std::string TrimBlanks(const std::string& text);
