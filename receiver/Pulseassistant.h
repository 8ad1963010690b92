// The observation planner: from the sample rate, FFT size, channel count and the pulse the user expects,
// how many FFT frames to integrate per output spectrum, and what tsamp, spectrum count, duration, data
// size and pulse-coverage grade follow. The configuration check runs it; its result fills the
// "Output parameters" labels. Plain values, no state.
#pragma once

#include <cstdint>
#include <string>

struct TPulseAssistantInput {
    std::uint32_t SampleRateHz = 0; // complex samples per second
    std::uint32_t FftSize = 0;      // points of one FFT frame
    std::uint32_t OutputChannels = 0;
    double ObservationTimeSec = 0.0; // requested duration
    double PulseWidthSec = 0.0;      // expected pulse width
    std::uint32_t DesiredPulseSamples = 0;
};

struct TPulseAssistantOutput {
    double IqSampleTimeSec = 0.0;
    double ChannelWidthHz = 0.0;
    double FftDurationSec = 0.0;
    double TargetTsampSec = 0.0;
    std::uint32_t FftsPerIntegration = 0; // never 0 after a successful run
    double TsampSec = 0.0;
    double ActualPulseSamples = 0.0;
    std::uint64_t Spectra = 0; // at least 1 after a successful run
    double DurationSec = 0.0;
    std::uint64_t DataBytes = 0;
    std::string Quality = "INVALID";
};

// Resets `output` and `message`, checks the input (the first failing rule's sentence goes into
// `message` and the result is false) and computes every output field. The configuration check passes
// 4 bytes per channel (float32 samples).
bool ComputePulseAssistant(const TPulseAssistantInput& input, TPulseAssistantOutput& output,
                           std::uint32_t bytesPerChannel, std::string& message);

// "EXCELLENT" from 10 samples per pulse, "GOOD" from 8, "ACCEPTABLE" from 5, "MARGINAL" from 3, else
// (also for a value that is not a number) "POOR".
std::string PulseQualityGrade(double samplesPerPulse);
