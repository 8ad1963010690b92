// The dedispersion's vector sums against a plain loop over channels and samples, bit for bit, with the
// two-lane and (where the processor has it) the four-lane vectors: an odd channel count, padded rows,
// tiles that start near the end of the ring and wrap, and NaN and infinite values.
#include "minipresto/DedispersionTile.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

constexpr std::int64_t kChannels = 7;
constexpr std::int64_t kRowFloats = 10; // three floats of padding
constexpr std::int64_t kRows = 41;

struct TileRing {
    std::vector<float> values = std::vector<float>((kRows + kDedispersionGroupReach) * kRowFloats);
    std::vector<std::int64_t> shift = {0, 12, 3, 7, 1, 12, 5};
    std::vector<std::int64_t> columnOffset;
    std::vector<double> nearWeight, farWeight;

    TileRing() {
        std::uint32_t state = 99;
        for (std::int64_t i = 0; i < kRows * kRowFloats; ++i) {
            state = state * 1664525u + 1013904223u;
            values[i] = 5.0f + static_cast<float>(state >> 8) / 1048576.0f;
        }
        values[9 * kRowFloats + 4] = std::numeric_limits<float>::quiet_NaN();
        values[30 * kRowFloats + 6] = std::numeric_limits<float>::infinity();
        // The first rows once more past the end, as the kernel keeps them.
        for (std::int64_t i = 0; i < kDedispersionGroupReach * kRowFloats; ++i)
            values[kRows * kRowFloats + i] = values[i];
        for (std::int64_t c = 0; c < kChannels; ++c) {
            columnOffset.push_back(c - shift[c] * kRowFloats);
            farWeight.push_back(0.125 * static_cast<double>(c) + 0.01);
            nearWeight.push_back(1.0 - farWeight.back());
        }
    }
    DedispersionTileSource Source() const {
        return {values.data(),       kRows * kRowFloats, kRowFloats,      kChannels,
                columnOffset.data(), nearWeight.data(),  farWeight.data()};
    }
    float At(std::int64_t row, std::int64_t c) const {
        return values[((row % kRows + kRows) % kRows) * kRowFloats + c];
    }
    // Sample i of a tile whose earlier spectrum, without shift, is ring row firstRow.
    double Expected(std::int64_t firstRow, std::int64_t i) const {
        double sum = 0.0;
        for (std::int64_t c = 0; c < kChannels; ++c) {
            const std::int64_t farRow = firstRow + i - shift[c];
            sum += nearWeight[c] * static_cast<double>(At(farRow + 1, c)) +
                   farWeight[c] * static_cast<double>(At(farRow, c));
        }
        return sum;
    }
};

TEST(DedispersionTile, VectorSumsMatchThePlainLoopBitForBit) {
    const TileRing ring;
    std::vector<bool> widths = {false};
    if (HasWideDedispersionVectors())
        widths.push_back(true);
    const std::int64_t firstRows[] = {0, 13, 30, kRows - 1};
    for (const bool wide : widths)
        for (const std::int64_t firstRow : firstRows) {
            const std::int64_t groups = 3;
            const std::int64_t samples = groups * DedispersionGroupSamples(wide);
            std::vector<double> sums(static_cast<std::size_t>(samples), -1.0);
            SumDedispersionTile(ring.Source(), firstRow * kRowFloats, groups, wide, sums.data());
            int nonFinite = 0;
            for (std::int64_t i = 0; i < samples; ++i) {
                const double expected = ring.Expected(firstRow, i);
                nonFinite += !std::isfinite(expected);
                // Both NaN, or the same bits.
                const bool same = std::isnan(expected) ? std::isnan(sums[i])
                                                       : std::bit_cast<std::uint64_t>(sums[i]) ==
                                                             std::bit_cast<std::uint64_t>(expected);
                EXPECT_TRUE(same) << "wide " << wide << " row " << firstRow << " sample " << i << ": "
                                  << sums[i] << " instead of " << expected;
            }
            // The bad values lie inside the first tile.
            EXPECT_TRUE(firstRow != 0 || nonFinite > 0);
        }
}

} // namespace
