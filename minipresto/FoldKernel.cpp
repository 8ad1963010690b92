#include "minipresto/FoldKernel.h"

#include <algorithm>
#include <cmath>

double FoldPhaseStep(double tsamp, double periodSec, std::int32_t stride) {
    double step = tsamp / periodSec * stride;
    if (!(step > 0.0) || !std::isfinite(step))
        return 0.0;
    if (step >= 1.0)
        step -= std::floor(step);
    return step;
}

namespace {

// Folds every `stride`-th sample into the bins' sums and valid-sample counts; false, with nothing
// folded, when the fold cannot run (a period that is not positive, fewer than two bins, no series, or
// a phase step that does not move forward and would put every sample into bin 0).
bool FoldIntoBins(const TFoldSeries& series, double periodSec, std::int32_t bins, std::int32_t stride,
                  std::vector<double>& sums, std::vector<std::int64_t>& binCounts) {
    if (!(periodSec > 0.0) || bins < 2 || stride < 1 || series.Length <= 0 || !series.Samples || !series.Mask)
        return false;
    const double phaseStep = FoldPhaseStep(series.Tsamp, periodSec, stride);
    if (!(phaseStep > 0.0))
        return false;

    sums.assign(bins, 0.0);
    binCounts.assign(bins, 0);
    const double binsAsDouble = bins;
    const std::int32_t lastBin = bins - 1;

    // The bin being filled keeps its sum and count in registers until the phase moves on: the same
    // additions in the same order as adding into the array every time, without a round trip through
    // memory for each sample.
    std::int32_t current = 0;
    double currentSum = 0.0;
    std::int64_t currentCount = 0;
    double phase = 0.0;
    const float* samples = series.Samples;
    const std::uint8_t* mask = series.Mask;
    for (std::int64_t j = 0; j < series.Length; j += stride) {
        std::int32_t bin = static_cast<std::int32_t>(binsAsDouble * phase);
        if (bin > lastBin)
            bin = lastBin;
        if (bin != current) {
            sums[current] = currentSum;
            binCounts[current] = currentCount;
            current = bin;
            currentSum = sums[bin];
            currentCount = binCounts[bin];
        }
        const bool valid = mask[j] != 0;
        // Adding +0.0 leaves a sum unchanged (it never holds -0.0), so a select replaces the branch.
        currentSum += valid ? static_cast<double>(samples[j]) : 0.0;
        currentCount += valid;
        phase += phaseStep;
        while (phase >= 1.0)
            phase -= 1.0;
    }
    sums[current] = currentSum;
    binCounts[current] = currentCount;
    return true;
}

} // namespace

double FoldReducedChiSquare(const TFoldSeries& series, double periodSec, std::int32_t bins,
                            std::int32_t stride, std::vector<double>* profile,
                            std::vector<std::int64_t>* counts) {
    if (!(series.Sigma > 0.0))
        return 0.0;
    std::vector<double> sums;
    std::vector<std::int64_t> binCounts;
    if (!FoldIntoBins(series, periodSec, bins, stride, sums, binCounts))
        return 0.0;

    const double variance = series.Sigma * series.Sigma;
    double chiSquare = 0.0;
    for (std::int32_t i = 0; i < bins; ++i) {
        if (binCounts[i] <= 0)
            return 0.0;
        const double mean = sums[i] / static_cast<double>(binCounts[i]);
        const double deviation = mean - series.Mean;
        chiSquare += static_cast<double>(binCounts[i]) * (deviation * deviation) / variance;
    }
    if (profile || counts) {
        if (counts)
            *counts = binCounts;
        if (profile) {
            profile->resize(bins);
            for (std::int32_t i = 0; i < bins; ++i)
                (*profile)[i] = sums[i] / static_cast<double>(binCounts[i]);
        }
    }
    return chiSquare / (bins - 1);
}

std::int32_t FoldEmptyBins(const TFoldSeries& series, double periodSec, std::int32_t bins) {
    std::vector<double> sums;
    std::vector<std::int64_t> binCounts;
    if (!FoldIntoBins(series, periodSec, bins, 1, sums, binCounts))
        return 0;
    return static_cast<std::int32_t>(std::count(binCounts.begin(), binCounts.end(), 0));
}
