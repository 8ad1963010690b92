// The RFI analysis's block geometry and its statistics pass: the mean and standard deviation of the
// finite samples of every block x channel cell, fed spectrum by spectrum as the file is read.
// Memory only, no widgets; the controller's RFI analysis reads the file and feeds it.
#pragma once

#include "minipresto/RfiClassification.h"

#include <cstdint>
#include <string>
#include <vector>

// Blocks are at least this many spectra long.
inline constexpr std::int64_t kRfiShortestBlock = 64;
// Above this many block x channel cells the blocks are lengthened once.
inline constexpr std::int64_t kRfiCellLimit = 4000000;

struct RfiGeometry {
    std::int64_t BlockLength = 0; // B, spectra per block
    std::int64_t Blocks = 0;      // K = ceil(N / B)
    std::int64_t Cells = 0;       // K x C
};

// B from the requested block duration (at least 64 spectra, at most N), lengthened once when the cells
// exceed the limit; all in checked 64-bit arithmetic. Returns the failure text, empty on success.
std::string ComputeRfiGeometry(double blockSeconds, double sampleTime, std::int64_t channels,
                               std::int64_t spectra, RfiGeometry& geometry);

// Sizes the table for the geometry: statistics 0, mask clear, block lengths 0.
void ResetRfiCellTable(RfiCellTable& table, const RfiGeometry& geometry, std::int64_t channels,
                       std::int64_t spectra, double sampleTime);

// Accumulates spectra into the table's cells. A block closes when it holds B spectra or with the
// file's last spectrum; a cell with fewer than 2 finite samples, or fewer than floor(0.9 S) of the S
// spectra of its block, is masked with mean and deviation 0.
class RfiStatisticsPass {
public:
    // The channels' work is spread over `threads` threads; every cell is the same whatever their number.
    RfiStatisticsPass(RfiCellTable& table, int threads = 1);

    // count spectra of C floats each, one after another. Throws std::runtime_error when the spectra
    // overrun the table's blocks.
    void AddSpectra(const float* spectra, std::int64_t count);

private:
    // A stretch of spectra within one block, and whether it ends the block.
    struct Run {
        std::int64_t First;
        std::int64_t Count;
        std::int64_t Block;
        bool Closes;
        std::int32_t BlockSpectra; // spectra of the block when it closes
    };
    // count spectra that all belong to the current block, channels [first, end) of each.
    void AddRun(const float* spectra, std::int64_t count, std::int64_t first, std::int64_t end);
    // Channels [first, end) of a block of `spectra` spectra.
    void CloseCells(std::int64_t block, std::int32_t spectra, std::int64_t first, std::int64_t end);

    RfiCellTable& Table;
    const int Threads;
    std::vector<double> Sums;
    std::vector<double> Squares;
    std::vector<std::int32_t> Counts;
    std::vector<Run> Runs;
    std::int64_t Block = 0;
    std::int64_t SpectraInBlock = 0;
    std::int64_t SpectraDone = 0;
};
