// What a fold reports of its profile: peak, spread and the S/N of the peak over an off-pulse region
// that excludes a window around it (wrapping around the ends, since phase is circular).
#pragma once

#include <cstdint>
#include <vector>

struct TProfileStatistics {
    std::int32_t PeakBin = 0; // first bin holding the maximum
    double Mean = 0.0;
    double StdDev = 0.0; // population (divisor: bin count)
    double Min = 0.0;
    double Max = 0.0;
    double SnrLinear = 0.0; // (Max - off-pulse mean) / off-pulse RMS; 0 when not computable
    double SnrDb = 0.0;     // 10 log10(SnrLinear); 0 when not computable
};

// Half-width in bins of the on-pulse window around the peak: bins / 20, at least 2.
std::int32_t OnPulseHalfWidth(std::int32_t bins);

// All zero for an empty profile. The S/N needs at least 4 off-pulse bins and an off-pulse RMS above
// 1e-20, so an 8-bin profile (3 off-pulse bins) and a flat one have S/N 0.
TProfileStatistics MeasureProfile(const std::vector<double>& profile);
