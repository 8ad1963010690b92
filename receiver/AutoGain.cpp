/*
 * Runs the automatic gain search as a state machine that the UI timer advances through Step.
 * ButtonClick saves the current gain, AGC, gain mode and Channels, builds the candidate list and
 * validates. Each candidate then gets its own Band Watch run, a settling wait, a measurement
 * window and an AirSpy or RTL-SDR decision. Stop records the outcome and asks the run to end, and
 * the next Step that finds the receiver idle restores the settings and shows the result. Sample
 * loss, instability, timeouts and outside stops all go through Stop, so the search finishes
 * through State 4 and RestoreAfterAutoGain.
 */
#include "receiver/AutoGain.h"

#include "app/Formatting.h"
#include "platform/Clock.h"
#include "receiver/IqLevel.h"

#include <cmath>
#include <exception>

namespace {

// The 5-minute limit counts from SearchStart. The 45 s limit counts from GainStart, which is set
// again at every Band Watch start, including restarts after a loss.
constexpr std::uint32_t kSearchLimitMs = 300000;
constexpr std::uint32_t kCandidateLimitMs = 45000;
constexpr double kMaxTsampSec = 0.1;
// The settling wait is 3000 ms per second of tsamp plus 1500 ms. At the 0.1 s maximum tsamp that
// is 300 + 1500 = 1800 ms; at 0.01 s it is 1530 ms.
constexpr double kSettleMsPerTsampSec = 3000.0;
constexpr double kSettleBaseMs = 1500.0;
constexpr std::uint32_t kHalfTickRange = 0x80000000u; // a difference this large is a clock going back
// A measurement window closes only when both its duration and its count of noise levels are
// reached: 5 s and 40 levels for RTL-SDR, 2.5 s and 20 levels for AirSpy.
constexpr std::uint32_t kRtlWindowMs = 5000;
constexpr std::uint32_t kRtlWindowLevels = 40;
constexpr std::uint32_t kAirspyWindowMs = 2500;
constexpr std::uint32_t kAirspyWindowLevels = 20;
constexpr std::uint32_t kMaxUnstableRetries = 3;
constexpr std::uint32_t kMaxLossRetries = 3;
// AirSpy candidates are Linearity levels 0 to 21. The level-0 window is the reference for the +5
// dB rise, and a confirmation window must land within 0.5 dB of the first window.
constexpr int kAirspyLinearityLevels = 22;
constexpr double kTargetRiseDb = 5.0;
constexpr double kConfirmToleranceDb = 0.5;
// An RTL-SDR decision needs at least 40960 I/Q pairs in the level statistics.
constexpr std::uint32_t kMinimumRtlPairs = 40960;
constexpr double kTargetSpanPercent = 50.0;
constexpr double kSixSigmaPercent = 600.0; // six sigma, in percent
constexpr double kByteScaleCodes = 255.0;

const char kCaptionIdle[] = "Auto gain";
const char kCaptionActive[] = "Cancel gain";
const char kSuccessTail[] =
    "\r\n\r\nGain retained; AGC OFF. This is an initial noise-based setting, not optimum "
    "pulsar SNR or proof of no overload.";
const char kFailureTail[] = "\r\n\r\nOriginal gain, AGC and gain mode restored.";

// An error raised by the search's own preparation, carrying the user's sentence.
class TAutoGainFailure : public std::exception {
public:
    explicit TAutoGainFailure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

std::uint32_t Now() {
    return platform::CurrentClock().TickMs();
}

// 6 sigma of one component as a percentage of the 0..255 scale; sigma in codes.
void ComponentSpan(double sum, double sumSquares, double n, double& sigma, double& span) {
    // The variance comes from the running sums as E[x^2] - mean^2. Rounding can make it slightly
    // negative, which gives sigma 0 instead of a NaN. Example: sigma 25.5 codes gives a span of
    // 25.5 * 600 / 255 = 60%.
    const double mean = sum / n;
    const double variance = sumSquares / n - mean * mean;
    sigma = variance > 0.0 ? std::sqrt(variance) : 0.0;
    span = sigma * kSixSigmaPercent / kByteScaleCodes;
}

} // namespace

void AutoGainStopFromOutside(TAutoGainState& state) {
    // Returns early in three cases: while the search issues its own RequestStop (InternalStop), so
    // its own stops never become cancellations; when no search is active; and once State is 4, so
    // the first outcome message is kept. Otherwise only the outcome and the sampling flag change,
    // and the next idle Step finishes the search.
    if (!state.Active || state.InternalStop || state.State == 4)
        return;
    state.KeepResult = false;
    state.Message = "Cancelled or acquisition stopped before completion.";
    state.State = 4;
    IqSamplingActive.exchange(0);
}

std::string TAutoGainSearch::CandidateText(double candidate) const {
    // AirSpy levels are written as whole numbers; RTL-SDR gains are written in dB with one
    // decimal, e.g. 49.6.
    if (host_.IsAirspy())
        return std::to_string(static_cast<int>(std::lround(candidate)));
    return FormatFloat("0.0", candidate);
}

void TAutoGainSearch::StopRun() {
    // InternalStop is raised only for the duration of RequestStop, so a call to
    // AutoGainStopFromOutside from within that request is ignored.
    s_.InternalStop = true;
    host_.RequestStop();
    s_.InternalStop = false;
}

void TAutoGainSearch::Stop(bool keepResult, const std::string& message) {
    // Does nothing when no search is active. Otherwise it switches sampling off so no further
    // levels are collected, stores the outcome, and asks the run to stop. State 4 makes the next
    // idle Step finish the search.
    if (!s_.Active)
        return;
    IqSamplingActive.exchange(0);
    s_.KeepResult = keepResult;
    s_.Message = message;
    s_.State = 4;
    StopRun();
}

void TAutoGainSearch::ButtonClick() {
    // Busy blocks re-entry while this handler or a Step is executing.
    if (s_.Busy)
        return;
    if (s_.Active) {
        Stop(false, "Cancelled by operator.");
        return;
    }
    // A new search starts only when the receiver is idle and no schedule is armed; otherwise the
    // click does nothing.
    if (host_.ScheduleArmed() || host_.RunMode() != 0)
        return;

    // The state is reset to defaults before the current settings are saved, so nothing carries
    // over from an earlier search. Active is set before Prepare so that Stop in the catch handlers
    // takes effect and the next Step restores the saved settings.
    s_ = TAutoGainState();
    s_.SavedGainText = host_.GainText();
    s_.SavedAgc = host_.Agc();
    s_.SavedGainMode = host_.GainModeIndex();
    s_.SavedChannels = host_.ChannelsIndex();
    s_.Active = true;
    s_.Busy = true;
    host_.UpdateRunControls();
    try {
        Prepare();
    } catch (const std::exception& e) {
        Stop(false, e.what());
    } catch (...) {
        Stop(false, "Unexpected error preparing automatic gain.");
    }
    s_.Busy = false;
    host_.UpdateRunControls();
}

void TAutoGainSearch::Prepare() {
    const bool airspy = host_.IsAirspy();
    // AirSpy searches Linearity levels 0 to 21 and switches to Linearity mode. RTL-SDR reads the
    // selected tuner's gain table and fails with the host's sentence if no device is selected or
    // the probe fails.
    if (airspy) {
        for (int level = 0; level < kAirspyLinearityLevels; ++level)
            s_.Candidates.push_back(level);
        host_.SetGainModeIndex(kAirspyGainModeLinearity);
    } else {
        const std::int32_t device = host_.RtlDeviceIndex();
        if (device < 0)
            throw TAutoGainFailure("Select an RTL-SDR device before Auto gain.");
        std::string error;
        if (!host_.ReadRtlGainTable(device, s_.Candidates, error))
            throw TAutoGainFailure(error);
    }
    // AGC is switched off and the lowest candidate is put in the gain field before validation, so
    // the configuration checked is the one the first candidate run will use.
    host_.SetAgc(false);
    host_.SetGainText(CandidateText(s_.Candidates.front()));
    host_.UpdateGainControls();

    std::string message;
    if (!host_.ValidateConfiguration(message))
        throw TAutoGainFailure(message);
    // TsampSec is read after validation because it comes from the validated configuration. It must
    // lie in (0, 0.1] s, which also bounds the settling wait.
    const double tsamp = host_.TsampSec();
    if (!(tsamp > 0.0 && tsamp <= kMaxTsampSec))
        throw TAutoGainFailure(
            "Auto gain needs Actual tsamp <= 100 ms. Reduce Expected pulse width or increase "
            "Desired samples per pulse, then retry.");

    // The 5-minute limit counts from here. State 0 lets the next idle Step start the first
    // candidate.
    s_.SearchStart = Now();
    s_.State = 0;
    if (airspy)
        host_.LogLine(
            "AUTO GAIN: noise-only starting adjustment, target +5 dB from minimum gain. AGC OFF; keep "
            "antenna/frequency unchanged.");
    else
        host_.LogLine(
            "AUTO GAIN RTL: target 6*sigma >= 50% of 0..255 on BOTH I and Q; two stable windows. AGC "
            "OFF; sampled rail guard active.");
    host_.LogLine("AUTO GAIN: using selected Channels=" + host_.ChannelsText() +
                  ". Edge/DC bins excluded; this is not an SNR or overload test.");
    if (airspy)
        host_.LogLine(
            "AUTO GAIN: Airspy Linearity 0..21; ADC/analog overload is unavailable from FLOAT32_IQ.");
}

void TAutoGainSearch::Step() {
    // Ignored when no search is active, or while a step or the start handler is still executing.
    if (!s_.Active || s_.Busy)
        return;
    s_.Busy = true;
    try {
        const std::uint32_t now = Now();
        const bool idle = host_.RunMode() == 0;
        // In State 4, restoring and reporting wait until RunMode is 0, i.e. until the run has
        // actually ended.
        if (s_.State == 4) {
            if (idle) {
                const bool success = s_.KeepResult;
                const std::string message = s_.Message;
                const std::string text = message + (success ? kSuccessTail : kFailureTail);
                RestoreAfterAutoGain();
                host_.LogLine(std::string("AUTO GAIN ") + (success ? "COMPLETE: " : "STOPPED: ") + message);
                host_.ShowResult(success, text);
            }
        } else if (now - s_.SearchStart > kSearchLimitMs) {
            Stop(false, "Automatic gain exceeded 5 minutes.");
        } else {
            // State 3 means the previous run was asked to stop. Once the receiver is idle, the
            // next candidate (or the same one after a loss) starts in the same tick.
            if (s_.State == 3 && idle)
                s_.State = 0;
            if (s_.State == 0) {
                if (idle)
                    StartCandidate(now);
            } else if (s_.State == 1 || s_.State == 2) {
                // During settling or measuring, the search's own run must still be going. An idle
                // receiver or a pending stop request means something else ended it.
                if (idle || host_.IsStopRequested()) {
                    Stop(false, "Acquisition stopped during noise measurement.");
                } else if (!CheckSampleLoss(host_.DroppedBlocks())) {
                    if (now - s_.GainStart > kCandidateLimitMs)
                        Stop(false, "No complete stable noise measurement within 45 seconds at this gain.");
                    else if (s_.State == 1)
                        Settle(now);
                    else
                        Collect(now);
                }
            }
        }
    } catch (const std::exception& e) {
        Stop(false, e.what());
    } catch (...) {
        Stop(false, "Unexpected error during automatic gain measurement.");
    }
    s_.Busy = false;
    // The button stays enabled while a search is active, so it can cancel, or when a new search
    // could start.
    const bool enabled = s_.Active || (!host_.ScheduleArmed() && host_.RunMode() == 0);
    host_.ShowAutoGainControls(enabled, s_.Active ? kCaptionActive : kCaptionIdle, s_.Active);
}

void TAutoGainSearch::StartCandidate(std::uint32_t) {
    // Sets the candidate gain, clears the level monitor and per-gain flags, and starts Band Watch
    // with OwnStart raised around the call. Success is judged afterwards by RunMode 1 with no stop
    // request; anything else ends the search, and the start's own error is left in the log.
    host_.SetGainText(CandidateText(s_.Candidates[s_.CandidateIndex]));
    ResetIqMonitor();
    s_.Confirming = false;
    s_.UnstableRetries = 0;
    s_.OwnStart = true;
    host_.StartBandWatch();
    s_.OwnStart = false;
    if (host_.RunMode() == 1 && !host_.IsStopRequested()) {
        s_.GainStart = Now();
        s_.FirstSpectrumSeen = false;
        // Loss is counted relative to 0 from each start, so any nonzero dropped-block count seen
        // afterwards is a new loss.
        s_.LastDroppedBlocks = 0;
        s_.State = 1;
        host_.LogLine("AUTO GAIN: trying " + host_.GainText() +
                      (host_.IsAirspy() ? " (Linearity level)." : " dB."));
    } else {
        Stop(false, "SDR did not start at the requested gain. See the configuration error in the log.");
    }
}

void TAutoGainSearch::Settle(std::uint32_t now) {
    // The settle timer starts only once the run has delivered its first spectrum; until then each
    // tick returns here.
    if (!s_.FirstSpectrumSeen) {
        if (host_.SpectraDeliveredThisRun() == 0)
            return;
        s_.FirstSpectrumSeen = true;
        s_.SettleStart = now;
        host_.LogLine("AUTO GAIN: first spectrum available; waiting for noise to settle.");
    }
    // Now() is read again because CheckSampleLoss may have reset SettleStart, in this same Step,
    // to a tick later than now. The unsigned difference would then wrap to a huge value, which the
    // half-range test turns into 0 elapsed.
    std::uint32_t elapsed = Now() - s_.SettleStart;
    if (elapsed >= kHalfTickRange)
        elapsed = 0;
    if (elapsed < kSettleMsPerTsampSec * host_.TsampSec() + kSettleBaseMs)
        return;
    // The monitor is cleared and sampling switched on only after settling, so the window holds
    // only settled levels.
    ResetIqMonitor();
    s_.WindowStart = now;
    // Losses during settling only restarted the settle timer and did not count as retries; they
    // are reported here.
    if (s_.LastDroppedBlocks != 0)
        host_.LogLine("AUTO GAIN: startup/settling losses=" + std::to_string(s_.LastDroppedBlocks) +
                      " blocks; now starting a fresh measurement after a loss-free settling interval.");
    IqSamplingActive.exchange(1);
    s_.State = 2;
}

void TAutoGainSearch::RestartWindow(std::uint32_t now) {
    // Opens a second, independent window at the same gain for confirmation, without restarting the
    // run or settling again.
    ResetIqMonitor();
    s_.WindowStart = now;
    IqSamplingActive.exchange(1);
}

void TAutoGainSearch::Collect(std::uint32_t now) {
    std::vector<double> levels;
    bool failed = false;
    {
        // The levels and the failure flag are copied together under IqLevelLock, so the decision
        // works on one consistent snapshot.
        std::lock_guard<std::mutex> guard(IqLevelLock);
        levels.assign(AutoGainNoiseLevels, AutoGainNoiseLevels + AutoGainNoiseCount);
        failed = AutoGainNoiseFailed;
    }
    if (failed) {
        Stop(false, "Invalid or zero spectral power prevents noise measurement.");
        return;
    }
    // A clip seen at any point in the window stops the search before the window completes.
    if (IqClipSeen.load() != 0) {
        Stop(false,
             "RTL samples reached 98% of the delivered I/Q range. Gain search stopped before accepting "
             "this setting.");
        return;
    }
    const bool airspy = host_.IsAirspy();
    const std::uint32_t windowMs = airspy ? kAirspyWindowMs : kRtlWindowMs;
    const std::uint32_t windowLevels = airspy ? kAirspyWindowLevels : kRtlWindowLevels;
    if (now - s_.WindowStart < windowMs || levels.size() < windowLevels)
        return;

    // Sampling stops once the window is complete. A loss detected at this point still discards the
    // window.
    IqSamplingActive.exchange(0);
    if (CheckSampleLoss(host_.DroppedBlocks()))
        return;
    double level = 0.0;
    // On an unstable window, RTL-SDR retries up to three times at the same gain. It goes back to
    // settling with the settle timer restarted now; FirstSpectrumSeen stays true, so no new first
    // spectrum is awaited. AirSpy, or a fourth unstable RTL-SDR window, ends the search.
    if (!IsNoiseWindowStable(levels, level)) {
        if (!airspy && s_.UnstableRetries < kMaxUnstableRetries) {
            ++s_.UnstableRetries;
            host_.LogLine("AUTO GAIN: RTL noise unstable; discarding window. Retry " +
                          std::to_string(s_.UnstableRetries) + "/3 at the same gain.");
            ResetIqMonitor();
            s_.Confirming = false;
            s_.FirstSpectrumSeen = true;
            s_.SettleStart = Now();
            s_.State = 1;
        } else {
            Stop(false,
                 "Noise remains unstable: drift >0.5 dB or spread >1.5 dB. Check interference and see the "
                 "Acquisition log.");
        }
        return;
    }
    if (airspy)
        EvaluateAirspy(level, now);
    else
        EvaluateRtl(level, now);
}

void TAutoGainSearch::EvaluateAirspy(double level, std::uint32_t now) {
    // The first stable window, at Linearity 0, becomes the reference, and every later window is
    // compared with it. Example: reference -80.0 dB and level -74.8 dB give a rise of 5.2 dB, so a
    // second window opens. A second level of -74.6 dB gives a rise of 5.4 dB and lies within 0.2
    // dB of the first, so the gain is accepted.
    if (!s_.ReferenceStored) {
        s_.ReferenceLevel = level;
        s_.ReferenceStored = true;
        host_.LogLine("AUTO GAIN: minimum-gain noise reference stored.");
        NextCandidate();
        return;
    }
    const double rise = level - s_.ReferenceLevel;
    const std::string gain = host_.GainText();
    host_.LogLine("AUTO GAIN: gain=" + gain + ", noise rise=" + FormatFloat("0.00", rise) +
                  " dB (target +5.00 dB).");
    if (s_.Confirming) {
        if (rise >= kTargetRiseDb && std::fabs(level - s_.CandidateLevel) <= kConfirmToleranceDb)
            Stop(true, "Initial gain=" + gain + " (Airspy Linearity)" + "; confirmed noise rise +" +
                           FormatFloat("0.00", rise) + " dB from minimum gain.");
        else
            Stop(
                false,
                "The +5 dB result was not stable in the confirmation window. Retry under stable conditions.");
        return;
    }
    if (rise >= kTargetRiseDb) {
        s_.CandidateLevel = level;
        s_.Confirming = true;
        RestartWindow(now);
        host_.LogLine("AUTO GAIN: checking the candidate in a second independent window.");
        return;
    }
    NextCandidate();
}

void TAutoGainSearch::EvaluateRtl(double level, std::uint32_t now) {
    TIqLevelStats stats;
    {
        // The statistics are copied under IqLevelLock. Clipping, or fewer than 40960 pairs, ends
        // the search without accepting the gain.
        std::lock_guard<std::mutex> guard(IqLevelLock);
        stats = IqLevelStats;
    }
    if (stats.Clipping) {
        Stop(false, "RTL near-rail samples detected. No setting accepted; original gain restored.");
        return;
    }
    if (stats.PairCount < kMinimumRtlPairs) {
        Stop(false, "Insufficient raw RTL I/Q samples for a reliable level measurement.");
        return;
    }
    const double n = stats.PairCount;
    double sigmaI = 0.0, spanI = 0.0, sigmaQ = 0.0, spanQ = 0.0;
    ComponentSpan(stats.SumI, stats.SumII, n, sigmaI, spanI);
    ComponentSpan(stats.SumQ, stats.SumQQ, n, sigmaQ, spanQ);
    const std::string gain = host_.GainText();
    host_.LogLine("AUTO GAIN RTL: gain=" + gain + " dB; sigma I/Q=" + FormatFloat("0.00", sigmaI) + "/" +
                  FormatFloat("0.00", sigmaQ) + " codes; 6-sigma span I/Q=" + FormatFloat("0.0", spanI) +
                  "%/" + FormatFloat("0.0", spanQ) + "%; target >=50% each.");
    const bool onTarget = spanI >= kTargetSpanPercent && spanQ >= kTargetSpanPercent;
    if (s_.Confirming) {
        if (onTarget && std::fabs(level - s_.CandidateLevel) <= kConfirmToleranceDb)
            Stop(true, "RTL gain=" + gain + " dB; confirmed 6-sigma span I/Q=" + FormatFloat("0.0", spanI) +
                           "%/" + FormatFloat("0.0", spanQ) + "% of digital scale.");
        else
            Stop(false,
                 "RTL 50% occupancy target was not stable in the confirmation window. No setting accepted.");
        return;
    }
    if (onTarget) {
        s_.CandidateLevel = level;
        s_.Confirming = true;
        RestartWindow(now);
        host_.LogLine("AUTO GAIN RTL: confirming digital occupancy in a second independent window.");
        return;
    }
    NextCandidate();
}

void TAutoGainSearch::NextCandidate() {
    // Moving to the next gain clears the loss retries. Past the last candidate the search fails;
    // otherwise State 3 and a stop of the run make the next idle Step start the new gain.
    ++s_.CandidateIndex;
    s_.LossRetries = 0;
    if (s_.CandidateIndex >= s_.Candidates.size()) {
        Stop(false, host_.IsAirspy() ? "Noise did not rise by +5 dB anywhere in the supported gain range. No "
                                       "setting accepted."
                                     : "RTL 50% digital occupancy was not reached on both I and Q in the "
                                       "supported gain range. No setting accepted.");
        return;
    }
    s_.State = 3;
    StopRun();
}

bool TAutoGainSearch::CheckSampleLoss(std::uint64_t droppedBlocks) {
    // Called each tick while settling or measuring, and again when a window ends; equal counts
    // mean no new loss. While settling, a loss only restarts the settle timer. While measuring,
    // the window is discarded and the same gain is restarted through State 3. LossRetries is
    // cleared only by NextCandidate, so restarts at one gain add up, and the fourth loss stops the
    // search.
    if (droppedBlocks == s_.LastDroppedBlocks)
        return false;
    const std::uint64_t previous = s_.LastDroppedBlocks;
    s_.LastDroppedBlocks = droppedBlocks;
    if (s_.State == 1) {
        s_.SettleStart = Now();
        return false;
    }
    IqSamplingActive.exchange(0);
    ++s_.LossRetries;
    host_.LogLine(
        "AUTO GAIN: sample loss during measurement; total dropped=" + std::to_string(droppedBlocks) +
        ", previous=" + std::to_string(previous) + ". Discarding window at gain " + host_.GainText() + ".");
    if (s_.LossRetries > kMaxLossRetries) {
        Stop(false,
             "Sample loss persisted during measurement after three retries at the same gain. Check CPU/USB "
             "load; try a lower sample rate and recalibrate at the rate used for recording.");
        return true;
    }
    host_.LogLine("AUTO GAIN: restarting this gain to clear queued samples, retry " +
                  std::to_string(s_.LossRetries) + "/3.");
    s_.State = 3;
    StopRun();
    return true;
}

void TAutoGainSearch::RestoreAfterAutoGain() {
    // Channels is always put back. Gain text, gain mode and AGC are restored only when the result
    // is not kept, so a success leaves the found gain with AGC off, and for AirSpy in Linearity
    // mode.
    host_.SetChannelsIndex(s_.SavedChannels);
    if (!s_.KeepResult) {
        host_.SetGainText(s_.SavedGainText);
        host_.SetGainModeIndex(s_.SavedGainMode);
        host_.SetAgc(s_.SavedAgc);
    }
    // Active is cleared first, so later Steps return at once and a new search can be started.
    s_.Active = false;
    host_.UpdateGainControls();
    host_.AgcClicked();
    std::string message;
    // The restored configuration is validated again. A failure is shown and logged but does not
    // change the outcome already reported.
    if (!host_.ValidateConfiguration(message)) {
        host_.ShowQualityInvalid();
        host_.LogLine("AUTO GAIN: restored configuration requires attention: " + message);
    }
    host_.UpdateRunControls();
}
