// How a step ends when the machine refuses it memory or worker threads: with false and the user's
// text, as the step's own refusals end, instead of leaving the step halfway for the application's box.
// A piece of a pass on a worker thread fails the same way, since the pool rethrows its exception on the
// step's thread. Other exceptions go on.
#pragma once

#include "platform/WorkerPool.h"

#include <new>
#include <string>

// Runs `work` (which returns the step's outcome); when memory or a worker thread is refused, false with
// `outOfMemory` or the pool's text in `message`.
template <class Work>
bool EndOnResourceFailure(Work&& work, const std::string& outOfMemory, std::string& message) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        message = outOfMemory;
    } catch (const platform::WorkerStartError& refused) {
        message = refused.what();
    }
    return false;
}
