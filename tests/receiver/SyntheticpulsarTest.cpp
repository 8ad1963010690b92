/*
 * Exercises the synthetic pulsar generator end to end: its seeded noise source, its refusal of bad
 * settings, the filterbank file it writes and how that file reads back. ReferenceNoise and
 * ReferencePulse recompute every sample independently, so the read-back tests compare each channel
 * with the formulas rather than with the generator's own output. GenerateSyntheticPulsar takes a
 * TNoiseGenerator, a configuration and an optional progress callback with a context pointer;
 * RecordProgress logs each call and can stop the run. Later tests open the written file with
 * TFilterbankReader, the checker and the waterfall engine, and one installs a fixed clock to pin
 * the header's start time.
 */
#include "receiver/Syntheticpulsar.h"

#include "filterbank/Filterbankchecker.h"
#include "filterbank/Filterbankreader.h"
#include "filterbank/Waterfallengine.h"
#include "platform/Clock.h"
#include "tests/support/FixedClock.h"
#include "tests/support/TempFolder.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using tessoral_test::FixedClock;
using tessoral_test::TempFolder;

namespace {

// The generator's formulas written out again, independently of the code under test.
struct ReferenceNoise {
    // Linear congruential state, kept below 2^32 by the modulo in Uniform.
    std::uint64_t state;
    // Box-Muller yields two values per pair of uniforms; the sine is held here and returned by the
    // next call.
    bool spareReady = false;
    double spareValue = 0.0;

    double Uniform() {
        // Dividing state+1 by 2^32+1 keeps every value strictly inside (0, 1), so the logarithm in
        // Gaussian stays finite.
        state = (state * 1664525u + 1013904223u) % 4294967296u;
        return (static_cast<double>(state) + 1.0) / 4294967297.0;
    }
    double Gaussian() {
        if (spareReady) {
            spareReady = false;
            return spareValue;
        }
        // r = sqrt(-2 ln u1) is the radius and 2π·u2 the angle; the cosine is returned now and the
        // sine is cached for the next call.
        const double u1 = std::max(Uniform(), 1e-12);
        const double u2 = Uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        spareValue = r * std::sin(2.0 * M_PI * u2);
        spareReady = true;
        return r * std::cos(2.0 * M_PI * u2);
    }
};

// A Gaussian pulse repeating with period P, peaking at P/2 + kP, at the centre time of spectrum i.
double ReferencePulse(const TSyntheticPulsarConfiguration& c, std::uint64_t i) {
    // Samples at the centre of spectrum i. With tsamp 0.01 s and period 0.5 s, i = 24 gives t =
    // 0.245 s, phase 0.49 and fromPeak = -0.005 s.
    const double t = (i + 0.5) * c.TsampSec;
    const double phase = t / c.PeriodSec - std::floor(t / c.PeriodSec); // 0..1, peak at 0.5
    const double fromPeak = (phase - 0.5) * c.PeriodSec;
    // Converts the full width at half maximum to a standard deviation, FWHM / 2.3548: a width of
    // 0.05 s gives sigma ≈ 0.0212 s.
    const double sigma = c.PulseFwhmSec / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    return c.Amplitude * std::exp(-fromPeak * fromPeak / (2.0 * sigma * sigma));
}

// 2 s at 10 ms gives 200 spectra of 16 channels, small enough to check value by value.
TSyntheticPulsarConfiguration SmallConfiguration(const std::string& path) {
    TSyntheticPulsarConfiguration c;
    c.OutputFile = path;
    c.Channels = 16;
    c.TsampSec = 0.01;
    c.DurationSec = 2.0;
    c.PeriodSec = 0.5;
    c.PulseFwhmSec = 0.05;
    return c;
}

std::vector<std::vector<float>> ReadAllSpectra(TFilterbankReader& reader) {
    std::vector<std::vector<float>> spectra(reader.SpectrumCount());
    const auto channels = static_cast<std::uint32_t>(reader.SamplesPerSpectrum());
    for (std::uint64_t i = 0; i < spectra.size(); ++i) {
        spectra[i].resize(channels);
        // EXPECT rather than ASSERT, so one bad read still returns the full-size table.
        EXPECT_TRUE(reader.ReadSpectrum(i, spectra[i].data(), channels)) << reader.LastError();
    }
    return spectra;
}

struct ProgressLog {
    std::vector<std::uint64_t> written;
    std::uint64_t planned = 0;
    std::size_t cancelAtCall = 0; // 0: never
};

// Records each call and returns false, asking the generator to stop, from call number cancelAtCall
// on. With cancelAtCall 3 the first two calls continue and the third cancels.
bool RecordProgress(std::uint64_t written, std::uint64_t planned, void* context) {
    auto* log = static_cast<ProgressLog*>(context);
    log->written.push_back(written);
    log->planned = planned;
    return log->cancelAtCall == 0 || log->written.size() < log->cancelAtCall;
}

} // namespace

TEST(NoiseGenerator, StartsFromTheDefaultState) {
    const TNoiseGenerator noise;
    // The default state equals the configuration's default Seed, which is checked further down.
    EXPECT_EQ(noise.state, 123456789u);
    EXPECT_FALSE(noise.hasSpare);
    EXPECT_EQ(noise.spare, 0.0);
}

TEST(NoiseGenerator, UniformFollowsTheCongruentialSequence) {
    TNoiseGenerator noise;
    // The first step is computed in 64 bits so the product cannot wrap before the modulo.
    const std::uint64_t first = (123456789ull * 1664525ull + 1013904223ull) % 4294967296ull;
    EXPECT_EQ(noise.Uniform(), (static_cast<double>(first) + 1.0) / 4294967297.0);
    EXPECT_EQ(noise.state, first);

    // Continues from the state the first call left, then compares 1000 further values exactly.
    ReferenceNoise reference{first};
    for (int k = 0; k < 1000; ++k) {
        const double u = noise.Uniform();
        ASSERT_EQ(u, reference.Uniform()) << "value " << k;
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(NoiseGenerator, GaussianPairsCosineThenCachedSine) {
    TNoiseGenerator noise;
    ReferenceNoise reference{123456789};
    for (int k = 0; k < 500; ++k)
        ASSERT_NEAR(noise.Gaussian(), reference.Gaussian(), 1e-12) << "value " << k;

    TNoiseGenerator pair;
    // The first call draws two uniforms and returns the cosine; the second returns the cached sine
    // without advancing the state.
    const double cosine = pair.Gaussian();
    ASSERT_TRUE(pair.hasSpare);
    const double cached = pair.spare;
    const std::uint32_t stateAfterPair = pair.state;
    EXPECT_EQ(pair.Gaussian(), cached);
    EXPECT_FALSE(pair.hasSpare);
    EXPECT_EQ(pair.state, stateAfterPair) << "the cached value draws no uniforms";
    EXPECT_NE(cosine, cached);
}

TEST(NoiseGenerator, SameSeedGivesSameSequence) {
    TNoiseGenerator a;
    TNoiseGenerator b;
    // Equal seeds must give equal sequences. After a is reseeded to 42 again, its first value must
    // differ from that of seed 43.
    a.Reseed(42);
    b.Reseed(42);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(a.Gaussian(), b.Gaussian());
    TNoiseGenerator c;
    c.Reseed(43);
    a.Reseed(42);
    EXPECT_NE(a.Gaussian(), c.Gaussian());
}

TEST(SyntheticPulsar, ConfigurationDefaults) {
    const TSyntheticPulsarConfiguration c;
    EXPECT_EQ(c.OutputFile, "synthetic_pulsar_dm0.fil");
    EXPECT_EQ(c.SourceName, "SYNTHETIC_PULSAR_DM0");
    EXPECT_EQ(c.CenterFrequencyHz, 1308000000u);
    EXPECT_EQ(c.SampleRateHz, 2400000u);
    EXPECT_EQ(c.Channels, 1024u);
    EXPECT_EQ(c.TsampSec, 0.002);
    // These defaults plan 60 / 0.002 = 30000 spectra, the count the progress test relies on.
    EXPECT_EQ(c.DurationSec, 60.0);
    EXPECT_EQ(c.PeriodSec, 1.0);
    EXPECT_EQ(c.PulseFwhmSec, 0.02);
    EXPECT_EQ(c.Amplitude, 10.0);
    EXPECT_EQ(c.Baseline, 1.0);
    EXPECT_EQ(c.NoiseSigma, 0.2);
    EXPECT_EQ(c.Seed, 123456789u);
    const TSyntheticPulsarResult r;
    EXPECT_FALSE(r.Success);
    EXPECT_FALSE(r.Cancelled);
    EXPECT_EQ(r.SpectraWritten + r.SpectraPlanned + r.FileSizeBytes, 0u);
    EXPECT_TRUE(r.Message.empty());
}

TEST(SyntheticPulsar, RefusesBadSettingsBeforeTouchingAFile) {
    TempFolder folder;
    const std::string path = folder.File("refused.fil");
    struct Case {
        const char* label;
        // A captureless generic lambda converts to this function pointer, so each row can state
        // its change inline.
        void (*change)(TSyntheticPulsarConfiguration&);
        const char* message;
    };
    // Each row starts from the small configuration and breaks one or two fields. A duration of
    // 0.001 s is shorter than one 0.01 s spectrum.
    const Case cases[] = {
        {"empty name", [](auto& c) { c.OutputFile = ""; }, "Synthetic output file name is empty."},
        {"blank name", [](auto& c) { c.OutputFile = " \t "; }, "Synthetic output file name is empty."},
        {"one channel", [](auto& c) { c.Channels = 1; }, "Synthetic channel count must be at least 2."},
        {"no sample rate", [](auto& c) { c.SampleRateHz = 0; },
         "Synthetic frequency parameters are invalid."},
        {"no centre", [](auto& c) { c.CenterFrequencyHz = 0; },
         "Synthetic frequency parameters are invalid."},
        {"zero tsamp", [](auto& c) { c.TsampSec = 0; }, "Synthetic timing parameters must be positive."},
        {"negative duration", [](auto& c) { c.DurationSec = -1; },
         "Synthetic timing parameters must be positive."},
        {"zero period", [](auto& c) { c.PeriodSec = 0; }, "Synthetic pulsar period must be positive."},
        {"zero width", [](auto& c) { c.PulseFwhmSec = 0; },
         "Pulse width must be positive and shorter than the period."},
        {"width equals period", [](auto& c) { c.PulseFwhmSec = c.PeriodSec; },
         "Pulse width must be positive and shorter than the period."},
        {"shorter than a spectrum", [](auto& c) { c.DurationSec = 0.001; },
         "Observation is shorter than one output spectrum."},
        // The order of the checks: the first failing rule speaks.
        {"name before channels", [](auto& c) { c.OutputFile = "", c.Channels = 0; },
         "Synthetic output file name is empty."},
        {"channels before rates", [](auto& c) { c.Channels = 0, c.SampleRateHz = 0; },
         "Synthetic channel count must be at least 2."},
    };
    for (const Case& testCase : cases) {
        TSyntheticPulsarConfiguration c = SmallConfiguration(path);
        testCase.change(c);
        TNoiseGenerator noise;
        const TSyntheticPulsarResult r = GenerateSyntheticPulsar(noise, c);
        EXPECT_FALSE(r.Success) << testCase.label;
        EXPECT_FALSE(r.Cancelled) << testCase.label;
        EXPECT_EQ(r.Message, testCase.message) << testCase.label;
        EXPECT_EQ(r.SpectraWritten, 0u) << testCase.label;
        // Every refusal happens before the output path is created.
        EXPECT_FALSE(std::filesystem::exists(path)) << testCase.label;
    }
}

TEST(SyntheticPulsar, SmallFileReadsBackAsTheIndependentComputation) {
    TempFolder folder;
    const TSyntheticPulsarConfiguration c = SmallConfiguration(folder.File("small.fil"));
    TNoiseGenerator noise;
    // The expected noise below therefore starts from c.Seed, not from 7.
    noise.Reseed(7); // the generator reseeds from the configuration itself
    const TSyntheticPulsarResult r = GenerateSyntheticPulsar(noise, c);
    ASSERT_TRUE(r.Success) << r.Message;
    EXPECT_EQ(r.Message, "Synthetic DM=0 pulsar filterbank created successfully.");
    EXPECT_EQ(r.SpectraPlanned, 200u);
    EXPECT_EQ(r.SpectraWritten, 200u);

    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(c.OutputFile)) << reader.LastError();
    EXPECT_EQ(r.FileSizeBytes, reader.FileSize());
    // The data after the header is 200 spectra of 16 channels of 32-bit floats, which is 12800
    // bytes.
    EXPECT_EQ(reader.FileSize(), reader.Header().HeaderSize + 200u * 16u * 4u);
    EXPECT_EQ(reader.Header().source_name, "SYNTHETIC_PULSAR_DM0");
    EXPECT_EQ(reader.Header().nchans, 16);
    EXPECT_EQ(reader.Header().nbits, 32);
    EXPECT_DOUBLE_EQ(reader.Header().tsamp, 0.01);
    ASSERT_EQ(reader.SpectrumCount(), 200u);

    const auto spectra = ReadAllSpectra(reader);
    ReferenceNoise reference{c.Seed};
    for (std::uint64_t i = 0; i < spectra.size(); ++i) {
        const double pulse = ReferencePulse(c, i);
        for (std::uint32_t ch = 0; ch < c.Channels; ++ch) {
            // Channels draw successive Gaussians in spectrum-then-channel order. The sum of noise,
            // baseline and pulse is clipped at zero, and the tolerance grows with the expected
            // magnitude.
            const double expected = std::max(0.0, reference.Gaussian() * c.NoiseSigma + c.Baseline + pulse);
            ASSERT_NEAR(spectra[i][ch], expected, 1e-5 * (1.0 + expected))
                << "spectrum " << i << " channel " << ch;
        }
    }
}

TEST(SyntheticPulsar, WithoutNoiseEveryChannelHoldsBaselinePlusPulse) {
    TempFolder folder;
    TSyntheticPulsarConfiguration c = SmallConfiguration(folder.File("quiet.fil"));
    // With zero sigma the noise term vanishes, so all 16 channels of a spectrum must be equal.
    c.NoiseSigma = 0.0;
    TNoiseGenerator noise;
    ASSERT_TRUE(GenerateSyntheticPulsar(noise, c).Success);
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(c.OutputFile)) << reader.LastError();
    const auto spectra = ReadAllSpectra(reader);
    std::uint64_t brightest = 0;
    for (std::uint64_t i = 0; i < spectra.size(); ++i) {
        const float expected = static_cast<float>(c.Baseline + ReferencePulse(c, i));
        for (float v : spectra[i])
            ASSERT_NEAR(v, expected, 1e-6f * expected) << "spectrum " << i;
        if (spectra[i][0] > spectra[brightest][0])
            brightest = i;
    }
    // Spectra 24 and 25 are centred 5 ms before and after the first peak at 0.25 s.
    EXPECT_TRUE(brightest == 24u || brightest == 25u) << brightest;
    EXPECT_NEAR(spectra[24][0], spectra[25][0], 1e-5f);
    // Spectrum 74 is 50 spectra, one 0.5 s period, after spectrum 24.
    EXPECT_NEAR(spectra[24][0], spectra[74][0], 1e-5f) << "the same phase one period later";
}

TEST(SyntheticPulsar, NegativeSumsAreWrittenAsZero) {
    TempFolder folder;
    TSyntheticPulsarConfiguration c = SmallConfiguration(folder.File("clipped.fil"));
    // An amplitude of 10 on a baseline of -5 peaks at +5, so only spectra near each pulse stay
    // positive and the rest clip to zero.
    c.Baseline = -5.0; // only the pulse's top rises above zero
    c.NoiseSigma = 0.0;
    TNoiseGenerator noise;
    ASSERT_TRUE(GenerateSyntheticPulsar(noise, c).Success);
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(c.OutputFile));
    int zeros = 0;
    for (const auto& spectrum : ReadAllSpectra(reader)) {
        for (float v : spectrum) {
            ASSERT_GE(v, 0.0f);
            zeros += v == 0.0f;
        }
    }
    // Some, but not all, of the 200 × 16 values are zero.
    EXPECT_GT(zeros, 0);
    EXPECT_LT(zeros, 200 * 16);
}

TEST(SyntheticPulsar, DefaultTimingPlansThirtyThousandSpectraAndReportsProgress301Times) {
    TempFolder folder;
    TSyntheticPulsarConfiguration c; // 60 s at 2 ms
    c.OutputFile = folder.File("progress.fil");
    c.Channels = 2; // keeps the file small; the count depends only on the timing
    ProgressLog log;
    TNoiseGenerator noise;
    const TSyntheticPulsarResult r = GenerateSyntheticPulsar(noise, c, RecordProgress, &log);
    ASSERT_TRUE(r.Success) << r.Message;
    EXPECT_EQ(r.SpectraPlanned, 30000u);
    EXPECT_EQ(r.SpectraWritten, 30000u);
    EXPECT_EQ(log.planned, 30000u);
    // Progress is reported after spectrum 1 and after every 100th spectrum from there (1, 101, …,
    // 29901), which is 300 calls, plus one final call at 30000.
    ASSERT_EQ(log.written.size(), 301u);
    for (std::size_t k = 0; k < 300; ++k)
        ASSERT_EQ(log.written[k], 1 + 100 * k);
    EXPECT_EQ(log.written.back(), 30000u);
    EXPECT_EQ(r.FileSizeBytes, std::filesystem::file_size(c.OutputFile));
}

TEST(SyntheticPulsar, CallbackCanCancelAndLeavesTheSpectraWrittenSoFar) {
    TempFolder folder;
    TSyntheticPulsarConfiguration c = SmallConfiguration(folder.File("cancelled.fil"));
    c.DurationSec = 10.0; // 1000 spectra
    ProgressLog log;
    log.cancelAtCall = 3; // after spectra 1, 101 and 201
    TNoiseGenerator noise;
    const TSyntheticPulsarResult r = GenerateSyntheticPulsar(noise, c, RecordProgress, &log);
    EXPECT_FALSE(r.Success);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(r.Message, "Synthetic generation cancelled.");
    EXPECT_EQ(r.SpectraPlanned, 1000u);
    // Spectrum 201 was written before the cancelling call, so it is counted and stays in the file.
    EXPECT_EQ(r.SpectraWritten, 201u);
    EXPECT_EQ(log.written, (std::vector<std::uint64_t>{1, 101, 201}));
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(c.OutputFile)) << reader.LastError();
    // The cancelled file still closes consistently: 201 whole spectra and no partial one.
    EXPECT_EQ(reader.SpectrumCount(), 201u) << "the file is closed with what was written";
    EXPECT_EQ(reader.TrailingBytes(), 0u);
}

TEST(SyntheticPulsar, HeaderStartTimeIsTheUtcClock) {
    TempFolder folder;
    // 18 October 2026 12:00 UTC (MJD 61331.5), local time two hours ahead.
    FixedClock clock({2026, 10, 0, 18, 12, 0, 0, 0}, {2026, 10, 0, 18, 14, 0, 0, 0});
    // The clock is installed only around the generation and removed before any ASSERT can return
    // early and leave it in place.
    platform::InstallClockForTesting(&clock);
    TNoiseGenerator noise;
    const TSyntheticPulsarResult r =
        GenerateSyntheticPulsar(noise, SmallConfiguration(folder.File("utc.fil")));
    platform::InstallClockForTesting(nullptr);
    ASSERT_TRUE(r.Success) << r.Message;
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(folder.File("utc.fil")));
    // The two fixed readings differ by two hours; tstart must match the first one, expressed as a
    // Modified Julian Date.
    EXPECT_NEAR(reader.Header().tstart, 61331.5, 1e-9);
}

TEST(SyntheticPulsar, FullDiskFailsWithTheSystemReasonAndNoSuccess) {
    // /dev/full opens but fails every write with ENOSPC, so the system text "No space left on
    // device" must reach the message.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    struct Case {
        const char* label;
        std::uint32_t channels;
        double durationSec;
        bool failsOnASpectrum; // a large spectrum overflows the stream's buffer at once
    };
    // At 4096 channels a spectrum is 16384 bytes, and the write fails on a spectrum. At 2
    // channels, 0.1 s is 50 spectra of 8 bytes, which stay buffered until the close fails.
    const Case cases[] = {{"large spectra", 4096, 1.0, true}, {"small file, fails at close", 2, 0.1, false}};
    for (const Case& testCase : cases) {
        TSyntheticPulsarConfiguration c = SmallConfiguration("/dev/full");
        c.Channels = testCase.channels;
        c.DurationSec = testCase.durationSec;
        TNoiseGenerator noise;
        const TSyntheticPulsarResult r = GenerateSyntheticPulsar(noise, c);
        EXPECT_FALSE(r.Success) << testCase.label;
        EXPECT_FALSE(r.Cancelled) << testCase.label;
        EXPECT_NE(r.Message.find("No space left on device"), std::string::npos)
            << testCase.label << ": " << r.Message;
        EXPECT_EQ(r.Message.find("created successfully"), std::string::npos) << testCase.label;
        if (testCase.failsOnASpectrum) {
            // rfind with position 0 checks that the message starts with this text.
            EXPECT_EQ(r.Message.rfind("Cannot write a complete filterbank spectrum.", 0), 0u) << r.Message;
            EXPECT_LT(r.SpectraWritten, r.SpectraPlanned);
        }
    }
}

// The road a user takes with a test file: CHECK .FIL passes it and the waterfall shows one pulse a period.
TEST(SyntheticPulsar, FilePassesTheCheckerAndItsWaterfallShowsThePulses) {
    TempFolder folder;
    TSyntheticPulsarConfiguration c; // 1 s period, 20 ms pulse at 2 ms
    c.OutputFile = folder.File("synthetic_pulsar_dm0.fil");
    c.Channels = 256;
    // 10 s at 2 ms is 5000 spectra, with ten pulses peaking at 0.5 s + k s.
    c.DurationSec = 10.0;
    TNoiseGenerator noise;
    ASSERT_TRUE(GenerateSyntheticPulsar(noise, c).Success);

    const TFilterbankCheckerResult check = TFilterbankChecker().Check(c.OutputFile);
    EXPECT_TRUE(check.Passed) << check.Report;
    EXPECT_EQ(check.Errors, 0) << check.Report;

    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(c.OutputFile));
    TWaterfallOptions options;
    options.SpectraPerColumn = 5; // 10 ms a column, 100 columns a period
    TWaterfallImage image;
    TWaterfallEngine engine;
    ASSERT_TRUE(engine.Build(reader, options, image)) << engine.LastError();
    // 5000 spectra at 5 per column give 1000 columns.
    ASSERT_EQ(image.Width, 1000);
    std::vector<double> columnMean(image.Width, 0.0);
    for (int column = 0; column < image.Width; ++column) {
        for (int row = 0; row < image.Height; ++row)
            columnMean[column] += image.Pixel(column, row);
        columnMean[column] /= image.Height;
    }
    // The pulse peaks at 0.5 s + k s, in column 50 + 100 k; away from it the columns are noise.
    for (int k = 0; k < 10; ++k) {
        const int peak = 50 + 100 * k;
        // 25 columns, a quarter period, from the peak lies far outside the 20 ms pulse.
        const double offPulse = columnMean[peak + 25];
        EXPECT_GT(columnMean[peak] - offPulse, 100.0) << "pulse " << k;
        // The peak at 0.5 s + k s falls on the boundary between columns peak-1 and peak, so either
        // may hold the larger mean; the column 50 ms earlier must be lower.
        EXPECT_GT(std::max(columnMean[peak - 1], columnMean[peak]), columnMean[peak - 5]) << "pulse " << k;
    }
}
