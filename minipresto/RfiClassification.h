// The RFI analysis's classification stage: from the mean and standard deviation of every block x
// channel cell it derives each channel's level and noise, masks outlier cells, rejects channels for the
// whole observation with a reason, measures occupancy and masks whole blocks by the broadband rule.
// Memory only, no widgets; the controller's RFI analysis runs it after its statistics pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reasons for rejecting a channel for the whole observation.
enum : std::uint8_t {
    kRfiClassNone = 0,
    kRfiClassBandpassNoise = 1,
    kRfiClassNarrowband = 2,
    kRfiClassOccupancy = 3,
};

// "none", "bandpass/noise", "persistent narrowband", "persistent occupancy"; "none" for any other code.
std::string RfiChannelClassName(std::uint8_t code);

// Median of a copy of the values (mean of the middle two for an even count, 0 when empty).
double MedianOf(const std::vector<double>& values);

// 1.4826 x the median absolute deviation about centre; 0 when empty.
double RobustSigmaAbout(const std::vector<double>& values, double centre);

// The statistics pass's product. Cell (k, c) of a K x C table is at k * C + c.
struct RfiCellTable {
    std::int64_t Channels = 0;    // C
    std::int64_t Blocks = 0;      // K
    std::int64_t BlockLength = 0; // B, spectra per block
    std::int64_t Spectra = 0;     // N
    double SampleTime = 0.0;      // tsamp, s
    std::vector<float> Mean;
    std::vector<float> Sigma;
    std::vector<std::int32_t> BlockSpectra; // spectra each block holds (only the last can be short)
    std::vector<std::uint8_t> Mask;         // 1 = cell masked
};

// Thresholds of the stage, from the RFI settings of the build.
struct RfiThresholds {
    double Block = 6.0;      // robust cell test, in robust standard deviations
    double Occupancy = 0.20; // a channel masked in more than this fraction of blocks is rejected
    double Broadband = 0.40; // a block with at least this fraction of good channels masked is masked whole
    double Narrowband = 8.0; // persistent-narrowband excess, in robust standard deviations
};

// Per-channel outcome of the stage (C entries each) and the broadband figures of the record.
struct RfiChannelVerdicts {
    std::vector<double> Level;           // median of the block means; 0 when not measured
    std::vector<double> Noise;           // median of the block standard deviations; 1 when not measured
    std::vector<std::uint8_t> Permanent; // 1 = rejected for the whole observation
    std::vector<std::uint8_t> Class;     // reason code of the rejection
    std::vector<double> Occupancy;       // masked fraction of blocks, for channels still good at that test
    std::int32_t BroadbandBlocks = 0;
    double BroadbandSeconds = 0.0;

    // Sizes every vector for C channels at its initial value.
    void Reset(std::int64_t channels);
};

// Channel level and noise with the cell test, log-noise outliers, persistent narrowband, occupancy and
// broadband blocks, in this order: each test sees only the channels the earlier ones left good. Masks
// further cells of table.Mask (never unmasks). The verdicts must have been Reset for table.Channels.
void ClassifyRfiChannels(RfiCellTable& table, const RfiThresholds& thresholds, RfiChannelVerdicts& verdicts);
