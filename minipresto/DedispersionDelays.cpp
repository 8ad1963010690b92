#include "minipresto/DedispersionDelays.h"

#include <cmath>

namespace {
// Rounding can leave the lowest channel a hair below zero; that is zero.
constexpr double kNegativeShiftTolerance = -1e-10;
// Above this a ceiling no longer fits a 64-bit count; no file has that many spectra anyway.
constexpr double kLargestCountableShift = 9.0e15;
} // namespace

double ChannelShiftSamples(double frequencyMHz, double lowMHz, double dm, double tsampSec) {
    double shift =
        kDispersionConstant * dm * (1.0 / (lowMHz * lowMHz) - 1.0 / (frequencyMHz * frequencyMHz)) / tsampSec;
    if (shift < 0.0 && shift > kNegativeShiftTolerance)
        shift = 0.0;
    return shift;
}

bool ComputeDedispersionDelays(double fch1, double foff, std::int32_t nchans, double tsampSec, double dm,
                               std::int64_t spectrumCount, DedispersionDelays& delays, std::string& error) {
    delays = DedispersionDelays();
    double low = fch1;
    double high = fch1;
    bool finite = true;
    for (std::int32_t c = 0; c < nchans; ++c) {
        const double f = fch1 + c * foff;
        finite = finite && std::isfinite(f);
        if (f < low)
            low = f;
        if (f > high)
            high = f;
    }
    // A hostile header's NaN frequency would slip through the comparisons above. Channels that all sit
    // at one frequency (foff 0 or absent, or a spacing lost in rounding beside fch1) leave nothing to
    // dedisperse, whatever the DM.
    if (!finite || low <= 0.0 || high <= 0.0 || (nchans > 1 && low == high)) {
        error = "Invalid channel frequencies for dedispersion.";
        return false;
    }
    delays.LowFrequencyMHz = low;
    delays.HighFrequencyMHz = high;
    delays.BandDelaySec = kDispersionConstant * dm * (1.0 / (low * low) - 1.0 / (high * high));

    double maxShift = 0.0;
    // A DM or tsamp so extreme that a delay overflows (or becomes 0 x infinity) is longer than any file.
    bool countable = true;
    for (std::int32_t c = 0; c < nchans; ++c) {
        const double shift = ChannelShiftSamples(fch1 + c * foff, low, dm, tsampSec);
        if (shift < 0.0) {
            error = "Internal dedispersion shift became negative.";
            return false;
        }
        countable = countable && shift <= kLargestCountableShift;
        if (shift > maxShift)
            maxShift = shift;
    }
    delays.MaxShiftSamples = maxShift;
    if (countable)
        delays.InitialSpectraDiscarded = static_cast<std::int64_t>(std::ceil(maxShift));
    if (!countable || spectrumCount <= delays.InitialSpectraDiscarded) {
        error = "Observation is too short for the requested DM delay.";
        return false;
    }
    return true;
}
