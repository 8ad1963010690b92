#include "minipresto/ShortestFoldPeriod.h"

#include "app/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kMinimumSamplesPerTurn = 2.0;
constexpr double kMillisecondsPerSecond = 1000.0;
// A decimal read into a double is off by half a unit in the last place, and each step of working out
// the period (ms to s, centre minus half-range) adds at most about one more.
constexpr double kTypedRoundingUnits = 4.0;
constexpr int kPeriodDigits = 10;
constexpr int kDistinctDoubleDigits = std::numeric_limits<double>::max_digits10;

} // namespace

bool BelowShortestFoldPeriod(double periodSec, double tsampSec, double typedSec) {
    const double limit = kMinimumSamplesPerTurn * tsampSec;
    const double scale = std::max({std::fabs(limit), std::fabs(periodSec), std::fabs(typedSec)});
    return periodSec < limit - kTypedRoundingUnits * std::numeric_limits<double>::epsilon() * scale;
}

std::string ShortestFoldPeriodMessage(const std::string& subject, double periodMs, double tsampSec) {
    const double limitMs = kMinimumSamplesPerTurn * tsampSec * kMillisecondsPerSecond;
    // Ten digits say a period as typed; one typed to more, a hair below the limit, needs as many as
    // it takes to show it below.
    int digits = kPeriodDigits;
    while (digits < kDistinctDoubleDigits &&
           FormatGeneral(periodMs, digits) == FormatGeneral(limitMs, digits))
        ++digits;
    return subject + " " + FormatGeneral(periodMs, digits) + " ms is below two sampling intervals (" +
           FormatGeneral(limitMs, digits) + " ms); a fold cannot resolve a shorter period.";
}
