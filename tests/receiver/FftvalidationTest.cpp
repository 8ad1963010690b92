/*
 * Exercises RunFFTValidation and FFTValidationReport. RunFFTValidation synthesises a tone with
 * noise from a TNoiseGenerator, channelises it, writes the spectra to a filterbank file and
 * returns a TFFTValidationResult; FFTValidationReport formats that result. The tests predict the
 * tone's bin and channel from the configuration, read the file back with TFilterbankReader, and
 * check that bad settings are refused before any file appears. Further cases cover output fixed by
 * the seed, a write error on a full device, locale-dependent decimals, and a start time taken from
 * an installed test clock.
 */
#include "receiver/Fftvalidation.h"

#include "filterbank/Filterbankreader.h"
#include "platform/RegionalSettings.h"
#include "tests/support/FixedClock.h"
#include "tests/support/TempFolder.h"

#include <QLocale>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using tessoral_test::FixedClock;
using tessoral_test::TempFolder;

namespace {

// Only the output path and channel count change; every other field keeps the defaults checked in
// the next test.
TFFTValidationConfiguration Configuration(const std::string& path, std::uint32_t channels = 256) {
    TFFTValidationConfiguration c;
    c.OutputFile = path;
    c.OutputChannels = channels;
    return c;
}

} // namespace

TEST(FftValidation, ConfigurationAndResultDefaults) {
    const TFFTValidationConfiguration c;
    EXPECT_EQ(c.OutputFile, "fft_validation_tone.fil");
    EXPECT_EQ(c.CenterFrequencyHz, 1308000000u);
    EXPECT_EQ(c.SampleRateHz, 2400000u);
    EXPECT_EQ(c.FftSize, 1024u);
    EXPECT_EQ(c.FftsPerIntegration, 5u);
    EXPECT_EQ(c.SpectraCount, 256u);
    EXPECT_EQ(c.ToneOffsetHz, 100000.0);
    EXPECT_EQ(c.ToneAmplitude, 0.5);
    EXPECT_EQ(c.NoiseSigma, 0.01);
    EXPECT_EQ(c.Seed, 123456789u);
    const TFFTValidationResult r;
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ShiftedBin, -1);
    EXPECT_EQ(r.ExpectedChannel, -1);
    EXPECT_EQ(r.MeasuredChannel, -1);
}

// The tone at +-100 kHz with 1024-point FFTs at 2.4 MHz into 256 channels: 2343.75 Hz bins, 4 bins a
// channel, 9375 Hz channels. Channel centres lie half a channel off zero, hence the fixed error.
TEST(FftValidation, DefaultToneLandsInThePredictedChannel) {
    struct Case {
        double offsetHz;
        int shiftedBin;
        int expectedChannel;
        double measuredOffsetHz;
    };
    // +100 kHz is 42.67 bins of 2343.75 Hz; the nearest is 43, giving shifted bin 512 + 43 = 555
    // in accumulator channel 555 / 4 = 138. The expected channel is 255 - 138 = 117, so the
    // channels run from high frequency down. -100 kHz mirrors this with bin 469 and channel 138.
    const Case cases[] = {{100000.0, 555, 117, 98437.5}, {-100000.0, 469, 138, -98437.5}};
    for (const Case& testCase : cases) {
        TempFolder folder;
        TFFTValidationConfiguration c = Configuration(folder.File("tone.fil"));
        c.ToneOffsetHz = testCase.offsetHz;
        TNoiseGenerator noise;
        const TFFTValidationResult r = RunFFTValidation(noise, c);
        ASSERT_TRUE(r.Success) << r.Message;
        EXPECT_EQ(r.Message, "FFT validation completed successfully.");
        EXPECT_EQ(r.ShiftedBin, testCase.shiftedBin);
        EXPECT_EQ(r.ExpectedChannel, testCase.expectedChannel);
        EXPECT_EQ(r.MeasuredChannel, testCase.expectedChannel);
        EXPECT_DOUBLE_EQ(r.ChannelWidthHz, 9375.0);
        EXPECT_DOUBLE_EQ(r.ToneOffsetHz, testCase.offsetHz);
        // 98437.5 Hz is 10.5 channel widths from zero. The -1562.5 Hz error is 1/6 of a 9375 Hz
        // channel, and its sign follows the offset's.
        EXPECT_DOUBLE_EQ(r.MeasuredOffsetHz, testCase.measuredOffsetHz);
        EXPECT_DOUBLE_EQ(r.OffsetErrorHz, testCase.measuredOffsetHz - testCase.offsetHz);
        EXPECT_NEAR(std::fabs(r.OffsetErrorChannels), 1.0 / 6.0, 1e-9);
        EXPECT_EQ(r.SpectraWritten, 256u);
        // The tone sits in the channel's outer bin, so a Hann window spills some into the next channel,
        // far less into the other one.
        EXPECT_GT(r.PeakPower, 0.0);
        EXPECT_GT(r.NeighbourPower, 0.0);
        EXPECT_LT(r.LeakageDb, 0.0);
        EXPECT_DOUBLE_EQ(r.LeakageDb, 10.0 * std::log10(r.NeighbourPower / r.PeakPower));

        // The file: as a recording writes it, with the tone in the same channel of every spectrum.
        TFilterbankReader reader;
        ASSERT_TRUE(reader.Open(c.OutputFile)) << reader.LastError();
        EXPECT_EQ(r.FileSizeBytes, reader.FileSize());
        EXPECT_EQ(reader.Header().source_name, "FFT_VALIDATION_TONE");
        EXPECT_EQ(reader.Header().nchans, 256);
        // One sample of the file is one integration: 5 FFTs of 1024 samples at 2.4 MHz.
        EXPECT_DOUBLE_EQ(reader.Header().tsamp, 1024.0 / 2400000.0 * 5.0);
        ASSERT_EQ(reader.SpectrumCount(), 256u);
        std::vector<float> spectrum(256);
        double peakSum = 0.0;
        for (std::uint64_t i = 0; i < 256; ++i) {
            ASSERT_TRUE(reader.ReadSpectrum(i, spectrum.data(), 256));
            int loudest = 0;
            for (int ch = 1; ch < 256; ++ch)
                if (spectrum[ch] > spectrum[loudest])
                    loudest = ch;
            ASSERT_EQ(loudest, testCase.expectedChannel) << "spectrum " << i;
            peakSum += spectrum[loudest];
        }
        // The file stores floats, so the mean of its peaks matches PeakPower only to a relative
        // 1e-5.
        EXPECT_NEAR(peakSum / 256.0, r.PeakPower, 1e-5 * r.PeakPower);
    }
}

// Whitespace alone counts as an empty name. Offsets of exactly ±fs/2 both fail, so the accepted
// range is open at each end, and the amplitude must be above 0 and no more than 0.95.
TEST(FftValidation, RefusesBadSettingsBeforeWritingAFile) {
    TempFolder folder;
    const std::string path = folder.File("refused.fil");
    struct Case {
        const char* label;
        void (*change)(TFFTValidationConfiguration&);
        const char* message;
    };
    const Case cases[] = {
        {"empty name", [](auto& c) { c.OutputFile = "  "; }, "Output file name is empty."},
        {"no sample rate", [](auto& c) { c.SampleRateHz = 0; }, "Invalid FFT validation configuration."},
        {"one-point FFT", [](auto& c) { c.FftSize = 1; }, "Invalid FFT validation configuration."},
        {"no FFTs", [](auto& c) { c.FftsPerIntegration = 0; }, "Invalid FFT validation configuration."},
        {"no spectra", [](auto& c) { c.SpectraCount = 0; }, "Invalid FFT validation configuration."},
        {"offset at +fs/2", [](auto& c) { c.ToneOffsetHz = 1200000.0; },
         "Tone offset must be inside the sampled bandwidth."},
        {"offset at -fs/2", [](auto& c) { c.ToneOffsetHz = -1200000.0; },
         "Tone offset must be inside the sampled bandwidth."},
        {"zero amplitude", [](auto& c) { c.ToneAmplitude = 0.0; },
         "Tone amplitude must be between 0 and 0.95."},
        {"amplitude 0.951", [](auto& c) { c.ToneAmplitude = 0.951; },
         "Tone amplitude must be between 0 and 0.95."},
        {"negative noise", [](auto& c) { c.NoiseSigma = -0.01; }, "Noise sigma cannot be negative."},
        {"channels do not divide the FFT", [](auto& c) { c.OutputChannels = 384; },
         "Output channel count must be a power of two and at least 2."},
        {"more channels than bins", [](auto& c) { c.OutputChannels = 2048; },
         "Output channel count cannot exceed FFT size."},
    };
    // Each case starts from a fresh valid configuration, so its single change is what triggers the
    // refusal.
    for (const Case& testCase : cases) {
        TFFTValidationConfiguration c = Configuration(path);
        testCase.change(c);
        TNoiseGenerator noise;
        const TFFTValidationResult r = RunFFTValidation(noise, c);
        EXPECT_FALSE(r.Success) << testCase.label;
        EXPECT_EQ(r.Message, testCase.message) << testCase.label;
        EXPECT_EQ(r.SpectraWritten, 0u) << testCase.label;
        EXPECT_FALSE(std::filesystem::exists(path)) << testCase.label;
    }
}

TEST(FftValidation, EdgeAmplitudesAndNoiseAreAccepted) {
    struct Case {
        const char* label;
        double amplitude;
        double noise;
    };
    // 0.95 is the largest amplitude; noise of 5 clips nearly every sample at the byte range's ends.
    const Case cases[] = {
        {"largest amplitude", 0.95, 0.01}, {"no noise", 0.5, 0.0}, {"clipping noise", 0.5, 5.0}};
    for (const Case& testCase : cases) {
        TempFolder folder;
        TFFTValidationConfiguration c = Configuration(folder.File("edge.fil"));
        c.ToneAmplitude = testCase.amplitude;
        c.NoiseSigma = testCase.noise;
        c.SpectraCount = 16;
        TNoiseGenerator noise;
        const TFFTValidationResult r = RunFFTValidation(noise, c);
        ASSERT_TRUE(r.Success) << testCase.label << ": " << r.Message;
        EXPECT_EQ(r.SpectraWritten, 16u) << testCase.label;
        EXPECT_TRUE(std::isfinite(r.PeakPower)) << testCase.label;
        // With noise sigma 5 the tone no longer dominates, so the channel is checked only at lower
        // noise.
        if (testCase.noise < 1.0) {
            EXPECT_EQ(r.MeasuredChannel, 117) << testCase.label;
        }
    }
}

// The second generator is reseeded with 99, yet both runs match exactly, spectrum by spectrum,
// because RunFFTValidation reseeds from the configuration's Seed.
TEST(FftValidation, SameSeedWritesTheSameFile) {
    TempFolder folder;
    TFFTValidationConfiguration c = Configuration(folder.File("a.fil"));
    c.SpectraCount = 8;
    c.NoiseSigma = 0.2;
    TNoiseGenerator first;
    const TFFTValidationResult a = RunFFTValidation(first, c);
    c.OutputFile = folder.File("b.fil");
    TNoiseGenerator second;
    second.Reseed(99); // reseeded from the configuration
    const TFFTValidationResult b = RunFFTValidation(second, c);
    ASSERT_TRUE(a.Success && b.Success);
    EXPECT_EQ(a.PeakPower, b.PeakPower);
    TFilterbankReader ra, rb;
    ASSERT_TRUE(ra.Open(folder.File("a.fil")) && rb.Open(folder.File("b.fil")));
    std::vector<float> sa(256), sb(256);
    for (std::uint64_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(ra.ReadSpectrum(i, sa.data(), 256) && rb.ReadSpectrum(i, sb.data(), 256));
        ASSERT_EQ(sa, sb) << "spectrum " << i;
    }
}

// Writes to /dev/full fail with ENOSPC, and the result's message must carry the system's text for
// that error.
TEST(FftValidation, FullDiskFailsWithTheSystemReason) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TNoiseGenerator noise;
    TFFTValidationConfiguration c = Configuration("/dev/full", 1024);
    c.SpectraCount = 4;
    const TFFTValidationResult r = RunFFTValidation(noise, c);
    EXPECT_FALSE(r.Success);
    EXPECT_NE(r.Message.find("No space left on device"), std::string::npos) << r.Message;
}

TEST(FftValidation, ReportListsTheResultWithRegionalDecimals) {
    TFFTValidationResult r;
    r.ChannelWidthHz = 9375.0;
    r.ToneOffsetHz = 100000.0;
    r.ShiftedBin = 555;
    r.ExpectedChannel = 117;
    r.MeasuredChannel = 117;
    r.MeasuredOffsetHz = 98437.5;
    r.OffsetErrorHz = -1562.5;
    r.OffsetErrorChannels = -1.0 / 6.0;
    r.PeakPower = 12.25;
    r.LeakageDb = -3.5;
    r.SpectraWritten = 256;
    r.FileSizeBytes = 1000;
    // German regional settings use a comma as the decimal separator. Widths, fractions and powers
    // get six decimals; Hz offsets and dB get three. The locale is reset before the comparison, so
    // a failure cannot carry it into later tests.
    platform::SetRegionalLocaleForTesting(QLocale(QStringLiteral("de_DE")));
    const std::string report = FFTValidationReport(r, "/tmp/tone.fil");
    platform::ResetRegionalLocaleForTesting();
    EXPECT_EQ(report, "FFT VALIDATION RESULT\n\n"
                      "Channel width ............ 9375,000000 Hz\n"
                      "Requested tone offset .... 100000,000 Hz\n"
                      "Theoretical shifted bin .. 555\n"
                      "Theoretical output channel 117\n"
                      "Measured output channel .. 117\n"
                      "Measured tone offset ..... 98437,500 Hz\n"
                      "Frequency error .......... -1562,500 Hz\n"
                      "Fractional-bin error ..... -0,166667\n"
                      "Peak power ............... 12,250000\n"
                      "Adjacent leakage ......... -3,500 dB\n"
                      "Spectra written .......... 256\n"
                      "File size ................ 1000 bytes\n\n"
                      "Output file:\n/tmp/tone.fil");
}

TEST(FftValidation, HeaderStartTimeIsTheUtcClock) {
    TempFolder folder;
    // 18 October 2026 12:00 UTC (MJD 61331.5), local time two hours ahead.
    FixedClock clock({2026, 10, 0, 18, 12, 0, 0, 0}, {2026, 10, 0, 18, 14, 0, 0, 0});
    // The clock is uninstalled right after the run, before any assertion can return early.
    platform::InstallClockForTesting(&clock);
    TFFTValidationConfiguration c = Configuration(folder.File("utc.fil"));
    c.SpectraCount = 2;
    TNoiseGenerator noise;
    const TFFTValidationResult r = RunFFTValidation(noise, c);
    platform::InstallClockForTesting(nullptr);
    ASSERT_TRUE(r.Success) << r.Message;
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(c.OutputFile));
    // tstart is a Modified Julian Date taken from the clock's UTC reading, not the local one two
    // hours later.
    EXPECT_NEAR(reader.Header().tstart, 61331.5, 1e-9);
}
