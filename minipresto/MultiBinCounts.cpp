// The bin counts of a MULTI-BIN run around the suggested count.
#include "minipresto/MultiBinCounts.h"

#include <algorithm>

namespace {

// The smallest count tested is 2^3 = 8, the largest 2^(9 + 3) = 4096.
constexpr int kLowestExponent = 3;
constexpr int kHighestExponent = 9;

int Log2(std::int32_t value) {
    int exponent = 0;
    while (value > 1) {
        value >>= 1;
        ++exponent;
    }
    return exponent;
}

} // namespace

std::array<std::int32_t, kMultiBinCountsTested> MultiBinCounts(std::int32_t suggested) {
    const int k = std::clamp(Log2(suggested) - 2, kLowestExponent, kHighestExponent);
    std::array<std::int32_t, kMultiBinCountsTested> counts{};
    for (int i = 0; i < kMultiBinCountsTested; ++i)
        counts[i] = std::int32_t{1} << (k + kMultiBinCountsTested - 1 - i);
    return counts;
}
