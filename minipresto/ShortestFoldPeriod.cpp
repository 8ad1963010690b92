#include "minipresto/ShortestFoldPeriod.h"

#include "app/NumberText.h"

namespace {

constexpr double kMinimumSamplesPerTurn = 2.0;
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr int kPeriodDigits = 10;

} // namespace

bool BelowShortestFoldPeriod(double periodSec, double tsampSec) {
    return periodSec < kMinimumSamplesPerTurn * tsampSec;
}

std::string ShortestFoldPeriodMessage(const std::string& subject, double periodMs, double tsampSec) {
    return subject + " " + FormatGeneral(periodMs, kPeriodDigits) + " ms is below two sampling intervals (" +
           FormatGeneral(kMinimumSamplesPerTurn * tsampSec * kMillisecondsPerSecond, kPeriodDigits) +
           " ms); a fold cannot resolve a shorter period.";
}
