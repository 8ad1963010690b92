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
    static void Load(const float* first, std::int64_t stride, Vector& values) {
#if defined(__x86_64__)
        values = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(first), _mm_load_ss(first + stride)));
#else
        values = Vector{first[0], first[stride]};
#endif
    }
};

#if defined(__x86_64__)
// Only ever inlined into the AVX2 function below. That is built for AVX2 alone, without FMA: a fused
// multiply-add rounds once where these sums round twice, and would change the series.
struct QuadLanes {
    using Vector = double __attribute__((vector_size(4 * sizeof(double))));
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

template <typename Lanes>
__attribute__((always_inline)) inline void
SumTile(const DedispersionTileSource& source, std::int64_t firstIndex, std::int64_t groups, double* sums) {
    using Vector = typename Lanes::Vector;
    constexpr int kLanes = sizeof(Vector) / sizeof(double);
    constexpr int kGroupSamples = 4 * kLanes;
    const std::int64_t n = source.RowFloats;
    const std::int64_t stride = 4 * n;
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
                std::int64_t index = groupIndex + source.ColumnOffset[c];
                if (index < 0)
                    index += source.RingFloats;
                const float* const column = source.Ring + index;
                const double nearWeight = source.NearWeight[c];
                const double farWeight = source.FarWeight[c];
                Vector x0, x1, x2, x3, x4;
                Lanes::Load(column, stride, x0);
                Lanes::Load(column + n, stride, x1);
                Lanes::Load(column + 2 * n, stride, x2);
                Lanes::Load(column + 3 * n, stride, x3);
                Lanes::Load(column + 4 * n, stride, x4);
                sum0 += nearWeight * x1 + farWeight * x0;
                sum1 += nearWeight * x2 + farWeight * x1;
                sum2 += nearWeight * x3 + farWeight * x2;
                sum3 += nearWeight * x4 + farWeight * x3;
            }
            std::memcpy(group, &sum0, sizeof sum0);
            std::memcpy(group + kLanes, &sum1, sizeof sum1);
            std::memcpy(group + 2 * kLanes, &sum2, sizeof sum2);
            std::memcpy(group + 3 * kLanes, &sum3, sizeof sum3);
            groupIndex += kGroupSamples * n;
            if (groupIndex >= source.RingFloats)
                groupIndex -= source.RingFloats;
        }
    }
    // Vector m lane l holds sample 4 l + m.
    for (double* group = sums; group < end; group += kGroupSamples) {
        double lanes[kGroupSamples];
        std::memcpy(lanes, group, sizeof lanes);
        for (int m = 0; m < 4; ++m)
            for (int lane = 0; lane < kLanes; ++lane)
                group[4 * lane + m] = lanes[kLanes * m + lane];
    }
}

void SumNarrowTile(const DedispersionTileSource& source, std::int64_t firstIndex, std::int64_t groups,
                   double* sums) {
    SumTile<PairLanes>(source, firstIndex, groups, sums);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void SumWideTile(const DedispersionTileSource& source,
                                                 std::int64_t firstIndex, std::int64_t groups, double* sums) {
    SumTile<QuadLanes>(source, firstIndex, groups, sums);
}
#endif

} // namespace

bool HasWideDedispersionVectors() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::int64_t DedispersionGroupSamples(bool wide) {
    return wide ? 16 : 8;
}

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
