// The fold: one pass over the normalised series at a trial period into phase bins, scored as the
// reduced chi-square of the bin means against the normalisation's mean and sigma. The period search,
// the noise calibration and the phase scramble call it thousands of times per run, so it allocates
// only its per-bin arrays and does one addition and one truncation per sample.
#pragma once

#include <cstdint>
#include <vector>

// The series as the fold reads it, borrowed: `Length` normalised samples and as many mask bytes
// (non-zero = valid), the sample interval (s) and the mean and sigma of the valid normalised samples.
struct TFoldSeries {
    const float* Samples = nullptr;
    const std::uint8_t* Mask = nullptr;
    std::int64_t Length = 0;
    double Tsamp = 0.0;
    double Mean = 0.0;
    double Sigma = 0.0;
};

// The phase advance per folded sample, tsamp / period x stride, with its whole turns taken out once:
// wrapping them off one at a time after every sample would take for ever at a period far below the
// sample interval. 0 when the step does not move forward or is not finite. Every fold of the series
// advances its phase by this step, so they all put each sample into the same bin.
double FoldPhaseStep(double tsamp, double periodSec, std::int32_t stride);

// Folds every `stride`-th sample at `periodSec` into `bins` phase bins, phase zero at the first sample.
// The phase advances by tsamp / period x stride per sample, masked or not, and wraps by subtracting
// whole turns, so a masked stretch never shifts the phase of later samples. Returns the reduced
// chi-square sum(count_i (mean_i - Mean)^2 / Sigma^2) / (bins - 1), or 0 when the period is not
// positive, bins < 2, stride < 1, the series is empty, Sigma <= 0 or some bin receives no valid
// sample; only then are the outputs left untouched. Otherwise `profile` (when given) receives the
// bin means and `counts` the valid samples per bin.
double FoldReducedChiSquare(const TFoldSeries& series, double periodSec, std::int32_t bins,
                            std::int32_t stride, std::vector<double>* profile = nullptr,
                            std::vector<std::int64_t>* counts = nullptr);

// How many of `bins` phase bins receive no valid sample when every sample is folded at `periodSec`:
// what leaves a fold without a profile when the mean and sigma are sound. 0 when the fold cannot run.
std::int32_t FoldEmptyBins(const TFoldSeries& series, double periodSec, std::int32_t bins);
