// The off-peak noise calibration as plain code: the trial grid at its boundaries, the moments and the
// scaled chi-square, and the whole pass over scoring functions made in the test.
#include "minipresto/NoiseCalibration.h"
#include "minipresto/Significance.h"
#include "platform/Memory.h"
#include "tests/minipresto/DedispersionFixtures.h"
#include "tests/minipresto/ResultBits.h"
#include "tests/minipresto/TogetherMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessoral_test::ProgressRecorder;

struct GridCase {
    const char* name;
    double candidate, span, exclusion, step;
    std::size_t offPeak;
};

// Binary-exact steps make every period exact, so the counts follow from the arithmetic: 92 .. 108 by
// 0.25 is 65 periods, of which 99.75, 100 and 100.25 lie closer than 0.5 (99.5 and 100.5 are exactly
// 0.5 away and count). The default grid of 2.0 / 0.20 / 0.05 ms has 81 periods; 7 lie inside the
// exclusion and repeated addition brings one boundary period a hair inside it too.
TEST(NoiseCalibrationGrid, CountsOffPeakPeriods) {
    const GridCase cases[] = {
        {"exact quarter steps", 100.0, 8.0, 0.5, 0.25, 62},
        {"step equal to span", 100.0, 8.0, 0.5, 8.0, 2},
        {"exclusion of one step", 100.0, 8.0, 0.25, 0.25, 64},
        {"defaults at 714.52", 714.52, 2.0, 0.2, 0.05, 73},
        {"defaults at 100", 100.0, 2.0, 0.2, 0.05, 73},
        {"defaults at 33.7", 33.7, 2.0, 0.2, 0.05, 73},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> periods =
            OffPeakPeriods(c.candidate, c.span, c.exclusion, c.step, 1'000'000);
        EXPECT_EQ(periods.size(), c.offPeak);
        EXPECT_EQ(CountOffPeakPeriods(c.candidate, c.span, c.exclusion, c.step, 1'000'000),
                  static_cast<std::int64_t>(c.offPeak));
        ASSERT_FALSE(periods.empty());
        EXPECT_EQ(periods.front(), c.candidate - c.span);
        for (std::size_t i = 1; i < periods.size(); ++i)
            EXPECT_LT(periods[i - 1], periods[i]);
        for (double u : periods)
            EXPECT_GE(std::abs(u - c.candidate), c.exclusion);
    }
    const std::vector<double> exact = OffPeakPeriods(100.0, 8.0, 0.5, 0.25, 1'000'000);
    EXPECT_EQ(exact.back(), 108.0);
    EXPECT_EQ(exact[29], 99.25);
    EXPECT_EQ(exact[30], 99.5);
    EXPECT_EQ(exact[31], 100.5);
}

TEST(NoiseCalibrationGrid, RefusesGridsThatCannotBeWalked) {
    // 1e-14 ms does not move a period of 100 ms; 1e-4 ms over +/- 100 ms is two million folds.
    EXPECT_TRUE(OffPeakPeriods(100.0, 8.0, 0.5, 1e-14, 1'000'000).empty());
    EXPECT_TRUE(OffPeakPeriods(200.0, 100.0, 0.5, 1e-4, 1'000'000).empty());
    EXPECT_EQ(CountOffPeakPeriods(100.0, 8.0, 0.5, 1e-14, 1'000'000), 0);
    EXPECT_EQ(CountOffPeakPeriods(200.0, 100.0, 0.5, 1e-4, 1'000'000), 0);
}

TEST(NoiseCalibrationMoments, MeanSampleVarianceAndExtremes) {
    const TNullMoments m = MeasureNull({3.0, 1.0, 4.0, 1.0, 5.0, 9.0});
    EXPECT_DOUBLE_EQ(m.Mean, 23.0 / 6.0);
    // Squares sum to 133, so the squared deviations sum to 133 - 23^2 / 6 = 269/6.
    EXPECT_DOUBLE_EQ(m.Variance, 269.0 / 6.0 / 5.0);
    EXPECT_EQ(m.Min, 1.0);
    EXPECT_EQ(m.Max, 9.0);
}

TEST(NoiseCalibrationMoments, ScaledChiSquareOfAPureChiSquareIsItself) {
    // A chi-square with k degrees of freedom has mean k and variance 2k: scale 1, dof k.
    const TScaledChiSquareFit fit = FitScaledChiSquare(63.0, 126.0, 100.0);
    EXPECT_DOUBLE_EQ(fit.Dof, 63.0);
    EXPECT_DOUBLE_EQ(fit.Scale, 1.0);
    EXPECT_DOUBLE_EQ(fit.ChiSquare, 100.0);
    EXPECT_DOUBLE_EQ(fit.ReducedChiSquare, 100.0 / 63.0);
    EXPECT_DOUBLE_EQ(fit.P, UpperIncompleteGammaQ(31.5, 50.0));
    EXPECT_DOUBLE_EQ(fit.Sigma, SigmaFromTailProbability(fit.P));
    // Twice the mean and four times the variance: the same shape at scale 2.
    const TScaledChiSquareFit scaled = FitScaledChiSquare(126.0, 504.0, 200.0);
    EXPECT_DOUBLE_EQ(scaled.Dof, 63.0);
    EXPECT_DOUBLE_EQ(scaled.Scale, 2.0);
    EXPECT_DOUBLE_EQ(scaled.P, fit.P);
}

// Scores keyed by period in ms; periods not listed score `background(period)`.
struct ScoreTable {
    double candidateScore = 4.0;
    std::map<double, double> fixed;
    std::function<double(double)> background = [](double u) { return 1.0 + std::fmod(u * 37.0, 0.5); };
    double candidate = 100.0;
    std::vector<double> asked;

    TPeriodScore Scorer() {
        return [this](double periodSec) {
            const double ms = periodSec * 1000.0;
            asked.push_back(ms);
            if (std::abs(ms - candidate) < 1e-12)
                return candidateScore;
            auto it = fixed.find(ms);
            return it != fixed.end() ? it->second : background(ms);
        };
    }
};

struct RunOutcome {
    bool ok = false;
    TMPNoiseCalibrationResult result;
    std::vector<double> null{-1.0};
    std::string message;
    ProgressRecorder progress;
};

RunOutcome Calibrate(ScoreTable& scores, double candidate, int bins, double span, double exclusion,
                     double step) {
    RunOutcome out;
    out.ok = RunNoiseCalibration(scores.Scorer(), candidate, bins, span, exclusion, step, out.progress,
                                 out.result, out.null, out.message);
    return out;
}

TEST(NoiseCalibrationPass, RefusesInputsInOrder) {
    struct Case {
        const char* name;
        double candidate;
        int bins;
        double span, exclusion, step;
        double candidateScore;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {"period 0", 0.0, 64, 8.0, 0.5, 0.25, 4.0, "Candidate period must be positive."},
        {"bins 7 before a bad span", 100.0, 7, 0.0, 0.5, 0.25, 4.0,
         "Profile bins must be between 8 and 4096."},
        {"bins 4097", 100.0, 4097, 8.0, 0.5, 0.25, 4.0, "Profile bins must be between 8 and 4096."},
        {"span 0", 100.0, 64, 0.0, 0.5, 0.25, 4.0, "Calibration span must be > 0 and <= 100 ms."},
        {"span 100.001", 100.0, 64, 100.001, 0.5, 0.25, 4.0, "Calibration span must be > 0 and <= 100 ms."},
        {"span 100", 150.0, 8, 100.0, 0.5, 4.75, 4.0, nullptr},
        {"exclusion 0", 100.0, 64, 8.0, 0.0, 0.25, 4.0,
         "Calibration exclusion must be > 0 and smaller than span."},
        {"exclusion = span", 100.0, 64, 8.0, 8.0, 0.25, 4.0,
         "Calibration exclusion must be > 0 and smaller than span."},
        {"step 0", 100.0, 64, 8.0, 0.5, 0.0, 4.0, "Calibration step must be > 0 and <= span."},
        {"step above span", 100.0, 64, 8.0, 0.5, 8.25, 4.0, "Calibration step must be > 0 and <= span."},
        {"step = span: 2 trials", 100.0, 64, 8.0, 0.5, 8.0, 4.0,
         "Noise calibration requires at least 20 off-peak trials."},
        {"candidate scores 0 before the grid", 100.0, 64, 8.0, 0.5, 8.0, 0.0,
         "Candidate period produced an invalid score."},
        {"step too small", 100.0, 64, 8.0, 0.5, 1e-14, 4.0, "Calibration step is too small for the span."},
        {"exact quarter steps", 100.0, 64, 8.0, 0.5, 0.25, 4.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreTable scores;
        scores.candidate = c.candidate;
        scores.candidateScore = c.candidateScore;
        RunOutcome out = Calibrate(scores, c.candidate, c.bins, c.span, c.exclusion, c.step);
        EXPECT_EQ(out.ok, c.message == nullptr);
        EXPECT_EQ(out.message, c.message ? c.message : "");
        if (c.message) {
            EXPECT_EQ(out.null, std::vector<double>{-1.0});
            EXPECT_EQ(out.result.CalibratedP, 1.0);
            EXPECT_EQ(out.result.OffPeakTrials, 0);
        }
    }
}

// The trial periods and the null are the run's allocations: when either is refused the run ends with
// the memory message after scoring only the candidate, its null untouched and its result empty.
TEST(NoiseCalibrationPass, RefusedRoomForTheGridOrTheNullEndsTheRun) {
    for (int skip : {0, 1}) {
        SCOPED_TRACE(skip == 0 ? "grid" : "null");
        ScoreTable scores;
        platform::InjectAllocationFault(skip);
        RunOutcome out = Calibrate(scores, 100.0, 64, 8.0, 0.5, 0.25);
        platform::ClearAllocationFaults();
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.message, "Not enough memory for the noise-calibration null.");
        EXPECT_EQ(out.null, std::vector<double>{-1.0});
        EXPECT_EQ(out.result.CalibratedP, 1.0);
        EXPECT_EQ(out.result.OffPeakTrials, 0);
        EXPECT_EQ(scores.asked.size(), 1u);
        EXPECT_TRUE(out.progress.positions.empty());
    }
}

TEST(NoiseCalibrationPass, NullMomentsFitAndProgress) {
    ScoreTable scores; // 100 ms, 64 bins, 92 .. 108 by 0.25: 62 off-peak periods
    RunOutcome out = Calibrate(scores, 100.0, 64, 8.0, 0.5, 0.25);
    ASSERT_TRUE(out.ok) << out.message;

    // The null written out from the scorer: 63 x score, by rising period, the three central periods left out.
    std::vector<double> expected;
    double sum = 0.0;
    for (int k = 0; k <= 64; ++k) {
        const double u = 92.0 + 0.25 * k;
        if (std::abs(u - 100.0) < 0.5)
            continue;
        expected.push_back(63.0 * scores.background(u));
        sum += expected.back();
    }
    ASSERT_EQ(out.null.size(), 62u);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out.null[i], expected[i], 1e-12);
    const double mean = sum / 62.0;
    double squares = 0.0;
    for (double x : expected)
        squares += (x - mean) * (x - mean);
    const double variance = squares / 61.0;
    const TMPNoiseCalibrationResult& r = out.result;
    EXPECT_EQ(r.OffPeakTrials, 62);
    EXPECT_EQ(r.CandidatePeriodMs, 100.0);
    EXPECT_EQ(r.CandidateReducedStatistic, 4.0);
    EXPECT_EQ(r.CandidateRawStatistic, 252.0);
    EXPECT_EQ(r.SpanMs, 8.0);
    EXPECT_EQ(r.ExclusionMs, 0.5);
    EXPECT_EQ(r.StepMs, 0.25);
    EXPECT_NEAR(r.NullMean, mean, 1e-12);
    EXPECT_NEAR(r.NullStdDev, std::sqrt(variance), 1e-12);
    EXPECT_EQ(r.NullMin, *std::min_element(expected.begin(), expected.end()));
    EXPECT_EQ(r.NullMax, *std::max_element(expected.begin(), expected.end()));
    const double dof = 2.0 * mean * mean / variance, scale = variance / (2.0 * mean);
    EXPECT_NEAR(r.EffectiveDof, dof, 1e-9 * dof);
    EXPECT_NEAR(r.ScaleFactor, scale, 1e-9 * scale);
    EXPECT_NEAR(r.CalibratedChiSquare, 252.0 / scale, 1e-9 * 252.0 / scale);
    EXPECT_NEAR(r.CalibratedReducedChiSquare, 252.0 / scale / dof, 1e-9);
    EXPECT_NEAR(r.CalibratedP, UpperIncompleteGammaQ(dof / 2.0, 252.0 / scale / 2.0), 1e-12);
    EXPECT_EQ(r.CalibratedSigma, SigmaFromTailProbability(r.CalibratedP));

    // Candidate first, then the periods in order, each scored once.
    ASSERT_EQ(scores.asked.size(), 63u);
    EXPECT_NEAR(scores.asked[0], 100.0, 1e-12);
    // Bar at 0, one position and one status per trial, then 1000.
    ASSERT_EQ(out.progress.positions.size(), 64u);
    EXPECT_EQ(out.progress.positions.front(), 0);
    EXPECT_EQ(out.progress.positions[1], 16); // trunc(1 / 62 x 1000)
    EXPECT_EQ(out.progress.positions[62], 1000);
    EXPECT_EQ(out.progress.statuses.front(), "Empirical noise calibration...");
    EXPECT_EQ(out.progress.statuses[1], "Noise calibration: 1 / 62");
    EXPECT_EQ(out.progress.statuses[62], "Noise calibration: 62 / 62");
    EXPECT_EQ(out.progress.statuses.back(), "Noise calibration complete");
    EXPECT_EQ(out.progress.pumps, 63);
}

// With several threads the off-peak periods are scored at the same time on other threads, and the run
// comes out bit for bit as on one thread, its progress ending where the one-thread run ends. A score that
// throws on a worker leaves the run with its exception and the null untouched.
TEST(NoiseCalibrationPass, ThreadsScoreTogetherAndGiveTheOneThreadRun) {
    ScoreTable table;
    const RunOutcome one = Calibrate(table, 100.0, 64, 8.0, 0.5, 0.25);
    ASSERT_TRUE(one.ok) << one.message;
    const auto bits = [](const RunOutcome& out) {
        tessoral_test::ResultBits b;
        b.Add("ok", out.ok);
        b.Add("", out.result);
        b.Add("null", out.null);
        return b;
    };
    for (const int threads : {2, 4}) {
        SCOPED_TRACE(threads);
        const std::thread::id caller = std::this_thread::get_id();
        tessoral_test::TogetherMeter together;
        const ScoreTable background;
        const TPeriodScore score = [&](double periodSec) {
            const double ms = periodSec * 1000.0;
            if (std::this_thread::get_id() != caller)
                together.CheckIn();
            return std::abs(ms - background.candidate) < 1e-12 ? background.candidateScore
                                                               : background.background(ms);
        };
        RunOutcome many;
        many.ok = RunNoiseCalibration(score, 100.0, 64, 8.0, 0.5, 0.25, many.progress, many.result, many.null,
                                      many.message, threads);
        tessoral_test::ExpectSameBits(bits(one), bits(many));
        EXPECT_GE(together.MostInside(), 2);
        EXPECT_EQ(many.progress.positions.back(), 1000);
        EXPECT_EQ(many.progress.statuses[many.progress.statuses.size() - 2], "Noise calibration: 62 / 62");

        RunOutcome failed;
        const TPeriodScore throwing = [&](double periodSec) {
            if (std::this_thread::get_id() != caller && periodSec * 1000.0 > 104.0)
                throw std::runtime_error("no fold at this period");
            return score(periodSec);
        };
        try {
            RunNoiseCalibration(throwing, 100.0, 64, 8.0, 0.5, 0.25, failed.progress, failed.result,
                                failed.null, failed.message, threads);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "no fold at this period");
        }
        EXPECT_EQ(failed.null, std::vector<double>{-1.0});
        EXPECT_EQ(failed.result.OffPeakTrials, 0);
    }
}

TEST(NoiseCalibrationPass, NullsThatCannotBeFitted) {
    {
        SCOPED_TRACE("empty-bin trials dropped below 20");
        ScoreTable scores;
        // 62 periods counted, 43 of them leave a bin empty: 19 valid scores remain.
        int kept = 0;
        scores.background = [&kept](double u) {
            return (++kept % 3 == 0 && kept <= 57) ? 1.0 + u / 1000 : 0.0;
        };
        RunOutcome out = Calibrate(scores, 100.0, 64, 8.0, 0.5, 0.25);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.message, "Too few valid off-peak scores for calibration.");
        EXPECT_EQ(out.progress.statuses[62], "Noise calibration: 62 / 62");
    }
    {
        SCOPED_TRACE("all equal");
        ScoreTable scores;
        scores.background = [](double) { return 1.5; };
        RunOutcome out = Calibrate(scores, 100.0, 64, 8.0, 0.5, 0.25);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.message, "Invalid empirical null mean/variance.");
    }
    {
        SCOPED_TRACE("candidate below the null");
        ScoreTable scores;
        scores.candidateScore = 0.5;
        RunOutcome out = Calibrate(scores, 100.0, 64, 8.0, 0.5, 0.25);
        ASSERT_TRUE(out.ok);
        EXPECT_GT(out.result.CalibratedP, 0.5);
        EXPECT_EQ(out.result.CalibratedSigma, 0.0);
    }
}

} // namespace
