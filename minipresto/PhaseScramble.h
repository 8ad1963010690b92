// The phase-scramble Monte Carlo as plain code: the generator of the rotations, the table of
// subintegration profiles folded once, the raw statistic of a summed profile and the whole pass, so
// tests and benchmarks run it without a controller or a window.
#pragma once

#include "minipresto/AnalysisProgress.h"
#include "minipresto/FoldKernel.h"
#include "minipresto/PhaseScrambleResult.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One xorshift step (13, 17, 5) of a 32-bit state; a zero state first becomes 0x6d2b79f5. The new state
// is also the result.
std::uint32_t NextXorShift32(std::uint32_t& state);

// The generator `steps` steps on in one go: each step is linear in the bits of the state, so many steps
// are one 32 x 32 bit matrix. Lets any thread start a trial from the state the run in order reaches.
class TXorShift32Jump {
public:
    explicit TXorShift32Jump(std::uint64_t steps);
    // The state that `steps` calls of NextXorShift32 reach from a non-zero `state`.
    std::uint32_t Apply(std::uint32_t state) const;

private:
    std::array<std::uint32_t, 32> columns_{};
};

// Normalised samples in a nominal subintegration of `seconds`: the nearest integer, halves up.
std::int64_t SamplesPerSubintegration(double seconds, double tsamp);

// K rows of B phase bins, row k folded from the samples k M .. (k + 1) M - 1.
struct TSubintegrationTable {
    std::int32_t Bins = 0;
    std::int64_t Rows = 0;
    std::vector<double> Sums;
    std::vector<std::int32_t> Counts;
};

// Sizes the table with checked arithmetic; false when it cannot be held.
bool AllocateSubintegrationTable(TSubintegrationTable& table, std::int64_t rows, std::int32_t bins);

// Fills an allocated table in one pass with the fold's phase accumulation (phase 0 at the first sample),
// reporting progress up to 200 per mille every 2^18 samples and after the last.
void FoldSubintegrations(const TFoldSeries& series, double periodSec, std::int64_t samplesPerRow,
                         TSubintegrationTable& table, AnalysisProgress& progress);

// sum(n_i (m_i - mean)^2) / sigma^2 over the bins; -1 when a bin holds no sample.
double RawProfileStatistic(const std::vector<double>& sums, const std::vector<std::int64_t>& counts,
                           double mean, double sigma);

// Adds every row rotated by the generator's next output modulo the bins (row bin i into total bin
// (i + shift) mod B) into `sums` and `counts`, which it clears first.
void ScrambledSum(const TSubintegrationTable& table, std::uint32_t& state, std::vector<double>& sums,
                  std::vector<std::int64_t>& counts);

// The Monte Carlo from its checks of the inputs on: the caller has checked that a searched series exists.
// The trials run on up to `threads` threads, each with the draws of its place in the generator's
// sequence. True with `result` and `null` (trial statistics in trial order) filled; false with `message`
// set, `result` empty and `null` untouched. std::bad_alloc of a trial leaves here.
bool RunPhaseScramble(const TFoldSeries& series, double candidateMs, std::int32_t bins, double subintSec,
                      std::int32_t trials, std::uint32_t seed, AnalysisProgress& progress,
                      TMPPhaseScrambleResult& result, std::vector<double>& null, std::string& message,
                      int threads = 1);

// The text of a run that could not get its tables.
inline constexpr const char* kScrambleMemoryMessage = "Not enough memory for the phase-scramble tables.";
