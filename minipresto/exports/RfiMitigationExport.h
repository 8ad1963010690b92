// The RFI MITIGATION data file: the settings the last build's RFI analysis ran with, its summary,
// the class of every channel and the whole time-frequency mask, cell by cell.
#pragma once

#include "minipresto/exports/ExportFrame.h"

#include <cstdint>
#include <span>
#include <string>

struct TRfiMitigationExportInput {
    bool RfiAvailable = false;
    bool MitigationApplied = false;
    std::int32_t Channels = 0;
    std::int32_t TimeBlocks = 0;
    double RequestedBlockSeconds = 0.0;
    double ActualBlockSeconds = 0.0;
    double BlockThreshold = 0.0;
    double PermanentOccupancyFraction = 0.0;
    double BroadbandFraction = 0.0;
    double PersistentNarrowbandThreshold = 0.0;
    std::int32_t PermanentChannels = 0;
    std::int32_t BandpassNoiseChannels = 0;
    std::int32_t OccupancyChannels = 0;
    std::int32_t PersistentNarrowbandChannels = 0;
    std::int64_t MaskedCells = 0;
    std::int64_t TotalCells = 0;
    std::int32_t BroadbandBlocks = 0;
    double BroadbandSeconds = 0.0;
    std::int32_t MinimumGoodChannels = 0;
    double AverageGoodChannels = 0.0;

    std::span<const std::uint8_t> ChannelPermanent;
    std::span<const std::uint8_t> ChannelClass;
    // Block-major: cell (b, c) is element b x Channels + c.
    std::span<const std::uint8_t> Mask;
    std::span<const double> ChannelOccupancy;
    double Fch1Mhz = 0.0;
    double FoffMhz = 0.0;
    // Text of edFileName as it stands.
    std::string FileName;
};

extern const char kNoRfiMitigationResults[];
extern const char kRfiArraysIncomplete[];

// True when an RFI analysis with mitigation on left counts and a mask (the lengths are not compared).
bool HasRfiDisplayArrays(const TRfiMitigationExportInput& input);

// Writes the file; false with one of the two sentences above (nothing touched) when there is nothing
// complete to write. A failed create or write raises platform::FileError.
bool WriteRfiMitigationFile(const TRfiMitigationExportInput& input, const std::string& path,
                            std::string& message, const TExportProgress& progress);
