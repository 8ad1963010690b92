/*
 * Turns the item indices of the five RFI combo boxes into settings through fixed lookup tables.
 * Block picks the duration and broadband picks the fraction. Strength picks one column shared by
 * three settings, so strength 2 gives a block threshold of 4.0, occupancy 0.10 and a persistent
 * threshold of 6.0.
 */
#include "minipresto/RfiPreset.h"

namespace {

constexpr double kBlockSeconds[] = {0.5, 1.0, 2.0, 5.0, 10.0};
// Gentle, Standard, Strong.
constexpr double kBlockThreshold[] = {8.0, 6.0, 4.0};
constexpr double kPermanentOccupancy[] = {0.30, 0.20, 0.10};
constexpr double kPersistentThreshold[] = {10.0, 8.0, 6.0};
constexpr double kBroadbandFraction[] = {0.2, 0.3, 0.4, 0.5, 0.6, 0.8};
constexpr int kOccupancyItems = 5;
constexpr int kNarrowbandItems = 5;

// N is the deduced length of the array, so each check follows its own table's size.
template <typename T, int N> constexpr bool InTable(int index, const T (&)[N]) {
    return index >= 0 && index < N;
}

} // namespace

bool ResolveRfiPreset(TMPRfiSettings& settings, int block, int strength, int occupancy, int broadband,
                      int narrowband) {
    // Every index is checked before any field is written, so a false return leaves all of
    // `settings` unchanged.
    if (!InTable(block, kBlockSeconds) || !InTable(strength, kBlockThreshold) || occupancy < 0 ||
        occupancy >= kOccupancyItems || !InTable(broadband, kBroadbandFraction) || narrowband < 0 ||
        narrowband >= kNarrowbandItems)
        return false;
    settings.block_seconds = kBlockSeconds[block];
    settings.block_threshold = kBlockThreshold[strength];
    settings.permanent_occupancy = kPermanentOccupancy[strength];
    settings.persistent_threshold = kPersistentThreshold[strength];
    settings.broadband_fraction = kBroadbandFraction[broadband];
    return true;
}
