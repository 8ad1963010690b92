// The dedispersion's inner sums: a tile of consecutive output samples, each summed over every channel at
// its delayed time, a block of channels at a time so that the rows those channels read stay in the cache.
// Two-lane vectors on every x86-64 processor, four-lane ones where it has AVX2; each sample's sum is
// the same to the last bit either way. Used by the dedispersion kernel.
#pragma once

#include <cstdint>

// What a tile reads: the ring of spectra and each channel's shift and interpolation weights.
struct DedispersionTileSource {
    // Rows of RowFloats floats, RingFloats of them in the ring and then its first
    // kDedispersionGroupReach rows once more, so that the spectra of a group are evenly spaced.
    const float* Ring = nullptr;
    std::int64_t RingFloats = 0;
    std::int64_t RowFloats = 0; // channels and padding
    std::int64_t Channels = 0;
    const std::int64_t* ColumnOffset = nullptr; // c - whole shift x RowFloats
    const double* NearWeight = nullptr;         // 1 - fraction of the shift
    const double* FarWeight = nullptr;          // fraction of the shift
};

// Rows past its first that a group of samples reads, at most.
inline constexpr std::int64_t kDedispersionGroupReach = 16;

// True when the processor runs the four-lane sums.
bool HasWideDedispersionVectors();

// Samples in a group of the tile: 8, or 16 with wide vectors.
std::int64_t DedispersionGroupSamples(bool wide);

// Sums groups x DedispersionGroupSamples(wide) consecutive samples into sums, in sample order. The first
// sample's earlier spectrum, for a channel without shift, starts the ring row at index firstIndex; each
// sum is near weight x value at the delayed spectrum + far weight x value at the one before, added over
// the channels in file order.
void SumDedispersionTile(const DedispersionTileSource& source, std::int64_t firstIndex, std::int64_t groups,
                         bool wide, double* sums);
