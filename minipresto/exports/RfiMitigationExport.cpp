/*
 * Writes the RFI MITIGATION file in one pass. It first checks that the flags, counts and array
 * lengths describe a complete analysis, then creates the file and writes the header settings, the
 * [SUMMARY] counts, one [CHANNEL_SUMMARY] row per channel and one [TIME_FREQUENCY_MASK] row per
 * cell. Each channel's number, frequency, permanent flag and reason code are formatted once into
 * ChannelTexts, which its summary row and all its mask rows share. The mask rows are formatted on
 * worker threads through WriteUnitsInOrder while progress climbs from 30 to 1000 per mille.
 */
#include "minipresto/exports/RfiMitigationExport.h"

#include "app/DecimalFormat.h"
#include "minipresto/RfiClassification.h"
#include "minipresto/exports/MiniPrestoCsvWriter.h"
#include "minipresto/exports/ParallelLines.h"
#include "platform/RegionalSettings.h"

#include <algorithm>
#include <memory>
#include <vector>

const char kNoRfiMitigationResults[] = "There are no RFI MITIGATION numerical results to export yet.";
const char kRfiArraysIncomplete[] = "The RFI display arrays are incomplete; export was not written.";

namespace {

// Per mille marks: the channel phase runs from 40 to 180 and the mask phase from 180 to 880, so
// each phase ends where the next begins.
constexpr int kStartProgress = 30;
constexpr int kChannelBase = 40;
constexpr std::int64_t kChannelSpan = 140;
constexpr int kMaskBase = 180;
constexpr std::int64_t kMaskSpan = 700;
constexpr int kWritingProgress = 920;
constexpr int kSavedProgress = 1000;
// A report follows every 32nd channel and every 8th block, and always the last one.
constexpr std::int64_t kChannelReportEvery = 32;
constexpr std::int64_t kBlockReportEvery = 8;
const char kSavingText[] = "Saving RFI MITIGATION data...";
// Blocks of mask rows formatted as one piece of work: some 200 KiB of lines at 1024 channels.
constexpr std::size_t kMaskCellsPerChunk = 4096;

constexpr int kSettingDigits = 15;
constexpr int kFrequencyPrecision = 15;
constexpr int kFrequencyDecimals = 9;
constexpr int kSecondsPrecision = 15;
constexpr int kSecondsDecimals = 6;

// The text pieces of one channel that every mask row repeats, kept in one buffer: "c;frequency;"
// and ";permanent;reason_code".
struct ChannelTexts {
    // Heads and tails of all channels lie back to back: channel c's head starts where channel
    // c-1's tail ends, and its tail starts where its own head ends.
    std::string buffer;
    std::vector<std::size_t> headEnd;
    std::vector<std::size_t> tailEnd;

    std::string_view Head(std::size_t c) const {
        const std::size_t start = c == 0 ? 0 : tailEnd[c - 1];
        return std::string_view(buffer).substr(start, headEnd[c] - start);
    }
    std::string_view Tail(std::size_t c) const {
        return std::string_view(buffer).substr(headEnd[c], tailEnd[c] - headEnd[c]);
    }
};

// Both helpers reuse the caller's line buffer and write the prefix and the value as one line.
void AppendNamedInteger(TMiniPrestoCsvWriter& writer, std::string& line, const char* prefix,
                        std::int64_t value) {
    line.assign(prefix);
    AppendInteger(line, value);
    writer.WriteLine(line);
}

void AppendNamedGeneral(TMiniPrestoCsvWriter& writer, std::string& line, const char* prefix, double value,
                        std::string_view separator) {
    line.assign(prefix);
    AppendGeneral(line, value, kSettingDigits, separator);
    writer.WriteLine(line);
}

} // namespace

// Unlike the first check in WriteRfiMitigationFile, this one also asks for a non-empty mask.
bool HasRfiDisplayArrays(const TRfiMitigationExportInput& input) {
    return input.RfiAvailable && input.MitigationApplied && input.Channels > 0 && input.TimeBlocks > 0 &&
           !input.Mask.empty();
}

bool WriteRfiMitigationFile(const TRfiMitigationExportInput& input, const std::string& path,
                            std::string& message, const TExportProgress& progress) {
    message.clear();
    // Checked before the writer exists, so a refusal creates or empties no file.
    if (!input.RfiAvailable || !input.MitigationApplied || input.Channels <= 0 || input.TimeBlocks <= 0) {
        message = kNoRfiMitigationResults;
        return false;
    }
    const std::size_t channels = static_cast<std::size_t>(input.Channels);
    const std::size_t blocks = static_cast<std::size_t>(input.TimeBlocks);
    // The division asks for at least TimeBlocks x Channels cells: with 3 blocks and 4 channels, 11
    // cells give 11 / 3 = 3 < 4 and are refused, while 12 give 4. Longer masks pass, and only
    // their first blocks x channels cells are read.
    if (input.ChannelPermanent.size() != channels || input.ChannelClass.size() != channels ||
        input.Mask.size() / blocks < channels) {
        message = kRfiArraysIncomplete;
        return false;
    }
    // This string owns the text the separator view points into, so it must outlive the mask pass,
    // whose workers read it.
    const std::string separatorText = platform::DecimalSeparator();
    const std::string_view separator = separatorText;

    auto writer = std::make_unique<TMiniPrestoCsvWriter>(path);
    progress(kStartProgress, kSavingText);

    std::string line;
    line.reserve(256);
    writer->WriteLine("# TESSORAL MiniPRESTO RFI MITIGATION DATA");
    WriteControlTextLine(*writer, line, "# Filterbank;", input.FileName);
    AppendNamedInteger(*writer, line, "# Channels;", input.Channels);
    AppendNamedInteger(*writer, line, "# Time_blocks;", input.TimeBlocks);
    AppendNamedGeneral(*writer, line, "# Requested_block_s;", input.RequestedBlockSeconds, separator);
    AppendNamedGeneral(*writer, line, "# Block_threshold;", input.BlockThreshold, separator);
    AppendNamedGeneral(*writer, line, "# Permanent_occupancy_fraction;", input.PermanentOccupancyFraction,
                       separator);
    AppendNamedGeneral(*writer, line, "# Broadband_fraction;", input.BroadbandFraction, separator);
    AppendNamedGeneral(*writer, line, "# Persistent_narrowband_threshold;",
                       input.PersistentNarrowbandThreshold, separator);
    writer->WriteLine("# Channel_noise_threshold;6");
    writer->WriteLine("# Neighbour_radius;8");
    // A literal of the file format: '.' whatever the regional settings.
    writer->WriteLine("# Narrowband_scatter_floor;0.25");
    line.assign("# Block_duration_s;");
    AppendFixed(line, input.ActualBlockSeconds, kSecondsPrecision, kSecondsDecimals, separator);
    writer->WriteLine(line);
    writer->WriteLine("");
    writer->WriteLine("[SUMMARY]");
    writer->WriteLine("field;value");
    AppendNamedInteger(*writer, line, "permanent_channels;", input.PermanentChannels);
    AppendNamedInteger(*writer, line, "bandpass_noise_channels;", input.BandpassNoiseChannels);
    AppendNamedInteger(*writer, line, "occupancy_channels;", input.OccupancyChannels);
    AppendNamedInteger(*writer, line, "persistent_narrowband_channels;", input.PersistentNarrowbandChannels);
    AppendNamedInteger(*writer, line, "masked_cells;", input.MaskedCells);
    AppendNamedInteger(*writer, line, "total_cells;", input.TotalCells);
    AppendNamedInteger(*writer, line, "broadband_blocks;", input.BroadbandBlocks);
    AppendNamedGeneral(*writer, line, "broadband_seconds;", input.BroadbandSeconds, separator);
    AppendNamedInteger(*writer, line, "minimum_good_channels;", input.MinimumGoodChannels);
    AppendNamedGeneral(*writer, line, "average_good_channels;", input.AverageGoodChannels, separator);
    writer->WriteLine("");
    writer->WriteLine("[CHANNEL_SUMMARY]");
    writer->WriteLine("channel;frequency_mhz;permanent_mask;reason_code;reason;occupancy_fraction");

    // A channel's frequency text is formatted once, so its summary row and its mask rows agree.
    ChannelTexts texts;
    texts.headEnd.resize(channels);
    texts.tailEnd.resize(channels);
    // Channel c's frequency is Fch1Mhz + c x FoffMhz: with 1500 and -0.5, channel 3 gets 1498.5.
    for (std::size_t c = 0; c < channels; ++c) {
        const double frequency = input.Fch1Mhz + static_cast<double>(c) * input.FoffMhz;
        AppendInteger(texts.buffer, static_cast<std::int64_t>(c));
        texts.buffer += ';';
        AppendFixed(texts.buffer, frequency, kFrequencyPrecision, kFrequencyDecimals, separator);
        texts.buffer += ';';
        // headEnd marks the end of "c;frequency;", so a mask row can put its transient flag
        // between head and tail.
        texts.headEnd[c] = texts.buffer.size();
        texts.buffer += input.ChannelPermanent[c] != 0 ? ";1;" : ";0;";
        AppendInteger(texts.buffer, input.ChannelClass[c]);
        texts.tailEnd[c] = texts.buffer.size();
    }

    const std::int64_t channelCount = input.Channels;
    for (std::size_t c = 0; c < channels; ++c) {
        line.assign(texts.Head(c));
        // The summary row has the permanent flag right after the frequency: drop the head's ';'.
        line.append(texts.Tail(c).substr(1));
        line += ';';
        line += RfiChannelClassName(input.ChannelClass[c]);
        line += ';';
        // Occupancy is not among the checked arrays, so a channel beyond its length is written as
        // 0.
        AppendGeneral(line, c < input.ChannelOccupancy.size() ? input.ChannelOccupancy[c] : 0.0,
                      kSettingDigits, separator);
        writer->WriteLine(line);
        const std::int64_t index = static_cast<std::int64_t>(c);
        // Example with 100 channels: channel 0 reports 40 + 1 x 140 / 100 = 41, channel 32 reports
        // 40 + 33 x 140 / 100 = 86, and channel 99 reports 180.
        if (index % kChannelReportEvery == 0 || index == channelCount - 1)
            progress(PhaseProgress(kChannelBase, kChannelSpan, index + 1, channelCount),
                     "Saving RFI channel summary...");
    }

    writer->WriteLine("");
    writer->WriteLine("[TIME_FREQUENCY_MASK]");
    writer->WriteLine("block;time_start_s;channel;frequency_mhz;transient_masked;permanent_mask;reason_code");
    const std::int64_t blockCount = input.TimeBlocks;
    // A block's progress report follows its last row.
    const auto reportsAfter = [blockCount](std::int64_t block) {
        return block % kBlockReportEvery == 0 || block == blockCount - 1;
    };
    // A chunk holds kMaskCellsPerChunk / channels blocks, at least one: 4 blocks at 1024 channels,
    // and 1 block at 8192.
    WriteUnitsInOrder(
        *writer, blocks, std::max<std::size_t>(1, kMaskCellsPerChunk / channels),
        [&](std::string& out, std::size_t b) {
            // Runs on worker threads and only reads input, texts and separator; the
            // "block;time_start;" prefix is built once per block for all its channels.
            std::string blockHead;
            AppendInteger(blockHead, static_cast<std::int64_t>(b));
            blockHead += ';';
            AppendFixed(blockHead, static_cast<double>(b) * input.ActualBlockSeconds, kSecondsPrecision,
                        kSecondsDecimals, separator);
            blockHead += ';';
            // Block b's cells are Channels consecutive mask entries, which the length check above
            // keeps in range.
            const std::uint8_t* cells = input.Mask.data() + b * channels;
            for (std::size_t c = 0; c < channels; ++c) {
                out.append(blockHead);
                out.append(texts.Head(c));
                out += cells[c] != 0 ? '1' : '0';
                out.append(texts.Tail(c));
                out += "\r\n";
            }
        },
        [&](std::size_t first, std::size_t count) {
            // Reports after the last block told when that block is a reporting one, then returns
            // how many blocks may follow, up to and including the next reporting block.
            const std::int64_t next = static_cast<std::int64_t>(first + count);
            if (count > 0 && reportsAfter(next - 1))
                progress(PhaseProgress(kMaskBase, kMaskSpan, next, blockCount),
                         "Saving RFI time-frequency mask...");
            std::int64_t reportAt = next;
            while (reportAt < blockCount && !reportsAfter(reportAt))
                ++reportAt;
            // Example with 20 blocks: the first call, (0, 0), returns 1. After block 0 it reports
            // 180 + 700 / 20 = 215 and returns 8; after block 8 it reports 495; after block 16 it
            // reports 775 and returns 3; block 19 then reports 880.
            return static_cast<std::size_t>(reportAt - next + 1);
        });

    progress(kWritingProgress, "Writing RFI MITIGATION file...");
    // Flush must come before reset, because destroying the writer drops any bytes still buffered.
    writer->Flush();
    progress(kSavedProgress, "RFI MITIGATION data saved");
    writer.reset();
    return true;
}
