// What one Build Time Series did: the dedispersion figures followed by the RFI analysis summary
// (TMPDedispersionInfo), and the statistics of the raw total-power series (TMPTimeSeriesStats).
// Filled by the build passes; read by the build and RFI reports, the RFI data file and the archive.
#pragma once

#include <cstdint>

struct TMPTimeSeriesStats {
    std::int64_t Samples = 0; // output samples, the length of the raw series
    float Minimum = 0.0f;
    float Maximum = 0.0f;
    std::int64_t MinimumIndex = 0; // first occurrence in the raw series
    std::int64_t MaximumIndex = 0;
    double Mean = 0.0;
    double Rms = 0.0;
    double StdDev = 0.0; // population form
};

// A fresh record is all zero except Requested_block_s.
struct TMPDedispersionInfo {
    double DispersionMeasure = 0.0;           // pc cm^-3
    double LowFrequencyMHz = 0.0;             // lowest channel centre, the reference frequency
    double HighFrequencyMHz = 0.0;            // highest channel centre
    double BandDelaySec = 0.0;                // 4148.808 x DM x (1/low^2 - 1/high^2)
    double MaxShiftSamples = 0.0;             // largest per-channel delay
    std::int32_t HistorySpectra = 0;          // D + 2, the depth of the history ring
    std::int32_t InitialSpectraDiscarded = 0; // D, the ceiling of the largest shift
    std::int64_t InputSpectra = 0;            // N, complete spectra in the file
    std::int64_t OutputSamples = 0;           // N - D, the length of the raw series

    // RFI summary
    bool rfi_enabled = false;
    double Block_duration_s = 0.0; // block_samples x tsamp
    double Requested_block_s = 2.0;
    std::int32_t block_samples = 0;
    std::int32_t Time_blocks = 0;
    double Block_threshold = 0.0;
    double Permanent_occupancy_fraction = 0.0;
    double Broadband_fraction = 0.0;
    double Persistent_narrowband_threshold = 0.0;
    std::int32_t Neighbour_radius = 0;
    std::int32_t Channels = 0;
    std::int32_t permanent_channels = 0;
    std::int32_t bandpass_noise_channels = 0;
    std::int32_t occupancy_channels = 0;
    std::int32_t persistent_narrowband_channels = 0;
    std::int64_t masked_cells = 0; // cells excluded: channel rejected or cell masked
    std::int64_t total_cells = 0;  // Time_blocks x Channels
    std::int32_t broadband_blocks = 0;
    double broadband_seconds = 0.0;
    std::int32_t minimum_good_channels = 0;
    // Filled by the dedispersion with RFI mitigation on.
    std::int64_t neutral_filled_samples = 0; // output samples without enough usable channels
    std::int64_t good_channel_samples = 0;   // usable channels summed over the evaluated samples
    std::int64_t evaluated_samples = 0;
    double average_good_channels = 0.0;
};
