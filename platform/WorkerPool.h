// Runs the independent pieces of one pass (trial periods, Monte Carlo trials, output tiles, chunks of
// a file's lines) on worker threads. Each piece writes only its own result slot, so the caller puts the
// results together in a fixed order and every figure is the same at any thread count.
// Used by the analysis passes, the time-series build and the archive's data-file writers.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace platform {

// A pass whose worker threads the system would not start (too many threads, no memory for a stack);
// its message says so with the system's reason. Nothing of the pass has run.
class WorkerStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Threads a pass may use: the processors this process may run on (UsableProcessorCount; more threads
// than those only queue behind each other), or the count set by SetWorkerThreadCount; at least 1.
int WorkerThreadCount();

// Tests and benchmarks fix the thread count; 0 returns to the usable processor count.
void SetWorkerThreadCount(int threads);

// Called while the pass runs with the number of finished pieces; it may let window messages run and
// move a progress bar, and it may throw to end the pass.
using PassWait = std::function<void(std::size_t finished)>;

// Called once when a piece or onWait has failed, on the thread where it failed, before the pass waits
// for its other pieces: a pass whose pieces or onWait wait for each other lets them stop waiting here,
// since a piece that failed before it began will never do what they wait for. It must not throw.
using PassStop = std::function<void()>;

// Runs piece(i) for every i in [0, count) on up to `threads` threads and returns when all have ended.
// With one thread (or one piece) everything runs in order on the calling thread and onWait follows each
// piece. With more, the pieces go to worker threads: the calling thread runs onWait every waitMs and
// once more after the last piece; without onWait it takes pieces itself. The first exception of a
// piece or of onWait stops the pieces not yet started, runs onStop and is rethrown here once every
// worker is idle; WorkerStartError when the threads cannot be started.
// Pieces must not touch widgets. A call from inside a piece runs inline.
void ParallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& piece,
                 const PassWait& onWait = {}, unsigned waitMs = 20, const PassStop& onStop = {});

} // namespace platform
