// The decisions of the main window's 200 ms timer as plain functions of their inputs: the scheduled
// start, the countdown caption, the watchdogs of a running acquisition and the progress of an
// observation. Millisecond ticks are the platform's 32-bit tick count; every difference is an
// unsigned 32-bit subtraction, so the counter's wrap-around is harmless. The window's UI timer reads
// its state, calls these and acts on the answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

constexpr int kScheduleWait = 0;
constexpr int kScheduleStart = 1;
constexpr int kScheduleCancel = 2;

// A start is taken from 0 to 5 s late; a busy receiver or a later tick cancels.
int ScheduledStartDecision(double secondsLeft, bool receiverIdle);

// "Cancel: 1h 05m": the minutes left rounded up.
std::string ScheduleCountdownCaption(double secondsLeft);

inline std::uint32_t TickDifference(std::uint32_t now, std::uint32_t earlier) {
    return now - earlier;
}

// What one tick's watchdogs see of a running acquisition.
struct TWatchdogInput {
    bool RtlSdrBackend = false;
    bool ReaderFinished = false;
    std::int32_t RtlReadResult = 0;
    bool BandWatch = false;
    std::uint32_t Now = 0; // tick, ms
    std::uint32_t CallbackTick = 0;
    std::uint32_t FftTick = 0;
    std::uint32_t LastSpectrumTick = 0;
    std::uint32_t PublishedSpectra = 0;
    double TsampSec = 0.0;
    bool WaitNoticeShown = false;
};

struct TWatchdogResult {
    std::string LatchText; // to latch as the run's error; empty when none
    std::string LogText;   // a notice for the log; empty when none
    bool WaitNoticeShown = false;
};

// The first watchdog that applies, in the window's fixed order: the RTL-SDR read that ended, no
// callback for 5 s, no FFT progress for 5 s, and in Band Watch the spectrum stall with its waiting
// notice and recovery line.
TWatchdogResult EvaluateWatchdogs(const TWatchdogInput& input);

// written x 100 / target in integers, 0 without a target, at most 100.
int RecordingProgressPercent(std::uint64_t written, std::uint64_t target);

// The per-run watchdog and schedule state of the UI timer (GUI thread only), plus the two words the
// processing thread stamps with each published Band Watch spectrum. Process-wide; a run start
// resets the per-run fields.
struct TRunWatchState {
    bool ScheduledStartInProgress = false;
    std::uint64_t WatchdogCallbackCount = 0;
    std::uint32_t WatchdogCallbackTick = 0;
    std::uint64_t WatchdogFftCount = 0;
    std::uint32_t WatchdogFftTick = 0;
    std::uint32_t BandWatchHealthTick = 0;
    bool BandWatchFirstSpectrumLogged = false;
    bool BandWatchWaitNoticeShown = false;
    bool SdrErrorReported = false;
    bool StopHandled = false;
};
extern TRunWatchState RunWatch;
extern std::atomic<std::uint32_t> BandWatchLastSpectrumTick;
extern std::atomic<std::uint32_t> BandWatchSpectrumCount;
