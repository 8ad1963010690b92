/*
 * Checks the run timer's pure decision and formatting helpers against fixed tables: when a
 * scheduled start waits, starts or is cancelled, how the countdown caption rounds, how recording
 * progress is clamped, and which watchdog message latches. The watchdog tests build a
 * TWatchdogInput with Running, then age one tick at a time. They feed each result's
 * WaitNoticeShown back into the next input, as a polling caller of EvaluateWatchdogs would. The
 * band-watch test pins the regional locale to English so the decimal points in the expected texts
 * are fixed, and it resets the locale at the end.
 */
#include "receiver/Runtimer.h"

#include "platform/RegionalSettings.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <string>

TEST(RunTimer, ScheduleDecisionTable) {
    struct Case {
        double secondsLeft;
        bool idle;
        int decision;
    };
    // The table expects waiting while more than zero seconds remain, starting from zero down to
    // five seconds late inclusive, and cancelling once later than that or whenever the receiver is
    // not idle.
    const Case cases[] = {
        {5400, true, kScheduleWait}, {0.5, true, kScheduleWait},     {0, true, kScheduleStart},
        {-4, true, kScheduleStart},  {-5, true, kScheduleStart},     {-5.001, true, kScheduleCancel},
        {-6, true, kScheduleCancel}, {5400, false, kScheduleCancel}, {-1, false, kScheduleCancel},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScheduledStartDecision(c.secondsLeft, c.idle), c.decision)
            << c.secondsLeft << " " << c.idle;
}

TEST(RunTimer, CountdownCaptionRoundsMinutesUp) {
    // Minutes round up and are zero-padded to two digits while hours are not: 61 s gives 2
    // minutes, 0.5 s gives 1, and 86400 s stays 24h 00m rather than rolling over.
    const std::pair<double, const char*> cases[] = {
        {5400, "Cancel: 1h 30m"}, {3900, "Cancel: 1h 05m"}, {0.5, "Cancel: 0h 01m"},
        {60, "Cancel: 0h 01m"},   {61, "Cancel: 0h 02m"},   {86400, "Cancel: 24h 00m"},
    };
    for (const auto& [seconds, caption] : cases)
        EXPECT_EQ(ScheduleCountdownCaption(seconds), caption) << seconds;
}

TEST(RunTimer, ProgressNeverExceedsOneHundred) {
    EXPECT_EQ(RecordingProgressPercent(0, 0), 0);
    // A zero total yields 0 instead of dividing by zero, 1 of 3 truncates to 33, and a count past
    // the total is clamped to 100.
    EXPECT_EQ(RecordingProgressPercent(5, 0), 0);
    EXPECT_EQ(RecordingProgressPercent(1, 3), 33);
    EXPECT_EQ(RecordingProgressPercent(281250, 281250), 100);
    EXPECT_EQ(RecordingProgressPercent(281251, 281250), 100);
    // The product would overflow a 32-bit value.
    EXPECT_EQ(RecordingProgressPercent(40000000000ull, 80000000000ull), 50);
}

namespace {

// All three ticks sit 100 ms before now, so no watchdog should fire. With now = 2000 the later
// subtractions of 5000 and 5001 wrap the unsigned tick, and the elapsed time must still read as
// about 5 s.
TWatchdogInput Running(std::uint32_t now) {
    TWatchdogInput in;
    in.Now = now;
    in.CallbackTick = in.FftTick = in.LastSpectrumTick = now - 100;
    return in;
}

} // namespace

TEST(RunTimer, WatchdogsFireInOrderAcrossTheTickWrap) {
    const std::string noCallback = "SDR: no new I/Q callback for 5 seconds. Check USB cable/port, device "
                                   "driver and other SDR applications.";
    const std::string noFft =
        "SDR: callbacks arrive but FFT processing has not advanced for 5 seconds. Check "
        "FFTW DLLs, FIFO and CPU load.";
    for (std::uint32_t now : {100000u, 2000u /* 5 s ago lies before the wrap */}) {
        TWatchdogInput in = Running(now);
        EXPECT_EQ(EvaluateWatchdogs(in).LatchText, "") << now;
        // 5000 ticks old is still quiet while 5001 latches, so the limit is exclusive.
        in.CallbackTick = now - 5000;
        EXPECT_EQ(EvaluateWatchdogs(in).LatchText, "") << now;
        in.CallbackTick = now - 5001;
        EXPECT_EQ(EvaluateWatchdogs(in).LatchText, noCallback) << now;
        // With both callbacks and FFT stale the callback message wins; once callbacks are fresh
        // again the FFT stall is reported.
        in.FftTick = now - 6000;
        EXPECT_EQ(EvaluateWatchdogs(in).LatchText, noCallback) << now;
        in.CallbackTick = now;
        EXPECT_EQ(EvaluateWatchdogs(in).LatchText, noFft) << now;
        // An ended RTL-SDR reader outranks the still-stale FFT tick and carries the driver's
        // result code in its text.
        in.RtlSdrBackend = true;
        in.ReaderFinished = true;
        in.RtlReadResult = -7;
        EXPECT_EQ(EvaluateWatchdogs(in).LatchText,
                  "RTL-SDR: acquisition thread ended unexpectedly. Driver code=-7");
    }
}

TEST(RunTimer, BandWatchStallWaitsForTheFirstSpectrumWithOneNoticeAndOneRecovery) {
    platform::SetRegionalLocaleForTesting(QLocale(QLocale::English));
    // tsamp 1 s: notice after 8 s, stall after 18 s without a first spectrum.
    TWatchdogInput in = Running(10000000);
    in.BandWatch = true;
    in.TsampSec = 1.0;
    bool shown = false;
    int notices = 0;
    // Polls every 200 ms up to exactly the 18 s limit: no stall may latch, and because the shown
    // flag is carried into the next poll, the waiting notice is logged once, after 8 s.
    for (std::uint32_t waited = 0; waited <= 18000; waited += 200) {
        in.LastSpectrumTick = in.Now - waited;
        in.WaitNoticeShown = shown;
        const TWatchdogResult result = EvaluateWatchdogs(in);
        EXPECT_EQ(result.LatchText, "") << waited;
        if (!result.LogText.empty()) {
            EXPECT_EQ(result.LogText,
                      "BAND WATCH: waiting for spectrum; FFT is active. Allowing up to 18.0 s "
                      "before declaring a stall.");
            EXPECT_GT(waited, 8000u);
            ++notices;
        }
        shown = result.WaitNoticeShown;
    }
    EXPECT_EQ(notices, 1);
    in.LastSpectrumTick = in.Now - 18001;
    EXPECT_EQ(EvaluateWatchdogs(in).LatchText,
              "BAND WATCH: FFT frames arrive but the first spectrum has not "
              "arrived. Waited 18.0 s; limit 18.0 s. Check FFT averaging, CPU "
              "load and the Acquisition log.");
    // Once spectra have been published the limit drops to 13.0 s, so 13.5 s of silence is a
    // publication stall rather than a first-spectrum stall.
    in.PublishedSpectra = 3;
    in.LastSpectrumTick = in.Now - 13500;
    EXPECT_NE(
        EvaluateWatchdogs(in).LatchText.find("spectrum publication has stopped. Waited 13.5 s; limit 13.0 s"),
        std::string::npos);
    // A spectrum arrives: one recovery line, then quiet.
    in.LastSpectrumTick = in.Now - 100;
    // The recovery line appears only while a wait notice is marked shown, and the result clears
    // the mark so the next poll stays silent.
    in.WaitNoticeShown = true;
    const TWatchdogResult recovered = EvaluateWatchdogs(in);
    EXPECT_EQ(recovered.LogText, "BAND WATCH: spectrum publication recovered; continuing.");
    EXPECT_FALSE(recovered.WaitNoticeShown);
    in.WaitNoticeShown = false;
    EXPECT_EQ(EvaluateWatchdogs(in).LogText, "");
    // A spectrum stamped just after the timer read its clock is no wait at all.
    in.LastSpectrumTick = in.Now + 3;
    EXPECT_EQ(EvaluateWatchdogs(in).LatchText, "");
    platform::ResetRegionalLocaleForTesting();
}
