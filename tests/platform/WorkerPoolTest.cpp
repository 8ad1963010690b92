/*
 * Tests platform::ParallelFor and the worker thread count setting. A parameterised case runs one
 * pass over a number of pieces on a number of threads, with or without a wait callback. It checks
 * that each piece ran exactly once, that the finished counts given to the wait never go down and
 * end at the piece count, and which thread ran the pieces. Other tests throw from a piece, from
 * the wait or through the injected worker fault, and check that the exception reaches the caller
 * and the stop callback runs exactly once. The remaining tests cover a nested pass and fixing and
 * resetting the thread count.
 */
#include "platform/WorkerPool.h"
#include "platform/UsableProcessors.h"
#include "platform/WorkerFaults.h"
#include "tests/support/HangWatchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// One row of the parameterised test: how many pieces the pass has, how many threads it asks for,
// and whether a wait callback is passed.
struct PoolCase {
    std::size_t pieces;
    int threads;
    bool withWait;
};

class WorkerPoolCases : public ::testing::TestWithParam<PoolCase> {};

TEST_P(WorkerPoolCases, EveryPieceRunsOnceAndTheWaitSeesTheLastPieceFinished) {
    const PoolCase c = GetParam();
    // Atomic per piece, so a piece that ran twice at once on two workers still shows a count of 2
    // rather than a lost update.
    std::vector<std::atomic<int>> runs(c.pieces);
    // Holds the thread that last ran each piece, compared below with the calling thread.
    std::vector<std::thread::id> runners(c.pieces);
    std::size_t lastFinished = 0;
    std::size_t waits = 0;
    // Left empty when withWait is false, so ParallelFor then gets a default-constructed PassWait.
    platform::PassWait wait;
    if (c.withWait) {
        // Each call must report at least as many finished pieces as the call before; the last
        // value and the number of calls are checked after the pass.
        wait = [&](std::size_t finished) {
            EXPECT_GE(finished, lastFinished);
            lastFinished = finished;
            ++waits;
        };
    }
    platform::ParallelFor(
        c.pieces, c.threads,
        [&](std::size_t i) {
            runs[i].fetch_add(1);
            runners[i] = std::this_thread::get_id();
        },
        wait, 1);
    for (std::size_t i = 0; i < c.pieces; ++i)
        EXPECT_EQ(runs[i].load(), 1) << "piece " << i;
    // With zero pieces no claim is made about the wait, so its checks apply only when there was
    // work.
    if (c.withWait && c.pieces > 0) {
        EXPECT_EQ(lastFinished, c.pieces);
        EXPECT_GE(waits, 1u);
    }
    // A single-thread pass must run every piece on the calling thread itself.
    if (c.threads == 1) {
        for (const std::thread::id& id : runners)
            EXPECT_EQ(id, std::this_thread::get_id());
    }
    if (c.withWait && c.threads > 1 && c.pieces > 1) {
        // The waiting thread keeps to its wait work: every piece ran on a worker.
        for (const std::thread::id& id : runners)
            EXPECT_NE(id, std::this_thread::get_id());
    }
}

// The rows cover zero pieces, one piece, a single thread, more threads than pieces (3 pieces, 16
// threads) and large counts with and without a wait.
INSTANTIATE_TEST_SUITE_P(Counts, WorkerPoolCases,
                         ::testing::Values(PoolCase{0, 4, true}, PoolCase{1, 4, true}, PoolCase{7, 1, true},
                                           PoolCase{1000, 2, false}, PoolCase{1000, 8, true},
                                           PoolCase{3, 16, true}, PoolCase{5000, 3, false}));

// Piece 10 throws. At both 1 and 4 threads the same message must reach the caller, and the pass
// must stop before all 100000 pieces have started.
TEST(WorkerPool, AFailingPieceStopsThePassAndItsMessageReachesTheCaller) {
    for (int threads : {1, 4}) {
        std::atomic<int> started{0};
        try {
            platform::ParallelFor(
                100000, threads,
                [&](std::size_t i) {
                    started.fetch_add(1);
                    if (i == 10)
                        throw std::runtime_error("Out of memory for the trial.");
                },
                [](std::size_t) {}, 1);
            // Reached only if ParallelFor returned normally despite the throwing piece.
            FAIL() << "no exception at " << threads << " threads";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Out of memory for the trial.");
        }
        // A start count below the piece count shows that the failure cut the pass short instead of
        // letting every piece run.
        EXPECT_LT(started.load(), 100000) << threads;
    }
    // The pool is usable again after a failure.
    std::atomic<int> sum{0};
    platform::ParallelFor(10, 4, [&](std::size_t i) { sum.fetch_add(static_cast<int>(i)); });
    // The pieces add 0 + 1 + ... + 9, so 45 means every piece of the pass after the failure ran
    // once.
    EXPECT_EQ(sum.load(), 45);
}

// The wait throws std::bad_alloc as soon as any piece has finished. running counts pieces in
// flight, so reading 0 once ParallelFor has thrown shows the pass waited for its started pieces
// before the exception left it.
TEST(WorkerPool, AThrowingWaitEndsThePassAfterRunningPiecesFinish) {
    std::atomic<int> running{0};
    std::atomic<int> maxAfterStop{0};
    EXPECT_THROW(platform::ParallelFor(
                     1000000, 4,
                     [&](std::size_t) {
                         running.fetch_add(1);
                         std::this_thread::yield();
                         running.fetch_sub(1);
                     },
                     [&](std::size_t finished) {
                         // A call reporting 0 finished pieces does not throw, so the failure comes
                         // only after real work has been done.
                         if (finished > 0)
                             throw std::bad_alloc();
                     },
                     1),
                 std::bad_alloc);
    maxAfterStop = running.load();
    EXPECT_EQ(maxAfterStop.load(), 0) << "a piece still ran after the pass returned";
}

// A wait that waits for a piece the pool failed before it began would wait for ever: the pool tells the
// pass that it stopped, once, on every way a piece or the wait fails and never when all went well.
TEST(WorkerPool, AStoppedPassIsToldOnceSoThatAWaitForAPieceThatNeverRanEnds) {
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const tessoral_test::HangWatchdog watchdog("a wait for a piece that never ran");
        std::mutex mutex;
        std::condition_variable changed;
        bool pieceSevenRan = false;
        bool stopped = false;
        int stops = 0;
        // Makes piece 7 fail with an out-of-memory fault instead of running, which is why the pass
        // below must throw std::bad_alloc.
        platform::InjectWorkerFault(platform::WorkerFault::OutOfMemory, 7);
        EXPECT_THROW(platform::ParallelFor(
                         40, threads,
                         [&](std::size_t i) {
                             std::lock_guard<std::mutex> lock(mutex);
                             pieceSevenRan = pieceSevenRan || i == 7;
                             changed.notify_all();
                         },
                         [&](std::size_t) {
                             // Waits, as an ordered writer does, for a piece the seam keeps from running;
                             // on one thread the pieces run in order and nothing is waited for.
                             std::unique_lock<std::mutex> lock(mutex);
                             // With more than one thread this wait can be released only by piece 7
                             // running or by the stop callback. Piece 7 never runs, so a missing
                             // stop call would hang here.
                             if (threads > 1)
                                 changed.wait(lock, [&] { return pieceSevenRan || stopped; });
                         },
                         1,
                         [&] {
                             std::lock_guard<std::mutex> lock(mutex);
                             stopped = true;
                             ++stops;
                             changed.notify_all();
                         }),
                     std::bad_alloc);
        // Cleared before the next two passes so that they fail only in the way each one sets up.
        platform::ClearWorkerFaults();
        EXPECT_EQ(stops, 1);

        stops = 0;
        // The wait throws on every call. The stop callback must still run exactly once, not once
        // per failing call.
        EXPECT_THROW(platform::ParallelFor(
                         40, threads, [](std::size_t) {}, [](std::size_t) { throw std::bad_alloc(); }, 1,
                         [&] { ++stops; }),
                     std::bad_alloc);
        EXPECT_EQ(stops, 1) << "a failed wait";
        stops = 0;
        // A pass with no failure must never call the stop callback.
        platform::ParallelFor(
            40, threads, [](std::size_t) {}, [](std::size_t) {}, 1, [&] { ++stops; });
        EXPECT_EQ(stops, 0) << "a pass that went well";
    }
}

// Each inner pass adds 0 + 1 + 2 + 3 + 4 = 10 into totals[outer] without atomics. That total comes
// out right only if the nested pass runs on the thread that called it and does not wait on pool
// workers busy with the outer pass.
TEST(WorkerPool, ANestedPassRunsInlineInsteadOfWaitingOnItself) {
    std::vector<int> totals(8, 0);
    platform::ParallelFor(8, 4, [&](std::size_t outer) {
        platform::ParallelFor(5, 4, [&](std::size_t inner) { totals[outer] += static_cast<int>(inner); });
    });
    for (int total : totals)
        EXPECT_EQ(total, 10);
}

TEST(WorkerPool, TheThreadCountCanBeFixedAndReturnsToTheUsableProcessorCount) {
    platform::SetWorkerThreadCount(3);
    EXPECT_EQ(platform::WorkerThreadCount(), 3);
    // A count of 0 clears the fixed value, so the pool goes back to the usable processor count.
    platform::SetWorkerThreadCount(0);
    EXPECT_EQ(platform::WorkerThreadCount(), platform::UsableProcessorCount());
}

} // namespace
