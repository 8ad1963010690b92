// The phase-scramble Monte Carlo as plain code: the generator, the subintegration geometry at its
// boundaries, and trials checked against a direct fold of the series with every subintegration's
// phase bins rotated.
#include "minipresto/PhaseScramble.h"
#include "minipresto/Significance.h"
#include "tests/minipresto/DedispersionFixtures.h"
#include "tests/minipresto/FoldSeriesFixture.h"
#include "tests/minipresto/ResultBits.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using tessoral_test::ProgressRecorder;

using TSeries = tessoral_test::FoldSeriesData;

TSeries Noise(std::int64_t n, double tsamp, double period, unsigned seed) {
    TSeries s = tessoral_test::NoisyFoldSeries(n, tsamp, seed, [&](std::size_t i) {
        return std::fmod(i * tsamp / period, 1.0) < 0.1 ? 0.7f : 0.0f;
    });
    for (std::int64_t i = n / 5; i < n / 5 + n / 40; ++i)
        s.mask[i] = 0;
    return s;
}

// The generator's definition, step by step.
std::uint32_t Xorshift(std::uint32_t& x) {
    if (x == 0)
        x = 1831565813u;
    x ^= static_cast<std::uint32_t>(x << 13);
    x ^= x >> 17;
    x ^= static_cast<std::uint32_t>(x << 5);
    return x;
}

struct ScrambleRun {
    bool ok = false;
    TMPPhaseScrambleResult result;
    std::vector<double> null{-1.0};
    std::string message;
    ProgressRecorder progress;
};

ScrambleRun Scramble(const TSeries& s, double periodMs, int bins, double subint, int trials,
                     std::uint32_t seed, int threads = 1) {
    ScrambleRun run;
    run.ok = RunPhaseScramble(s.View(), periodMs, bins, subint, trials, seed, run.progress, run.result,
                              run.null, run.message, threads);
    return run;
}

tessoral_test::ResultBits Bits(const ScrambleRun& run) {
    tessoral_test::ResultBits bits;
    bits.Add("ok", run.ok);
    bits.Add("", run.result);
    bits.Add("null", run.null);
    return bits;
}

TEST(PhaseScrambleGenerator, StepsAndZeroState) {
    std::uint32_t state = 1;
    EXPECT_EQ(NextXorShift32(state), 270369u);
    EXPECT_EQ(state, 270369u);
    std::uint32_t zero = 0, replaced = 0x6d2b79f5u;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(NextXorShift32(zero), NextXorShift32(replaced));
    std::uint32_t a = 123456789u, b = 123456789u;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(NextXorShift32(a), Xorshift(b));
}

// A jump of n steps lands where n single steps do, from any non-zero state, for short and long jumps.
TEST(PhaseScrambleGenerator, JumpsLandWhereTheStepsDo) {
    for (const std::uint32_t start : {1u, 123456789u, 0x6d2b79f5u, 4294967295u}) {
        std::uint32_t stepped = start;
        std::uint64_t steps = 0;
        for (const std::uint64_t target : {0ull, 1ull, 2ull, 7ull, 32ull, 1000ull, 123457ull, 2000000ull}) {
            while (steps < target) {
                NextXorShift32(stepped);
                ++steps;
            }
            EXPECT_EQ(TXorShift32Jump(target).Apply(start), stepped) << start << " + " << target;
        }
    }
}

TEST(PhaseScrambleGeometry, SamplesPerSubintegrationRoundsHalvesUp) {
    EXPECT_EQ(SamplesPerSubintegration(2.5 / 1024.0, 1.0 / 1024.0), 3);
    EXPECT_EQ(SamplesPerSubintegration(2.25 / 1024.0, 1.0 / 1024.0), 2);
    EXPECT_EQ(SamplesPerSubintegration(10.0, 0.001), 10000);
    TSubintegrationTable table;
    EXPECT_FALSE(AllocateSubintegrationTable(table, std::int64_t{1} << 60, 4096));
    EXPECT_TRUE(table.Sums.empty());
    ASSERT_TRUE(AllocateSubintegrationTable(table, 7, 64));
    EXPECT_EQ(table.Sums.size(), 448u);
    EXPECT_EQ(table.Counts.size(), 448u);
}

// The subintegration table bins every sample as the candidate's own fold does, bit for bit, also at
// periods far below the sample interval, where the phase moves on by many whole turns per sample.
TEST(PhaseScrambleTable, BinsEverySampleAsTheFoldDoes) {
    const double tsamp = 1.0 / 1024.0;
    const int bins = 32;
    const std::int64_t n = 8192;
    const TSeries s = Noise(n, tsamp, 0.0503, 7);
    // Turns per sample: below one, a few, 1e8 and 2^40 with a fraction that reaches every bin.
    const double turnsPerSample[] = {0.3183098861837907, 3.3183098861837907, 1.0e8 + 0.41421356237309515,
                                     1099511627776.0 + 1303.0 / 4096.0};
    for (const double turns : turnsPerSample) {
        SCOPED_TRACE(testing::Message() << "turns per sample " << turns);
        const double period = tsamp / turns;
        std::vector<double> profile;
        std::vector<std::int64_t> counts;
        ASSERT_GT(FoldReducedChiSquare(s.View(), period, bins, 1, &profile, &counts), 0.0);
        for (const std::int64_t perRow : {n, n / 8}) {
            TSubintegrationTable table;
            ASSERT_TRUE(AllocateSubintegrationTable(table, (n + perRow - 1) / perRow, bins));
            ProgressRecorder progress;
            FoldSubintegrations(s.View(), period, perRow, table, progress);
            for (int i = 0; i < bins; ++i) {
                std::int64_t column = 0;
                for (std::int64_t k = 0; k < table.Rows; ++k)
                    column += table.Counts[k * bins + i];
                EXPECT_EQ(column, counts[i]) << "bin " << i << ", " << table.Rows << " rows";
                // One row adds the same samples in the same order as the fold.
                if (table.Rows == 1) {
                    EXPECT_EQ(table.Sums[i] / table.Counts[i], profile[i]) << "bin " << i;
                }
            }
        }
    }
}

TEST(PhaseScramblePass, RefusesInputsInOrder) {
    // 1/1024 s samples, an 8-sample period (7.8125 ms): a subintegration of 8 samples covers every bin once.
    const double tsamp = 1.0 / 1024.0, period = 7.8125;
    auto series = [&](std::int64_t n) { return Noise(n, tsamp, period / 1000.0, 5); };
    struct Case {
        const char* name;
        std::int64_t n;
        double period;
        int bins;
        double subint;
        int trials;
        const char* message;
    };
    const Case cases[] = {
        {"period 0", 400, 0.0, 8, 8 * tsamp, 100, "Candidate period must be positive."},
        {"bins 7", 400, period, 7, 8 * tsamp, 100, "Profile bins must be between 8 and 4096."},
        {"bins 4097", 400, period, 4097, 8 * tsamp, 100, "Profile bins must be between 8 and 4096."},
        {"subintegration 0", 400, period, 8, 0.0, 100, "Subintegration duration must be > 0 and <= 600 s."},
        {"subintegration above 600 s", 400, period, 8, 600.001, 100,
         "Subintegration duration must be > 0 and <= 600 s."},
        {"trials 99", 400, period, 8, 8 * tsamp, 99, "Monte Carlo trials must be between 100 and 100000."},
        {"trials 100001", 400, period, 8, 8 * tsamp, 100001,
         "Monte Carlo trials must be between 100 and 100000."},
        {"M = B - 1", 400, period, 8, 7 * tsamp, 100,
         "Subintegration is too short for the selected profile bins."},
        {"N = 3M", 24, period, 8, 8 * tsamp, 100, "At least four subintegrations are required."},
        {"N = 3M + 1", 25, period, 8, 8 * tsamp, 100, nullptr},
        {"M = B, trials 100000", 400, period, 8, 8 * tsamp, 100000, nullptr},
        {"trials 100", 400, period, 8, 8 * tsamp, 100, nullptr},
        {"pulse period 16 samples in 8-sample rows", 32, 2 * period, 8, 8 * tsamp, 100,
         "A scrambled profile contained an empty phase bin."},
        {"candidate bin empty", 400, 4 * period, 64, 64 * tsamp, 100,
         "Candidate period produced an invalid statistic."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrambleRun run = Scramble(series(c.n), c.period, c.bins, c.subint, c.trials, 7);
        EXPECT_EQ(run.ok, c.message == nullptr);
        EXPECT_EQ(run.message, c.message ? c.message : "");
        if (c.message) {
            EXPECT_EQ(run.null, std::vector<double>{-1.0});
            EXPECT_EQ(run.result.DirectP, 1.0);
            EXPECT_EQ(run.result.Trials, 0);
        } else {
            EXPECT_EQ(run.result.SubintCount, (c.n + 7) / 8);
            EXPECT_EQ(run.result.SamplesPerSubint, 8);
        }
    }
    // 600 s subintegrations of 1 s samples over 2401 s: five of them, the last of one sample.
    TSeries slow = Noise(2401, 1.0, 7.3, 9);
    ScrambleRun run = Scramble(slow, 7300.0, 8, 600.0, 100, 1);
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(run.result.SubintCount, 5);
    EXPECT_EQ(run.result.SamplesPerSubint, 600);
}

TEST(PhaseScramblePass, TrialsMatchADirectRotatedFold) {
    const double tsamp = 1.0 / 1024.0, period = 0.0503;
    TSeries s = Noise(20000, tsamp, period, 3);
    double sum = 0.0, squares = 0.0;
    int valid = 0;
    for (std::size_t i = 0; i < s.samples.size(); ++i)
        if (s.mask[i]) {
            sum += s.samples[i];
            squares += double(s.samples[i]) * s.samples[i];
            ++valid;
        }
    s.mean = sum / valid;
    s.sigma = std::sqrt(squares / valid - s.mean * s.mean);
    const int bins = 16, trials = 150;
    const double subint = 1.5; // 1536 samples
    ScrambleRun run = Scramble(s, period * 1000.0, bins, subint, trials, 4294967295u);
    ASSERT_TRUE(run.ok) << run.message;
    const std::int64_t m = 1536, k = (20000 + m - 1) / m;
    EXPECT_EQ(run.result.SamplesPerSubint, m);
    EXPECT_EQ(run.result.SubintCount, k);
    EXPECT_EQ(run.result.Seed, 4294967295u);

    // Each trial folded straight from the samples: subintegration k's bins move on by its shift.
    std::uint32_t state = 4294967295u;
    std::vector<double> expected;
    for (int j = 0; j < trials; ++j) {
        std::vector<std::uint32_t> shifts(k);
        for (auto& shift : shifts)
            shift = Xorshift(state) % bins;
        std::vector<double> sums(bins, 0.0);
        std::vector<double> counts(bins, 0.0);
        double phase = 0.0;
        for (std::size_t t = 0; t < s.samples.size(); ++t) {
            const int bin = std::min(bins - 1, static_cast<int>(bins * phase));
            if (s.mask[t]) {
                const int moved = (bin + shifts[t / m]) % bins;
                sums[moved] += s.samples[t];
                counts[moved] += 1;
            }
            phase += tsamp / period;
            while (phase >= 1.0)
                phase -= 1.0;
        }
        double statistic = 0.0;
        for (int i = 0; i < bins; ++i)
            statistic += counts[i] * std::pow(sums[i] / counts[i] - s.mean, 2) / (s.sigma * s.sigma);
        expected.push_back(statistic);
    }
    ASSERT_EQ(run.null.size(), expected.size());
    for (int j = 0; j < trials; ++j)
        EXPECT_NEAR(run.null[j], expected[j], 1e-9 * expected[j]) << "trial " << j;

    const double candidate = FoldReducedChiSquare(s.View(), period, bins, 1) * (bins - 1);
    const TMPPhaseScrambleResult& r = run.result;
    EXPECT_EQ(r.CandidateRawStatistic, candidate);
    EXPECT_LT(r.ReconstructionDiffPercent, 1e-10);
    int exceed = 0;
    double total = 0.0;
    for (double x : expected)
        exceed += x >= candidate;
    for (double x : expected)
        total += x;
    const double mean = total / trials;
    double deviations = 0.0;
    for (double x : expected)
        deviations += (x - mean) * (x - mean);
    const double variance = deviations / (trials - 1);
    EXPECT_EQ(r.Exceedances, exceed);
    EXPECT_EQ(r.DirectP, (exceed + 1.0) / (trials + 1.0));
    EXPECT_EQ(r.DirectSigma, SigmaFromTailProbability(r.DirectP));
    EXPECT_NEAR(r.NullMean, mean, 1e-9 * mean);
    EXPECT_NEAR(r.NullStdDev, std::sqrt(variance), 1e-7 * std::sqrt(variance));
    const double dof = 2 * mean * mean / variance, scale = variance / (2 * mean);
    EXPECT_NEAR(r.EffectiveDof, dof, 1e-7 * dof);
    EXPECT_NEAR(r.ScaleFactor, scale, 1e-7 * scale);
    EXPECT_NEAR(r.FittedChiSquare, candidate / scale, 1e-7 * candidate / scale);
    EXPECT_NEAR(r.FittedSigma,
                SigmaFromTailProbability(UpperIncompleteGammaQ(dof / 2, candidate / scale / 2)), 1e-6);

    // Progress: the table's pumps (samples 0, 2^18 multiples, last), then trials 0, 10, .., 140 and 149.
    EXPECT_EQ(run.progress.statuses.front(), "Building phase-scramble subintegrations...");
    EXPECT_EQ(run.progress.statuses[1], "Phase scrambling: 1 / 150");
    EXPECT_EQ(run.progress.statuses[run.progress.statuses.size() - 2], "Phase scrambling: 150 / 150");
    EXPECT_EQ(run.progress.statuses.back(), "Phase-scramble calibration complete");
    EXPECT_EQ(run.progress.pumps, 1 + 2 + 16);
    EXPECT_EQ(run.progress.positions.back(), 1000);

    // The same seed again gives the same null bit for bit.
    ScrambleRun again = Scramble(s, period * 1000.0, bins, subint, trials, 4294967295u);
    EXPECT_EQ(again.null, run.null);
}

TEST(PhaseScramblePass, SeedZeroRunsLikeTheReplacementStateAndTiesCount) {
    // Four rows of one period each, 8 bins, a pulse of 7 in bin 0 and zeros elsewhere, mean 0 and
    // sigma 1: all sums are exact. A trial whose four shifts agree rotates the whole profile and
    // reaches the candidate's 4 x 7^2 = 196 exactly; every other trial spreads the pulse and stays below.
    TSeries s;
    s.tsamp = 1.0 / 1024.0;
    s.samples.assign(32, 0.0f);
    s.mask.assign(32, 1);
    for (int row = 0; row < 4; ++row)
        s.samples[row * 8] = 7.0f;
    const int trials = 20000;
    ScrambleRun zero = Scramble(s, 7.8125, 8, 8 * s.tsamp, trials, 0);
    ScrambleRun replaced = Scramble(s, 7.8125, 8, 8 * s.tsamp, trials, 0x6d2b79f5u);
    ASSERT_TRUE(zero.ok) << zero.message;
    EXPECT_EQ(zero.null, replaced.null);
    EXPECT_EQ(zero.result.Seed, 0u);
    EXPECT_EQ(replaced.result.Seed, 0x6d2b79f5u);
    EXPECT_EQ(zero.result.CandidateRawStatistic, 196.0);
    EXPECT_EQ(zero.result.ReconstructionDiffPercent, 0.0);

    std::uint32_t state = 0;
    int aligned = 0;
    for (int j = 0; j < trials; ++j) {
        const std::uint32_t first = Xorshift(state) % 8;
        bool same = true;
        for (int row = 1; row < 4; ++row)
            same = (Xorshift(state) % 8 == first) && same;
        aligned += same;
    }
    ASSERT_GT(aligned, 0);
    EXPECT_EQ(zero.result.Exceedances, aligned);
    EXPECT_EQ(zero.result.DirectP, (aligned + 1.0) / (trials + 1.0));
}

// On several threads every trial draws its own place in the generator's sequence: the null, its moments
// and every figure come out bit for bit as on one thread, for trial counts that end inside a piece and
// on its edge, and so does a run that fails on a scrambled empty bin.
TEST(PhaseScramblePass, ThreadsGiveTheOneThreadRunBitForBit) {
    TSeries s = Noise(20000, 1.0 / 1024.0, 0.0503, 3);
    s.sigma = 1.1;
    struct Case {
        int bins, trials;
        double subint;
        std::uint32_t seed;
    };
    for (const Case& c :
         {Case{16, 150, 1.5, 4294967295u}, Case{32, 1001, 2.0, 0u}, Case{8, 2345, 3.0, 77u}}) {
        const ScrambleRun one = Scramble(s, 50.3, c.bins, c.subint, c.trials, c.seed);
        ASSERT_TRUE(one.ok) << one.message;
        for (const int threads : {2, 3, 8}) {
            SCOPED_TRACE(std::to_string(c.trials) + " trials on " + std::to_string(threads) + " threads");
            const ScrambleRun many = Scramble(s, 50.3, c.bins, c.subint, c.trials, c.seed, threads);
            tessoral_test::ExpectSameBits(Bits(one), Bits(many));
            EXPECT_EQ(many.progress.statuses.back(), "Phase-scramble calibration complete");
            EXPECT_EQ(many.progress.statuses[many.progress.statuses.size() - 2],
                      "Phase scrambling: " + std::to_string(c.trials) + " / " + std::to_string(c.trials));
        }
    }

    // One period in four rows, each a quarter of the phase: most rotations leave bins empty.
    TSeries sparse = Noise(1024, 1.0 / 1024.0, 1.0, 5);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const ScrambleRun run = Scramble(sparse, 1000.0, 8, 0.25, 500, 9u, threads);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.message, "A scrambled profile contained an empty phase bin.");
        EXPECT_EQ(run.null, std::vector<double>{-1.0});
        EXPECT_EQ(run.result.Trials, 0);
    }
}

TEST(PhaseScramblePass, NoExceedanceGivesOneOverTrialsPlusOne) {
    TSeries s = Noise(40000, 1.0 / 1024.0, 0.05, 11);
    for (std::size_t i = 0; i < s.samples.size(); ++i)
        if (std::fmod(i / 1024.0 / 0.05, 1.0) < 0.1)
            s.samples[i] += 3.0f;
    s.sigma = 1.3;
    ScrambleRun run = Scramble(s, 50.0, 32, 2.0, 2000, 123456789u);
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(run.result.Exceedances, 0);
    EXPECT_EQ(run.result.DirectP, 1.0 / 2001.0);
    EXPECT_NEAR(run.result.DirectSigma, 3.290667, 1e-5);
}

} // namespace
