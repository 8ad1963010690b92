// The fold kernel against a direct transcription of the sequential fold, its guards, and the profile
// statistics of a fold.
#include "minipresto/FoldKernel.h"
#include "minipresto/ProfileStatistics.h"
#include "tests/minipresto/FoldSeriesFixture.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using TSeries = tessoral_test::FoldSeriesData;

// Gaussian noise with a pulse every `pulsePeriod` seconds, masked in a few stretches (masked samples
// hold 0, as the normalisation leaves them).
TSeries NoisyPulsar(std::int64_t n, double tsamp, double pulsePeriod, unsigned seed) {
    // The pulse adds 2.0 to each sample in the first 5 % of a rotation. At tsamp 0.00032 and a
    // period of 0.25 s, a rotation spans 781.25 samples, so about 39 samples per rotation carry
    // the pulse.
    TSeries s = tessoral_test::NoisyFoldSeries(n, tsamp, seed, [&](std::size_t i) {
        const double phase = std::fmod(i * tsamp / pulsePeriod, 1.0);
        return phase < 0.05 ? 2.0f : 0.0f;
    });
    // There are three stretches of n/50 samples, starting at n/7, n/3 and 2n/3, and std::min keeps
    // the last inside the series. For n = 200000 that is 4000 samples from each of 28571, 66666
    // and 133333.
    for (std::int64_t start : {n / 7, n / 3, 2 * n / 3})
        for (std::int64_t i = start; i < std::min(n, start + n / 50); ++i) {
            s.mask[i] = 0;
            s.samples[i] = 0.0f;
        }
    // The mean and sigma come from the unmasked samples only, so the zeroed stretches do not pull
    // the statistics that each bin mean is compared against. The variance is taken as the mean of
    // the squares minus the squared mean.
    double sum = 0.0, squares = 0.0;
    std::int64_t valid = 0;
    for (std::int64_t i = 0; i < n; ++i)
        if (s.mask[i]) {
            sum += s.samples[i];
            squares += static_cast<double>(s.samples[i]) * s.samples[i];
            ++valid;
        }
    s.mean = sum / valid;
    s.sigma = std::sqrt(squares / valid - s.mean * s.mean);
    return s;
}

// A default TReferenceFold (score 0, no profile, no counts) stands for a fold left with an empty
// bin.
struct TReferenceFold {
    double score = 0.0;
    std::vector<double> profile;
    std::vector<std::int64_t> counts;
};

// The fold as the analysis defines it, written out directly: accumulate the phase sample by sample,
// add into the bin arrays, wrap by subtraction.
TReferenceFold ReferenceFold(const TSeries& s, double period, int bins, int stride) {
    std::vector<double> sum(bins, 0.0);
    std::vector<std::int64_t> count(bins, 0);
    // This is the phase advance per folded sample. For stride 3 at 0.00032 s and 0.25 s it is
    // 0.00384 of a turn.
    const double step = s.tsamp / period * stride;
    double phase = 0.0;
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(s.samples.size()); j += stride) {
        // Clamping keeps the bin within 0 to bins − 1 even if bins * phase rounds up to bins.
        std::int64_t bin = static_cast<std::int64_t>(std::trunc(bins * phase));
        if (bin < 0)
            bin = 0;
        if (bin >= bins)
            bin = bins - 1;
        // The bin is chosen and the phase advanced for masked samples too. A masked sample is
        // therefore only left out and never shifts the phase of the samples after it.
        if (s.mask[j] != 0) {
            sum[bin] += static_cast<double>(s.samples[j]);
            count[bin] += 1;
        }
        phase += step;
        // Wrapping by repeated subtraction, rather than fmod, is the accumulation that the
        // kernel's score must equal bit for bit.
        while (phase >= 1.0)
            phase -= 1.0;
    }
    TReferenceFold fold;
    double chi = 0.0;
    for (int i = 0; i < bins; ++i) {
        // One empty bin makes the whole reference fold empty, which mirrors the kernel returning
        // 0.
        if (count[i] <= 0)
            return {};
        const double mean = sum[i] / count[i];
        // Each bin adds its count times the squared distance of its mean from the series mean, in
        // units of sigma². The total is divided by bins − 1 below.
        chi += count[i] * ((mean - s.mean) * (mean - s.mean)) / (s.sigma * s.sigma);
        fold.profile.push_back(mean);
    }
    fold.counts = count;
    fold.score = chi / (bins - 1);
    return fold;
}

TEST(FoldKernel, IdenticalToTheSequentialFold) {
    const TSeries s = NoisyPulsar(200000, 0.00032, 0.25, 7);
    struct TCase {
        double period;
        int bins;
        int stride;
    };
    // The cases include 100 bins, which do not divide 781.25 samples per rotation evenly; 4096
    // bins; a 3.1 ms period of 9.6875 samples; stride 3; and 2.5 samples per period spread over 2
    // bins.
    const TCase cases[] = {{0.25, 64, 1},       {0.25, 100, 1},       {0.25, 8, 1},
                           {0.2500123, 100, 1}, {0.7145197, 4096, 1}, {0.0031, 16, 1},
                           {0.25, 100, 3},      {1.0, 4096, 1},       {0.00032 * 2.5, 2, 1}};
    for (const TCase& c : cases) {
        const TReferenceFold expected = ReferenceFold(s, c.period, c.bins, c.stride);
        std::vector<double> profile;
        std::vector<std::int64_t> counts;
        // EXPECT_EQ rather than a tolerance: score, profile and counts must be identical to the
        // reference. The call without outputs must return the same score.
        const double score = FoldReducedChiSquare(s.View(), c.period, c.bins, c.stride, &profile, &counts);
        EXPECT_EQ(score, expected.score) << c.period << " s, " << c.bins << " bins";
        EXPECT_EQ(profile, expected.profile) << c.period << " s, " << c.bins << " bins";
        EXPECT_EQ(counts, expected.counts) << c.period << " s, " << c.bins << " bins";
        EXPECT_EQ(FoldReducedChiSquare(s.View(), c.period, c.bins, c.stride), score);
    }
}

TEST(FoldKernel, GuardsReturnZeroAndLeaveOutputsAlone) {
    TSeries s = NoisyPulsar(5000, 0.001, 0.1, 3);
    // These are sentinels. Every refused fold must return 0.0 and leave both vectors exactly as
    // they were, not cleared.
    const std::vector<double> untouchedProfile = {42.0};
    const std::vector<std::int64_t> untouchedCounts = {42};
    TSeries noSigma = s;
    noSigma.sigma = 0.0;
    TSeries empty;
    struct TCase {
        const TSeries* series;
        double period;
        int bins;
        int stride;
        const char* what;
    };
    // A 10 s period over 5 s of data covers half a rotation and leaves bins empty. A period of one
    // sample advances the phase by exactly 1.0, so every sample wraps back into bin 0.
    const TCase cases[] = {
        {&s, 0.0, 100, 1, "zero period"},
        {&s, -0.1, 100, 1, "negative period"},
        {&s, NAN, 100, 1, "NaN period"},
        {&s, 0.1, 1, 1, "one bin"},
        {&s, 0.1, 100, 0, "stride 0"},
        {&empty, 0.1, 100, 1, "empty series"},
        {&noSigma, 0.1, 100, 1, "sigma 0"},
        {&s, 10.0, 100, 1, "bins left empty by a long period"},
        {&s, 0.001, 100, 1, "a period of one sample"},
    };
    for (const TCase& c : cases) {
        std::vector<double> profile = untouchedProfile;
        std::vector<std::int64_t> counts = untouchedCounts;
        EXPECT_EQ(FoldReducedChiSquare(c.series->View(), c.period, c.bins, c.stride, &profile, &counts), 0.0)
            << c.what;
        EXPECT_EQ(profile, untouchedProfile) << c.what;
        EXPECT_EQ(counts, untouchedCounts) << c.what;
    }
}

// A period far shorter than a sample would make the wrap subtract whole turns for ever; it ends.
TEST(FoldKernel, PeriodFarBelowTheSampleIntervalEnds) {
    const TSeries s = NoisyPulsar(5000, 0.001, 0.1, 3);
    // A step of 1e297 turns per sample would need endless subtractions to wrap, and the kernel
    // must return 0 instead. A step of 2.37 turns still folds.
    EXPECT_EQ(FoldReducedChiSquare(s.View(), 1e-300, 16, 1), 0.0);
    EXPECT_GE(FoldReducedChiSquare(s.View(), 0.001 / 2.37, 4, 1), 0.0);
}

// Masking a stretch removes exactly its samples from their bins and moves no later sample.
TEST(FoldKernel, MaskedStretchDoesNotShiftLaterPhases) {
    TSeries whole = NoisyPulsar(60000, 0.0005, 0.123, 11);
    // Every sample is made valid first, so the three series differ only over samples 10000 to
    // 10776.
    whole.mask.assign(whole.mask.size(), 1);
    TSeries masked = whole;
    TSeries onlyStretch = whole;
    std::fill(onlyStretch.mask.begin(), onlyStretch.mask.end(), 0);
    // The stretch is 777 samples; at 49.4 samples per rotation that is about 15.7 rotations.
    for (std::size_t i = 10000; i < 10777; ++i) {
        masked.mask[i] = 0;
        onlyStretch.mask[i] = 1;
    }
    const int bins = 32;
    const double period = 0.0247; // the stretch spans several rotations, so it fills every bin
    std::vector<std::int64_t> wholeCounts, maskedCounts, stretchCounts;
    std::vector<double> profile;
    ASSERT_GT(FoldReducedChiSquare(whole.View(), period, bins, 1, &profile, &wholeCounts), 0.0);
    ASSERT_GT(FoldReducedChiSquare(masked.View(), period, bins, 1, &profile, &maskedCounts), 0.0);
    ASSERT_GT(FoldReducedChiSquare(onlyStretch.View(), period, bins, 1, &profile, &stretchCounts), 0.0);
    // The masked counts plus the stretch's counts must equal the whole series' counts bin by bin.
    // Any phase shift after the stretch would move samples between bins and break this sum.
    for (int i = 0; i < bins; ++i)
        EXPECT_EQ(maskedCounts[i] + stretchCounts[i], wholeCounts[i]) << i;
}

struct TStatisticsCase {
    std::vector<double> profile;
    std::int32_t peakBin;
    double snr; // computed by hand from the off-pulse bins
    const char* what;
};

TEST(ProfileStatistics, PeakSpreadAndOffPulseSnr) {
    // 10 bins: half-width 2; peak at 9 wraps, so bins 0, 1 and 7, 8 are on-pulse; off-pulse 2..6.
    const std::vector<double> wrapping = {5, 4, 1, 2, 1, 2, 1, 3, 4, 6};
    const double offMean = 7.0 / 5.0;
    const double offRms = std::sqrt((0.16 + 0.36 + 0.16 + 0.36 + 0.16) / 5.0);
    // In the second case, 9 bins peaking at bin 1 leave bins 4 to 7 (0, 0, 1, 2) off-pulse, giving
    // a mean of 0.75 and an RMS of sqrt(0.6875). With 8 bins, five are on-pulse and three remain.
    const TStatisticsCase cases[] = {
        {wrapping, 9, (6.0 - offMean) / offRms, "off-pulse window wraps around the end"},
        {{1, 3, 0, 3, 0, 0, 1, 2, 0}, 1, (3.0 - 0.75) / std::sqrt(0.6875), "equal maxima: first wins"},
        {{0, 0, 0, 9, 0, 0, 1, 0}, 3, 0.0, "8 bins leave 3 off-pulse bins: no S/N"},
        {std::vector<double>(64, 0.5), 0, 0.0, "flat profile: off-pulse RMS 0"},
    };
    for (const TStatisticsCase& c : cases) {
        const TProfileStatistics stats = MeasureProfile(c.profile);
        EXPECT_EQ(stats.PeakBin, c.peakBin) << c.what;
        EXPECT_NEAR(stats.SnrLinear, c.snr, 1e-12) << c.what;
        // The dB figure is 10·log10 of the linear S/N, and 0 where the linear S/N is 0.
        EXPECT_NEAR(stats.SnrDb, c.snr > 0 ? 10.0 * std::log10(c.snr) : 0.0, 1e-12) << c.what;
    }
}

TEST(ProfileStatistics, MeanStdDevMinMax) {
    // The mean is 8/4 = 2 and the deviations are 0, 3, 2 and 1. The maximum, 4.0, sits at index 2,
    // which becomes the peak bin.
    const TProfileStatistics stats = MeasureProfile({2.0, -1.0, 4.0, 3.0});
    EXPECT_DOUBLE_EQ(stats.Mean, 2.0);
    EXPECT_DOUBLE_EQ(stats.StdDev, std::sqrt((0.0 + 9.0 + 4.0 + 1.0) / 4.0));
    EXPECT_EQ(stats.Min, -1.0);
    EXPECT_EQ(stats.Max, 4.0);
    EXPECT_EQ(stats.PeakBin, 2);
    EXPECT_EQ(OnPulseHalfWidth(8), 2);
    EXPECT_EQ(OnPulseHalfWidth(100), 5);
    EXPECT_EQ(OnPulseHalfWidth(4096), 204);
}

} // namespace
