#include "receiver/Syntheticpulsar.h"

#include "app/DateValue.h"
#include "platform/Files.h"
#include "receiver/Receiverconfig.h"

#include <cmath>
#include <vector>

namespace {

constexpr std::uint32_t kLcgMultiplier = 1664525;
constexpr std::uint32_t kLcgIncrement = 1013904223;
constexpr double kUniformDivisor = 4294967297.0; // 2^32 + 1, so that neither 0 nor 1 comes out
constexpr double kSmallestUniform = 1e-12;       // keeps ln(u1) finite
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFwhmPerSigma = 2.3548200450309493; // 2 sqrt(2 ln 2)
constexpr std::uint64_t kProgressEverySpectra = 100;

// The first failing rule's sentence, or empty when the configuration can be generated.
std::string ConfigurationError(const TSyntheticPulsarConfiguration& config, std::uint64_t& spectraPlanned) {
    spectraPlanned = 0;
    if (TrimBlanks(config.OutputFile).empty())
        return "Synthetic output file name is empty.";
    if (config.Channels < 2)
        return "Synthetic channel count must be at least 2.";
    if (config.SampleRateHz == 0 || config.CenterFrequencyHz == 0)
        return "Synthetic frequency parameters are invalid.";
    if (!(config.TsampSec > 0.0) || !(config.DurationSec > 0.0))
        return "Synthetic timing parameters must be positive.";
    if (!(config.PeriodSec > 0.0))
        return "Synthetic pulsar period must be positive.";
    if (!(config.PulseFwhmSec > 0.0) || config.PulseFwhmSec >= config.PeriodSec)
        return "Pulse width must be positive and shorter than the period.";
    const double spectra = std::floor(config.DurationSec / config.TsampSec);
    // A count beyond 64 bits (an absurd duration or a denormal tsamp) cannot be planned either.
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (!(spectra >= 1.0) || !(spectra < kTwoTo64))
        return "Observation is shorter than one output spectrum.";
    // A duration computed as spectra x tsamp may divide back to one spectrum fewer.
    spectraPlanned = config.Spectra != 0 ? config.Spectra : static_cast<std::uint64_t>(spectra);
    return {};
}

} // namespace

void TNoiseGenerator::Reseed(std::uint32_t seed) {
    state = seed;
    hasSpare = false;
    spare = 0.0;
}

double TNoiseGenerator::Uniform() {
    state = state * kLcgMultiplier + kLcgIncrement; // wraps modulo 2^32
    return (static_cast<double>(state) + 1.0) / kUniformDivisor;
}

double TNoiseGenerator::Gaussian() {
    if (hasSpare) {
        hasSpare = false;
        return spare;
    }
    double u1 = Uniform();
    const double u2 = Uniform();
    if (u1 < kSmallestUniform)
        u1 = kSmallestUniform;
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double theta = kTwoPi * u2;
    spare = r * std::sin(theta);
    hasSpare = true;
    return r * std::cos(theta);
}

std::string CloseAfterFailedWrite(TFilterbankWriter& writer) {
    std::string message = writer.LastError();
    if (!writer.Close())
        message += " " + writer.LastError();
    return message;
}

std::uint64_t WrittenFileSize(const std::string& path) {
    std::uint64_t size = 0;
    int errorNumber = 0;
    return platform::FileSize(path, size, errorNumber) ? size : 0;
}

TSyntheticPulsarResult GenerateSyntheticPulsar(TNoiseGenerator& noise,
                                               const TSyntheticPulsarConfiguration& config,
                                               TSyntheticProgressCallback progress, void* context) {
    TSyntheticPulsarResult result;
    result.Message = ConfigurationError(config, result.SpectraPlanned);
    if (!result.Message.empty())
        return result;

    noise.Reseed(config.Seed);

    TFilterbankMetadata metadata;
    metadata.SourceName = config.SourceName;
    metadata.CenterFrequencyHz = config.CenterFrequencyHz;
    metadata.SampleRateHz = config.SampleRateHz;
    metadata.ChannelCount = config.Channels;
    metadata.TsampSeconds = config.TsampSec;
    // tstart is a UTC Modified Julian Date in every filterbank file, test files included.
    metadata.StartTime = NowUtc();

    TFilterbankWriter writer;
    if (!writer.Open(config.OutputFile, metadata)) {
        result.Message = writer.LastError();
        return result;
    }

    const double sigma = config.PulseFwhmSec / kFwhmPerSigma;
    const double halfPeriod = 0.5 * config.PeriodSec;
    const double pulseCentre = halfPeriod; // the pulse peaks in the middle of each period
    std::vector<float> spectrum(config.Channels);

    for (std::uint64_t i = 0; i < result.SpectraPlanned; ++i) {
        const double t = (static_cast<double>(i) + 0.5) * config.TsampSec;
        // Signed time from the nearest pulse peak, in [-P/2, P/2).
        double x = std::fmod(t - pulseCentre + halfPeriod, config.PeriodSec);
        if (x < 0.0)
            x += config.PeriodSec;
        x -= halfPeriod;
        const double z = x / sigma;
        const double pulse = config.Amplitude * std::exp(-0.5 * z * z);
        // One Gaussian per channel: the second value of each pair goes to the next channel.
        for (float& sample : spectrum) {
            double v = noise.Gaussian() * config.NoiseSigma + config.Baseline + pulse;
            if (v < 0.0)
                v = 0.0;
            sample = static_cast<float>(v);
        }
        if (!writer.WriteSpectrum(spectrum)) {
            result.Message = CloseAfterFailedWrite(writer);
            return result;
        }
        result.SpectraWritten = i + 1;
        if (progress && (i % kProgressEverySpectra == 0 || result.SpectraWritten == result.SpectraPlanned) &&
            !progress(result.SpectraWritten, result.SpectraPlanned, context)) {
            writer.Close();
            result.Cancelled = true;
            result.Message = "Synthetic generation cancelled.";
            return result;
        }
    }

    // The last buffered spectra reach the disk only now: a full disk may show here first.
    if (!writer.Close()) {
        result.Message = writer.LastError();
        return result;
    }
    result.FileSizeBytes = WrittenFileSize(config.OutputFile);
    result.Success = true;
    result.Message = "Synthetic DM=0 pulsar filterbank created successfully.";
    return result;
}
