// The live spectrum of Band Watch, a member of the main window. The processing thread writes it
// under its lock and the UI timer paints it; for now it holds the peak-hold switch only.
#pragma once

#include <mutex>

class TBandWatch {
public:
    void SetPeakHold(bool on) {
        std::lock_guard<std::mutex> guard(lock_);
        peakHold_ = on;
    }
    bool PeakHold() {
        std::lock_guard<std::mutex> guard(lock_);
        return peakHold_;
    }

private:
    std::mutex lock_;
    bool peakHold_ = false;
};
