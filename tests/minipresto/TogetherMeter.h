// Shows that a pass runs its trials on several threads at the same time: each trial checks in, and the
// first ones wait until a second trial is inside, so a pass that runs them one at a time only ever shows
// one. The wait ends after a minute only so that such a pass fails instead of hanging; a loaded machine
// may take its time to schedule the second thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessoral_test {

class TogetherMeter {
public:
    void CheckIn() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++inside_;
        mostInside_ = std::max(mostInside_, inside_);
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return mostInside_ >= 2; });
        --inside_;
    }
    // The most trials that were inside at once.
    int MostInside() {
        std::lock_guard<std::mutex> lock(mutex_);
        return mostInside_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    int mostInside_ = 0;
};

} // namespace tessoral_test
