/*
 * Sums tiles of dedispersed samples from the ring of spectra, with or without RFI cleaning, using
 * two-lane vectors or, on processors with AVX2, four-lane ones. The public entry points choose a
 * width and call a template instantiated for PairLanes or QuadLanes. That template loops over
 * channel blocks outermost and over groups of 8 or 16 samples within them, and it keeps each
 * group's partial sums in the output buffer between blocks. Each lane accumulates one sample with
 * the same scalar operations in the same channel order, so the width changes only the speed. The
 * sums sit lane-major inside each group, so Unscramble reorders them before returning.
 */
#include "minipresto/DedispersionTile.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Channels of a block: what they read over a tile stays in the first-level cache.
constexpr std::int64_t kChannelBlock = 32;

using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

// The samples of a group in lanes: samples m, m + 4 (and m + 8, m + 12) share vector m, so the values of
// spectra m, m + 4, ... are the far values of vector m and the near values of vector m - 1. Each value
// is then loaded and converted once, and no vector is shuffled out of two others.
struct PairLanes {
    using Vector = DoublePair;
    using Lanes = long long __attribute__((vector_size(2 * sizeof(long long))));
    // Converts two floats that lie stride apart to doubles; each float is loaded on its own
    // because the two lie whole rows apart.
    static void Load(const float* first, std::int64_t stride, Vector& values) {
#if defined(__x86_64__)
        values = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(first), _mm_load_ss(first + stride)));
#else
        values = Vector{first[0], first[stride]};
#endif
    }
};

#if defined(__x86_64__)
// Only ever inlined into the AVX2 functions below. They are built for AVX2 alone, without FMA: a fused
// multiply-add rounds once where these sums round twice, and would change the series.
struct QuadLanes {
    using Vector = double __attribute__((vector_size(4 * sizeof(double))));
    using Lanes = long long __attribute__((vector_size(4 * sizeof(long long))));
    // Gathers four floats stride apart into one register, insertps placing them in lanes 1, 2 and
    // 3, then widens them to four doubles.
    __attribute__((target("avx2"))) static void Load(const float* first, std::int64_t stride,
                                                     Vector& values) {
        __m128 floats = _mm_load_ss(first);
        floats = _mm_insert_ps(floats, _mm_load_ss(first + stride), 0x10);
        floats = _mm_insert_ps(floats, _mm_load_ss(first + 2 * stride), 0x20);
        floats = _mm_insert_ps(floats, _mm_load_ss(first + 3 * stride), 0x30);
        values = _mm256_cvtps_pd(floats);
    }
};
#endif

// Channel c's values of a group whose first spectrum, without shift, starts the row at groupIndex: x m
// holds spectra m, m + 4 (and m + 8, m + 12) of the group.
template <typename Lanes, typename Vector>
__attribute__((always_inline)) inline void LoadChannel(const DedispersionTileSource& source,
                                                       std::int64_t groupIndex, std::int64_t c, Vector& x0,
                                                       Vector& x1, Vector& x2, Vector& x3, Vector& x4) {
    // The offset is c minus the channel's whole shift in rows, so it goes negative near the ring's
    // start; a single addition of RingFloats brings it back only while the shift is shorter than
    // the ring.
    std::int64_t index = groupIndex + source.ColumnOffset[c];
    if (index < 0)
        index += source.RingFloats;
    const float* const column = source.Ring + index;
    const std::int64_t n = source.RowFloats;
    // With stride 4n, x0 holds rows 0, 4 (8, 12), x1 holds rows 1, 5, ... and x4 holds rows 4, 8
    // (12, 16): at most kDedispersionGroupReach rows past the first, which the repeated rows after
    // the ring cover without a wrap.
    Lanes::Load(column, 4 * n, x0);
    Lanes::Load(column + n, 4 * n, x1);
    Lanes::Load(column + 2 * n, 4 * n, x2);
    Lanes::Load(column + 3 * n, 4 * n, x3);
    Lanes::Load(column + 4 * n, 4 * n, x4);
}

// Vector m lane l of each group holds sample 4 l + m; puts the samples in order.
template <int lanes> void Unscramble(double* sums, double* end) {
    // With two lanes a group arrives as samples 0, 4, 1, 5, 2, 6, 3, 7 and leaves as 0 to 7; the
    // copy into inLanes keeps the loop from reading slots it has already rewritten.
    constexpr int kGroupSamples = 4 * lanes;
    for (double* group = sums; group < end; group += kGroupSamples) {
        double inLanes[kGroupSamples];
        std::memcpy(inLanes, group, sizeof inLanes);
        for (int m = 0; m < 4; ++m)
            for (int lane = 0; lane < lanes; ++lane)
                group[4 * lane + m] = inLanes[lanes * m + lane];
    }
}

// Channel blocks form the outer loop so that the rows of kChannelBlock channels stay cached while
// every group passes over them; partials are stored and reloaded between blocks, which keeps each
// sample's additions in channel order.
template <typename Lanes>
__attribute__((always_inline)) inline void
SumTile(const DedispersionTileSource& source, std::int64_t firstIndex, std::int64_t groups, double* sums) {
    using Vector = typename Lanes::Vector;
    constexpr int kLanes = sizeof(Vector) / sizeof(double);
    constexpr int kGroupSamples = 4 * kLanes;
    const std::int64_t n = source.RowFloats;
    double* const end = sums + groups * kGroupSamples;
    std::fill(sums, end, 0.0);
    for (std::int64_t block = 0; block < source.Channels; block += kChannelBlock) {
        const std::int64_t blockEnd = std::min(source.Channels, block + kChannelBlock);
        std::int64_t groupIndex = firstIndex;
        for (double* group = sums; group < end; group += kGroupSamples) {
            Vector sum0, sum1, sum2, sum3;
            std::memcpy(&sum0, group, sizeof sum0);
            std::memcpy(&sum1, group + kLanes, sizeof sum1);
            std::memcpy(&sum2, group + 2 * kLanes, sizeof sum2);
            std::memcpy(&sum3, group + 3 * kLanes, sizeof sum3);
            for (std::int64_t c = block; c < blockEnd; ++c) {
                const double nearWeight = source.NearWeight[c];
                const double farWeight = source.FarWeight[c];
                Vector x0, x1, x2, x3, x4;
                LoadChannel<Lanes>(source, groupIndex, c, x0, x1, x2, x3, x4);
                // Sample 4 l + m weighs spectrum 4 l + m by the fraction and the next spectrum by
                // 1 - fraction; each product is rounded before the add, so two and four lanes
                // agree bit for bit.
                sum0 += nearWeight * x1 + farWeight * x0;
                sum1 += nearWeight * x2 + farWeight * x1;
                sum2 += nearWeight * x3 + farWeight * x2;
                sum3 += nearWeight * x4 + farWeight * x3;
            }
            std::memcpy(group, &sum0, sizeof sum0);
            std::memcpy(group + kLanes, &sum1, sizeof sum1);
            std::memcpy(group + 2 * kLanes, &sum2, sizeof sum2);
            std::memcpy(group + 3 * kLanes, &sum3, sizeof sum3);
            // Group starts lie kGroupSamples rows apart and wrap at the ring's end, while reads
            // within a group rely on the repeated rows.
            groupIndex += kGroupSamples * n;
            if (groupIndex >= source.RingFloats)
                groupIndex -= source.RingFloats;
        }
    }
    Unscramble<kLanes>(sums, end);
}

// A cleaned channel's contribution to one vector of samples: value where the lane is usable and the
// value finite, with a count of 1. A left-out lane adds +0.0, which leaves a sum unchanged (it never
// holds -0.0), and no count.
template <typename Vector, typename Lanes>
__attribute__((always_inline)) inline void AddUsable(const Vector& value, const Lanes& usable, Vector& sum,
                                                     Vector& count) {
    // x - x is 0 for every finite x, NaN for NaN and infinities.
    const Lanes keep = usable & ((value - value) == Vector{});
    // An all-ones lane mask passes the value's bits unchanged, and zero bits give +0.0; the count
    // uses the same mask on a vector of 1.0.
    sum += reinterpret_cast<Vector>(reinterpret_cast<Lanes>(value) & keep);
    count += reinterpret_cast<Vector>(reinterpret_cast<Lanes>(Vector{} + 1.0) & keep);
}

// Follows the same loops as SumTile, but over the cleaned channel list: each value is flattened,
// and the RFI mask decides per channel and per sample whether it counts. Both sums and used keep
// lane-major partials between blocks.
template <typename Lanes>
__attribute__((always_inline)) inline void SumCleanedTile(const DedispersionTileSource& source,
                                                          const CleanedTileSource& cleaned,
                                                          std::int64_t firstIndex, std::int64_t firstSpectrum,
                                                          std::int64_t groups, double* sums, double* used) {
    using Vector = typename Lanes::Vector;
    using LaneMask = typename Lanes::Lanes;
    constexpr int kLanes = sizeof(Vector) / sizeof(double);
    constexpr int kGroupSamples = 4 * kLanes;
    const std::int64_t n = source.RowFloats;
    const std::int64_t blockLength = cleaned.BlockSamples;
    double* const end = sums + groups * kGroupSamples;
    std::fill(sums, end, 0.0);
    std::fill(used, used + groups * kGroupSamples, 0.0);
    for (std::int64_t block = 0; block < cleaned.ChannelCount; block += kChannelBlock) {
        const std::int64_t blockEnd = std::min(cleaned.ChannelCount, block + kChannelBlock);
        std::int64_t groupIndex = firstIndex;
        // Spectrum first - 1 of the group, the earliest it reads of a channel without shift.
        std::int64_t groupSpectrum = firstSpectrum - 1;
        for (std::int64_t g = 0; g < groups * kGroupSamples; g += kGroupSamples) {
            Vector sum0, sum1, sum2, sum3, count0, count1, count2, count3;
            std::memcpy(&sum0, sums + g, sizeof sum0);
            std::memcpy(&sum1, sums + g + kLanes, sizeof sum1);
            std::memcpy(&sum2, sums + g + 2 * kLanes, sizeof sum2);
            std::memcpy(&sum3, sums + g + 3 * kLanes, sizeof sum3);
            std::memcpy(&count0, used + g, sizeof count0);
            std::memcpy(&count1, used + g + kLanes, sizeof count1);
            std::memcpy(&count2, used + g + 2 * kLanes, sizeof count2);
            std::memcpy(&count3, used + g + 3 * kLanes, sizeof count3);
            const std::int64_t groupBlock = groupSpectrum / blockLength;
            const std::int64_t groupOffset = groupSpectrum % blockLength;
            for (std::int64_t i = block; i < blockEnd; ++i) {
                const std::int32_t c = cleaned.Channels[i];
                // The channel's first spectrum of the group: its RFI block and place in the block.
                std::int64_t cellBlock = groupBlock - cleaned.ShiftBlocks[c];
                std::int64_t cellOffset = groupOffset - cleaned.ShiftRemainder[c];
                // One borrow yields the delayed spectrum's block and offset. For example, with 100
                // spectra a block, groupSpectrum 250 (block 2, offset 50) and a shift of 60 (0
                // blocks, remainder 60), the offset -10 becomes 90 in block 1, which is spectrum
                // 190. A single borrow suffices as long as the remainder is below the block
                // length.
                if (cellOffset < 0) {
                    cellOffset += blockLength;
                    --cellBlock;
                }
                // The lambda captures by reference, so it tests whichever block cellBlock names at
                // the moment of the call.
                const auto cell = [&] { return cleaned.Mask[cellBlock * cleaned.MaskRowCells + c] != 0; };
                LaneMask usable0 = {}, usable1 = {}, usable2 = {}, usable3 = {};
                // The group reads kGroupSamples + 1 spectra from cellOffset on; for example, 8
                // samples from offset 90 of 100 read spectra 90 to 98. When that cell is masked,
                // the channel is skipped for the whole group without loading it.
                if (cellOffset + kGroupSamples < blockLength) {
                    // All the group's spectra in one block, as nearly always: one cell decides.
                    if (cell())
                        continue;
                    // LaneMask{} - 1 sets every bit of every lane.
                    usable0 = usable1 = usable2 = usable3 = LaneMask{} - 1;
                } else {
                    // Each of the kGroupSamples + 1 spectra gets its own cell, and the offset
                    // steps into the next block when it reaches the block's end.
                    bool masked[kGroupSamples + 1];
                    for (int j = 0; j <= kGroupSamples; ++j) {
                        masked[j] = cell();
                        if (++cellOffset == blockLength) {
                            cellOffset = 0;
                            ++cellBlock;
                        }
                    }
                    // Sample 4 lane + m reads spectra 4 lane + m and the one after.
                    LaneMask* const usable[4] = {&usable0, &usable1, &usable2, &usable3};
                    // Negating a bool gives 0 or -1, that is, no bits or all bits of the lane.
                    for (int m = 0; m < 4; ++m)
                        for (int lane = 0; lane < kLanes; ++lane)
                            (*usable[m])[lane] =
                                -static_cast<long long>(!masked[4 * lane + m] && !masked[4 * lane + m + 1]);
                }
                const double level = cleaned.Level[c];
                const double noise = cleaned.Noise[c];
                Vector x0, x1, x2, x3, x4;
                LoadChannel<Lanes>(source, groupIndex, c, x0, x1, x2, x3, x4);
                // Flattening comes before interpolation, so each flattened value is rounded before
                // it is weighted.
                const Vector flat0 = (x0 - level) / noise, flat1 = (x1 - level) / noise,
                             flat2 = (x2 - level) / noise, flat3 = (x3 - level) / noise,
                             flat4 = (x4 - level) / noise;
                const double nearWeight = source.NearWeight[c];
                const double farWeight = source.FarWeight[c];
                AddUsable(nearWeight * flat1 + farWeight * flat0, usable0, sum0, count0);
                AddUsable(nearWeight * flat2 + farWeight * flat1, usable1, sum1, count1);
                AddUsable(nearWeight * flat3 + farWeight * flat2, usable2, sum2, count2);
                AddUsable(nearWeight * flat4 + farWeight * flat3, usable3, sum3, count3);
            }
            std::memcpy(sums + g, &sum0, sizeof sum0);
            std::memcpy(sums + g + kLanes, &sum1, sizeof sum1);
            std::memcpy(sums + g + 2 * kLanes, &sum2, sizeof sum2);
            std::memcpy(sums + g + 3 * kLanes, &sum3, sizeof sum3);
            std::memcpy(used + g, &count0, sizeof count0);
            std::memcpy(used + g + kLanes, &count1, sizeof count1);
            std::memcpy(used + g + 2 * kLanes, &count2, sizeof count2);
            std::memcpy(used + g + 3 * kLanes, &count3, sizeof count3);
            groupIndex += kGroupSamples * n;
            if (groupIndex >= source.RingFloats)
                groupIndex -= source.RingFloats;
            groupSpectrum += kGroupSamples;
        }
    }
    // used is kept as doubles so that it shares the layout and the reordering of sums.
    Unscramble<kLanes>(sums, end);
    Unscramble<kLanes>(used, used + groups * kGroupSamples);
}

// The out-of-line wrappers give each instance one body, and QuadLanes code appears only in
// functions compiled for AVX2, reached through the checks below.
void SumNarrowTile(const DedispersionTileSource& source, std::int64_t firstIndex, std::int64_t groups,
                   double* sums) {
    SumTile<PairLanes>(source, firstIndex, groups, sums);
}

void SumNarrowCleanedTile(const DedispersionTileSource& source, const CleanedTileSource& cleaned,
                          std::int64_t firstIndex, std::int64_t firstSpectrum, std::int64_t groups,
                          double* sums, double* used) {
    SumCleanedTile<PairLanes>(source, cleaned, firstIndex, firstSpectrum, groups, sums, used);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void SumWideCleanedTile(const DedispersionTileSource& source,
                                                        const CleanedTileSource& cleaned,
                                                        std::int64_t firstIndex, std::int64_t firstSpectrum,
                                                        std::int64_t groups, double* sums, double* used) {
    SumCleanedTile<QuadLanes>(source, cleaned, firstIndex, firstSpectrum, groups, sums, used);
}

__attribute__((target("avx2"))) void SumWideTile(const DedispersionTileSource& source,
                                                 std::int64_t firstIndex, std::int64_t groups, double* sums) {
    SumTile<QuadLanes>(source, firstIndex, groups, sums);
}
#endif

} // namespace

// __builtin_cpu_supports tests the running processor, not the build target.
bool HasWideDedispersionVectors() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Four vectors of 2 or 4 lanes make up a group; callers size sums and used as groups times this
// value for the same wide.
std::int64_t DedispersionGroupSamples(bool wide) {
    return wide ? 16 : 8;
}

// On other architectures wide is ignored and the two-lane sums run, which give identical results.
void SumDedispersionTile(const DedispersionTileSource& source, std::int64_t firstIndex, std::int64_t groups,
                         bool wide, double* sums) {
#if defined(__x86_64__)
    if (wide) {
        SumWideTile(source, firstIndex, groups, sums);
        return;
    }
#endif
    SumNarrowTile(source, firstIndex, groups, sums);
}

// firstIndex and firstSpectrum are advanced separately, so they must name the same output
// spectrum.
void SumCleanedDedispersionTile(const DedispersionTileSource& source, const CleanedTileSource& cleaned,
                                std::int64_t firstIndex, std::int64_t firstSpectrum, std::int64_t groups,
                                bool wide, double* sums, double* used) {
#if defined(__x86_64__)
    if (wide) {
        SumWideCleanedTile(source, cleaned, firstIndex, firstSpectrum, groups, sums, used);
        return;
    }
#endif
    SumNarrowCleanedTile(source, cleaned, firstIndex, firstSpectrum, groups, sums, used);
}
