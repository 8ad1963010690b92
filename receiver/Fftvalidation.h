// The DIAGNOSTICS page's end-to-end check of the recording's signal chain: a noisy complex tone at a
// known offset, quantised like RTL-SDR bytes, channelised by the recording's FFT channeliser, written
// through the filterbank writer in recording order, and the channel it landed in compared with theory.
// Plain logic, called by the button handler and the tests.
#pragma once

#include "receiver/Syntheticpulsar.h"

#include <cstdint>
#include <string>

struct TFFTValidationConfiguration {
    std::string OutputFile = "fft_validation_tone.fil";
    std::uint32_t CenterFrequencyHz = 1308000000;
    std::uint32_t SampleRateHz = 2400000;
    std::uint32_t FftSize = 1024;
    std::uint32_t OutputChannels = 0; // the caller always sets it
    std::uint32_t FftsPerIntegration = 5;
    std::uint32_t SpectraCount = 256;
    double ToneOffsetHz = 100000.0;
    double ToneAmplitude = 0.5;
    double NoiseSigma = 0.01;
    std::uint32_t Seed = 123456789;
};

struct TFFTValidationResult {
    bool Success = false;
    std::int32_t ShiftedBin = -1;      // FFT bin of the tone once zero frequency sits in the middle
    std::int32_t ExpectedChannel = -1; // output channel, counted from the highest frequency
    std::int32_t MeasuredChannel = -1; // channel with the largest accumulated power
    double ChannelWidthHz = 0.0;
    double ToneOffsetHz = 0.0;
    double MeasuredOffsetHz = 0.0;
    double OffsetErrorHz = 0.0;
    double OffsetErrorChannels = 0.0;
    double PeakPower = 0.0;      // per spectrum
    double NeighbourPower = 0.0; // both neighbours together, per spectrum
    double LeakageDb = 0.0;      // -999 when a power is not positive
    std::uint64_t SpectraWritten = 0;
    std::uint64_t FileSizeBytes = 0;
    std::string Message;
};

// Runs the whole check; every failure comes back in the result, nothing throws. A failure after the
// file was opened leaves a closed, partly written file.
TFFTValidationResult RunFFTValidation(TNoiseGenerator& noise, const TFFTValidationConfiguration& config);

// The report of a successful run as the page shows it (numbers with the regional decimal separator).
std::string FFTValidationReport(const TFFTValidationResult& result, const std::string& outputFile);
