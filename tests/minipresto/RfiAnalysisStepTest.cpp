// The controller's RFI analysis step on plain controls: the progress it shows, what it hands to the
// build, and the all-masked outcome that stays in the controller although the build fails.
#include "receiver/Syntheticpulsar.h"
#include "tests/minipresto/ControllerFixture.h"
#include "tests/minipresto/RfiTestFiles.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using tessoral_test::FloatFile;
using tessoral_test::Noise;
using tessoral_test::PlainController;
using tessoral_test::TempFolder;

struct Outputs {
    std::vector<double> level{7.0}, noise{7.0}, occupancy{7.0};
    std::vector<std::uint8_t> permanent{7}, classes{7}, mask{7};
    std::int32_t blockLength = -7;
    TMPDedispersionInfo info;
    std::string error = "stale";
};

bool Analyse(PlainController& page, const FloatFile& file, Outputs& out) {
    return page.controller->AnalyseRfi(file.path, file.header, file.headerSize, file.spectra, out.level,
                                       out.noise, out.permanent, out.classes, out.mask, out.occupancy,
                                       out.blockLength, out.info, out.error);
}

TEST(RfiAnalysisStep, HandsItsResultsToTheBuild) {
    TempFolder folder;
    Noise noise;
    FloatFile file(folder, 16, 3000, 0.001, [&](std::int64_t, int) { return noise.Next(20.0); });
    PlainController page;
    page.controller->RfiSettings.block_seconds = 0.5;
    Outputs out;
    ASSERT_TRUE(Analyse(page, file, out)) << out.error;
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.blockLength, 500);
    EXPECT_EQ(out.info.Requested_block_s, 0.5);
    EXPECT_EQ(out.level.size(), 16u);
    EXPECT_EQ(out.noise.size(), 16u);
    EXPECT_EQ(out.permanent.size(), 16u);
    EXPECT_EQ(out.classes.size(), 16u);
    EXPECT_EQ(out.occupancy.size(), 16u);
    EXPECT_EQ(out.mask.size(), 6u * 16u);
    EXPECT_NEAR(out.level[3], 20.0, 0.2);
    EXPECT_EQ(page["lblProgress"].Text(), "RFI analysis complete - dedispersing cleaned data...");
    EXPECT_EQ(page["pbMiniPrestoProgress"].position, 400);
    EXPECT_EQ(page.page->processMessagesCalls, 3); // start, the last spectrum, completion
    // The controller keeps nothing until the whole build succeeds.
    EXPECT_FALSE(page.controller->RfiAvailable);
    EXPECT_TRUE(page.controller->RfiMask.empty());
}

// A file of one spectrum masks every cell: the results stay in the controller for the report and the
// plot, and the build fails with the reason.
TEST(RfiAnalysisStep, AllMaskedKeepsTheResultsAndFails) {
    TempFolder folder;
    FloatFile file(folder, 10, 1, 0.001, [](std::int64_t, int c) { return 5.0f + c; });
    PlainController page;
    const int invalidations = page["PaintBoxRfiMask"].invalidations;
    Outputs out;
    EXPECT_FALSE(Analyse(page, file, out));
    EXPECT_EQ(out.error, "All time-frequency cells were masked. No usable time series was created. Review "
                         "permanent-channel rejection and the transient mask; no usable data remain.");
    const TMiniPrestoController& controller = *page.controller;
    EXPECT_TRUE(controller.RfiAvailable);
    EXPECT_TRUE(controller.BuildInfo.rfi_enabled);
    EXPECT_EQ(controller.BuildInfo.Channels, 10);
    EXPECT_EQ(controller.BuildInfo.Time_blocks, 1);
    EXPECT_EQ(controller.BuildInfo.masked_cells, 10);
    EXPECT_EQ(controller.BuildInfo.total_cells, 10);
    EXPECT_EQ(controller.BuildInfo.bandpass_noise_channels, 10);
    EXPECT_EQ(controller.RfiChannelPermanent, std::vector<std::uint8_t>(10, 1));
    EXPECT_EQ(controller.RfiChannelClass, std::vector<std::uint8_t>(10, 1));
    EXPECT_EQ(controller.RfiMask, std::vector<std::uint8_t>(10, 1));
    EXPECT_EQ(controller.RfiChannelOccupancy, std::vector<double>(10, 0.0));
    EXPECT_EQ(page["PaintBoxRfiMask"].invalidations, invalidations + 1);
}

TEST(RfiAnalysisStep, FailuresHandNothingToTheController) {
    TempFolder folder;
    Noise noise;
    FloatFile file(folder, 8, 200, 0.001, [&](std::int64_t, int) { return noise.Next(20.0); });
    PlainController page;
    // Refused before anything is sized: the outputs are left as they were.
    FloatFile noChannels = file;
    noChannels.header.nchans = 0;
    Outputs refused;
    EXPECT_FALSE(Analyse(page, noChannels, refused));
    EXPECT_EQ(refused.error, "Invalid filterbank geometry for RFI analysis.");
    EXPECT_EQ(refused.mask, std::vector<std::uint8_t>{7});
    EXPECT_EQ(refused.blockLength, -7);
    // A file that is gone.
    FloatFile missing = file;
    missing.path = folder.File("gone.fil");
    Outputs failed;
    EXPECT_FALSE(Analyse(page, missing, failed));
    EXPECT_EQ(failed.error, "Cannot open file \"" + missing.path + "\". No such file or directory");
    EXPECT_FALSE(page.controller->RfiAvailable);
    EXPECT_TRUE(page.controller->RfiMask.empty());
    EXPECT_FALSE(page.controller->BuildInfo.rfi_enabled);
}

} // namespace

namespace {

// Build Time Series with RFI mitigation on, as the page runs it.
struct Built {
    bool ok = false;
    TMPTimeSeriesStats stats;
    TMPDedispersionInfo info;
    std::string error;
};

Built BuildWithRfi(PlainController& page, const std::string& path, double dm) {
    Built built;
    TMPSigprocHeader header;
    std::int64_t headerSize = 0, fileSize = 0;
    EXPECT_TRUE(TMiniPrestoController::ReadSigprocHeader(path, header, headerSize, fileSize, built.error))
        << built.error;
    page.controller->Header = header;
    built.ok = page.controller->BuildDedispersedTimeSeries(path, header, headerSize, fileSize, dm, true,
                                                           built.stats, built.info, built.error);
    return built;
}

// The simulated pulsar at the default 2 s / Standard settings: 6250 spectra a block, 31 blocks.
TEST(RfiBuild, TutorialRecordingKeepsItsResults) {
    PlainController page;
    const Built built =
        BuildWithRfi(page, std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil", 30.0);
    ASSERT_TRUE(built.ok) << built.error;
    const TMiniPrestoController& controller = *page.controller;
    EXPECT_TRUE(controller.SeriesBuilt);
    EXPECT_TRUE(controller.RfiAvailable);
    EXPECT_EQ(controller.BuildInfo.block_samples, 6250);
    EXPECT_EQ(controller.BuildInfo.Time_blocks, 31);
    EXPECT_EQ(controller.BuildInfo.InputSpectra, 187520);
    EXPECT_EQ(controller.BuildInfo.total_cells, 31 * 64);
    EXPECT_EQ(controller.RfiMask.size(), 31u * 64u);
    EXPECT_EQ(controller.RfiChannelClass.size(), 64u);
    EXPECT_EQ(controller.RfiChannelOccupancy.size(), 64u);
    EXPECT_EQ(controller.BuildInfo.masked_cells, 0);
    EXPECT_DOUBLE_EQ(controller.BuildInfo.average_good_channels, 64.0);
    EXPECT_EQ(page["lblProgress"].Text(), "RFI-cleaned dedispersed time series complete - search ready");
}

// The generator's float32 pulsar (P 1.0 s, DM 0, 64 channels, noise 0.2 a channel) with a steady
// carrier in one channel and a burst over the band in one block added to the file's samples here.
TEST(RfiBuild, CarrierIsNarrowbandAndBurstIsBroadband) {
    constexpr int kChannels = 64, kCarrier = 40;
    constexpr std::int64_t kSpectra = 16000, kBurstStart = 5000, kBurstLength = 400;
    TempFolder folder;
    TSyntheticPulsarConfiguration config;
    config.OutputFile = folder.File("synthetic.fil");
    config.Channels = kChannels;
    config.TsampSec = 0.001; // blocks of 2 s = 2000 spectra
    config.DurationSec = 16.0;
    config.Amplitude = 1.0;
    TNoiseGenerator generatorNoise;
    const TSyntheticPulsarResult made = GenerateSyntheticPulsar(generatorNoise, config);
    ASSERT_TRUE(made.Success) << made.Message;
    ASSERT_EQ(made.SpectraWritten, static_cast<std::uint64_t>(kSpectra));
    {
        std::fstream file(config.OutputFile, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t headerSize = bytes.size() - kSpectra * kChannels * sizeof(float);
        auto add = [&](std::int64_t s, int c, float amount) {
            float value = 0.0f;
            char* at = bytes.data() + headerSize + (s * kChannels + c) * sizeof(float);
            std::memcpy(&value, at, sizeof value);
            value += amount;
            std::memcpy(at, &value, sizeof value);
        };
        for (std::int64_t s = 0; s < kSpectra; ++s)
            add(s, kCarrier, 4.0f); // 20 times the channel noise
        for (std::int64_t s = kBurstStart; s < kBurstStart + kBurstLength; ++s)
            for (int c = 0; c < kChannels; ++c)
                add(s, c, 1.0f);
        file.seekp(0);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.good());
    }
    PlainController page;
    const Built built = BuildWithRfi(page, config.OutputFile, 0.0);
    ASSERT_TRUE(built.ok) << built.error;
    const TMiniPrestoController& controller = *page.controller;
    EXPECT_EQ(controller.BuildInfo.block_samples, 2000);
    EXPECT_EQ(controller.BuildInfo.Time_blocks, 8);
    EXPECT_EQ(controller.RfiChannelClass[kCarrier], 2);
    EXPECT_EQ(controller.BuildInfo.persistent_narrowband_channels, 1);
    EXPECT_EQ(controller.BuildInfo.permanent_channels, 1);
    EXPECT_EQ(controller.BuildInfo.broadband_blocks, 1);
    const std::int64_t burstBlock = kBurstStart / 2000;
    for (std::int64_t k = 0; k < 8; ++k)
        for (int c = 0; c < kChannels; ++c)
            EXPECT_EQ(controller.RfiMask[k * kChannels + c], k == burstBlock ? 1 : 0) << k << "," << c;
    // The burst's block is left out of the series: its samples had no usable channels.
    EXPECT_EQ(controller.ValidMask[kBurstStart], 0);
    EXPECT_EQ(controller.ValidMask[kBurstStart - 2000 + 1], 1);
}

} // namespace
