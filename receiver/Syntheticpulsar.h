// The DIAGNOSTICS page's test signals: a deterministic Gaussian noise generator (also used by the FFT
// validation) and the writer of a synthetic, dispersion-free pulsar filterbank file. Plain logic: the
// button handler and the tests call GenerateSyntheticPulsar directly.
#pragma once

#include "filterbank/Filterbankwriter.h"

#include <cstdint>
#include <string>

// Linear congruential uniforms turned into normal values by Box-Muller; one object per run, reseeded
// by each generator before use so that a file is the same for the same seed.
class TNoiseGenerator {
public:
    static constexpr std::uint32_t kInitialState = 123456789;

    void Reseed(std::uint32_t seed);
    // In the open interval (0, 1).
    double Uniform();
    // Standard normal; every second call returns the value cached by the call before.
    double Gaussian();

    std::uint32_t state = kInitialState;
    bool hasSpare = false;
    double spare = 0.0;
};

struct TSyntheticPulsarConfiguration {
    std::string OutputFile = "synthetic_pulsar_dm0.fil";
    std::string SourceName = "SYNTHETIC_PULSAR_DM0";
    std::uint32_t CenterFrequencyHz = 1308000000;
    std::uint32_t SampleRateHz = 2400000;
    std::uint32_t Channels = 1024;
    double TsampSec = 0.002;
    double DurationSec = 60.0;
    // The spectrum count when it is known (a recording's own); 0 counts floor(DurationSec / TsampSec).
    std::uint64_t Spectra = 0;
    double PeriodSec = 1.0;
    double PulseFwhmSec = 0.02;
    double Amplitude = 10.0;
    double Baseline = 1.0;
    double NoiseSigma = 0.2;
    std::uint32_t Seed = 123456789;
};

struct TSyntheticPulsarResult {
    bool Success = false;
    bool Cancelled = false;
    std::uint64_t SpectraWritten = 0;
    std::uint64_t SpectraPlanned = 0;
    std::uint64_t FileSizeBytes = 0;
    std::string Message;
};

// Called after spectra 1, 101, 201, ... and after the last one; false stops the run as cancelled.
using TSyntheticProgressCallback = bool (*)(std::uint64_t spectraWritten, std::uint64_t spectraPlanned,
                                            void* context);

// Checks the configuration, then writes floor(DurationSec / TsampSec) spectra of Channels float32 values
// with the header start time taken from the UTC clock now. Every failure comes back in the result (a
// failed write or close leaves the partial file on disk and Success false); nothing throws.
TSyntheticPulsarResult GenerateSyntheticPulsar(TNoiseGenerator& noise,
                                               const TSyntheticPulsarConfiguration& config,
                                               TSyntheticProgressCallback progress = nullptr,
                                               void* context = nullptr);

// Shared by the diagnostics generators.
// Closes a writer whose last spectrum write failed and returns the write's sentence, followed by the
// close's sentence (which names the system error, such as a full disk) when closing fails too.
std::string CloseAfterFailedWrite(TFilterbankWriter& writer);
// The size of a written file, 0 when it cannot be examined.
std::uint64_t WrittenFileSize(const std::string& path);
