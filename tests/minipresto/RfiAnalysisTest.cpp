// The RFI analysis over real files: float32 files written here with the program's filterbank writer,
// and the 2-bit tutorial recording. Expected figures follow from how each file is built.
#include "minipresto/RfiAnalysis.h"

#include "platform/Memory.h"
#include "tests/minipresto/DedispersionFixtures.h"
#include "tests/minipresto/RfiTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace {

using tessoral_test::FloatFile;
using tessoral_test::Noise;
using tessoral_test::ProgressRecorder;
using tessoral_test::TempFolder;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct AnalysisRun {
    RfiAnalysisOutcome outcome;
    RfiAnalysisResult result;
    TMPDedispersionInfo info;
    std::string error;
    ProgressRecorder progress;
};

AnalysisRun Analyse(const FloatFile& file, const TMPRfiSettings& settings = {}, std::int64_t spectra = -1) {
    AnalysisRun run;
    run.outcome =
        RunRfiAnalysis(file.path, file.header, file.headerSize, spectra < 0 ? file.spectra : spectra,
                       settings, run.progress, run.result, run.info, run.error);
    return run;
}

int CountClass(const AnalysisRun& run, int code) {
    return static_cast<int>(
        std::count(run.result.Channels.Class.begin(), run.result.Channels.Class.end(), code));
}

TEST(RfiAnalysis, GeometryAndRecordOfSmallFiles) {
    struct Case {
        std::int64_t spectra;
        double blockSeconds;
        std::int32_t blockLength, blocks;
        std::int32_t broadbandBlocks; // the short last block of one spectrum
    };
    const Case cases[] = {
        {50, 2.0, 50, 1, 0},     // fewer than 64 spectra: one block of all
        {640, 0.001, 64, 10, 0}, // 10 spectra requested: 64
        {641, 0.064, 64, 11, 1}, // K B + 1: the last block holds one spectrum
    };
    TempFolder folder;
    for (const Case& test : cases) {
        Noise noise;
        FloatFile file(folder, 16, test.spectra, 0.001, [&](std::int64_t, int) { return noise.Next(100.0); });
        TMPRfiSettings settings;
        settings.block_seconds = test.blockSeconds;
        AnalysisRun run = Analyse(file, settings);
        ASSERT_EQ(run.outcome, RfiAnalysisOutcome::Analysed) << run.error;
        EXPECT_EQ(run.error, "");
        const TMPDedispersionInfo& info = run.info;
        EXPECT_EQ(run.result.BlockLength, test.blockLength);
        EXPECT_TRUE(info.rfi_enabled);
        EXPECT_EQ(info.block_samples, test.blockLength);
        EXPECT_EQ(info.Time_blocks, test.blocks);
        EXPECT_DOUBLE_EQ(info.Block_duration_s, test.blockLength * 0.001);
        EXPECT_EQ(info.Requested_block_s, test.blockSeconds);
        EXPECT_EQ(info.Block_threshold, 6.0);
        EXPECT_EQ(info.Permanent_occupancy_fraction, 0.20);
        EXPECT_EQ(info.Broadband_fraction, 0.40);
        EXPECT_EQ(info.Persistent_narrowband_threshold, 8.0);
        EXPECT_EQ(info.Neighbour_radius, 8);
        EXPECT_EQ(info.Channels, 16);
        EXPECT_EQ(info.minimum_good_channels, 8);
        EXPECT_EQ(info.InputSpectra, test.spectra);
        EXPECT_EQ(info.total_cells, test.blocks * 16);
        EXPECT_EQ(run.result.Mask.size(), static_cast<std::size_t>(test.blocks * 16));
        EXPECT_EQ(info.broadband_blocks, test.broadbandBlocks);
        EXPECT_DOUBLE_EQ(info.broadband_seconds, test.broadbandBlocks * 0.001);
        if (test.broadbandBlocks == 1) {
            for (int c = 0; c < 16; ++c)
                EXPECT_EQ(run.result.Mask[(test.blocks - 1) * 16 + c], 1);
        }
        // masked_cells counts the mask and the rejected channels' cells once each.
        std::int64_t masked = 0;
        for (std::int32_t k = 0; k < test.blocks; ++k)
            for (int c = 0; c < 16; ++c)
                masked += run.result.Mask[k * 16 + c] || run.result.Channels.Permanent[c];
        EXPECT_EQ(info.masked_cells, masked);
        EXPECT_EQ(info.permanent_channels, CountClass(run, 1) + CountClass(run, 2) + CountClass(run, 3));
        EXPECT_EQ(info.bandpass_noise_channels, CountClass(run, 1));
    }
}

// One spectrum: a block of one, every cell masked, every channel bandpass/noise.
TEST(RfiAnalysis, OneSpectrumMasksEverything) {
    TempFolder folder;
    FloatFile file(folder, 12, 1, 0.001, [](std::int64_t, int c) { return 10.0f + c; });
    AnalysisRun run = Analyse(file);
    EXPECT_EQ(run.outcome, RfiAnalysisOutcome::AllMasked);
    EXPECT_EQ(run.result.BlockLength, 1);
    EXPECT_EQ(run.info.Time_blocks, 1);
    EXPECT_EQ(CountClass(run, 1), 12);
    EXPECT_EQ(run.info.bandpass_noise_channels, 12);
    EXPECT_EQ(run.info.permanent_channels, 12);
    EXPECT_EQ(run.info.masked_cells, 12);
    EXPECT_EQ(run.info.total_cells, 12);
    EXPECT_EQ(run.info.broadband_blocks, 0);
    EXPECT_EQ(run.info.minimum_good_channels, 8);
}

// NaN and infinite samples are not counted; a block of 100 spectra needs 90 finite ones.
TEST(RfiAnalysis, NonFiniteSamplesAndTheNinetyPercentRule) {
    TempFolder folder;
    Noise noise;
    // Channel 3 has 10 bad samples in block 0 and 11 in block 1; channel 5 is NaN throughout.
    FloatFile file(folder, 16, 1000, 0.001, [&](std::int64_t s, int c) {
        const float value = noise.Next(50.0);
        if (c == 5)
            return kNaN;
        if (c == 3 && ((s < 100 && s % 10 == 0) || (s >= 100 && s < 111)))
            return s % 2 ? kInf : -kInf;
        return value;
    });
    TMPRfiSettings settings;
    settings.block_seconds = 0.1;
    AnalysisRun run = Analyse(file, settings);
    ASSERT_EQ(run.outcome, RfiAnalysisOutcome::Analysed) << run.error;
    EXPECT_EQ(run.info.block_samples, 100);
    EXPECT_EQ(run.result.Mask[0 * 16 + 3], 0);
    EXPECT_EQ(run.result.Mask[1 * 16 + 3], 1);
    EXPECT_EQ(run.result.Channels.Class[5], 1);
    EXPECT_EQ(run.result.Channels.Level[5], 0.0);
    EXPECT_EQ(run.result.Channels.Noise[5], 1.0);
    EXPECT_EQ(run.result.Channels.Class[3], 0);
}

TEST(RfiAnalysis, ProgressTextsAndPumps) {
    TempFolder folder;
    FloatFile file(folder, 4, 40000, 0.001,
                   [](std::int64_t s, int c) { return static_cast<float>((s * 7 + c) % 13); });
    AnalysisRun run = Analyse(file);
    ASSERT_EQ(run.outcome, RfiAnalysisOutcome::Analysed) << run.error;
    const std::vector<std::string> texts{"RFI analysis: measuring channel statistics...",
                                         "RFI analysis: 16384 / 40000", "RFI analysis: 32768 / 40000",
                                         "RFI analysis: 40000 / 40000",
                                         "RFI analysis complete - dedispersing cleaned data..."};
    EXPECT_EQ(run.progress.statuses, texts);
    EXPECT_EQ(run.progress.pumps, 5);
    // 0 first, then trunc(400 done / N) after each read of 1024 spectra: 40 reads, the last of 64.
    ASSERT_EQ(run.progress.positions.size(), 41u);
    EXPECT_EQ(run.progress.positions[0], 0);
    EXPECT_EQ(run.progress.positions[1], 10);   // 409600 / 40000
    EXPECT_EQ(run.progress.positions[16], 163); // 16384 spectra
    EXPECT_EQ(run.progress.positions.back(), 400);
}

TEST(RfiAnalysis, FileFailuresEndTheAnalysis) {
    TempFolder folder;
    FloatFile file(folder, 8, 300, 0.001, [](std::int64_t, int c) { return 1.0f + c; });
    // More spectra than the file holds: the read after the end fails.
    AnalysisRun truncated = Analyse(file, {}, 5000);
    EXPECT_EQ(truncated.outcome, RfiAnalysisOutcome::Failed);
    EXPECT_EQ(truncated.error, "Stream read error");
    FloatFile missing = file;
    missing.path = folder.File("absent.fil");
    AnalysisRun absent = Analyse(missing);
    EXPECT_EQ(absent.outcome, RfiAnalysisOutcome::Failed);
    EXPECT_EQ(absent.error, "Cannot open file \"" + missing.path + "\". No such file or directory");
    // Checks before anything is read.
    FloatFile noChannels = file;
    noChannels.header.nchans = 0;
    EXPECT_EQ(Analyse(noChannels).error, "Invalid filterbank geometry for RFI analysis.");
    FloatFile oddBits = file;
    oddBits.header.nbits = 3;
    oddBits.header.nchans = 3;
    EXPECT_EQ(Analyse(oddBits).error, "Invalid spectrum size during RFI analysis.");
    FloatFile wide = file;
    wide.header.nchans = 536871;
    wide.spectra = 1;
    EXPECT_EQ(Analyse(wide).error, "RFI read block is too large for 32-bit I/O.");
    FloatFile widePacked = file;
    // Only a header with many IFs gets a packed read block past the limit while its floats still fit.
    widePacked.header.nbits = 2;
    widePacked.header.nifs = 17;
    widePacked.header.nchans = 524284; // 2,228,207 bytes a spectrum
    widePacked.spectra = 1;
    EXPECT_EQ(Analyse(widePacked).error, "Packed RFI read block is too large for 32-bit I/O.");
}

// The statistics and buffers are sized before anything is allocated; a failed allocation is a
// failure with the time-series build's memory text, never a crash.
TEST(RfiAnalysis, MemoryIsCheckedBeforeAllocation) {
    TempFolder folder;
    Noise noise;
    FloatFile file(folder, 8, 300, 0.001, [&](std::int64_t, int) { return noise.Next(10.0); });
    const std::string kPrefix = "Not enough memory to build the time series: the RFI analysis needs ";
    FloatFile huge = file;
    huge.header.nchans = 2000000000; // beyond any machine's memory, nothing read yet
    huge.spectra = 1;
    AnalysisRun refused = Analyse(huge);
    EXPECT_EQ(refused.outcome, RfiAnalysisOutcome::Failed);
    EXPECT_EQ(refused.error.rfind(kPrefix, 0), 0u) << refused.error;
    EXPECT_TRUE(refused.result.Mask.empty());
    EXPECT_TRUE(refused.result.Channels.Level.empty());

    platform::InjectAllocationFault(0);
    AnalysisRun failed = Analyse(file);
    platform::ClearAllocationFaults();
    EXPECT_EQ(failed.outcome, RfiAnalysisOutcome::Failed);
    EXPECT_EQ(failed.error.rfind(kPrefix, 0), 0u) << failed.error;
    EXPECT_EQ(Analyse(file).outcome, RfiAnalysisOutcome::Analysed);
}

// A band of noise with a steady carrier in one channel and a burst over every channel in one block.
TEST(RfiAnalysis, CarrierChannelAndBroadbandBurst) {
    constexpr int kChannels = 64, kCarrier = 20, kBurstBlock = 5;
    constexpr std::int64_t kBlock = 256, kSpectra = 20 * kBlock;
    TempFolder folder;
    Noise noise;
    FloatFile file(folder, kChannels, kSpectra, 0.001, [&](std::int64_t s, int c) {
        double level = 100.0 + 0.2 * (c % 3); // a rippled bandpass
        if (c == kCarrier)
            level += 30.0;
        if (s / kBlock == kBurstBlock)
            level += 25.0;
        return noise.Next(level);
    });
    TMPRfiSettings settings;
    settings.block_seconds = 0.256;
    AnalysisRun run = Analyse(file, settings);
    ASSERT_EQ(run.outcome, RfiAnalysisOutcome::Analysed) << run.error;
    EXPECT_EQ(run.info.Time_blocks, 20);
    EXPECT_EQ(run.result.Channels.Class[kCarrier], 2);
    EXPECT_EQ(run.info.persistent_narrowband_channels, 1);
    EXPECT_EQ(run.info.broadband_blocks, 1);
    EXPECT_DOUBLE_EQ(run.info.broadband_seconds, kBlock * 0.001);
    for (int c = 0; c < kChannels; ++c)
        EXPECT_EQ(run.result.Mask[kBurstBlock * kChannels + c], 1) << c;
    EXPECT_EQ(run.info.permanent_channels, 1);
    EXPECT_NEAR(run.result.Channels.Level[10], 100.2, 0.1);
    EXPECT_NEAR(run.result.Channels.Noise[10], 1.0, 0.05);
}

// The simulated pulsar recording at the default 2 s blocks: 6250 spectra a block, 31 blocks.
TEST(RfiAnalysis, TutorialRecording) {
    TempFolder folder;
    FloatFile file(folder, 1, 1, 0.001, [](std::int64_t, int) { return 0.0f; });
    file.path = std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil";
    file.header.nchans = 64;
    file.header.nbits = 2;
    file.header.tsamp = 0.00032;
    file.header.fch1 = 1510.0;
    file.header.foff = -1.09;
    file.headerSize = 244;
    file.spectra = 187520;
    AnalysisRun run = Analyse(file);
    ASSERT_EQ(run.outcome, RfiAnalysisOutcome::Analysed) << run.error;
    EXPECT_EQ(run.info.block_samples, 6250);
    EXPECT_EQ(run.info.Time_blocks, 31);
    EXPECT_DOUBLE_EQ(run.info.Block_duration_s, 6250 * 0.00032);
    EXPECT_EQ(run.info.total_cells, 31 * 64);
    EXPECT_EQ(run.info.InputSpectra, 187520);
    // A clean simulation: the pulsar averages out over a block, so nothing stands 6 sigma out, not even
    // the last block of 20 spectra, whose mean may scatter sqrt(6250 / 20) times more than the others.
    EXPECT_EQ(run.info.masked_cells, 0);
    EXPECT_EQ(run.info.permanent_channels, 0);
    EXPECT_EQ(run.info.broadband_blocks, 0);
    EXPECT_EQ(run.info.minimum_good_channels, 32);
}

} // namespace
