// The decision on one complete measurement window, with the window's contents written in by the
// test: the boundaries of the RTL-SDR occupancy target and of the AirSpy noise rise, and the sentences
// of windows that the simulated receivers cannot produce on demand.
#include "receiver/AutoGain.h"

#include "receiver/IqLevel.h"
#include "tests/receiver/GainTestClock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using gain_test::TickClock;

// The fewest pairs a window may hold: the "too few pairs" case gives one pair less and expects the
// insufficient-samples sentence.
constexpr std::uint32_t kPairs = 40960;
// The level written into every noise slot; the confirmation cases put the candidate's stored level
// 0.5 dB or 0.6 dB away from it.
constexpr double kLevelDb = -40.0;

// A receiver in the middle of a Band Watch run; it records what the search asks of it.
class RunningHost final : public TAutoGainHost {
public:
    explicit RunningHost(bool airspy) : airspy_(airspy) {}

    bool IsAirspy() override { return airspy_; }
    std::int32_t RunMode() override { return runMode; }
    bool IsStopRequested() override { return false; }
    bool ScheduleArmed() override { return false; }
    void StartBandWatch() override {}
    void RequestStop() override {
        ++stopRequests;
        runMode = 0;
    }
    std::uint64_t DroppedBlocks() override { return 0; }
    std::uint32_t SpectraDeliveredThisRun() override { return 100; }
    double TsampSec() override { return 0.01; }
    std::string GainText() override { return gainText; }
    void SetGainText(const std::string& text) override { gainText = text; }
    bool Agc() override { return false; }
    void SetAgc(bool) override {}
    std::int32_t GainModeIndex() override { return 1; }
    void SetGainModeIndex(std::int32_t) override {}
    std::int32_t ChannelsIndex() override { return 0; }
    void SetChannelsIndex(std::int32_t) override {}
    std::string ChannelsText() override { return "1024"; }
    std::int32_t RtlDeviceIndex() override { return 0; }
    bool ReadRtlGainTable(std::int32_t, std::vector<double>&, std::string&) override { return false; }
    void UpdateGainControls() override {}
    void AgcClicked() override {}
    bool ValidateConfiguration(std::string&) override { return true; }
    void ShowQualityInvalid() override {}
    void UpdateRunControls() override {}
    void ShowAutoGainControls(bool, const std::string&, bool) override {}
    void LogLine(const std::string& text) override { log.push_back(text); }
    void ShowResult(bool, const std::string&) override {}

    std::int32_t runMode = 1;
    int stopRequests = 0;
    std::string gainText = "28.0";
    std::vector<std::string> log;

private:
    bool airspy_;
};

// The sums of `pairs` I/Q pairs centred on 127.5 whose I and Q spread by the given sigmas (codes).
TIqLevelStats Stats(std::uint32_t pairs, double sigmaI, double sigmaQ, bool clipping = false) {
    // With n pairs, the search's variance SumII/n - (SumI/n)^2 comes out as exactly sigmaI^2
    // around a mean of 127.5. The same holds for Q, so the step sees the requested spread.
    TIqLevelStats s;
    s.PairCount = pairs;
    s.SumI = s.SumQ = pairs * 127.5;
    s.SumII = pairs * (127.5 * 127.5 + sigmaI * sigmaI);
    s.SumQQ = pairs * (127.5 * 127.5 + sigmaQ * sigmaQ);
    // The "rails in the sums" case sets this and expects the near-rail sentence.
    s.Clipping = clipping;
    return s;
}

// Sigma in codes whose six-sigma span is `percent` of 0..255.
double SigmaForSpan(double percent) {
    // Six sigma is 600% of sigma, so sigma = percent * 255 / 600. For example, 50% gives 21.25
    // codes, whose six-sigma span of 127.5 is half of 255.
    return percent * 255.0 / 600.0;
}

class WindowDecision : public ::testing::Test {
protected:
    // The sampling flag and the I/Q monitor are globals shared by every test, so each test leaves
    // them off and empty.
    void TearDown() override {
        IqSamplingActive.store(0);
        ResetIqMonitor();
    }

    // A search at candidate 1 of three whose window has just become complete with these contents.
    void CompleteWindow(TAutoGainState& state, std::uint32_t levels, double levelDb,
                        const TIqLevelStats& stats) {
        state.Active = true;
        state.State = 2;
        state.Candidates = {0.0, 28.0, 40.0};
        state.CandidateIndex = 1;
        state.SearchStart = state.GainStart = clock_.TickMs();
        // The clock moves 6 s past the search start and the window starts 5 s back, so the window
        // is exactly 5000 ms long.
        clock_.Advance(6000);
        state.WindowStart = clock_.TickMs() - 5000;
        // The lock guards the noise levels and I/Q sums that the step reads. It is held to the end
        // of the function, so the clip and sampling flags change in the same critical section.
        std::lock_guard<std::mutex> guard(IqLevelLock);
        for (std::uint32_t i = 0; i < levels; ++i)
            AutoGainNoiseLevels[i] = levelDb;
        AutoGainNoiseCount = levels;
        AutoGainNoiseFailed = false;
        IqLevelStats = stats;
        IqClipSeen.store(0);
        // Sampling is left on as in a live window; RtlOccupancyTarget checks whether the step
        // turned it off.
        IqSamplingActive.store(1);
    }

    TickClock clock_;
};

TEST_F(WindowDecision, RtlOccupancyTarget) {
    const struct {
        const char* name;
        TIqLevelStats stats;
        bool confirming;
        double candidateLevelDb;
        std::int32_t state;           // after the step
        std::uint32_t candidateIndex; // after the step
        bool nowConfirming;
        const char* message;
    } cases[] = {
        {"50.0 and 49.9 %: next step", Stats(kPairs, SigmaForSpan(50.0), SigmaForSpan(49.9)), false, 0, 3, 2,
         false, ""},
        {"50.0 % on both: confirm", Stats(kPairs, SigmaForSpan(50.0), SigmaForSpan(50.0)), false, 0, 2, 1,
         true, ""},
        {"confirmed", Stats(kPairs, SigmaForSpan(55.0), SigmaForSpan(52.0)), true, kLevelDb + 0.5, 4, 1, true,
         "RTL gain=28.0 dB; confirmed 6-sigma span I/Q=55.0%/52.0% of digital scale."},
        {"confirming level 0.6 dB off", Stats(kPairs, SigmaForSpan(55.0), SigmaForSpan(52.0)), true,
         kLevelDb - 0.6, 4, 1, true,
         "RTL 50% occupancy target was not stable in the confirmation window. No setting accepted."},
        {"confirming below target", Stats(kPairs, SigmaForSpan(55.0), SigmaForSpan(49.0)), true, kLevelDb, 4,
         1, true, "RTL 50% occupancy target was not stable in the confirmation window. No setting accepted."},
        {"too few pairs", Stats(kPairs - 1, SigmaForSpan(60.0), SigmaForSpan(60.0)), false, 0, 4, 1, false,
         "Insufficient raw RTL I/Q samples for a reliable level measurement."},
        {"rails in the sums", Stats(kPairs, SigmaForSpan(60.0), SigmaForSpan(60.0), true), false, 0, 4, 1,
         false, "RTL near-rail samples detected. No setting accepted; original gain restored."},
    };
    // Each case gets a fresh host and state, but the fixture clock keeps its tick, which is why
    // WindowStart is compared with the current tick.
    for (const auto& c : cases) {
        RunningHost host(false);
        TAutoGainState state;
        CompleteWindow(state, 40, kLevelDb, c.stats);
        state.Confirming = c.confirming;
        state.CandidateLevel = c.candidateLevelDb;
        // In these cases State 3 follows a move to the next candidate, 4 an end with a sentence,
        // and 2 with Confirming set a second window at the same candidate.
        TAutoGainSearch(state, host).Step();
        EXPECT_EQ(state.State, c.state) << c.name;
        EXPECT_EQ(state.CandidateIndex, c.candidateIndex) << c.name;
        EXPECT_EQ(state.Confirming, c.nowConfirming) << c.name;
        EXPECT_EQ(state.Message, c.message) << c.name;
        EXPECT_EQ(state.KeepResult, std::string(c.name) == "confirmed") << c.name;
        // A confirming window is a fresh one in the same run; any other end stops the run.
        EXPECT_EQ(IqSamplingActive.load(), state.State == 2 ? 1 : 0) << c.name;
        EXPECT_EQ(host.stopRequests, state.State == 2 ? 0 : 1) << c.name;
        // Entering confirmation restarts the window at the current tick and stores this window's
        // level for the next window to be compared with. A later window 0.5 dB away passes; one
        // 0.6 dB away fails.
        if (state.State == 2) {
            EXPECT_EQ(state.WindowStart, clock_.TickMs()) << c.name;
            EXPECT_DOUBLE_EQ(state.CandidateLevel, kLevelDb) << c.name;
        }
    }
}

TEST_F(WindowDecision, RtlWindowWaitsForFiveSecondsAndFortyLevels) {
    const struct {
        std::uint32_t levels;
        std::uint32_t windowMs;
        bool decided;
    } cases[] = {{39, 6000, false}, {40, 4999, false}, {40, 5000, true}, {64, 5000, true}};
    for (const auto& c : cases) {
        RunningHost host(false);
        TAutoGainState state;
        CompleteWindow(state, c.levels, kLevelDb, Stats(kPairs, 1.0, 1.0));
        state.WindowStart = clock_.TickMs() - c.windowMs;
        TAutoGainSearch(state, host).Step();
        EXPECT_EQ(state.State, c.decided ? 3 : 2) << c.levels << " levels, " << c.windowMs << " ms";
    }
}

TEST_F(WindowDecision, AirspyNoiseRise) {
    // The rise is the window level minus this reference, so -55.0 dB is a rise of exactly +5.00
    // dB.
    const double reference = -60.0;
    const struct {
        const char* name;
        double levelDb;
        bool confirming;
        double candidateLevelDb;
        std::uint32_t candidates; // the candidate being measured is the last when this is 2
        std::int32_t state;
        const char* message;
    } cases[] = {
        {"rise of exactly 5.00 dB: confirm", reference + 5.0, false, 0, 3, 2, ""},
        {"4.99 dB: next level", reference + 4.99, false, 0, 3, 3, ""},
        {"4.99 dB at the last level", reference + 4.99, false, 0, 2, 4,
         "Noise did not rise by +5 dB anywhere in the supported gain range. No setting accepted."},
        {"confirmed", reference + 5.2, true, reference + 5.0, 3, 4,
         "Initial gain=7 (Airspy Linearity); confirmed noise rise +5.20 dB from minimum gain."},
        {"confirming 0.6 dB off", reference + 5.6, true, reference + 5.0, 3, 4,
         "The +5 dB result was not stable in the confirmation window. Retry under stable conditions."},
    };
    for (const auto& c : cases) {
        RunningHost host(true);
        host.gainText = "7";
        TAutoGainState state;
        // AirSpy windows are judged by noise level alone, so the I/Q sums are left empty. Twenty
        // levels over 2500 ms reach a decision in each case here.
        CompleteWindow(state, 20, c.levelDb, TIqLevelStats());
        // Keeping only two of the three candidates makes candidate 1 the last, so a 4.99 dB rise
        // has nowhere to go.
        state.Candidates.resize(c.candidates);
        state.WindowStart = clock_.TickMs() - 2500;
        // This acts as if level 0 had already been measured, so each window is judged against the
        // reference.
        state.ReferenceStored = true;
        state.ReferenceLevel = reference;
        state.Confirming = c.confirming;
        state.CandidateLevel = c.candidateLevelDb;
        TAutoGainSearch(state, host).Step();
        EXPECT_EQ(state.State, c.state) << c.name;
        EXPECT_EQ(state.Message, c.message) << c.name;
        ASSERT_FALSE(host.log.empty()) << c.name;
        // Every window's first log line gives the gain text and the rise, whatever the outcome.
        EXPECT_EQ(host.log.front().rfind("AUTO GAIN: gain=7, noise rise=", 0), 0u) << c.name;
    }
}

} // namespace
