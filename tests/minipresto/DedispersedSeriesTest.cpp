// The dedispersion pass on files written by the test: bit for bit against the reference dedisperser,
// the delay edge cases, the RFI branch with hand-made arrays, non-finite samples, progress, refusals.
#include "minipresto/DedispersedSeries.h"

#include "minipresto/SigprocReader.h"
#include "platform/Memory.h"
#include "tests/minipresto/DedispersionFixtures.h"
#include "tests/minipresto/WorkerThreads.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

using namespace tessoral_test;

namespace {

// The outputs of one build, with the progress it reported. The outcome starts as Failed, so an
// early return cannot pass for Built.
struct BuildResult {
    DedispersionOutcome outcome = DedispersionOutcome::Failed;
    std::vector<float> raw;
    std::vector<std::uint8_t> mask;
    TMPTimeSeriesStats stats;
    TMPDedispersionInfo info;
    std::string error;
    ProgressRecorder progress;
};

// Passing nullptr for rfi builds without RFI cleaning. A pointer to RfiCleaning runs the cleaning
// branch.
BuildResult Build(const std::string& path, const TMPSigprocHeader& header, std::int64_t headerSize,
                  std::int64_t spectra, double dm, const RfiCleaning* rfi = nullptr) {
    BuildResult result;
    // Aggregate order: path, header, header size, spectrum count, DM, RFI cleaning.
    const DedispersedSeriesInput input{path, header, headerSize, spectra, dm, rfi};
    result.outcome = BuildDedispersedSeries(input, result.progress, result.raw, result.mask, result.stats,
                                            result.info, result.error);
    return result;
}

// Noise spectra written to a temporary filterbank. `values` keeps them channel-fastest, so value s
// × nchans + c is spectrum s, channel c.
struct GeneratedFile {
    TempFolder folder;
    TMPSigprocHeader header;
    std::vector<float> values;
    std::int64_t headerSize = 0;
    std::int64_t spectra = 0;
    std::string path;

    GeneratedFile(const TMPSigprocHeader& h, std::int64_t count, std::uint32_t seed = 7)
        : header(h), values(NoiseSpectra(count, h.nchans, seed, h.nbits == 2)), spectra(count) {
        // headerSize is the byte count WriteFilterbank returns, and the build starts reading
        // spectra after it. Tests that change `values` rewrite the file and store this count
        // again.
        path = folder.File("test.fil");
        headerSize = WriteFilterbank(path, header, values);
    }
    BuildResult Build(double dm, const RfiCleaning* rfi = nullptr) const {
        // The qualified name reaches the free Build, which the member of the same name would
        // otherwise hide.
        return ::Build(path, header, headerSize, spectra, dm, rfi);
    }
};

// Sizes and masks are compared first, then every sample with exact float equality. ASSERT stops at
// the first mismatch and names its index.
void ExpectSameSeries(const BuildResult& built, const ReferenceSeries& expected) {
    ASSERT_EQ(built.raw.size(), expected.raw.size());
    ASSERT_EQ(built.mask, expected.mask);
    for (std::size_t i = 0; i < expected.raw.size(); ++i)
        ASSERT_EQ(built.raw[i], expected.raw[i]) << "sample " << i;
}

// Float-exact comparison with the reference across block boundaries, both channel orders and both formats.
struct ReferenceCase {
    const char* name;
    std::int32_t nbits;
    std::int32_t nchans;
    double foff;
    std::int64_t spectra;
    double dm;
};

class DedispersedSeriesReference : public ::testing::TestWithParam<ReferenceCase> {};

// The statistics are checked against sums over the reference series in double, so they cover every
// output sample, including invalid ones.
TEST_P(DedispersedSeriesReference, MatchesDirectShiftAndInterpolate) {
    const ReferenceCase& c = GetParam();
    const GeneratedFile file(FilterbankGeometry(c.nbits, c.nchans, 0.000256, 430.0, c.foff), c.spectra);
    const BuildResult built = file.Build(c.dm);
    ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
    const ReferenceSeries expected = ReferenceDedisperse(file.header, file.values, c.dm);
    ExpectSameSeries(built, expected);

    double sum = 0.0, squares = 0.0;
    for (float v : expected.raw) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(expected.raw.size());
    EXPECT_EQ(built.stats.Samples, static_cast<std::int64_t>(expected.raw.size()));
    EXPECT_DOUBLE_EQ(built.stats.Mean, sum / n);
    EXPECT_DOUBLE_EQ(built.stats.Rms, std::sqrt(squares / n));
    // The standard deviation is compared within 1e-9, computed from a variance clamped at zero.
    EXPECT_NEAR(built.stats.StdDev, std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n))), 1e-9);
    // Every spectrum after the discarded ones yields one output sample.
    EXPECT_EQ(built.info.OutputSamples, c.spectra - built.info.InitialSpectraDiscarded);
    EXPECT_EQ(built.info.InputSpectra, c.spectra);
}

INSTANTIATE_TEST_SUITE_P(Cases, DedispersedSeriesReference,
                         ::testing::Values(ReferenceCase{"float_descending", 32, 48, -0.25, 5000, 7.3},
                                           ReferenceCase{"float_ascending", 32, 48, 0.25, 3100, 7.3},
                                           ReferenceCase{"twobit_descending", 2, 64, -0.5, 4200, 11.0},
                                           ReferenceCase{"float_dm0", 32, 16, -1.0, 2500, 0.0},
                                           // Channels past the last four, runs of odd length, a tail.
                                           ReferenceCase{"float_odd_channels", 32, 13, 0.37, 3001, 9.0},
                                           // Rows padded by a cache line in the ring.
                                           ReferenceCase{"float_padded_rows", 32, 256, -0.05, 1500, 20.0},
                                           ReferenceCase{"twobit_padded_rows", 2, 256, -0.05, 1500, 20.0},
                                           ReferenceCase{"one_channel", 32, 1, -1.0, 1500, 50.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// At DM 0 no channel is delayed, so no spectra are discarded. Each sample is the channel sum taken
// in double, divided by the channel count and cast to float.
TEST(DedispersedSeries, DmZeroGivesTheMeanOfEachSpectrum) {
    const GeneratedFile file(FilterbankGeometry(32, 16, 0.001, 1400.0, -1.0), 1200);
    const BuildResult built = file.Build(0.0);
    ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
    EXPECT_EQ(built.info.InitialSpectraDiscarded, 0);
    // With no delay the history still holds 2 spectra. In the next test a delay of 5 gives 7, the
    // discarded count plus 2.
    EXPECT_EQ(built.info.HistorySpectra, 2);
    EXPECT_EQ(built.info.BandDelaySec, 0.0);
    EXPECT_EQ(built.info.MaxShiftSamples, 0.0);
    ASSERT_EQ(built.raw.size(), 1200u);
    for (std::size_t s = 0; s < 1200; ++s) {
        double sum = 0.0;
        for (int c = 0; c < 16; ++c)
            sum += file.values[s * 16 + c];
        ASSERT_EQ(built.raw[s], static_cast<float>(sum / 16)) << s;
    }
}

// tsamp such that the top channel's delay is exactly 5.0 samples by the program's own arithmetic.
double TsampForFiveSamples(double low, double high, double dm) {
    // Starts from the delay formula solved for a 5-sample shift. Rounding can leave
    // ChannelShiftSamples a hair away from 5.0, so tsamp is stepped one ulp at a time, for at most
    // 64 steps.
    double tsamp = kDispersionConstant * dm * (1.0 / (low * low) - 1.0 / (high * high)) / 5.0;
    for (int i = 0; i < 64 && ChannelShiftSamples(high, low, dm, tsamp) != 5.0; ++i)
        tsamp = std::nextafter(tsamp, ChannelShiftSamples(high, low, dm, tsamp) > 5.0 ? 1.0 : 0.0);
    return tsamp;
}

TEST(DedispersedSeries, DelayOfExactlyFiveSamplesTakesSpectrumZeroAloneFirst) {
    const double tsamp = TsampForFiveSamples(400.0, 401.0, 3.0);
    ASSERT_EQ(ChannelShiftSamples(401.0, 400.0, 3.0, tsamp), 5.0);
    // Channel 0 at 401 MHz has the delay 5, channel 1 at 400 MHz none.
    TMPSigprocHeader header = FilterbankGeometry(32, 2, tsamp, 401.0, -1.0);
    // 2 channels × 40 spectra. Channel 0 holds 100 + i and channel 1 holds 1000 + i, so every
    // value is distinct and shows which spectrum it came from.
    std::vector<float> values(2 * 40);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 2 == 0 ? 100 + i : 1000 + i);
    TempFolder folder;
    const std::int64_t headerSize = WriteFilterbank(folder.File("five.fil"), header, values);
    const BuildResult built = Build(folder.File("five.fil"), header, headerSize, 40, 3.0);
    ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
    EXPECT_EQ(built.info.MaxShiftSamples, 5.0);
    // A whole-sample delay of 5 discards exactly 5 spectra. The history is 5 + 2 = 7.
    EXPECT_EQ(built.info.InitialSpectraDiscarded, 5);
    EXPECT_EQ(built.info.HistorySpectra, 7);
    ASSERT_EQ(built.raw.size(), 35u);
    // The first output belongs to spectrum 5: channel 0 from spectrum 0 alone, channel 1 from spectrum 5.
    EXPECT_EQ(built.raw[0], static_cast<float>((values[0] + static_cast<double>(values[5 * 2 + 1])) / 2));
    EXPECT_EQ(built.raw[1], static_cast<float>((values[2] + static_cast<double>(values[6 * 2 + 1])) / 2));
}

// Channels run 150, 148, …, 136 MHz. The first channel is highest and arrives first, so it is
// delayed the most.
TEST(DedispersedSeries, DescendingChannelsDelayTheFirstChannelMost) {
    const GeneratedFile file(FilterbankGeometry(32, 8, 0.0005, 150.0, -2.0), 2000);
    const BuildResult built = file.Build(10.0);
    ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
    EXPECT_EQ(built.info.LowFrequencyMHz, 136.0);
    EXPECT_EQ(built.info.HighFrequencyMHz, 150.0);
    // 4148.808 × 10 × (1/136² − 1/150²) ≈ 0.3992 s, that is 798.3 samples at 0.5 ms, so 799
    // spectra are discarded.
    const double expectedBand = 4148.808 * 10.0 * (1.0 / (136.0 * 136.0) - 1.0 / (150.0 * 150.0));
    EXPECT_DOUBLE_EQ(built.info.BandDelaySec, expectedBand);
    EXPECT_DOUBLE_EQ(built.info.MaxShiftSamples, expectedBand / 0.0005);
    EXPECT_EQ(built.info.InitialSpectraDiscarded, static_cast<int>(std::ceil(expectedBand / 0.0005)));
}

// With one channel the low and high frequencies coincide, so even DM 500 gives no delay and the
// file's values come back unchanged.
TEST(DedispersedSeries, OneChannelHasNoDelay) {
    const GeneratedFile file(FilterbankGeometry(32, 1, 0.001, 100.0, -1.0), 50);
    const BuildResult built = file.Build(500.0);
    ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
    EXPECT_EQ(built.info.LowFrequencyMHz, built.info.HighFrequencyMHz);
    EXPECT_EQ(built.info.MaxShiftSamples, 0.0);
    EXPECT_EQ(built.raw, std::vector<float>(file.values.begin(), file.values.end()));
}

// Each case breaks one header field or input. All of them must be refused by
// CheckDedispersionInput alone, before any file exists.
TEST(DedispersedSeries, RefusalsBeforeAnythingIsRead) {
    struct Case {
        const char* name;
        std::int32_t nbits, nchans, nifs;
        double tsamp, fch1, dm;
        std::int64_t spectra;
        const char* message;
    };
    // 2 bits × 6 channels are 12 bits, one and a half bytes. That is why the 2-bit, 6-channel case
    // gets the byte-boundary message.
    const Case cases[] = {
        {"8-bit", 8, 16, 1, 0.001, 1400, 10, 100,
         "MiniPresto processing currently supports 32-bit float and packed unsigned 2-bit filterbank data."},
        {"two IFs", 32, 16, 2, 0.001, 1400, 10, 100, "Current MiniPresto processing supports only nifs = 1."},
        {"no channels", 32, 0, 1, 0.001, 1400, 10, 100, "Invalid number of filterbank channels."},
        {"2-bit, 6 channels", 2, 6, 1, 0.001, 1400, 10, 100,
         "Filterbank spectrum does not end on a byte boundary."},
        {"tsamp 0", 32, 16, 1, 0.0, 1400, 10, 100, "Invalid SIGPROC tsamp."},
        {"tsamp NaN", 32, 16, 1, std::nan(""), 1400, 10, 100, "Invalid SIGPROC tsamp."},
        {"negative DM", 32, 16, 1, 0.001, 1400, -1, 100, "Dispersion measure cannot be negative."},
        {"DM NaN", 32, 16, 1, 0.001, 1400, std::nan(""), 100, "Invalid dispersion measure (DM)."},
        {"no spectra", 32, 16, 1, 0.001, 1400, 10, 0, "No complete spectra found."},
    };
    for (const Case& c : cases) {
        TMPSigprocHeader header = FilterbankGeometry(c.nbits, c.nchans, c.tsamp, c.fch1, -1.0);
        header.nifs = c.nifs;
        std::string error;
        EXPECT_FALSE(CheckDedispersionInput(header, c.dm, c.spectra, error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
    }
    TMPSigprocHeader header = FilterbankGeometry(32, 16, 0.001, 1400, -1.0);
    std::string error;
    // DM 0 with a single spectrum is the smallest input accepted.
    EXPECT_TRUE(CheckDedispersionInput(header, 0.0, 1, error));
}

// These refusals come from the delay computation. The path never exists, so the build must refuse
// before opening it, before any progress and with an empty series.
TEST(DedispersedSeries, DelayRefusalsNameTheirCause) {
    struct Case {
        const char* name;
        double fch1, foff, dm;
        std::int64_t spectra;
        const char* message;
    };
    // Stepping down 1 MHz from 10 MHz over 16 channels reaches −5 MHz. A foff of 0 puts every
    // channel at one frequency. A DM of 1e308 overflows the delay.
    const Case cases[] = {
        {"band reaching 0 MHz", 10.0, -1.0, 5, 100, "Invalid channel frequencies for dedispersion."},
        {"NaN frequency", std::nan(""), -1.0, 5, 100, "Invalid channel frequencies for dedispersion."},
        {"channels at one frequency", 1400.0, 0.0, 30, 100, "Invalid channel frequencies for dedispersion."},
        {"N equal to D", 150.0, -2.0, 10.0, 0, "Observation is too short for the requested DM delay."},
        {"overflowing delay", 150.0, -2.0, 1e308, 1000,
         "Observation is too short for the requested DM delay."},
    };
    for (Case c : cases) {
        const TMPSigprocHeader header = FilterbankGeometry(32, 16, 0.0005, c.fch1, c.foff);
        // Zero marks the case whose spectrum count is taken from the delays, equal to the
        // discarded count.
        if (c.spectra == 0) {
            DedispersionDelays delays;
            std::string ignored;
            ComputeDedispersionDelays(c.fch1, c.foff, 16, 0.0005, c.dm, 1 << 30, delays, ignored);
            c.spectra = delays.InitialSpectraDiscarded; // N = D: nothing left after the discarded spectra
        }
        // Header size 100 is arbitrary, since the file is never read.
        const BuildResult built = Build("/nonexistent/never-opened.fil", header, 100, c.spectra, c.dm);
        EXPECT_EQ(built.outcome, DedispersionOutcome::Refused) << c.name;
        EXPECT_EQ(built.error, c.message) << c.name;
        EXPECT_TRUE(built.progress.positions.empty()) << c.name;
        EXPECT_TRUE(built.raw.empty()) << c.name;
    }
}

// Exactly one spectrum past the discarded ones yields a single output sample, and it still matches
// the reference.
TEST(DedispersedSeries, OneSpectrumMoreThanTheDelayGivesOneSample) {
    DedispersionDelays delays;
    std::string error;
    ASSERT_TRUE(ComputeDedispersionDelays(430.0, -0.25, 48, 0.000256, 7.3, 1 << 20, delays, error));
    // The delays come from the same geometry and DM that the file is then written with.
    const std::int64_t n = delays.InitialSpectraDiscarded + 1;
    const GeneratedFile file(FilterbankGeometry(32, 48, 0.000256, 430.0, -0.25), n);
    const BuildResult built = file.Build(7.3);
    ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
    ExpectSameSeries(built, ReferenceDedisperse(file.header, file.values, 7.3));
    EXPECT_EQ(built.raw.size(), 1u);
}

TEST(DedispersedSeries, NonFiniteSampleMakesOnlyItsOutputsInvalid) {
    // 15 channels: the last, where the NaN is, is added on its own after groups of four.
    const TMPSigprocHeader header = FilterbankGeometry(32, 15, 0.000256, 430.0, -0.5);
    // A mutable copy, so that the bad values can be placed and the file rewritten.
    GeneratedFile file(header, 2000);
    // The NaN sits in spectrum 1500, channel 14, the last of 15 channels. The infinity sits in
    // spectrum 700, channel 9, inside a group of four.
    file.values[1500 * 15 + 14] = std::numeric_limits<float>::quiet_NaN();
    file.values[700 * 15 + 9] = std::numeric_limits<float>::infinity();
    file.headerSize = WriteFilterbank(file.path, header, file.values);
    const BuildResult built = file.Build(4.0);
    ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
    const ReferenceSeries expected = ReferenceDedisperse(header, file.values, 4.0);
    ExpectSameSeries(built, expected);
    // Each bad value reaches at most the two samples that interpolate across it.
    const auto invalid = std::count(built.mask.begin(), built.mask.end(), 0);
    EXPECT_GE(invalid, 2);
    EXPECT_LE(invalid, 4);
    for (std::size_t i = 0; i < built.raw.size(); ++i)
        if (!built.mask[i]) {
            EXPECT_EQ(built.raw[i], 0.0f);
        }
    EXPECT_TRUE(std::isfinite(built.stats.Mean));
}

// The RFI branch, fed hand-made outputs of the RFI analysis.
struct HandMadeRfi {
    // Per-channel level and noise, per-channel permanent flags, and a block × channel mask indexed
    // block × nchans + channel.
    std::vector<double> level, noise;
    std::vector<std::uint8_t> permanent, mask;
    RfiCleaning cleaning;

    HandMadeRfi(std::int32_t nchans, std::int64_t spectra, std::int32_t blockSamples) {
        // Ceiling division: 3000 spectra in blocks of 128 give 24 blocks, the last one partial.
        const std::int64_t blocks = (spectra + blockSamples - 1) / blockSamples;
        level.resize(nchans);
        noise.resize(nchans);
        permanent.assign(nchans, 0);
        mask.assign(static_cast<std::size_t>(blocks * nchans), 0);
        for (int c = 0; c < nchans; ++c) {
            level[c] = 10.0 + 0.25 * c;
            noise[c] = 0.3 + 0.01 * c;
        }
        // Channel 2 is flagged as permanent.
        permanent[2] = 1;
        // A noise this small makes channel 5 degenerate, so the cleaning leaves it out.
        noise[5] = 1e-21; // degenerate: left out
        // Every third block masks one channel, chosen by the block number modulo the channel
        // count, so the masked channel moves from block to block.
        for (std::int64_t b = 0; b < blocks; b += 3)
            mask[static_cast<std::size_t>(b * nchans + (b % nchans))] = 1;
        // Block 4 masked in all but three channels: its samples fall below the good-channel minimum.
        for (int c = 3; c < nchans; ++c)
            mask[static_cast<std::size_t>(4 * nchans + c)] = 1;
        // Fields in order: level, noise, permanent, mask, block length in spectra, then 8.
        cleaning = {level, noise, permanent, mask, blockSamples, 8};
    }
};

TEST(DedispersedSeries, RfiCleaningLeavesOutMaskedCellsAndFlattensTheBand) {
    const TMPSigprocHeader header = FilterbankGeometry(32, 16, 0.000256, 430.0, -0.5);
    GeneratedFile file(header, 3000);
    // The NaN sits in spectrum 900, channel 7, among cells the mask leaves in.
    file.values[900 * 16 + 7] = std::numeric_limits<float>::quiet_NaN();
    file.headerSize = WriteFilterbank(file.path, header, file.values);
    // Blocks of 128 over 3000 spectra match the file's length, so every sample has a mask row.
    const HandMadeRfi rfi(16, 3000, 128);
    const BuildResult built = file.Build(4.0, &rfi.cleaning);
    ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
    const ReferenceSeries expected = ReferenceDedisperse(header, file.values, 4.0, &rfi.cleaning);
    ExpectSameSeries(built, expected);

    // Samples that the reference marks invalid are the neutral-filled ones, and the build must
    // count exactly as many.
    const auto neutral = std::count(expected.mask.begin(), expected.mask.end(), 0);
    EXPECT_GT(neutral, 100);
    EXPECT_EQ(built.info.neutral_filled_samples, neutral);
    EXPECT_EQ(built.info.evaluated_samples, static_cast<std::int64_t>(expected.raw.size()));
    EXPECT_GT(built.info.good_channel_samples, 0);
    // The average is the good-channel samples divided by the samples evaluated.
    EXPECT_DOUBLE_EQ(built.info.average_good_channels,
                     static_cast<double>(built.info.good_channel_samples) / built.info.evaluated_samples);
    // The neutral zeros count in the raw statistics like every other value.
    EXPECT_EQ(built.stats.Samples, static_cast<std::int64_t>(expected.raw.size()));
    // The sums run over the reference series, neutral zeros included.
    double sum = 0.0, squares = 0.0;
    for (float v : expected.raw) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    EXPECT_DOUBLE_EQ(built.stats.Mean, sum / static_cast<double>(expected.raw.size()));
    EXPECT_DOUBLE_EQ(built.stats.Rms, std::sqrt(squares / static_cast<double>(expected.raw.size())));
    EXPECT_EQ(built.stats.Minimum, *std::min_element(expected.raw.begin(), expected.raw.end()));
    EXPECT_EQ(built.stats.Maximum, *std::max_element(expected.raw.begin(), expected.raw.end()));
}

// Channel delays of up to 12 spectra reach back over several blocks of 5 and of 1 spectrum.
TEST(DedispersedSeries, RfiBlocksShorterThanTheChannelDelays) {
    // 16 channels of 0.5 MHz at 430 MHz and DM 4 give the delays of up to 12 spectra described
    // above.
    const TMPSigprocHeader header = FilterbankGeometry(32, 16, 0.000256, 430.0, -0.5);
    const GeneratedFile file(header, 3000);
    // Blocks of 5 and of 1 spectrum, so a delayed read crosses block boundaries many times.
    for (const std::int32_t blockSamples : {5, 1}) {
        const HandMadeRfi rfi(16, 3000, blockSamples);
        const BuildResult built = file.Build(4.0, &rfi.cleaning);
        ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
        ExpectSameSeries(built, ReferenceDedisperse(header, file.values, 4.0, &rfi.cleaning));
    }
}

TEST(DedispersedSeries, RfiMaskShorterThanTheFileIsAnInternalFailure) {
    const GeneratedFile file(FilterbankGeometry(32, 16, 0.000256, 430.0, -0.5), 3000);
    HandMadeRfi rfi(16, 3000, 128);
    // 10 blocks of 16 channels cover only 1280 spectra. The build must fail with its internal
    // message and not read past the mask.
    rfi.mask.resize(10 * 16);
    rfi.cleaning.Mask = rfi.mask;
    const BuildResult built = file.Build(4.0, &rfi.cleaning);
    // This is Failed, not Refused: the input passed its checks and the failure came during the
    // pass.
    EXPECT_EQ(built.outcome, DedispersionOutcome::Failed);
    EXPECT_EQ(built.error, "Internal RFI mask index overflow during dedispersion.");
}

// Progress runs to 1000, with one position per 1024 spectra plus the last. 3000 spectra give 3 + 1
// = 4 positions. With cleaning they start at 400, not 0.
TEST(DedispersedSeries, ProgressPositionsAndCountTexts) {
    struct Case {
        std::int64_t spectra;
        bool rfi;
        std::vector<int> positions;
        std::vector<std::string> statuses;
    };
    // Without cleaning the opening status is followed by a count every 16384 spectra and at the
    // end. 40000 spectra give counts at 16384, 32768 and 40000.
    const Case cases[] = {
        {3000,
         false,
         {0, 341, 682, 1000},
         {"Reading and dedispersing filterbank...", "Dedispersion: 3000 / 3000"}},
        {3000,
         true,
         {400, 604, 809, 1000},
         {"Applying RFI mask, flattening bandpass and dedispersing...",
          "RFI-cleaned dedispersion: 3000 / 3000"}},
        {40000,
         false,
         {},
         {"Reading and dedispersing filterbank...", "Dedispersion: 16384 / 40000",
          "Dedispersion: 32768 / 40000", "Dedispersion: 40000 / 40000"}},
    };
    for (const Case& c : cases) {
        const GeneratedFile file(FilterbankGeometry(32, 16, 0.001, 1400.0, -1.0), c.spectra);
        const HandMadeRfi rfi(16, c.spectra, 64);
        const BuildResult built = file.Build(0.0, c.rfi ? &rfi.cleaning : nullptr);
        ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
        // An empty list skips the position check. That case relies on the count and the final 1000
        // alone.
        if (!c.positions.empty()) {
            EXPECT_EQ(built.progress.positions, c.positions);
        }
        EXPECT_EQ(built.progress.positions.back(), 1000);
        EXPECT_EQ(built.progress.positions.size(), static_cast<std::size_t>((c.spectra + 1023) / 1024 + 1));
        EXPECT_EQ(built.progress.statuses, c.statuses);
        // Messages are pumped once for each status text.
        EXPECT_EQ(built.progress.pumps, static_cast<int>(c.statuses.size()));
    }
    // A 2-bit file has its own opening status.
    const GeneratedFile twoBit(FilterbankGeometry(2, 4, 0.001, 1400.0, -1.0), 100);
    EXPECT_EQ(twoBit.Build(0.0).progress.statuses.front(),
              "Reading 2-bit filterbank, unpacking and dedispersing...");
}

TEST(DedispersedSeries, StatisticsKeepTheFirstOfTiedExtremes) {
    const TMPSigprocHeader header = FilterbankGeometry(32, 1, 0.001, 1400.0, -1.0);
    // 5 appears at indices 1 and 3, and 1 at indices 2 and 5. The statistics must keep the first
    // index of each.
    const std::vector<float> values = {2, 5, 1, 5, 3, 1, 4};
    TempFolder folder;
    const std::int64_t headerSize = WriteFilterbank(folder.File("ties.fil"), header, values);
    const BuildResult built = Build(folder.File("ties.fil"), header, headerSize, 7, 0.0);
    ASSERT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
    EXPECT_EQ(built.stats.Maximum, 5.0f);
    EXPECT_EQ(built.stats.MaximumIndex, 1);
    EXPECT_EQ(built.stats.Minimum, 1.0f);
    EXPECT_EQ(built.stats.MinimumIndex, 2);
}

TEST(DedispersedSeries, FileShorterThanCountedFailsWithTheReadError) {
    const GeneratedFile file(FilterbankGeometry(32, 16, 0.001, 1400.0, -1.0), 3000);
    // Keeps the header, 2500 of the 3000 counted spectra and 10 stray bytes, so reading the rest
    // fails.
    ASSERT_EQ(truncate(file.path.c_str(), file.headerSize + 2500 * 16 * 4 + 10), 0);
    const BuildResult built = file.Build(0.0);
    EXPECT_EQ(built.outcome, DedispersionOutcome::Failed);
    EXPECT_FALSE(built.error.empty());
    // A file gone since it was opened.
    const BuildResult gone = ::Build(file.folder.File("gone.fil"), file.header, file.headerSize, 3000, 0.0);
    // The build opens the file itself, so a file that is gone fails with the path and the system's
    // error text.
    EXPECT_EQ(gone.outcome, DedispersionOutcome::Failed);
    EXPECT_EQ(gone.error,
              "Cannot open file \"" + file.folder.File("gone.fil") + "\". No such file or directory");
    // A file that grew since it was opened is read for the spectra counted then.
    GeneratedFile grown(FilterbankGeometry(32, 16, 0.001, 1400.0, -1.0), 3000);
    // The file holds 3000 spectra, but only the 2000 counted are read.
    const BuildResult fewer = ::Build(grown.path, grown.header, grown.headerSize, 2000, 0.0);
    ASSERT_EQ(fewer.outcome, DedispersionOutcome::Built) << fewer.error;
    EXPECT_EQ(fewer.raw.size(), 2000u);
}

TEST(DedispersedSeries, HostileGeometryIsRefusedBeforeAllocating) {
    // A high DM over a wide, low band of many channels: a history of hundreds of thousands of spectra of
    // 262,144 channels. The file is sparse; nothing of it is read.
    TempFolder folder;
    // 2-bit, 262144 channels of 25 kHz reaching down from 7000 MHz, at DM 1000.
    const TMPSigprocHeader header = FilterbankGeometry(2, 262144, 0.000064, 7000.0, -0.025);
    DedispersionDelays delays;
    std::string error;
    // An INT64_MAX limit lets the delay computation return the full discarded count without
    // refusing.
    ASSERT_TRUE(ComputeDedispersionDelays(header.fch1, header.foff, header.nchans, header.tsamp, 1000.0,
                                          INT64_MAX, delays, error));
    const std::int64_t spectra = delays.InitialSpectraDiscarded + 10;
    const std::string path = folder.File("hostile.fil");
    // Creates an empty file, then truncate sets its length. No data is written, and the build
    // refuses before reading any.
    std::fclose(std::fopen(path.c_str(), "wb"));
    ASSERT_EQ(truncate(path.c_str(), 100 + spectra * SigprocBytesPerSpectrum(header)), 0);
    const BuildResult built = Build(path, header, 100, spectra, 1000.0);
    EXPECT_EQ(built.outcome, DedispersionOutcome::Refused);
    // The message begins with this text. The rest, naming the size, is not pinned, except that it
    // ends with a full stop.
    EXPECT_EQ(built.error.rfind("Not enough memory to build the time series: the history ring needs ", 0), 0u)
        << built.error;
    EXPECT_EQ(built.error.back(), '.');
    EXPECT_TRUE(built.raw.empty());
}

TEST(DedispersedSeries, BlockBeyondThirtyTwoBitReadsIsRefused) {
    // 1024 spectra of 524,288 float channels are 2 GiB, one byte more than a 32-bit count holds.
    TempFolder folder;
    // 524288 float channels are 2 MiB a spectrum, and a block of 1024 spectra is 2 GiB, 2³¹ bytes.
    const TMPSigprocHeader header = FilterbankGeometry(32, 524288, 0.001, 1400.0, -0.0001);
    const std::string path = folder.File("wide.fil");
    std::fclose(std::fopen(path.c_str(), "wb"));
    // Two spectra are enough, since the block size is checked before anything is read.
    ASSERT_EQ(truncate(path.c_str(), 100 + 2 * SigprocBytesPerSpectrum(header)), 0);
    const BuildResult built = Build(path, header, 100, 2, 0.0);
    EXPECT_EQ(built.outcome, DedispersionOutcome::Refused);
    EXPECT_EQ(built.error, "Read block too large for 32-bit I/O.");
}

TEST(DedispersedSeries, FailedAllocationEndsInTheMemoryMessage) {
    const GeneratedFile file(FilterbankGeometry(2, 16, 0.001, 1400.0, -1.0), 3000);
    // Each skip value is expected to fail a different allocation, in the order ring, read buffers,
    // series.
    const char* expected[] = {"the history ring", "the read buffers", "the time series"};
    for (int skip = 0; skip < 3; ++skip) {
        // The fault is cleared right after each build, so it cannot reach the checks or the next
        // iteration.
        platform::InjectAllocationFault(skip);
        const BuildResult built = file.Build(0.0);
        platform::ClearAllocationFaults();
        EXPECT_EQ(built.outcome, DedispersionOutcome::Refused);
        EXPECT_EQ(built.error.rfind(
                      std::string("Not enough memory to build the time series: ") + expected[skip], 0),
                  0u)
            << built.error;
    }
}

// The build at 1, 2 and every thread: every sample, mask byte, statistic and count the same, bit for bit,
// across batches that wrap the ring (1024 channels: a batch of 3072 spectra), with and without RFI
// cleaning, with a non-finite sample. At a DM whose delay is nearly a batch long, the third batch starts
// a few rows into the ring without reaching its end: only that start tells the kernel to copy the ring's
// first rows past its end again, where the batch's first sums, reaching back across the end, read them.
struct ThreadCase {
    // Fields of one case: name, bit depth, channel count, spectrum count, whether RFI cleaning
    // runs, DM, and whether a batch starts in the repeated rows.
    const char* name;
    std::int32_t nbits;
    std::int32_t nchans;
    std::int64_t spectra;
    bool rfi;
    double dm;
    bool batchInRepeatedRows; // a batch starts in the rows repeated past the ring's end and stays short of it
};

// Whether a batch other than the first starts within the ring's first kDedispersionGroupReach rows and
// ends before the ring does; the ring holds `discarded` + 1 spectra of history and a batch.
bool SomeBatchStartsInTheRepeatedRows(std::int64_t spectra, std::int64_t discarded, std::int64_t batch) {
    // The ring holds the discarded spectra plus one, plus a batch. For the last case that is 3063
    // + 1 + 3072 = 6136 rows.
    const std::int64_t rows = discarded + 1 + batch;
    // Starts at the second batch: the first batch is never a wrap candidate.
    for (std::int64_t pushed = batch; pushed < spectra; pushed += batch) {
        const std::int64_t slot = pushed % rows;
        // The last batch is shorter when the file ends first. For the last case, pushed = 6144
        // gives slot 8, and 8 + 1024 ≤ 6136, so the function returns true.
        if (slot > 0 && slot < kDedispersionGroupReach && slot + std::min(batch, spectra - pushed) <= rows)
            return true;
    }
    return false;
}

class DedispersedSeriesThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(DedispersedSeriesThreads, SameSeriesAtEveryThreadCount) {
    const ThreadCase& c = GetParam();
    // foff is −16/nchans, so the band stays 16 MHz wide whatever the channel count.
    const TMPSigprocHeader header = FilterbankGeometry(c.nbits, c.nchans, 0.000256, 430.0, -16.0 / c.nchans);
    GeneratedFile file(header, c.spectra);
    // Only the float files get a NaN, 3000 spectra before the end in channel 17. The file is then
    // rewritten.
    if (c.nbits == 32) {
        file.values[(c.spectra - 3000) * c.nchans + 17] = std::numeric_limits<float>::quiet_NaN();
        file.headerSize = WriteFilterbank(file.path, header, file.values);
    }
    // Blocks of 300 spectra.
    const HandMadeRfi rfi(c.nchans, c.spectra, 300);
    const RfiCleaning* cleaning = c.rfi ? &rfi.cleaning : nullptr;
    std::vector<BuildResult> builds;
    // One build per thread count, each with the worker count fixed by the scope.
    for (const int threads : PassThreadCounts()) {
        const ScopedWorkerThreads fixed(threads);
        builds.push_back(file.Build(c.dm, cleaning));
        ASSERT_EQ(builds.back().outcome, DedispersionOutcome::Built) << builds.back().error;
    }
    // More than one batch, so that the ring wraps.
    const std::int64_t batch = DedispersionKernel::BatchSpectraFor(c.nchans);
    // More than two batches are required, so the ring wraps at least once.
    ASSERT_GT(c.spectra, 2 * batch);
    const ReferenceSeries expected = ReferenceDedisperse(header, file.values, c.dm, cleaning);
    // The number of discarded spectra is taken from the reference's length.
    const auto discarded = c.spectra - static_cast<std::int64_t>(expected.raw.size());
    // Confirms that each case does or does not reach the repeated rows as its flag says, so the
    // last case really exercises that path.
    ASSERT_EQ(SomeBatchStartsInTheRepeatedRows(c.spectra, discarded, batch), c.batchInRepeatedRows);
    // Only the first build is compared with the reference. Every other build is compared with it
    // byte for byte.
    ExpectSameSeries(builds[0], expected);
    for (std::size_t i = 1; i < builds.size(); ++i) {
        SCOPED_TRACE(i);
        const BuildResult& one = builds[0];
        const BuildResult& more = builds[i];
        ASSERT_EQ(more.raw.size(), one.raw.size());
        EXPECT_EQ(std::memcmp(more.raw.data(), one.raw.data(), one.raw.size() * sizeof(float)), 0);
        EXPECT_EQ(more.mask, one.mask);
        // The statistics are compared as raw bytes, so even differences in the last bit or in NaN
        // payloads count.
        EXPECT_EQ(std::memcmp(&more.stats, &one.stats, sizeof one.stats), 0);
        EXPECT_EQ(more.info.OutputSamples, one.info.OutputSamples);
        EXPECT_EQ(more.info.neutral_filled_samples, one.info.neutral_filled_samples);
        EXPECT_EQ(more.info.good_channel_samples, one.info.good_channel_samples);
        EXPECT_EQ(more.info.evaluated_samples, one.info.evaluated_samples);
        EXPECT_EQ(more.info.average_good_channels, one.info.average_good_channels);
        EXPECT_EQ(more.progress.positions, one.progress.positions);
        EXPECT_EQ(more.progress.statuses, one.progress.statuses);
    }
}

// Delay and batch in the last case give the start at row 8 traced in
// SomeBatchStartsInTheRepeatedRows.
INSTANTIATE_TEST_SUITE_P(
    Cases, DedispersedSeriesThreads,
    ::testing::Values(ThreadCase{"float_1024_channels", 32, 1024, 9000, false, 5.0, false},
                      ThreadCase{"twobit_1024_channels", 2, 1024, 9500, false, 5.0, false},
                      ThreadCase{"twobit_rfi", 2, 1024, 9500, true, 5.0, false},
                      ThreadCase{"float_rfi", 32, 1024, 9000, true, 5.0, false},
                      // A delay of 3063 spectra: the third batch starts at row 8.
                      ThreadCase{"twobit_batch_at_ring_start", 2, 1024, 7168, false, 443.93, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The sums of a long file are handed to the worker pool. Which thread then takes a piece is the
// scheduler's choice, so the pool's passes are counted through its seam instead of asking any thread
// for a share of the time: a build whose worker threads are refused ends with the pool's message; a
// pool pass still comes after as many passes as the file has batches, and the reads of a batch make at
// most one pass, so the sums go to the pool too; at one thread the same fault is never met.
TEST(DedispersedSeries, SumsAreHandedToTheWorkerThreads) {
    const TMPSigprocHeader header = FilterbankGeometry(2, 64, 0.000064, 1500.0, -4.0);
    // With 64 channels a batch is small, and batch + 1000 spectra make exactly two batches.
    const std::int64_t batch = DedispersionKernel::BatchSpectraFor(header.nchans);
    const GeneratedFile file(header, batch + 1000);
    // Ceiling division gives 2 batches here.
    const auto batches = static_cast<int>((file.spectra + batch - 1) / batch);
    // Clears worker faults when the scope ends, even if an assertion returns early.
    const ScopedWorkerFaults clearFaults;
    const struct {
        const char* name;
        int threads;
        int passesBefore; // pool passes that run before the refused one
        bool refused;
    } cases[] = {
        {"the first pool pass", 4, 0, true},
        {"a pass after one per batch", 4, batches, true},
        {"one thread", 1, 0, false},
    };
    // Faults are injected per case and cleared right after each build.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedWorkerThreads threads(c.threads);
        // passesBefore pool passes run normally; the next one fails to start its threads.
        platform::InjectWorkerFault(platform::WorkerFault::ThreadStart, c.passesBefore);
        const BuildResult built = file.Build(20.0);
        platform::ClearWorkerFaults();
        if (!c.refused) {
            EXPECT_EQ(built.outcome, DedispersionOutcome::Built) << built.error;
            continue;
        }
        // A refused thread start ends the build as Failed, with the pool's message at the front.
        EXPECT_EQ(built.outcome, DedispersionOutcome::Failed);
        EXPECT_EQ(built.error.rfind("Cannot start a worker thread: ", 0), 0u) << built.error;
    }
}

} // namespace
