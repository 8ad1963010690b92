// The classification stage on small block x channel tables built here: each rule at its boundary.
// Expected levels and noises come from the tables' own construction (jitter patterns whose median is
// known) or from a plain sort-based median written below.
#include "minipresto/RfiClassification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMadScale = 1.4826;

// Median by sorting, independent of the code under test.
double SortedMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// K x C table; every block holds `spectra` spectra; each channel steady at mean 100 and sigma 10.
struct Table {
    Table(int blocks, int channels, int spectra = 100) {
        cells.Channels = channels;
        cells.Blocks = blocks;
        cells.BlockLength = spectra;
        cells.Spectra = static_cast<std::int64_t>(blocks) * spectra;
        cells.SampleTime = 0.001;
        cells.Mean.assign(blocks * channels, 100.0f);
        cells.Sigma.assign(blocks * channels, 10.0f);
        cells.BlockSpectra.assign(blocks, spectra);
        cells.Mask.assign(blocks * channels, 0);
    }
    float& Mean(int k, int c) { return cells.Mean[k * cells.Channels + c]; }
    float& Sigma(int k, int c) { return cells.Sigma[k * cells.Channels + c]; }
    std::uint8_t& Mask(int k, int c) { return cells.Mask[k * cells.Channels + c]; }
    void SetChannel(int c, float mean, float sigma) {
        for (int k = 0; k < cells.Blocks; ++k) {
            Mean(k, c) = mean;
            Sigma(k, c) = sigma;
        }
    }
    RfiChannelVerdicts Classify(const RfiThresholds& thresholds = {}) {
        RfiChannelVerdicts verdicts;
        verdicts.Reset(cells.Channels);
        ClassifyRfiChannels(cells, thresholds, verdicts);
        return verdicts;
    }
    int MaskedInChannel(int c) {
        int masked = 0;
        for (int k = 0; k < cells.Blocks; ++k)
            masked += Mask(k, c);
        return masked;
    }
    RfiCellTable cells;
};

TEST(RfiClassification, MedianOfSortsACopy) {
    EXPECT_EQ(MedianOf({}), 0.0);
    EXPECT_EQ(MedianOf({7.5}), 7.5);
    const std::vector<double> odd{3.0, 1.0, 2.0};
    EXPECT_EQ(MedianOf(odd), 2.0);
    EXPECT_EQ(odd, (std::vector<double>{3.0, 1.0, 2.0}));
    EXPECT_EQ(MedianOf({4.0, 1.0, 3.0, 2.0}), 2.5);
    EXPECT_EQ(MedianOf({-1.0, -1.0}), -1.0);
}

TEST(RfiClassification, RobustSigmaIsScaledMedianAbsoluteDeviation) {
    EXPECT_EQ(RobustSigmaAbout({}, 3.0), 0.0);
    // Deviations 2, 1, 0, 1, 97: median 1.
    EXPECT_DOUBLE_EQ(RobustSigmaAbout({1.0, 2.0, 3.0, 4.0, 100.0}, 3.0), kMadScale);
    // About another centre: deviations 10, 10, 8, 8 -> 9.
    EXPECT_DOUBLE_EQ(RobustSigmaAbout({0.0, 20.0, 2.0, 18.0}, 10.0), 9.0 * kMadScale);
}

TEST(RfiClassification, ClassNames) {
    const std::pair<int, const char*> names[] = {
        {0, "none"}, {1, "bandpass/noise"}, {2, "persistent narrowband"}, {3, "persistent occupancy"},
        {4, "none"}, {255, "none"}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(RfiChannelClassName(static_cast<std::uint8_t>(code)), name) << code;
}

// A band of 16 channels with a little jitter in every cell, and one channel of each kind.
TEST(RfiClassification, BandWithOneChannelOfEachKind) {
    constexpr int kBlocks = 10, kChannels = 16;
    constexpr int kDead = 1, kConstant = 3, kNoisy = 5, kCarrier = 8, kDeficit = 10, kTwoBursts = 12,
                  kThreeBursts = 13;
    Table t(kBlocks, kChannels);
    auto baseNoise = [](int c) { return 10.0 * (1.0 + 0.01 * (c % 3 - 1)); };
    for (int c = 0; c < kChannels; ++c)
        for (int k = 0; k < kBlocks; ++k) {
            // Jitter -0.2 .. 0.2 in steps of 0.1, each value twice over ten blocks: median 0.
            t.Mean(k, c) = static_cast<float>(100.0 + 0.1 * ((k + c) % 5 - 2));
            t.Sigma(k, c) = static_cast<float>(baseNoise(c) + 0.1 * ((k + 2 * c) % 5 - 2));
        }
    for (int k = 0; k < kBlocks; ++k)
        t.Mask(k, kDead) = 1; // no finite samples in any block
    t.SetChannel(kConstant, 5.0f, 0.0f);
    for (int k = 0; k < kBlocks; ++k) {
        t.Sigma(k, kNoisy) = static_cast<float>(1000.0 + 0.1 * (k % 5 - 2));
        t.Mean(k, kCarrier) += 100.0f;
        t.Mean(k, kDeficit) -= 100.0f;
    }
    for (int k : {2, 7})
        t.Mean(k, kTwoBursts) += 50.0f;
    for (int k : {1, 4, 8})
        t.Mean(k, kThreeBursts) += 50.0f;

    RfiChannelVerdicts v = t.Classify();

    for (int c = 0; c < kChannels; ++c) {
        int expected = kRfiClassNone;
        if (c == kDead || c == kConstant || c == kNoisy)
            expected = kRfiClassBandpassNoise;
        else if (c == kCarrier)
            expected = kRfiClassNarrowband;
        else if (c == kThreeBursts)
            expected = kRfiClassOccupancy;
        EXPECT_EQ(v.Class[c], expected) << "channel " << c;
        EXPECT_EQ(v.Permanent[c], expected != kRfiClassNone) << "channel " << c;
    }
    // Never measured: initial values.
    for (int c : {kDead, kConstant}) {
        EXPECT_EQ(v.Level[c], 0.0);
        EXPECT_EQ(v.Noise[c], 1.0);
    }
    // Measured channels keep their medians, whatever happened to them later.
    for (int c : {0, 2, kNoisy, 15}) {
        EXPECT_NEAR(v.Level[c], 100.0, 1e-4) << c;
        EXPECT_NEAR(v.Noise[c], c == kNoisy ? 1000.0 : baseNoise(c), 1e-4) << c;
    }
    EXPECT_NEAR(v.Level[kCarrier], 200.0, 1e-4);
    EXPECT_NEAR(v.Level[kDeficit], 0.0, 1e-4);
    // The bursts are masked by the cell test, the jitter is not.
    EXPECT_EQ(t.MaskedInChannel(kTwoBursts), 2);
    EXPECT_EQ(t.MaskedInChannel(kThreeBursts), 3);
    EXPECT_EQ(t.MaskedInChannel(0), 0);
    // Occupancy: 2/10 is not above 0.20 and stays; 3/10 is rejected; channels rejected earlier keep 0.
    EXPECT_DOUBLE_EQ(v.Occupancy[kTwoBursts], 0.2);
    EXPECT_DOUBLE_EQ(v.Occupancy[kThreeBursts], 0.3);
    EXPECT_EQ(v.Occupancy[kNoisy], 0.0);
    EXPECT_EQ(v.Occupancy[kCarrier], 0.0);
    EXPECT_EQ(v.Occupancy[0], 0.0);
    EXPECT_EQ(v.BroadbandBlocks, 0);
}

// The cell test compares strictly; the mean's scale is at least noise / sqrt(spectra in the block).
TEST(RfiClassification, CellTestBoundaries) {
    struct Case {
        float mean, sigma;
        int spectra;
        bool masked;
    };
    // Steady channel: sX = sY = 0, so the scales are noise/sqrt(n) = 10/sqrt(n) and 0.1 x noise = 1.
    const Case cases[] = {
        {106.0f, 10.0f, 100, false}, {106.5f, 10.0f, 100, true}, {94.0f, 10.0f, 100, false},
        {93.5f, 10.0f, 100, true},   {112.0f, 10.0f, 25, false}, {112.5f, 10.0f, 25, true},
        {100.0f, 16.0f, 100, false}, {100.0f, 16.5f, 100, true}, {100.0f, 4.0f, 100, false},
        {100.0f, 3.5f, 100, true},
    };
    for (const Case& test : cases) {
        Table t(10, 1);
        t.Mean(4, 0) = test.mean;
        t.Sigma(4, 0) = test.sigma;
        t.cells.BlockSpectra[4] = test.spectra;
        RfiThresholds thresholds;
        thresholds.Broadband = 2.0; // keep the one-channel band out of the broadband rule
        t.Classify(thresholds);
        EXPECT_EQ(t.Mask(4, 0), test.masked) << test.mean << " " << test.sigma << " " << test.spectra;
        EXPECT_EQ(t.MaskedInChannel(0), test.masked);
    }
}

TEST(RfiClassification, DegenerateNoiseIsBandpassButKeepsItsMedians) {
    Table t(4, 3);
    t.SetChannel(1, 50.0f, 1e-21f);
    RfiChannelVerdicts v = t.Classify();
    EXPECT_EQ(v.Class[1], kRfiClassBandpassNoise);
    EXPECT_DOUBLE_EQ(v.Level[1], 50.0);
    EXPECT_DOUBLE_EQ(v.Noise[1], static_cast<double>(1e-21f));
    EXPECT_EQ(v.Class[0], kRfiClassNone);
}

// The log-noise test uses its own 6.0 and runs only when the band's log noises spread.
TEST(RfiClassification, LogNoiseOutliersUseAFixedThreshold) {
    constexpr int kChannels = 12, kOutlier = 6;
    auto baseNoise = [](int c) { return 10.0 * (1.0 + 0.02 * (c % 4)); };
    // Reference centre and spread of the log noises with the outlier as the largest value: they do not
    // depend on how large it is.
    std::vector<double> logs;
    for (int c = 0; c < kChannels; ++c)
        logs.push_back(c == kOutlier ? 100.0 : std::log(baseNoise(c)));
    const double centre = SortedMedian(logs);
    std::vector<double> deviations;
    for (double l : logs)
        deviations.push_back(std::fabs(l - centre));
    const double spread = kMadScale * SortedMedian(deviations);
    for (double blockThreshold : {3.0, 50.0}) {
        for (double factor : {5.9, 6.1}) {
            Table t(6, kChannels);
            for (int c = 0; c < kChannels; ++c)
                t.SetChannel(c, 100.0f, static_cast<float>(baseNoise(c)));
            t.SetChannel(kOutlier, 100.0f, static_cast<float>(std::exp(centre + factor * spread)));
            RfiThresholds thresholds;
            thresholds.Block = blockThreshold;
            RfiChannelVerdicts v = t.Classify(thresholds);
            const bool rejected = factor > 6.0;
            EXPECT_EQ(v.Class[kOutlier], rejected ? kRfiClassBandpassNoise : kRfiClassNone)
                << blockThreshold << " " << factor;
            EXPECT_EQ(std::count(v.Permanent.begin(), v.Permanent.end(), 1), rejected ? 1 : 0);
        }
    }
    // Every channel of the same noise: spread 0, no test, however far one noise would otherwise be.
    Table flat(6, kChannels);
    RfiChannelVerdicts v = flat.Classify();
    EXPECT_EQ(std::count(v.Permanent.begin(), v.Permanent.end(), 1), 0);
}

// Persistent narrowband: strict excess over the neighbours, at least 8 residuals, deficits never.
TEST(RfiClassification, NarrowbandBoundaries) {
    struct Case {
        int channels;
        int carrier;
        float level;
        int expectedClass;
    };
    // Every channel has noise 10 exactly, so the scale is the floor 0.25 x 10 = 2.5 and the excess
    // needed is 8 x 2.5 = 20.
    const Case cases[] = {
        {16, 5, 120.0f, kRfiClassNone},       {16, 5, 120.5f, kRfiClassNarrowband},
        {16, 0, 150.0f, kRfiClassNarrowband}, {16, 15, 150.0f, kRfiClassNarrowband},
        {16, 5, 0.0f, kRfiClassNone},         {8, 3, 150.0f, kRfiClassNarrowband},
        {7, 3, 150.0f, kRfiClassNone},
    };
    for (const Case& test : cases) {
        Table t(4, test.channels);
        t.SetChannel(test.carrier, test.level, 10.0f);
        RfiChannelVerdicts v = t.Classify();
        EXPECT_EQ(v.Class[test.carrier], test.expectedClass)
            << test.channels << " channels, level " << test.level << " at " << test.carrier;
        EXPECT_EQ(std::count(v.Permanent.begin(), v.Permanent.end(), 1),
                  test.expectedClass != kRfiClassNone ? 1 : 0);
    }
}

// Eight good channels but four of them with fewer than 4 good neighbours: too few residuals.
TEST(RfiClassification, NarrowbandNeedsGoodNeighbours) {
    // Channels 0..3 and 20..23 good, 4..19 constant (rejected): each good channel has 3 good neighbours.
    Table t(4, 24);
    for (int c = 4; c < 20; ++c)
        t.SetChannel(c, 100.0f, 0.0f);
    t.SetChannel(1, 500.0f, 10.0f);
    RfiChannelVerdicts v = t.Classify();
    EXPECT_EQ(v.Class[1], kRfiClassNone);
    // With 4 and 16..19 good as well, 13 good channels have at least 4 good neighbours each.
    t.SetChannel(4, 100.0f, 10.0f);
    for (int c = 16; c < 20; ++c)
        t.SetChannel(c, 100.0f, 10.0f);
    v = t.Classify();
    EXPECT_EQ(v.Class[1], kRfiClassNarrowband);
}

TEST(RfiClassification, OccupancyIsStrict) {
    for (int maskedBlocks : {2, 3}) {
        Table t(10, 10);
        for (int k = 0; k < maskedBlocks; ++k)
            t.Mask(k, 4) = 1; // too few finite samples in these blocks
        RfiChannelVerdicts v = t.Classify();
        EXPECT_DOUBLE_EQ(v.Occupancy[4], maskedBlocks / 10.0);
        EXPECT_EQ(v.Class[4], maskedBlocks == 3 ? kRfiClassOccupancy : kRfiClassNone);
    }
}

// Ten good channels and two rejected ones; block 3 has `masked` of the good channels masked.
TEST(RfiClassification, BroadbandRuleCountsGoodChannelsOnly) {
    struct Case {
        double fraction;
        int masked;
        bool broadband;
    };
    const Case cases[] = {{0.40, 5, true}, {0.40, 4, true},  {0.40, 3, false},
                          {0.50, 5, true}, {0.50, 4, false}, {0.50, 10, true}};
    for (const Case& test : cases) {
        Table t(10, 12);
        t.SetChannel(10, 1.0f, 0.0f); // constant: rejected
        t.SetChannel(11, 1.0f, 0.0f);
        for (int c = 0; c < test.masked; ++c)
            t.Mask(3, c) = 1;
        RfiThresholds thresholds;
        thresholds.Broadband = test.fraction;
        RfiChannelVerdicts v = t.Classify(thresholds);
        EXPECT_EQ(v.BroadbandBlocks, test.broadband ? 1 : 0) << test.fraction << " " << test.masked;
        int maskedInBlock = 0;
        for (int c = 0; c < 12; ++c)
            maskedInBlock += t.Mask(3, c);
        EXPECT_EQ(maskedInBlock, test.broadband ? 12 : test.masked);
        EXPECT_DOUBLE_EQ(v.BroadbandSeconds, test.broadband ? 100 * 0.001 : 0.0);
    }
}

// A last block of one spectrum, masked by the pass, is broadband at its true length.
TEST(RfiClassification, ShortLastBlockCountsAtItsLength) {
    Table t(10, 10, 64);
    t.cells.Spectra = 9 * 64 + 1;
    t.cells.BlockSpectra[9] = 1;
    for (int c = 0; c < 10; ++c)
        t.Mask(9, c) = 1;
    t.Mask(1, 0) = t.Mask(1, 1) = t.Mask(1, 2) = t.Mask(1, 3) = 1;
    RfiChannelVerdicts v = t.Classify();
    EXPECT_EQ(v.BroadbandBlocks, 2);
    EXPECT_DOUBLE_EQ(v.BroadbandSeconds, (64 + 1) * 0.001);
}

TEST(RfiClassification, AllChannelsRejectedMasksNoBlock) {
    Table t(3, 9);
    for (int c = 0; c < 9; ++c)
        t.SetChannel(c, 1.0f, 0.0f);
    t.Mask(1, 2) = 1;
    RfiChannelVerdicts v = t.Classify();
    EXPECT_EQ(std::count(v.Class.begin(), v.Class.end(), kRfiClassBandpassNoise), 9);
    EXPECT_EQ(v.BroadbandBlocks, 0);
    EXPECT_EQ(std::count(t.cells.Mask.begin(), t.cells.Mask.end(), 1), 1);
}

} // namespace
