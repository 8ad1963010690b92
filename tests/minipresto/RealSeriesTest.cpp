// The time series of real and synthetic recordings: tutorial.fil (a simulated 250 ms pulsar at DM 30,
// figures from an independent numpy transcription) and a synthetic pulsar from the DIAGNOSTICS
// generator, dispersed by the test, whose pulses are sharpest at the true DM.
#include "minipresto/DedispersedSeries.h"
#include "minipresto/LocalNormalize.h"

#include "receiver/Syntheticpulsar.h"
#include "tests/minipresto/DedispersionFixtures.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using namespace tessoral_test;

namespace {

// The outputs of one build at one DM: the raw dedispersed samples with their per-sample mask, the
// build's statistics and dedispersion info, the normalised copy, the block length used to
// normalise, and the mean and sigma that LocalBlockNormalize reports.
struct Series {
    std::vector<float> raw;
    std::vector<std::uint8_t> mask;
    std::vector<float> normalized;
    TMPTimeSeriesStats stats;
    TMPDedispersionInfo info;
    std::int32_t blockSamples = 0;
    double mean = 0.0, sigma = 0.0;
};

// Builds the dedispersed series, then normalises it in blocks. Failures are EXPECTs, not ASSERTs,
// so a Series is still returned and the caller's checks still run and report.
Series BuildAndNormalize(const std::string& path, const TMPSigprocHeader& header, std::int64_t headerSize,
                         std::int64_t spectra, double dm) {
    Series s;
    const DedispersedSeriesInput input{path, header, headerSize, spectra, dm};
    ProgressRecorder progress;
    std::string error;
    EXPECT_EQ(BuildDedispersedSeries(input, progress, s.raw, s.mask, s.stats, s.info, error),
              DedispersionOutcome::Built)
        << error;
    // The block is 10 s of samples. For tutorial.fil's 0.00032 s that is 10 / 0.00032 = 31250, as
    // the first test expects.
    s.blockSamples = NormalizationBlockSamples(10.0, header.tsamp);
    EXPECT_TRUE(LocalBlockNormalize(s.raw, s.mask, static_cast<std::uint32_t>(s.blockSamples), s.normalized,
                                    s.mean, s.sigma));
    return s;
}

TEST(RealSeries, TutorialFileAtDm30) {
    // This geometry and the header size of 244 bytes must describe tutorial.fil, because the build
    // reads the file with them.
    TMPSigprocHeader header = FilterbankGeometry(2, 64, 0.00032, 1510.0, -1.09);
    const Series s = BuildAndNormalize(std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil", header,
                                       244, 187520, 30.0);
    EXPECT_NEAR(s.info.MaxShiftSamples, 16.64174, 5e-6);
    EXPECT_EQ(s.info.InitialSpectraDiscarded, 17);
    EXPECT_EQ(s.info.HistorySpectra, 19);
    EXPECT_EQ(s.info.InputSpectra, 187520);
    // The output is the input less the discarded spectra: 187520 - 17 = 187503.
    EXPECT_EQ(s.info.OutputSamples, 187503);
    EXPECT_EQ(s.raw.size(), 187503u);
    EXPECT_EQ(s.blockSamples, 31250);
    // Both tolerances are 1e-4 of the expected value.
    EXPECT_NEAR(s.stats.Mean, 1.63639, 1.63639e-4);
    EXPECT_NEAR(s.stats.StdDev, 0.05117, 0.05117e-4);
    // After normalisation the whole series has mean 0 and sigma 1, to within 1e-6.
    EXPECT_NEAR(s.mean, 0.0, 1e-6);
    EXPECT_NEAR(s.sigma, 1.0, 1e-6);
}

// Peak of the pulse-phase-folded normalised series over its off-pulse scatter: a sharp pulse gives a high
// value.
double FoldedPeakOverSigma(const std::vector<float>& normalized, double samplesPerPeriod) {
    constexpr int kBins = 100;
    std::vector<double> sum(kBins, 0.0);
    std::vector<int> count(kBins, 0);
    for (std::size_t i = 0; i < normalized.size(); ++i) {
        // The fractional part of i / samplesPerPeriod. With 500 samples a period, i = 1250 gives
        // 2.5, so phase 0.5 and bin 50.
        const double phase = std::fmod(static_cast<double>(i) / samplesPerPeriod, 1.0);
        // The clamp keeps a phase that rounds up to kBins * 1.0 inside the last bin.
        const int bin = std::min(kBins - 1, static_cast<int>(phase * kBins));
        sum[bin] += normalized[i];
        ++count[bin];
    }
    std::vector<double> profile(kBins);
    for (int b = 0; b < kBins; ++b)
        profile[b] = count[b] ? sum[b] / count[b] : 0.0;
    // Sorting means the lowest 75 bins serve as the off-pulse estimate, wherever the pulse falls
    // in phase.
    std::vector<double> sorted = profile;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0.0, var = 0.0;
    const int quiet = kBins * 3 / 4;
    for (int b = 0; b < quiet; ++b)
        mean += sorted[b] / quiet;
    for (int b = 0; b < quiet; ++b)
        var += (sorted[b] - mean) * (sorted[b] - mean) / quiet;
    // The highest bin's excess over the quiet mean, in units of the quiet standard deviation.
    return (sorted.back() - mean) / std::sqrt(var);
}

TEST(RealSeries, SyntheticPulsarIsSharpestAtItsTrueDm) {
    TempFolder folder;
    TSyntheticPulsarConfiguration config;
    config.OutputFile = folder.File("synthetic.fil");
    config.Channels = 64;
    config.TsampSec = 0.001;
    config.DurationSec = 30.0;
    config.PeriodSec = 0.5;
    config.PulseFwhmSec = 0.004;
    config.Amplitude = 2.0;
    config.NoiseSigma = 1.0;
    config.CenterFrequencyHz = 150000000;
    TNoiseGenerator noise;
    const TSyntheticPulsarResult made = GenerateSyntheticPulsar(noise, config);
    ASSERT_TRUE(made.Success) << made.Message;

    // The generator writes a pulse without dispersion; delay every channel as a DM of 15 would.
    std::ifstream in(config.OutputFile, std::ios::binary);
    // Reads the whole generated file: a header followed by float samples.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::int64_t spectra = 30000;
    const std::int64_t dataBytes = spectra * 64 * 4;
    // 30 s at 1 ms gives 30000 spectra of 64 four-byte floats. The header is whatever comes before
    // them, which requires the generator to write exactly that many spectra.
    const std::int64_t headerSize = static_cast<std::int64_t>(bytes.size()) - dataBytes;
    ASSERT_GT(headerSize, 0);
    std::vector<float> values(static_cast<std::size_t>(spectra * 64));
    std::memcpy(values.data(), bytes.data() + headerSize, static_cast<std::size_t>(dataBytes));
    // fch1 is the centre of the top channel: 150 + 1.2 - 0.01875 = 151.18125 MHz. Each channel is
    // 0.0375 MHz lower than the one before.
    const double fch1 = 150.0 + 1.2 - 2.4 / 64 / 2,
                 foff = -2.4 / 64; // 2.4 MHz at 150 MHz, high channel first
    const TMPSigprocHeader header = FilterbankGeometry(32, 64, 0.001, fch1, foff);
    const double trueDm = 15.0;
    std::vector<float> dispersed(values.size());
    // The centre of the lowest channel: 151.18125 - 63 * 0.0375 = 148.81875 MHz, which has zero
    // delay.
    const double low = fch1 + 63 * foff;
    for (std::int64_t s = 0; s < spectra; ++s)
        for (int c = 0; c < 64; ++c) {
            const double f = fch1 + c * foff;
            // A channel above the band's low edge receives the pulse earlier, by its delay.
            const auto delay = std::lround(4148.808 * trueDm * (1 / (low * low) - 1 / (f * f)) / 0.001);
            // Near the end of the file the clamp repeats the last spectrum rather than reading
            // past it.
            const std::int64_t from = std::clamp<std::int64_t>(s + delay, 0, spectra - 1);
            dispersed[s * 64 + c] = values[from * 64 + c];
        }
    const std::string path = folder.File("dispersed.fil");
    // The returned header size is what the build must skip.
    const std::int64_t dispersedHeader = WriteFilterbank(path, header, dispersed);

    double score[3];
    // Trial DMs of 12, 15 and 18.
    const double dms[3] = {trueDm * 0.8, trueDm, trueDm * 1.2};
    for (int i = 0; i < 3; ++i) {
        const Series s = BuildAndNormalize(path, header, dispersedHeader, spectra, dms[i]);
        // A 0.5 s period at 1 ms sampling is 500 samples a period.
        score[i] = FoldedPeakOverSigma(s.normalized, 0.5 / 0.001);
    }
    // The true DM must score more than twice either neighbour and above 10 in absolute terms.
    EXPECT_GT(score[1], score[0] * 2.0);
    EXPECT_GT(score[1], score[2] * 2.0);
    EXPECT_GT(score[1], 10.0);
}

} // namespace
