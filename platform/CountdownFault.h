// A test seam's fault that strikes after a number of calls, once: the counter that the memory and the
// worker-thread seams share. Any thread may take it.
#pragma once

#include <atomic>

namespace platform {

class CountdownFault {
public:
    // The (skip+1)-th next Take() is true.
    void Arm(int skip) { remaining_.store(skip < 0 ? 0 : skip); }
    void Disarm() { remaining_.store(-1); }

    bool Take() {
        int skip = remaining_.load();
        while (skip >= 0) {
            const int next = skip == 0 ? -1 : skip - 1;
            if (remaining_.compare_exchange_weak(skip, next))
                return skip == 0;
        }
        return false;
    }

private:
    // -1: not armed; otherwise the calls still allowed before the one that fails.
    std::atomic<int> remaining_{-1};
};

} // namespace platform
