// Block geometry of the RFI analysis and its statistics pass over spectra fed as the file is read.
#include "minipresto/RfiStatistics.h"
#include "tests/minipresto/WorkerThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RfiGeometry, BlockLengthAndCount) {
    struct Case {
        double blockSeconds, tsamp;
        std::int64_t channels, spectra;
        std::int64_t blockLength, blocks, cells;
    };
    const Case cases[] = {
        {2.0, 0.001, 8, 50, 50, 1, 8},                    // fewer than 64 spectra: one block of all
        {0.01, 0.001, 8, 1000, 64, 16, 128},              // 10 spectra requested: at least 64
        {2.0, 0.00032, 64, 187520, 6250, 31, 31 * 64},    // 2 s at 320 us, last block 20 spectra
        {0.064, 0.001, 1024, 320000, 128, 2500, 2560000}, // 5,120,000 cells: blocks doubled
        {0.064, 0.001, 1024, 256000, 128, 2000, 2048000}, // 4,096,000 cells: lengthened by 2
        {0.064, 0.001, 1000, 256000, 64, 4000, 4000000},  // exactly at the limit: kept
        {2.0, 0.001, 4000001, 10, 10, 1, 4000001},        // one block already: B stays N
        {2.0, 0.001, 16, 1, 1, 1, 16},                    // one spectrum
        {kNaN, 0.001, 16, 1000, 64, 16, 256},             // no usable request: the shortest block
        {1e300, 1e-300, 16, 1000, 1000, 1, 16},           // beyond 64 bits: the whole file
    };
    for (const Case& test : cases) {
        RfiGeometry geometry;
        EXPECT_EQ(ComputeRfiGeometry(test.blockSeconds, test.tsamp, test.channels, test.spectra, geometry),
                  "")
            << test.channels << " x " << test.spectra;
        EXPECT_EQ(geometry.BlockLength, test.blockLength) << test.channels << " x " << test.spectra;
        EXPECT_EQ(geometry.Blocks, test.blocks) << test.channels << " x " << test.spectra;
        EXPECT_EQ(geometry.Cells, test.cells) << test.channels << " x " << test.spectra;
    }
}

TEST(RfiGeometry, Refusals) {
    struct Case {
        double blockSeconds, tsamp;
        std::int64_t channels, spectra;
        const char* error;
    };
    const char kInvalid[] = "Invalid filterbank geometry for RFI analysis.";
    const char kTooLarge[] = "RFI analysis geometry exceeds 32-bit limits.";
    const std::int64_t kHuge = std::int64_t{1} << 62;
    const Case cases[] = {
        {2.0, 0.001, 0, 100, kInvalid},
        {2.0, 0.0, 8, 100, kInvalid},
        {2.0, -0.001, 8, 100, kInvalid},
        {2.0, kNaN, 8, 100, kInvalid},
        {2.0, 0.001, 8, 0, kInvalid},
        {1e9, 0.1, 1, kHuge, kTooLarge},                         // B = 1e10 spectra
        {0.064, 0.001, std::int64_t{1} << 40, kHuge, kTooLarge}, // K x C beyond 64 bits
    };
    for (const Case& test : cases) {
        RfiGeometry geometry{7, 7, 7};
        EXPECT_EQ(ComputeRfiGeometry(test.blockSeconds, test.tsamp, test.channels, test.spectra, geometry),
                  test.error);
        EXPECT_EQ(geometry.BlockLength, 7); // untouched
    }
}

// A table for `spectra` spectra of `channels` channels in blocks of `blockLength`.
RfiCellTable TableFor(std::int64_t channels, std::int64_t spectra, std::int64_t blockLength) {
    RfiGeometry geometry{blockLength, (spectra + blockLength - 1) / blockLength, 0};
    geometry.Cells = geometry.Blocks * channels;
    RfiCellTable table;
    ResetRfiCellTable(table, geometry, channels, spectra, 0.001);
    return table;
}

// Channel 0 alternates 99 and 101 (mean 100, deviation 1); channel 1 holds `finite` finite samples of
// value 5 and 7 alternately, the rest NaN, +Inf and -Inf in turn.
std::vector<float> Spectra(std::int64_t count, std::int64_t finite) {
    std::vector<float> values;
    for (std::int64_t s = 0; s < count; ++s) {
        values.push_back(s % 2 ? 101.0f : 99.0f);
        const double bad[] = {kNaN, kInf, -kInf};
        values.push_back(static_cast<float>(s < finite ? (s % 2 ? 7.0 : 5.0) : bad[s % 3]));
    }
    return values;
}

TEST(RfiStatisticsPass, CellNeedsNinetyPercentFiniteAndAtLeastTwo) {
    struct Case {
        std::int64_t spectra, finite;
        bool masked;
    };
    const Case cases[] = {{100, 90, false}, {100, 89, true}, {64, 57, false}, {64, 56, true},
                          {2, 2, false},    {2, 1, true},    {1, 1, true},    {10, 9, false}};
    for (const Case& test : cases) {
        RfiCellTable table = TableFor(2, test.spectra, test.spectra);
        RfiStatisticsPass pass(table);
        std::vector<float> values = Spectra(test.spectra, test.finite);
        pass.AddSpectra(values.data(), test.spectra);
        EXPECT_EQ(table.Mask[1], test.masked) << test.finite << " of " << test.spectra;
        EXPECT_EQ(table.Mask[0], test.spectra < 2) << test.spectra;
        EXPECT_EQ(table.BlockSpectra[0], test.spectra);
        if (test.masked) {
            EXPECT_EQ(table.Mean[1], 0.0f);
            EXPECT_EQ(table.Sigma[1], 0.0f);
        } else {
            // The finite samples alone: as many 5s as 7s when their count is even.
            const double fives = (test.finite + 1) / 2, sevens = test.finite / 2;
            const double mean = (5 * fives + 7 * sevens) / test.finite;
            const double variance =
                (fives * (5 - mean) * (5 - mean) + sevens * (7 - mean) * (7 - mean)) / test.finite;
            EXPECT_NEAR(table.Mean[1], mean, 1e-6);
            EXPECT_NEAR(table.Sigma[1], std::sqrt(variance), 1e-6);
            EXPECT_NEAR(table.Mean[0], 100.0, 1e-6);
        }
    }
}

// The file's spectra arrive in reads of any size; blocks close at B spectra and at the file's end.
TEST(RfiStatisticsPass, BlocksCloseAtTheirLengthAndAtTheLastSpectrum) {
    constexpr std::int64_t kBlock = 64, kSpectra = 2 * kBlock + 1;
    std::vector<float> values = Spectra(kSpectra, kSpectra);
    for (std::int64_t read : {std::int64_t{1}, std::int64_t{7}, std::int64_t{1024}}) {
        RfiCellTable table = TableFor(2, kSpectra, kBlock);
        RfiStatisticsPass pass(table);
        for (std::int64_t done = 0; done < kSpectra; done += read)
            pass.AddSpectra(values.data() + 2 * done, std::min(read, kSpectra - done));
        EXPECT_EQ(table.BlockSpectra, (std::vector<std::int32_t>{64, 64, 1})) << read;
        EXPECT_EQ(table.Mask, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1})) << read;
        EXPECT_FLOAT_EQ(table.Mean[2], 100.0f);
        EXPECT_FLOAT_EQ(table.Sigma[2], 1.0f);
        EXPECT_FLOAT_EQ(table.Mean[3], 6.0f);
        EXPECT_FLOAT_EQ(table.Sigma[3], 1.0f);
    }
}

TEST(RfiStatisticsPass, MoreSpectraThanBlocksIsAnInternalFault) {
    RfiCellTable table = TableFor(2, 128, 64);
    RfiStatisticsPass pass(table);
    std::vector<float> values = Spectra(192, 192);
    try {
        pass.AddSpectra(values.data(), 192);
        FAIL() << "no overflow reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Internal RFI block index overflow.");
    }
}

// Power levels as receivers write them: float32 near 1e6 with a spread of a few units. The one-pass
// variance in double still finds the spread to well under a percent at a block of 6250 spectra.
TEST(RfiStatisticsPass, RealisticFloatLevels) {
    constexpr std::int64_t kSpectra = 6250;
    RfiCellTable table = TableFor(1, kSpectra, kSpectra);
    std::vector<float> values(kSpectra);
    std::uint32_t state = 12345;
    double sum = 0.0;
    for (float& v : values) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(1.0e6 + 4.0 * ((state >> 8) / 16777216.0 - 0.5)); // spread about 1.15
        sum += v;
    }
    const double mean = sum / kSpectra;
    double squares = 0.0;
    for (float v : values)
        squares += (v - mean) * (v - mean);
    const double sigma = std::sqrt(squares / kSpectra);
    RfiStatisticsPass pass(table);
    pass.AddSpectra(values.data(), kSpectra);
    EXPECT_NEAR(table.Mean[0], mean, 0.07); // float32 resolution at 1e6 is 0.0625
    EXPECT_NEAR(table.Sigma[0], sigma, 0.01 * sigma);
    EXPECT_EQ(table.Mask[0], 0);
}

// Every cell to the last bit against a plain accumulation in file order: an odd channel count, reads
// that end anywhere in a block, NaN and infinite samples, the channels shared out over one thread, two
// and the processor count.
TEST(RfiStatisticsPass, CellsMatchAPlainAccumulationBitForBit) {
    constexpr std::int64_t kSpectra = 203, kBlock = 64;
    for (const std::int64_t kChannels : {std::int64_t{5}, std::int64_t{100}})
        for (const int threads : tessoral_test::PassThreadCounts()) {
            SCOPED_TRACE(testing::Message() << kChannels << " channels, " << threads << " threads");
            std::vector<float> values(kChannels * kSpectra);
            std::uint32_t state = 777;
            for (std::size_t i = 0; i < values.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                values[i] = 1.0e4f + static_cast<float>(state >> 8) / 4096.0f;
            }
            values[17 * kChannels + 2] = static_cast<float>(kNaN);
            values[100 * kChannels + 4] = static_cast<float>(kInf);
            values[150 * kChannels] = static_cast<float>(-kInf);
            RfiCellTable table = TableFor(kChannels, kSpectra, kBlock);
            RfiStatisticsPass pass(table, threads);
            for (std::int64_t done = 0, read = 3; done < kSpectra; done += read, read += 2)
                pass.AddSpectra(values.data() + done * kChannels, std::min(read, kSpectra - done));
            for (std::int64_t block = 0; block < table.Blocks; ++block)
                for (std::int64_t c = 0; c < kChannels; ++c) {
                    double sum = 0.0, squares = 0.0;
                    std::int32_t finite = 0;
                    for (std::int64_t s = block * kBlock; s < std::min(kSpectra, (block + 1) * kBlock); ++s) {
                        const double v = values[s * kChannels + c];
                        if (std::isfinite(v)) {
                            sum += v;
                            squares += v * v;
                            ++finite;
                        } else {
                            sum += 0.0;
                            squares += 0.0;
                        }
                    }
                    const double mean = sum / finite;
                    const std::size_t cell = block * kChannels + c;
                    ASSERT_EQ(table.Mean[cell], static_cast<float>(mean)) << block << " " << c;
                    ASSERT_EQ(table.Sigma[cell],
                              static_cast<float>(std::sqrt(std::max(squares / finite - mean * mean, 0.0))))
                        << block << " " << c;
                }
            EXPECT_EQ(table.BlockSpectra, std::vector<std::int32_t>({64, 64, 64, 11}));
        }
}

} // namespace
