/*
 * Derives two values from header fields: a power-of-two profile bin count for a period, and the
 * dispersion delay across the band in samples. Each function resets its output first and returns
 * false on invalid input or on a count beyond what 64-bit sample counts hold.
 */
#include "minipresto/EditDerivedValues.h"

#include "minipresto/DedispersionDelays.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int32_t kFewestBins = 8;
constexpr std::int32_t kMostBins = 4096;
// Samples are counted in 64 bits; a period or a delay of more samples than that comes from a hostile
// header, not from any recording.
constexpr double kMostSamples = 9.2e18;

} // namespace

bool SuggestProfileBins(double periodMs, double tsampSec, TMPBinSuggestion& suggestion) {
    suggestion = TMPBinSuggestion();
    if (!std::isfinite(periodMs) || periodMs <= 0.0 || !std::isfinite(tsampSec) || tsampSec <= 0.0)
        return false;
    const double samplesPerPeriod = (periodMs / 1000.0) / tsampSec;
    if (!(samplesPerPeriod > 0.0) || samplesPerPeriod > kMostSamples)
        return false;
    std::int32_t bins = kFewestBins;
    // Doubling continues while twice the bins still leave two samples each. For example, 10 ms at
    // 64 µs is 156.25 samples: the loop doubles from 8, 16 and 32 and stops at 64 bins of about
    // 2.44 samples. Very short periods keep the 8-bin floor.
    while (bins < kMostBins && 2.0 * bins <= samplesPerPeriod / 2.0)
        bins *= 2;
    suggestion.Bins = bins;
    suggestion.SamplesPerPeriod = samplesPerPeriod;
    suggestion.MsPerBin = periodMs / bins;
    suggestion.SamplesPerBin = suggestion.MsPerBin / 1000.0 / tsampSec;
    return true;
}

bool DmShiftSamples(double dm, double fch1MHz, double foffMHz, std::int32_t nchans, double tsampSec,
                    double& shiftSamples) {
    shiftSamples = 0.0;
    if (nchans < 1 || !(tsampSec > 0.0) || !(dm >= 0.0))
        return false;
    // Taking low and high from both ends gives the same result for a negative foff.
    const double last = fch1MHz + static_cast<double>(nchans - 1) * foffMHz;
    const double low = std::min(fch1MHz, last);
    const double high = std::max(fch1MHz, last);
    if (!(low > 0.0) || !(high > 0.0))
        return false;
    const double delaySec = kDispersionConstant * dm * (1.0 / (low * low) - 1.0 / (high * high));
    const double shift = delaySec / tsampSec;
    // Written as a negated comparison so that a NaN or infinite shift is refused too.
    if (!(shift <= kMostSamples))
        return false;
    shiftSamples = shift;
    return true;
}
