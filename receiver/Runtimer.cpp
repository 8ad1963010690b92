/*
 * Implements the UI timer's decisions as pure functions of their arguments and defines the
 * process-wide watch state. The scheduled-start decision and countdown caption serve the schedule,
 * EvaluateWatchdogs checks a running acquisition in a fixed order and returns at most one latch
 * text or one log text, and the progress helper clamps a percentage. The only shared state is
 * RunWatch and the two atomics that the processing thread stamps with each published spectrum.
 */
#include "receiver/Runtimer.h"

#include "app/Formatting.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kStartGraceSeconds = 5.0;
constexpr std::uint32_t kStallMs = 5000;
constexpr std::uint32_t kFirstSpectrumLimitMs = 15000;
constexpr std::uint32_t kSpectrumLimitMs = 10000;
constexpr double kTsampAllowanceMsPerSecond = 3000.0;
constexpr double kWaitNoticeExtraMs = 5000.0;
// A last-spectrum tick ahead of now (written just after the timer read its clock) reads as a huge
// unsigned difference; anything from 2^31 ms on is taken as no wait at all.
constexpr std::uint32_t kNegativeDifference = 0x80000000u;

} // namespace

// Order matters: a busy receiver cancels before any time is looked at. For example, -3 s starts,
// exactly -5 s still starts because the test is strict, and -6 s cancels.
int ScheduledStartDecision(double secondsLeft, bool receiverIdle) {
    if (!receiverIdle)
        return kScheduleCancel;
    if (secondsLeft > 0.0)
        return kScheduleWait;
    if (secondsLeft < -kStartGraceSeconds)
        return kScheduleCancel;
    return kScheduleStart;
}

std::string ScheduleCountdownCaption(double secondsLeft) {
    // ceil rounds the minutes up. For example, 3901 s gives 65.02 minutes, which becomes 66 and
    // shows "1h 06m"; 0.5 s shows "0h 01m".
    const long long minutes = static_cast<long long>(std::ceil(secondsLeft / 60.0));
    char text[64];
    std::snprintf(text, sizeof text, "Cancel: %lldh %02lldm", minutes / 60, minutes % 60);
    return text;
}

TWatchdogResult EvaluateWatchdogs(const TWatchdogInput& in) {
    TWatchdogResult result;
    // The flag is carried through, so every early return leaves the caller's notice state
    // unchanged.
    result.WaitNoticeShown = in.WaitNoticeShown;
    if (in.RtlSdrBackend && in.ReaderFinished) {
        result.LatchText =
            "RTL-SDR: acquisition thread ended unexpectedly. Driver code=" + std::to_string(in.RtlReadResult);
        return result;
    }
    // The test is strict: a callback exactly 5000 ms old is not yet a stall.
    if (TickDifference(in.Now, in.CallbackTick) > kStallMs) {
        result.LatchText =
            "SDR: no new I/Q callback for 5 seconds. Check USB cable/port, device driver and other "
            "SDR applications.";
        return result;
    }
    if (TickDifference(in.Now, in.FftTick) > kStallMs) {
        result.LatchText =
            "SDR: callbacks arrive but FFT processing has not advanced for 5 seconds. Check FFTW "
            "DLLs, FIFO and CPU load.";
        return result;
    }
    if (!in.BandWatch)
        return result;
    std::uint32_t waited = TickDifference(in.Now, in.LastSpectrumTick);
    if (waited >= kNegativeDifference)
        waited = 0;
    // A longer tsamp widens every limit. At 1 s the allowance is 3000 ms, so after the first
    // spectrum the stall limit is 13000 ms and the notice comes after 8000 ms. At 0.002 s the
    // first-spectrum limit is 15006 ms.
    const double allowance = kTsampAllowanceMsPerSecond * in.TsampSec;
    const double limit = (in.PublishedSpectra > 0 ? kSpectrumLimitMs : kFirstSpectrumLimitMs) + allowance;
    // A stall latches and takes precedence over the notice; waited is compared as a double against
    // the fractional limit.
    if (waited > limit) {
        result.LatchText = std::string("BAND WATCH: FFT frames arrive but ") +
                           (in.PublishedSpectra > 0 ? "spectrum publication has stopped"
                                                    : "the first spectrum has not arrived") +
                           ". Waited " + FormatFloat("0.0", waited / 1000.0) + " s; limit " +
                           FormatFloat("0.0", limit / 1000.0) +
                           " s. Check FFT averaging, CPU load and the Acquisition log.";
    } else if (waited > allowance + kWaitNoticeExtraMs) {
        // One notice per wait: while the wait goes on, a notice already given is not a recovery.
        if (in.WaitNoticeShown)
            return result;
        result.WaitNoticeShown = true;
        result.LogText = "BAND WATCH: waiting for spectrum; FFT is active. Allowing up to " +
                         FormatFloat("0.0", limit / 1000.0) + " s before declaring a stall.";
    } else if (in.WaitNoticeShown) {
        // A recovery line is logged only when a notice was shown earlier and the wait has since
        // dropped to the notice threshold or below.
        result.WaitNoticeShown = false;
        result.LogText = "BAND WATCH: spectrum publication recovered; continuing.";
    }
    return result;
}

int RecordingProgressPercent(std::uint64_t written, std::uint64_t target) {
    if (target == 0)
        return 0;
    // Integer division truncates, so 999 of 1000 gives 99; more bytes than the target are clamped
    // to 100.
    const std::uint64_t percent = written * 100 / target;
    return percent > 100 ? 100 : static_cast<int>(percent);
}

// Definitions of the header's externs. They are zero-initialised at program start until a run
// resets them.
TRunWatchState RunWatch;
std::atomic<std::uint32_t> BandWatchLastSpectrumTick{0};
std::atomic<std::uint32_t> BandWatchSpectrumCount{0};
