// The worker threads of a recording: the RTL-SDR read thread and the processing thread. Run
// control creates them suspended and starts them; they never free themselves: the main window
// joins them (WaitFor) and deletes them, the read thread first.
#pragma once

#include <thread>

class TRecordingThread {
public:
    virtual ~TRecordingThread() { Join(); }
    TRecordingThread(const TRecordingThread&) = delete;
    TRecordingThread& operator=(const TRecordingThread&) = delete;

    void Start() {
        thread_ = std::thread([this] { Execute(); });
    }
    // Blocks until Execute has returned; at once when the thread never started.
    virtual void WaitFor() { Join(); }

protected:
    TRecordingThread() = default;
    virtual void Execute() = 0;

private:
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    std::thread thread_;
};

// Reads sample blocks from the RTL-SDR device into the FIFO until a stop is requested.
class TRtlReadThread : public TRecordingThread {
protected:
    void Execute() override {}
};

// Takes blocks from the FIFO, channelises them and appends spectra to the filterbank file.
class TProcessingThread : public TRecordingThread {
protected:
    void Execute() override {}
};
