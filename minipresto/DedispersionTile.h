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

// What a tile with RFI cleaning reads besides: the channels to add and how to flatten and mask them.
struct CleanedTileSource {
    const std::int32_t* Channels = nullptr; // the usable channels, in file order
    std::int64_t ChannelCount = 0;
    // Indexed by channel: level and noise of the flattening, the shift split into whole RFI blocks
    // and the remaining spectra.
    const double* Level = nullptr;
    const double* Noise = nullptr;
    const std::int64_t* ShiftBlocks = nullptr;
    const std::int64_t* ShiftRemainder = nullptr;
    const std::uint8_t* Mask =
        nullptr; // cell of block b and channel c at b x MaskRowCells + c, non-zero masked
    std::int64_t MaskRowCells = 0;
    std::int64_t BlockSamples = 1; // spectra per RFI block
};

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

// The same with RFI cleaning, firstSpectrum being the tile's first output spectrum: each channel's
// values flattened, (x - level) / noise, and each sample's sum taken over the channels whose two
// spectra are unmasked and whose value is finite, with their count in used.
void SumCleanedDedispersionTile(const DedispersionTileSource& source, const CleanedTileSource& cleaned,
                                std::int64_t firstIndex, std::int64_t firstSpectrum, std::int64_t groups,
                                bool wide, double* sums, double* used);
