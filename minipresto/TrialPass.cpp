#include "minipresto/TrialPass.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>

namespace {

// The first trial at or after `trial` after which the pass lets messages run.
std::int64_t NextPumpTrial(std::int64_t trial, std::int64_t every, std::int64_t count) {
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
                if (reported == count)
                    break;
            }
            if (reported < now) {
                reported = now;
                report(now, false);
            }
        });
}
