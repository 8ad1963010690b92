/*
 * Checks WriteRfiMitigationFile in every regional case: against golden text for one cell, and row
 * by row for a small grid. It also covers the two refusals, where there are no RFI results or the
 * arrays do not match Channels × TimeBlocks. Each refusal sets its own message, reports no
 * progress and writes nothing to the path. The progress values are pinned: 30 at the start,
 * PhaseProgress from 40 over a span of 140 across channels, from 180 over 700 across blocks, then
 * 920 and 1000. The last tests check that PhaseProgress does not overflow and that a bad path
 * throws before any progress.
 */
#include "minipresto/exports/RfiMitigationExport.h"
#include "platform/FileError.h"
#include "platform/Files.h"
#include "tests/app/RegionalLocales.h"
#include "tests/minipresto/exports/ExportTestSupport.h"
#include "tests/support/TempFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

using tessoral_test::FileLines;
using tessoral_test::Golden;
using tessoral_test::ProgressRecorder;
using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;

namespace {

// The arrays of an RFI analysis; the input views them.
struct RfiArrays {
    // Permanent flag per channel.
    std::vector<std::uint8_t> permanent;
    // Reason code per channel.
    std::vector<std::uint8_t> classes;
    // One cell per channel per block, block by block; entries past channels × blocks are ignored.
    std::vector<std::uint8_t> mask;
    // Occupancy per channel; a channel without an element is written as 0.
    std::vector<double> occupancy;
};

// Fixed settings for all tests; the input views the arrays, so `arrays` must outlive the returned
// input.
TRfiMitigationExportInput Summary(const RfiArrays& arrays, int channels, int blocks) {
    TRfiMitigationExportInput input;
    input.RfiAvailable = true;
    input.MitigationApplied = true;
    input.Channels = channels;
    input.TimeBlocks = blocks;
    input.RequestedBlockSeconds = 2.0;
    input.ActualBlockSeconds = 2.00704;
    input.BlockThreshold = 6.0;
    input.PermanentOccupancyFraction = 0.2;
    input.BroadbandFraction = 0.4;
    input.PersistentNarrowbandThreshold = 8.0;
    input.MaskedCells = 1;
    input.TotalCells = static_cast<std::int64_t>(channels) * blocks;
    input.MinimumGoodChannels = 1;
    input.AverageGoodChannels = 1.0;
    input.ChannelPermanent = arrays.permanent;
    input.ChannelClass = arrays.classes;
    input.Mask = arrays.mask;
    input.ChannelOccupancy = arrays.occupancy;
    input.Fch1Mhz = 1420.0;
    input.FoffMhz = -0.1;
    input.FileName = "/obs/a.fil";
    return input;
}

// 32 fixed lines plus one row per channel and one per cell: 13 header lines, a blank line, the
// summary section and the channel section. The mask section's header follows. Channel rows start
// at line index 29 and mask rows three lines after them.
const char kOneCellFile[] =
    "# TESSORAL MiniPRESTO RFI MITIGATION DATA|"
    "# Filterbank;/obs/a.fil|"
    "# Channels;1|"
    "# Time_blocks;1|"
    "# Requested_block_s;2|"
    "# Block_threshold;6|"
    "# Permanent_occupancy_fraction;0@2|"
    "# Broadband_fraction;0@4|"
    "# Persistent_narrowband_threshold;8|"
    "# Channel_noise_threshold;6|"
    "# Neighbour_radius;8|"
    "# Narrowband_scatter_floor;0.25|"
    "# Block_duration_s;2@007040|"
    "|"
    "[SUMMARY]|"
    "field;value|"
    "permanent_channels;0|"
    "bandpass_noise_channels;0|"
    "occupancy_channels;0|"
    "persistent_narrowband_channels;0|"
    "masked_cells;1|"
    "total_cells;1|"
    "broadband_blocks;0|"
    "broadband_seconds;0|"
    "minimum_good_channels;1|"
    "average_good_channels;1|"
    "|"
    "[CHANNEL_SUMMARY]|"
    "channel;frequency_mhz;permanent_mask;reason_code;reason;occupancy_fraction|"
    "0;1420@000000000;0;0;none;0|"
    "|"
    "[TIME_FREQUENCY_MASK]|"
    "block;time_start_s;channel;frequency_mhz;transient_masked;permanent_mask;reason_code|"
    "0;0@000000;0;1420@000000000;1;0;0|";

// The fixture supplies `path` (RFI.csv), `message` and `progress` to each test.
class RfiMitigationExport : public tessoral_test::ExportFileTest {
protected:
    RfiMitigationExport() : ExportFileTest("RFI.csv") {}
};

} // namespace

TEST_P(RfiMitigationExport, OneCellMakesThirtyFourLines) {
    // One channel, one block, its one cell masked.
    RfiArrays arrays{{0}, {0}, {1}, {}}; // no occupancy element: 0
    ASSERT_TRUE(WriteRfiMitigationFile(Summary(arrays, 1, 1), path, message, progress.Callback()));
    EXPECT_EQ(message, "");
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes, Golden(kOneCellFile));
    EXPECT_EQ(FileLines(bytes).size(), 34u);
    // With one channel and one block, the single channel report already reaches 180 and the single
    // block report reaches 880.
    EXPECT_EQ(progress.reports,
              (std::vector<std::pair<int, std::string>>{{30, "Saving RFI MITIGATION data..."},
                                                        {180, "Saving RFI channel summary..."},
                                                        {880, "Saving RFI time-frequency mask..."},
                                                        {920, "Writing RFI MITIGATION file..."},
                                                        {1000, "RFI MITIGATION data saved"}}));
}

TEST_P(RfiMitigationExport, ChannelsAndBlocksFollowTheMaskCellByCell) {
    // Four channels falling from 400 MHz in steps of 0.5 MHz, two blocks of 1.5 s; a mask longer than
    // channels x blocks (its tail is ignored) and an occupancy array shorter than the channels.
    RfiArrays arrays{{0, 1, 0, 1}, {0, 1, 7, 3}, {0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1}, {0.5, 1.0}};
    TRfiMitigationExportInput input = Summary(arrays, 4, 2);
    input.Fch1Mhz = 400.0;
    input.FoffMhz = -0.5;
    input.ActualBlockSeconds = 1.5;
    ASSERT_TRUE(WriteRfiMitigationFile(input, path, message, progress.Callback()));
    const std::vector<std::string> lines = FileLines(ReadFileBytes(path));
    // 32 fixed lines, 4 channel rows and 8 mask rows.
    ASSERT_EQ(lines.size(), 32u + 4u + 8u);
    // Compared literally rather than through Golden, so the line must be the same in every
    // regional case.
    EXPECT_EQ(lines[11], "# Narrowband_scatter_floor;0.25");
    const std::vector<std::string> channelRows(lines.begin() + 29, lines.begin() + 33);
    // The frequency is 400 + c × (−0.5). Code 1 reads "bandpass/noise" and code 3 "persistent
    // occupancy", while 0 and the unlisted 7 read "none". Channels 2 and 3 have no occupancy
    // element and show 0.
    EXPECT_EQ(channelRows, (std::vector<std::string>{Golden("0;400@000000000;0;0;none;0@5"),
                                                     Golden("1;399@500000000;1;1;bandpass/noise;1"),
                                                     Golden("2;399@000000000;0;7;none;0"),
                                                     Golden("3;398@500000000;1;3;persistent occupancy;0")}));
    const std::vector<std::string> maskRows(lines.begin() + 36, lines.end());
    // Row b, c takes its masked flag from cell b × 4 + c, so block 1 reads cells 4 to 7 (1, 0, 0,
    // 0). Its start is 1 × 1.5 s, and the permanent flag and code come from the channel.
    EXPECT_EQ(maskRows,
              (std::vector<std::string>{
                  Golden("0;0@000000;0;400@000000000;0;0;0"), Golden("0;0@000000;1;399@500000000;1;1;1"),
                  Golden("0;0@000000;2;399@000000000;0;0;7"), Golden("0;0@000000;3;398@500000000;1;1;3"),
                  Golden("1;1@500000;0;400@000000000;1;0;0"), Golden("1;1@500000;1;399@500000000;0;1;1"),
                  Golden("1;1@500000;2;399@000000000;0;0;7"), Golden("1;1@500000;3;398@500000000;0;1;3")}));
    // The file ends with the last mask row and its line end.
    EXPECT_TRUE(ReadFileBytes(path).ends_with(Golden("1;1@500000;3;398@500000000;0;1;3|")));
}

// Four inputs without results: no RFI, mitigation not applied, zero channels and a negative block
// count.
TEST_P(RfiMitigationExport, NothingFromARunWithMitigationRefusesWithTheFirstSentence) {
    RfiArrays arrays{{0}, {0}, {1}, {}};
    const auto noRfi = [&](TRfiMitigationExportInput& input) { input.RfiAvailable = false; };
    const auto notApplied = [&](TRfiMitigationExportInput& input) { input.MitigationApplied = false; };
    const auto noChannels = [&](TRfiMitigationExportInput& input) { input.Channels = 0; };
    const auto noBlocks = [&](TRfiMitigationExportInput& input) { input.TimeBlocks = -1; };
    WriteFileBytes(path, "older\r\n");
    for (const auto& change :
         {std::function<void(TRfiMitigationExportInput&)>(noRfi), {notApplied}, {noChannels}, {noBlocks}}) {
        TRfiMitigationExportInput input = Summary(arrays, 1, 1);
        change(input);
        EXPECT_FALSE(HasRfiDisplayArrays(input));
        EXPECT_FALSE(WriteRfiMitigationFile(input, path, message, progress.Callback()));
        EXPECT_EQ(message, "There are no RFI MITIGATION numerical results to export yet.");
    }
    // The older file is untouched and no progress was reported for any of the four.
    EXPECT_EQ(ReadFileBytes(path), "older\r\n");
    EXPECT_TRUE(progress.reports.empty());
}

TEST_P(RfiMitigationExport, IncompleteArraysRefuseWithTheSecondSentenceWhileTheArraysShow) {
    // With 2 channels and 2 blocks, a short mask, short flags or short codes refuse. Unlike the
    // mask, which may run long, extra permanent flags refuse too.
    const RfiArrays cases[] = {
        {{0, 0}, {0}, {0, 0, 0, 0}, {}},       // a reason code short
        {{0}, {0, 0}, {0, 0, 0, 0}, {}},       // a permanent flag short
        {{0, 0}, {0, 0}, {0, 0, 0}, {}},       // a mask cell short
        {{0, 0, 0}, {0, 0}, {0, 0, 0, 0}, {}}, // a permanent flag too many
    };
    for (const RfiArrays& arrays : cases) {
        const TRfiMitigationExportInput input = Summary(arrays, 2, 2);
        EXPECT_TRUE(HasRfiDisplayArrays(input));
        EXPECT_FALSE(WriteRfiMitigationFile(input, path, message, progress.Callback()));
        EXPECT_EQ(message, "The RFI display arrays are incomplete; export was not written.");
    }
    // Refusing before opening leaves no file at the path.
    EXPECT_FALSE(platform::FileExists(path));
    EXPECT_TRUE(progress.reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Regional, RfiMitigationExport, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

// 33 channels and 100 blocks: channel reports come at channels 0 and 32, and block reports at
// blocks 0, 8, ... 96 and the last, 99.
TEST(RfiMitigationExportProgress, EveryThirtySecondChannelAndEveryEighthBlockAndTheLast) {
    TempFolder folder;
    RfiArrays arrays{std::vector<std::uint8_t>(33),
                     std::vector<std::uint8_t>(33),
                     std::vector<std::uint8_t>(33 * 100),
                     {}};
    ProgressRecorder progress;
    std::string message;
    ASSERT_TRUE(WriteRfiMitigationFile(Summary(arrays, 33, 100), folder.File("RFI.csv"), message,
                                       progress.Callback()));
    // Channel 0 gives 40 + 1 × 140 / 33 = 44, and channel 32, the last, gives 180.
    std::vector<int> expected = {30, 40 + 1 * 140 / 33, 180};
    // Block b gives 180 + (b + 1) × 700 / 100, so block 0 gives 187 and block 99 gives 880.
    for (int block : {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 99})
        expected.push_back(180 + (block + 1) * 700 / 100);
    expected.push_back(920);
    expected.push_back(1000);
    EXPECT_EQ(progress.Values(), expected);
    EXPECT_EQ(expected[1], 44);
    EXPECT_EQ(expected[3], 187);
}

TEST(RfiMitigationExportProgress, MillionsOfBlocksDoNotOverflow) {
    // With 32-bit arithmetic (b + 1) x 700 passes 2^31 after about 3.07 million blocks.
    EXPECT_EQ(PhaseProgress(180, 700, 3'500'000, 4'000'000), 180 + 612);
    // The last block reaches the whole span: 180 + 700.
    EXPECT_EQ(PhaseProgress(180, 700, 4'000'000, 4'000'000), 880);
}

TEST(RfiMitigationExportFaults, APathInAMissingFolderRaisesBeforeAnyProgress) {
    TempFolder folder;
    RfiArrays arrays{{0}, {0}, {1}, {}};
    ProgressRecorder progress;
    std::string message = "stale";
    EXPECT_THROW(WriteRfiMitigationFile(Summary(arrays, 1, 1), folder.File("gone/RFI.csv"), message,
                                        progress.Callback()),
                 platform::FileError);
    // The stale message is cleared before the path fails, and no progress comes before the throw.
    EXPECT_EQ(message, "");
    EXPECT_TRUE(progress.reports.empty());
}
