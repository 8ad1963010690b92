// The RFI analysis settings of the next Build Time Series, filled from the RFI MITIGATION page's presets
// and read by the RFI analysis. The controller starts with the Standard preset's values.
#pragma once

struct TMPRfiSettings {
    double block_seconds = 2.0;        // requested block length, s (the analysis may lengthen it)
    double block_threshold = 6.0;      // robust standard deviations
    double permanent_occupancy = 0.20; // fraction of blocks above which a channel is rejected
    double broadband_fraction = 0.40;  // fraction of good channels that masks a whole block
    double persistent_threshold = 8.0; // persistent-narrowband threshold, robust standard deviations
};
