// The trial passes over the worker threads: where window messages run, what the calling thread
// reports, that every trial runs once and on several threads at the same time, and a trial's failure.
#include "minipresto/TrialPass.h"
#include "tests/minipresto/TogetherMeter.h"
#include "tests/minipresto/WorkerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Report {
    std::int64_t finished;
    bool pump;
    bool operator==(const Report&) const = default;
};

// On one thread the report follows every piece: each trial alone, or trial 0 and then ten at a time.
TEST(TrialPass, OneThreadReportsAfterEachPieceInOrder) {
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "a piece per pump point" : "a piece per trial");
        std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
        std::vector<Report> reports;
        RunTrials(
            25, 1, 10, grouped,
            [&](std::int64_t first, std::int64_t end) { pieces.emplace_back(first, end); },
            [&](std::int64_t finished, bool pump) {
                reports.push_back({finished, pump});
            });
        if (grouped) {
            EXPECT_EQ(pieces, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                  {0, 1}, {1, 11}, {11, 21}, {21, 25}}));
            EXPECT_EQ(reports, (std::vector<Report>{{1, true}, {11, true}, {21, true}, {25, true}}));
        } else {
            ASSERT_EQ(pieces.size(), 25u);
            ASSERT_EQ(reports.size(), 25u);
            for (std::int64_t i = 0; i < 25; ++i) {
                EXPECT_EQ(pieces[i], std::make_pair(i, i + 1));
                EXPECT_EQ(reports[i], (Report{i + 1, i % 10 == 0 || i == 24})) << i;
            }
        }
    }
}

// With four threads the trials run at the same time on other threads than the caller's, every one once;
// the reports run on the calling thread and rise, and their pumps are those of one thread, in order.
TEST(TrialPass, ManyThreadsRunTrialsTogetherAndReportOnTheCaller) {
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "a piece per pump point" : "a piece per trial");
        constexpr std::int64_t kTrials = 64;
        std::vector<std::atomic<int>> runs(kTrials);
        tessoral_test::TogetherMeter together;
        std::atomic<bool> onCaller{false};
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<Report> reports;
        bool reportsOnCaller = true;
        RunTrials(
            kTrials, 4, 10, grouped,
            [&](std::int64_t first, std::int64_t end) {
                if (std::this_thread::get_id() == caller)
                    onCaller = true;
                together.CheckIn();
                for (std::int64_t j = first; j < end; ++j)
                    runs[j].fetch_add(1);
            },
            [&](std::int64_t finished, bool pump) {
                reportsOnCaller &= std::this_thread::get_id() == caller;
                reports.push_back({finished, pump});
            });
        for (std::int64_t j = 0; j < kTrials; ++j)
            EXPECT_EQ(runs[j].load(), 1) << "trial " << j;
        EXPECT_GE(together.MostInside(), 2);
        EXPECT_FALSE(onCaller.load());
        EXPECT_TRUE(reportsOnCaller);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), (Report{kTrials, true}));
        for (std::size_t i = 1; i < reports.size(); ++i)
            EXPECT_GT(reports[i].finished, reports[i - 1].finished);
        std::vector<std::int64_t> pumps;
        for (const Report& report : reports)
            if (report.pump)
                pumps.push_back(report.finished);
        EXPECT_EQ(pumps, (std::vector<std::int64_t>{1, 11, 21, 31, 41, 51, 61, 64}));
    }
}

// Where a pass on one thread lets messages run, as counts of finished trials: after trial 0, after every
// `every`-th trial and after the last.
std::vector<std::int64_t> OneThreadPumpCounts(std::int64_t count, std::int64_t every) {
    std::vector<std::int64_t> counts;
    for (std::int64_t trial = 0; trial < count; ++trial) {
        if (trial % every == 0 || trial == count - 1)
            counts.push_back(trial + 1);
    }
    return counts;
}

// Pieces late by random amounts, before and after their work, finish in any order, and the last may
// still be winding up when the caller looks (it looks every 20 ms): the caller lets messages run at the
// one-thread points, each once and in order, at any thread count, and its reports rise to the last trial.
TEST(TrialPass, PumpPointsAreThoseOfOneThreadWhateverOrderTrialsFinishIn) {
    constexpr std::int64_t kTrials = 13;
    constexpr std::int64_t kEvery = 4;
    constexpr unsigned kLatestMicroseconds = 25000;
    const std::vector<std::int64_t> expected = OneThreadPumpCounts(kTrials, kEvery);
    ASSERT_EQ(expected, (std::vector<std::int64_t>{1, 5, 9, 13}));
    const tessoral_test::ScopedWorkerFaults late;
    for (const std::uint32_t seed : {11u, 12u, 13u}) {
        for (const int threads : {1, 2, 3, 8}) {
            for (const bool grouped : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads, " +
                             (grouped ? "a piece per pump point" : "a piece per trial"));
                platform::SetWorkerPieceDelays(seed, kLatestMicroseconds);
                std::vector<Report> reports;
                RunTrials(
                    kTrials, threads, kEvery, grouped, [](std::int64_t, std::int64_t) {},
                    [&](std::int64_t finished, bool pump) {
                        reports.push_back({finished, pump});
                    });
                std::vector<std::int64_t> pumps;
                for (const Report& report : reports) {
                    if (report.pump)
                        pumps.push_back(report.finished);
                }
                EXPECT_EQ(pumps, expected);
                ASSERT_FALSE(reports.empty());
                EXPECT_EQ(reports.back(), (Report{kTrials, true}));
                for (std::size_t i = 1; i < reports.size(); ++i)
                    EXPECT_GT(reports[i].finished, reports[i - 1].finished) << i;
            }
        }
    }
}

// A trial that throws on a worker ends the pass with its own exception on the calling thread.
TEST(TrialPass, ATrialsFailureLeavesOnTheCallingThread) {
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        std::atomic<int> started{0};
        try {
            RunTrials(
                1000, threads, 1, false,
                [&](std::int64_t first, std::int64_t) {
                    started.fetch_add(1);
                    if (first == 3)
                        throw std::runtime_error("trial 3 failed");
                    // Long enough that the failure is seen before the other trials are all taken.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
                [](std::int64_t, bool) {});
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), "trial 3 failed");
        }
        EXPECT_LT(started.load(), 1000) << "the trials not yet started are dropped";
    }
}

} // namespace
