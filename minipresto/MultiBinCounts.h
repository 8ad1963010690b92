// The four profile-bin counts of a MULTI-BIN run, derived from the bin count that the page suggests for
// the nominal period: two powers of two above the suggestion, the suggestion and one below, clamped so
// that they always lie between 8 and 4096. Plain arithmetic for the pass and its tests.
#pragma once

#include <array>
#include <cstdint>

constexpr int kMultiBinCountsTested = 4;

// Largest count first; `suggested` is a power of two from 8 to 4096.
std::array<std::int32_t, kMultiBinCountsTested> MultiBinCounts(std::int32_t suggested);
