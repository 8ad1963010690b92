#include "minipresto/TrialPass.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>

namespace {

// The first trial at or after `trial` after which the pass lets messages run; `count` when none is left.
// The caller looks again after every trial has finished (until the last worker is idle, and once more
// after that): past the last trial there must be no point, or the last one is reported again.
std::int64_t NextPumpTrial(std::int64_t trial, std::int64_t every, std::int64_t count) {
    if (trial >= count)
        return count;
    return std::min((trial + every - 1) / every * every, count - 1);
}

} // namespace

void RunTrials(std::int64_t count, int threads, std::int64_t every, bool piecePerPumpPoint,
               const TTrialPiece& piece, const TTrialReport& report) {
    if (count <= 0)
        return;
    // Piece p > 0 of the grouped form holds trials 1 + (p - 1) every .. p every; the last piece ends at
    // `count`.
    const auto firstOf = [&](std::int64_t p) -> std::int64_t {
        if (!piecePerPumpPoint)
            return p;
        return p == 0 ? 0 : std::min(count, 1 + (p - 1) * every);
    };
    const std::int64_t pieces = piecePerPumpPoint ? 1 + (count - 1 + every - 1) / every : count;
    std::atomic<std::int64_t> finished{0};
    std::int64_t reported = 0;
    platform::ParallelFor(
        static_cast<std::size_t>(pieces), threads,
        [&](std::size_t p) {
            const std::int64_t first = firstOf(static_cast<std::int64_t>(p));
            const std::int64_t end = firstOf(static_cast<std::int64_t>(p) + 1);
            piece(first, end);
            finished.fetch_add(end - first, std::memory_order_release);
        },
        [&](std::size_t) {
            const std::int64_t now = finished.load(std::memory_order_acquire);
            for (std::int64_t trial = NextPumpTrial(reported, every, count); trial < now;
                 trial = NextPumpTrial(trial + 1, every, count)) {
                reported = trial + 1;
                report(reported, true);
            }
            if (reported < now) {
                reported = now;
                report(now, false);
            }
        });
}
