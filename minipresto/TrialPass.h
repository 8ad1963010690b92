// A pass of independent trials (trial periods, Monte Carlo trials) spread over the worker threads, as
// the period search, the noise calibration and the phase scramble run them. Each trial writes only its
// own result, so the pass's figures are the same at any thread count; the calling thread waits,
// reports the trials finished so far and lets window messages run at the same points, as often and with
// the same counts as a pass on one thread.
#pragma once

#include <cstdint>
#include <functional>

// Runs the trials [first, end) of one piece; it may run on any thread and touches no widget.
using TTrialPiece = std::function<void(std::int64_t first, std::int64_t end)>;
// Runs on the calling thread with a number of finished trials. With `pump` the count is a pump point's:
// the pass on one thread lets window messages run after trial 0, every `every`-th trial and the last,
// that is at the counts 1, every + 1, 2 every + 1, .. and the trial count. Without, the count is the
// trials finished so far, between two pump points.
using TTrialReport = std::function<void(std::int64_t finished, bool pump)>;

// Runs trials 0 .. count - 1 on up to `threads` threads and returns when all have ended. As trials
// finish, the calling thread reports every pump point passed, in order, and then the count reached. On
// one thread the report follows each piece. Pieces hold one trial each, or with `piecePerPumpPoint` the
// trials from one pump point to the next (trial 0 alone, then `every` at a time) for trials too short
// to be handed out one by one. The first exception of a piece or of `report` stops the pieces not yet
// started and leaves this function.
void RunTrials(std::int64_t count, int threads, std::int64_t every, bool piecePerPumpPoint,
               const TTrialPiece& piece, const TTrialReport& report);
