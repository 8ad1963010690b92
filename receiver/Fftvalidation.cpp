/*
 * Runs the FFT channeliser end to end on a synthetic tone and checks where the tone lands.
 * RunFFTValidation first validates the configuration and configures a single-threaded,
 * Hann-windowed processor. It then predicts the tone's bin and channel, generates noisy quantised
 * I/Q frames and feeds them to the processor. Each ready spectrum is written to a filterbank file
 * in reversed channel order and added to a running sum, and the peak of that sum is finally
 * measured against the prediction. The sum and the prediction both count channels from the highest
 * frequency, which is what makes them comparable.
 */
#include "receiver/Fftvalidation.h"

#include "app/DateValue.h"
#include "app/Formatting.h"
#include "filterbank/Filterbankwriter.h"
#include "receiver/Fftprocessor.h"
#include "receiver/Receiverconfig.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kMaxToneAmplitude = 0.95;
constexpr double kIqLimit = 0.999;   // keeps a quantised sample inside 0..255 without wrapping
constexpr double kByteScale = 127.5; // unsigned 8-bit I/Q: 127.5 is zero
constexpr std::uint8_t kIdleByte = 127;
constexpr double kNoLeakageDb = -999.0;

// Maps [-1, 1] onto bytes around 127.5 with rounding: 0 gives floor(128.0) = 128, 0.999 gives
// floor(255.37) = 255 and -0.999 gives floor(0.63) = 0.
std::uint8_t QuantiseIq(double v) {
    v = std::clamp(v, -kIqLimit, kIqLimit);
    const double level = std::floor(v * kByteScale + kByteScale + 0.5);
    return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
}

// Returns an empty string when the configuration is usable, otherwise the first message that
// applies in this order; the negated comparisons reject NaN values too.
std::string ConfigurationError(const TFFTValidationConfiguration& config) {
    if (TrimBlanks(config.OutputFile).empty())
        return "Output file name is empty.";
    if (config.SampleRateHz == 0 || config.FftSize < 2 || config.FftsPerIntegration < 1 ||
        config.SpectraCount < 1)
        return "Invalid FFT validation configuration.";
    const double halfBand = config.SampleRateHz / 2.0;
    if (!(config.ToneOffsetHz > -halfBand && config.ToneOffsetHz < halfBand))
        return "Tone offset must be inside the sampled bandwidth.";
    if (!(config.ToneAmplitude > 0.0 && config.ToneAmplitude <= kMaxToneAmplitude))
        return "Tone amplitude must be between 0 and 0.95.";
    if (!(config.NoiseSigma >= 0.0))
        return "Noise sigma cannot be negative.";
    return {};
}

// Where theory puts the tone: its bin once zero frequency is moved to the middle, and the output
// channel holding that bin counted from the highest frequency, as the file stores channels.
void PredictChannel(const TFFTValidationConfiguration& config, TFFTValidationResult& result) {
    // With the defaults, 2,400,000 Hz over 1024 bins is 2343.75 Hz per bin, and a 100,000 Hz
    // offset is 42.67 bins, so the bin is floor(512 + 42.67 + 0.5) = 555.
    const double binWidth = static_cast<double>(config.SampleRateHz) / config.FftSize;
    result.ChannelWidthHz = static_cast<double>(config.SampleRateHz) / config.OutputChannels;
    result.ToneOffsetHz = config.ToneOffsetHz;
    const double bin = std::floor(config.FftSize * 0.5 + config.ToneOffsetHz / binWidth + 0.5);
    result.ShiftedBin = static_cast<std::int32_t>(std::clamp(bin, 0.0, config.FftSize - 1.0));
    // Counting from the top: with 256 output channels each holds 4 bins, bin 555 gives (1024 - 555
    // - 1) / 4 = 117, and bin 1023 falls in channel 0.
    const std::int64_t binsPerChannel = config.FftSize / config.OutputChannels;
    result.ExpectedChannel = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(config.FftSize) - result.ShiftedBin - 1) / binsPerChannel);
}

void Measure(const std::vector<double>& accumulated, TFFTValidationResult& result) {
    // Strict > keeps the lowest index among equal maxima.
    std::size_t peak = 0;
    for (std::size_t j = 1; j < accumulated.size(); ++j)
        if (accumulated[j] > accumulated[peak])
            peak = j;
    const double spectra = static_cast<double>(result.SpectraWritten);
    const double channels = static_cast<double>(accumulated.size());
    result.MeasuredChannel = static_cast<std::int32_t>(peak);
    // Maps the peak back to its channel's centre frequency, which falls as the index rises: with
    // 256 channels of 9375 Hz, peak 117 gives (128 - 0.5 - 117) × 9375 = 98,437.5 Hz. Against a
    // 100,000 Hz tone that is an error of -1562.5 Hz, or -0.167 channel.
    result.MeasuredOffsetHz = (channels * 0.5 - 0.5 - static_cast<double>(peak)) * result.ChannelWidthHz;
    result.OffsetErrorHz = result.MeasuredOffsetHz - result.ToneOffsetHz;
    result.OffsetErrorChannels = result.OffsetErrorHz / result.ChannelWidthHz;
    result.PeakPower = accumulated[peak] / spectra;
    // A neighbour missing at either edge adds nothing, so the leakage of an edge peak uses one
    // side only.
    double neighbours = 0.0;
    if (peak > 0)
        neighbours += accumulated[peak - 1];
    if (peak + 1 < accumulated.size())
        neighbours += accumulated[peak + 1];
    result.NeighbourPower = neighbours / spectra;
    result.LeakageDb = result.NeighbourPower > 0.0 && result.PeakPower > 0.0
                           ? 10.0 * std::log10(result.NeighbourPower / result.PeakPower)
                           : kNoLeakageDb;
}

} // namespace

TFFTValidationResult RunFFTValidation(TNoiseGenerator& noise, const TFFTValidationConfiguration& config) {
    // The steps run in this order so that a bad configuration or an unloadable FFTW fails before
    // any file is created.
    TFFTValidationResult result;
    result.Message = ConfigurationError(config);
    if (!result.Message.empty())
        return result;

    TFFTProcessorConfig processorConfig;
    processorConfig.fftSize = config.FftSize;
    processorConfig.outputChannels = config.OutputChannels;
    processorConfig.fftsPerIntegration = config.FftsPerIntegration;
    processorConfig.windowEnabled = true;
    processorConfig.windowType = kFftWindowHann;
    processorConfig.fftwThreads = 1;
    TFFTProcessor processor;
    if (!processor.Configure(processorConfig)) {
        result.Message = processor.LastError();
        return result;
    }

    PredictChannel(config, result);

    TFilterbankMetadata metadata;
    metadata.SourceName = "FFT_VALIDATION_TONE";
    metadata.CenterFrequencyHz = config.CenterFrequencyHz;
    metadata.SampleRateHz = config.SampleRateHz;
    metadata.ChannelCount = config.OutputChannels;
    // One spectrum spans FftsPerIntegration frames of FftSize samples: 1024 / 2,400,000 × 5 =
    // 2.133 ms with the defaults.
    metadata.TsampSeconds =
        static_cast<double>(config.FftSize) / config.SampleRateHz * config.FftsPerIntegration;
    // tstart is a UTC Modified Julian Date in every filterbank file, test files included.
    metadata.StartTime = NowUtc();
    TFilterbankWriter writer;
    if (!writer.Open(config.OutputFile, metadata)) {
        result.Message = writer.LastError();
        return result;
    }

    // Reseeding gives every run with the same Seed the same noise, as long as the Gaussian draws
    // keep their order: I, then Q, for each sample.
    noise.Reseed(config.Seed);
    std::uint64_t sampleIndex = 0; // runs on across frames, so the tone's phase is continuous
    // Every byte is overwritten in each frame, so the fill value never reaches the processor.
    std::vector<std::uint8_t> frame(2 * static_cast<std::size_t>(config.FftSize), kIdleByte);
    std::vector<double> accumulated(config.OutputChannels, 0.0);
    std::vector<double> powers;
    std::vector<float> spectrum(config.OutputChannels);
    const double radiansPerSample = kTwoPi * config.ToneOffsetHz;

    while (result.SpectraWritten < config.SpectraCount) {
        for (std::uint32_t k = 0; k < config.FftSize; ++k) {
            const double phase = radiansPerSample * static_cast<double>(sampleIndex) / config.SampleRateHz;
            const double i = config.ToneAmplitude * std::cos(phase) + config.NoiseSigma * noise.Gaussian();
            const double q = config.ToneAmplitude * std::sin(phase) + config.NoiseSigma * noise.Gaussian();
            frame[2 * k] = QuantiseIq(i);
            frame[2 * k + 1] = QuantiseIq(q);
            ++sampleIndex;
        }
        bool ready = false;
        // Each call takes one frame, and powers holds a result only when ready turns true at the
        // end of an integration, so most iterations write nothing.
        if (!processor.ProcessBytes(frame.data(), static_cast<std::uint32_t>(frame.size()), powers, ready)) {
            writer.Close();
            // The processor's error is reported; whatever Close returns is not looked at.
            result.Message = processor.LastError();
            return result;
        }
        if (!ready)
            continue;
        // The channeliser delivers ascending frequency; files keep channel 0 as the highest, as a recording.
        const std::uint32_t channels = config.OutputChannels;
        for (std::uint32_t j = 0; j < channels; ++j) {
            // Summing after the reversal keeps accumulated in file order, the order
            // ExpectedChannel uses.
            const double power = powers[channels - 1 - j];
            spectrum[j] = static_cast<float>(power);
            accumulated[j] += power;
        }
        if (!writer.WriteSpectrum(spectrum)) {
            result.Message = CloseAfterFailedWrite(writer);
            return result;
        }
        ++result.SpectraWritten;
    }

    // The last buffered spectra reach the disk only now: a full disk may show here first.
    if (!writer.Close()) {
        result.Message = writer.LastError();
        return result;
    }
    // Measure is reached only after the loop completes, so SpectraWritten equals SpectraCount,
    // which is at least 1, and the per-spectrum averages never divide by zero.
    Measure(accumulated, result);
    result.FileSizeBytes = WrittenFileSize(config.OutputFile);
    result.Success = true;
    result.Message = "FFT validation completed successfully.";
    return result;
}

std::string FFTValidationReport(const TFFTValidationResult& result, const std::string& outputFile) {
    // Lines end in a bare newline; each FormatFloat pattern fixes the decimals shown, six for the
    // channel width and three for the offsets.
    return "FFT VALIDATION RESULT\n\nChannel width ............ " +
           FormatFloat("0.000000", result.ChannelWidthHz) + " Hz\nRequested tone offset .... " +
           FormatFloat("0.000", result.ToneOffsetHz) + " Hz\nTheoretical shifted bin .. " +
           std::to_string(result.ShiftedBin) + "\nTheoretical output channel " +
           std::to_string(result.ExpectedChannel) + "\nMeasured output channel .. " +
           std::to_string(result.MeasuredChannel) + "\nMeasured tone offset ..... " +
           FormatFloat("0.000", result.MeasuredOffsetHz) + " Hz\nFrequency error .......... " +
           FormatFloat("0.000", result.OffsetErrorHz) + " Hz\nFractional-bin error ..... " +
           FormatFloat("0.000000", result.OffsetErrorChannels) + "\nPeak power ............... " +
           FormatFloat("0.000000", result.PeakPower) + "\nAdjacent leakage ......... " +
           FormatFloat("0.000", result.LeakageDb) + " dB\nSpectra written .......... " +
           std::to_string(result.SpectraWritten) + "\nFile size ................ " +
           FormatByteCountExact(result.FileSizeBytes) + "\n\nOutput file:\n" + outputFile;
}
