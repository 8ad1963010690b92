// A seam for tests: make a worker of a pass fail as a real one can (a piece without memory, a thread
// the system will not start) or make pieces late by random amounts, so that a test can see a step end
// with its message and a pass report the same points whatever order its pieces finish in.
// The worker pool asks it before and after every piece and before it starts threads.
#pragma once

#include <cstdint>

namespace platform {

enum class WorkerFault {
    OutOfMemory, // a piece throws std::bad_alloc before its work, on whichever thread runs it
    ThreadStart, // a pass cannot start its worker threads, as when the system refuses a new thread
};

// The (skip+1)-th next piece (OutOfMemory) or pass on worker threads (ThreadStart) fails; later ones
// run. A pass on one thread starts no thread and runs its pieces on the caller.
void InjectWorkerFault(WorkerFault fault, int skip = 0);

// Every piece waits a random time of 0 to maxMicroseconds before its work and again after it, drawn
// from a generator seeded with `seed`. 0 microseconds: no waits.
void SetWorkerPieceDelays(std::uint32_t seed, unsigned maxMicroseconds);

// Removes the faults and the delays.
void ClearWorkerFaults();

// Called by the worker pool: true when this piece or pass must fail now.
bool TakeWorkerFault(WorkerFault fault);
// Called by the worker pool before and after each piece.
void DelayWorkerPiece();

} // namespace platform
