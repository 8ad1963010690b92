/*
 * Tests the I/Q level monitor, the automatic-gain noise window and the gain-table probe.
 * SampleIqLevels and FeedAutoGainNoiseWindow write to shared globals that are guarded by
 * IqLevelLock. Both do nothing unless IqSamplingActive is set, and both are rate-limited by the
 * installed TickClock. The IqMonitor fixture opens that window on a freshly reset monitor, and the
 * tests read copies of the shared statistics under the lock. The GainProbe tests install a
 * simulated librtlsdr.so.0 and check the sorted gain table, or the error text, returned by
 * TRtlGainProbe::ReadGainTable.
 */
#include "receiver/IqLevel.h"

#include "tests/receiver/GainTestClock.h"
#include "tests/sim/SimInstall.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using gain_test::TickClock;

// A measurement window opened on a fresh monitor, closed again at the end of the test.
class IqMonitor : public ::testing::Test {
protected:
    // clock_ is constructed before SetUp runs, so the reset here takes its tick, 1000000, as the
    // noise window start.
    void SetUp() override {
        // With the last sample tick at 0 and the clock far above it, the first buffer of each test
        // passes the 100 ms gate.
        IqLastSampleTick.store(0);
        ResetIqMonitor();
        IqSamplingActive.store(1);
    }
    void TearDown() override {
        IqSamplingActive.store(0);
        ResetIqMonitor();
    }
    // Returns a copy taken under IqLevelLock, so later assertions see a fixed snapshot.
    static TIqLevelStats Stats() {
        std::lock_guard<std::mutex> guard(IqLevelLock);
        return IqLevelStats;
    }
    static std::vector<double> Levels() {
        std::lock_guard<std::mutex> guard(IqLevelLock);
        return std::vector<double>(AutoGainNoiseLevels, AutoGainNoiseLevels + AutoGainNoiseCount);
    }
    // Installed as the process clock for the whole test and removed when the fixture is destroyed.
    TickClock clock_;
};

// Widening to size_t before doubling keeps large pair counts from overflowing 32 bits.
std::vector<std::uint8_t> Pairs(std::uint32_t pairs, std::uint8_t value) {
    return std::vector<std::uint8_t>(2 * static_cast<std::size_t>(pairs), value);
}

// The sums are of raw byte values, not centred on 128: Q at 100 gives SumQQ of 100 × 100².
TEST_F(IqMonitor, SmallBufferIsSampledCompletely) {
    std::vector<std::uint8_t> bytes = Pairs(100, 100);
    for (std::uint32_t k = 0; k < 100; ++k)
        bytes[2 * k] = static_cast<std::uint8_t>(10 + k); // I: 10..109, Q: 100
    SampleIqLevels(bytes.data(), 100);
    const TIqLevelStats s = Stats();
    EXPECT_EQ(s.PairCount, 100u);
    EXPECT_DOUBLE_EQ(s.SumI, 100 * (10 + 109) / 2.0);
    EXPECT_DOUBLE_EQ(s.SumQ, 100 * 100.0);
    double sumII = 0;
    for (int v = 10; v < 110; ++v)
        sumII += v * v;
    EXPECT_DOUBLE_EQ(s.SumII, sumII);
    EXPECT_DOUBLE_EQ(s.SumQQ, 100 * 100.0 * 100.0);
    EXPECT_FALSE(s.Clipping);
}

// Every pair not on the 64-pair grid holds 100, so any sampled pair off the grid would pull SumI
// below 2048 × 200.
TEST_F(IqMonitor, LargeBufferTakesEvenlySpacedPairs) {
    // Every 64th pair of 131072 is sampled: only those carry 200.
    std::vector<std::uint8_t> bytes = Pairs(131072, 100);
    for (std::size_t k = 0; k < 131072; k += 64)
        bytes[2 * k] = bytes[2 * k + 1] = 200;
    SampleIqLevels(bytes.data(), 131072);
    const TIqLevelStats s = Stats();
    // 131072 / 64 = 2048 sampled pairs.
    EXPECT_EQ(s.PairCount, 2048u);
    EXPECT_DOUBLE_EQ(s.SumI, 2048 * 200.0);
    EXPECT_DOUBLE_EQ(s.SumQ, 2048 * 200.0);
}

// A buffer inside the 100 ms gap is dropped whole: it adds no pairs and sets no clip flag, even
// when it is railed.
TEST_F(IqMonitor, BuffersWithin100MsOfTheLastAreIgnoredClippingIncluded) {
    const std::vector<std::uint8_t> quiet = Pairs(10, 128);
    const std::vector<std::uint8_t> railed = Pairs(10, 255);
    clock_.Set(5000);
    SampleIqLevels(quiet.data(), 10);
    // 99 ms after the last accepted buffer, one short of the gap.
    clock_.Set(5099);
    SampleIqLevels(railed.data(), 10);
    EXPECT_EQ(Stats().PairCount, 10u);
    EXPECT_EQ(IqClipSeen.load(), 0);
    // Exactly 100 ms later the buffer is accepted.
    clock_.Set(5100);
    SampleIqLevels(railed.data(), 10);
    EXPECT_EQ(Stats().PairCount, 20u);
    EXPECT_EQ(IqClipSeen.load(), 1);
}

// A pair clips if either component is 2 or less, or 253 or more. 3 and 252 are the nearest values
// that do not clip.
TEST_F(IqMonitor, RailsAreTwoAndBelowOr253AndAbove) {
    const struct {
        std::uint8_t i, q;
        bool clips;
    } cases[] = {{2, 128, true},  {128, 2, true},    {253, 128, true}, {128, 253, true}, {0, 255, true},
                 {3, 128, false}, {128, 252, false}, {3, 252, false},  {127, 128, false}};
    std::uint32_t tick = 10000;
    for (const auto& c : cases) {
        ResetIqMonitor();
        std::vector<std::uint8_t> bytes = Pairs(50, 128);
        bytes[2 * 25] = c.i;
        bytes[2 * 25 + 1] = c.q;
        // Each case moves the clock 100 ms further, so the gate lets its buffer through after the
        // reset.
        tick += 100;
        clock_.Set(tick);
        SampleIqLevels(bytes.data(), 50);
        EXPECT_EQ(IqClipSeen.load(), c.clips ? 1 : 0) << int(c.i) << "," << int(c.q);
        EXPECT_EQ(Stats().Clipping, c.clips);
    }
}

// A closed window blocks both the level sampler and the noise window. A null buffer or a zero pair
// count is also ignored.
TEST_F(IqMonitor, NothingIsTakenWhileTheWindowIsClosedOrForNoData) {
    const std::vector<std::uint8_t> railed = Pairs(10, 0);
    IqSamplingActive.store(0);
    SampleIqLevels(railed.data(), 10);
    FeedAutoGainNoiseWindow(std::vector<double>(16, 1.0));
    IqSamplingActive.store(1);
    // The window is open again here, so only the null pointer keeps this call from sampling.
    SampleIqLevels(nullptr, 10);
    SampleIqLevels(railed.data(), 0);
    EXPECT_EQ(Stats().PairCount, 0u);
    EXPECT_EQ(IqClipSeen.load(), 0);
    EXPECT_TRUE(Levels().empty());
}

// Once PairCount reaches one million, the sums stop growing, but clipping is still checked on
// every pair in the buffer.
TEST_F(IqMonitor, SumsStopAtAMillionPairsWhileTheRailTestGoesOn) {
    {
        std::lock_guard<std::mutex> guard(IqLevelLock);
        // Leaves room for exactly 10 more pairs.
        IqLevelStats.PairCount = 999990;
    }
    std::vector<std::uint8_t> bytes = Pairs(100, 100);
    bytes[2 * 99] = 255;
    SampleIqLevels(bytes.data(), 100);
    const TIqLevelStats s = Stats();
    EXPECT_EQ(s.PairCount, 1000000u);
    EXPECT_DOUBLE_EQ(s.SumI, 10 * 100.0);
    EXPECT_TRUE(s.Clipping);
    EXPECT_EQ(IqClipSeen.load(), 1);
}

// Reset clears the clip state, sums, noise levels and failure flag, and restarts the noise window
// at the current tick.
TEST_F(IqMonitor, ResetEmptiesEverything) {
    std::vector<std::uint8_t> bytes = Pairs(10, 255);
    SampleIqLevels(bytes.data(), 10);
    clock_.Advance(500);
    FeedAutoGainNoiseWindow(std::vector<double>(16, 1.0));
    clock_.Advance(500);
    // An all-zero spectrum has no usable level, so this call sets AutoGainNoiseFailed and leaves
    // only one level stored.
    FeedAutoGainNoiseWindow(std::vector<double>(16, 0.0));
    ASSERT_EQ(Levels().size(), 1u);
    ResetIqMonitor();
    EXPECT_EQ(Stats().PairCount, 0u);
    EXPECT_FALSE(Stats().Clipping);
    EXPECT_EQ(IqClipSeen.load(), 0);
    EXPECT_TRUE(Levels().empty());
    EXPECT_FALSE(AutoGainNoiseFailed);
    // The reset stamps the noise window start with the current clock tick.
    EXPECT_EQ(AutoGainLastNoiseTick, clock_.TickMs());
}

// One level is taken per 100 ms at most. Repeated calls within the same tick add nothing, and the
// window holds no more than 64 levels.
TEST_F(IqMonitor, NoiseWindowTakesOneLevelPer100MsUpTo64) {
    const std::vector<double> spectrum(16, 100.0);
    // At the start tick itself no time has passed, so nothing is taken.
    FeedAutoGainNoiseWindow(spectrum); // the reset's tick is the window start
    EXPECT_TRUE(Levels().empty());
    clock_.Advance(99);
    FeedAutoGainNoiseWindow(spectrum);
    EXPECT_TRUE(Levels().empty());
    clock_.Advance(1);
    FeedAutoGainNoiseWindow(spectrum);
    FeedAutoGainNoiseWindow(spectrum);
    ASSERT_EQ(Levels().size(), 1u);
    // A flat spectrum of 100 gives 10 × log10(100) = 20 dB.
    EXPECT_NEAR(Levels()[0], 20.0, 1e-12);
    for (int i = 0; i < 100; ++i) {
        clock_.Advance(100);
        FeedAutoGainNoiseWindow(spectrum);
    }
    // 100 more feeds, 100 ms apart, stop at 64 levels.
    EXPECT_EQ(Levels().size(), 64u);
    EXPECT_FALSE(AutoGainNoiseFailed);
    clock_.Advance(100);
    // Once the window is full, the spectrum is not examined at all: an unusable one does not set
    // the failure flag.
    FeedAutoGainNoiseWindow(std::vector<double>(16, 0.0)); // a full window takes nothing more
    EXPECT_FALSE(AutoGainNoiseFailed);
}

// Channel 1 is in the kept band for 16 channels, so its 0 makes the whole spectrum fail rather
// than being skipped.
TEST_F(IqMonitor, NoiseWindowMarksASpectrumWithoutALevel) {
    std::vector<double> spectrum(16, 1.0);
    spectrum[1] = 0.0;
    clock_.Advance(100);
    FeedAutoGainNoiseWindow(spectrum);
    EXPECT_TRUE(AutoGainNoiseFailed);
    EXPECT_TRUE(Levels().empty());
}

// The level is 10 × log10 of the median over the kept channels. The kept index sets follow from
// the channel count, as listed per case.
TEST(SpectrumNoiseLevel, KeepsTheBandBetweenEdgesAndAroundDc) {
    // Channels outside the kept set hold 0, which would fail the level if it were read.
    const struct {
        std::size_t n;
        std::vector<std::size_t> kept;
    } cases[] = {{8, {1, 2, 6}},
                 {16, {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14}},
                 {20, {2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17}}};
    for (const auto& c : cases) {
        std::vector<double> spectrum(c.n, 0.0);
        for (std::size_t k = 0; k < c.kept.size(); ++k)
            spectrum[c.kept[k]] = std::pow(10.0, static_cast<double>(k)); // 0, 10, 20, ... dB
        double level = 0.0;
        ASSERT_TRUE(SpectrumNoiseLevelDb(spectrum, level)) << c.n;
        std::vector<double> keptValues;
        for (std::size_t k : c.kept)
            keptValues.push_back(spectrum[k]);
        EXPECT_NEAR(level, 10.0 * std::log10(MedianOf(keptValues)), 1e-9) << c.n;
    }
}

// Fewer than 8 channels is refused. A single bad kept value refuses the spectrum, even though the
// median of the rest would be 1.0.
TEST(SpectrumNoiseLevel, RefusesShortSpectraAndBadKeptValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    double level = 7.0;
    EXPECT_FALSE(SpectrumNoiseLevelDb(std::vector<double>(7, 1.0), level));
    // Channel 12 is in the kept band for 16 channels.
    for (double bad : {0.0, -1.0, nan, inf, 1e300}) {
        std::vector<double> spectrum(16, 1.0);
        spectrum[12] = bad;
        EXPECT_FALSE(SpectrumNoiseLevelDb(spectrum, level)) << bad;
    }
    // A level outside +-3000 dB is refused too.
    EXPECT_FALSE(SpectrumNoiseLevelDb(std::vector<double>(16, 1e-305), level));
    // A refused spectrum leaves the output level unchanged.
    EXPECT_EQ(level, 7.0);
}

// An empty list gives 0. An even count averages the two middle values, for example {4, 1, 3, 2}
// gives (2 + 3) / 2.
TEST(NoiseStatistics, MedianOfTable) {
    const struct {
        std::vector<double> values;
        double median;
    } cases[] = {{{}, 0.0}, {{5}, 5.0}, {{3, 1, 2}, 2.0}, {{4, 1, 3, 2}, 2.5}, {{-1, -1, 7, 7}, 3.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(MedianOf(c.values), c.median);
}

// A window is stable only with at least 20 levels, all usable. The two halves' medians may differ
// by at most 0.5 dB, and the 10 %–90 % spread may be at most 1.5 dB. The reported level is the
// median of all levels.
TEST(NoiseStatistics, StabilityWindowRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto halves = [](std::size_t count, double first, double second) {
        std::vector<double> levels(count, second);
        std::fill(levels.begin(), levels.begin() + count / 2, first);
        return levels;
    };
    // Two low and two high values sit in each half, so both halves keep a median of -50. Only the
    // spread rule can refuse this window.
    auto withSpread = [](double spread) {
        std::vector<double> levels(20, -50.0);
        // The 10 % point (index 2) and the 90 % point (index 18) of the sorted copy, alternating halves.
        levels[0] = levels[1] = -50.0 - spread / 2;
        levels[19] = levels[18] = -50.0 + spread / 2;
        levels[10] = levels[11] = -50.0 - spread / 2;
        levels[8] = levels[9] = -50.0 + spread / 2;
        return levels;
    };
    const struct {
        const char* name;
        std::vector<double> levels;
        bool stable;
        double level;
    } cases[] = {
        {"19 levels", std::vector<double>(19, -40.0), false, 0},
        {"20 identical", std::vector<double>(20, -40.0), true, -40.0},
        {"drift 0.5", halves(20, -40.0, -40.5), true, -40.25},
        {"drift -0.5", halves(21, -40.5, -40.0), true, -40.0},
        {"drift 0.51", halves(20, -40.0, -40.51), false, 0},
        {"spread 1.5", withSpread(1.5), true, -50.0},
        {"spread 1.6", withSpread(1.6), false, 0},
        {"level out of range",
         [] {
             std::vector<double> l(20, -40.0);
             l[5] = -3000.0;
             return l;
         }(),
         false, 0},
        {"not a number",
         [nan] {
             std::vector<double> l(20, -40.0);
             l[5] = nan;
             return l;
         }(),
         false, 0},
    };
    // With 21 levels, halves puts 10 at -40.5 and 11 at -40.0, so the overall median is -40.0
    // while the drift stays 0.5.
    for (const auto& c : cases) {
        double level = 123.0;
        EXPECT_EQ(IsNoiseWindowStable(c.levels, level), c.stable) << c.name;
        // On refusal the output keeps its previous value, 123.
        EXPECT_DOUBLE_EQ(level, c.stable ? c.level : 123.0) << c.name;
    }
}

// The probe against the simulated driver, installed as librtlsdr.so.0 in a temporary folder.
class GainProbe : public ::testing::Test {
protected:
    tessoral_test::TempFolder folder_;
};

// The simulated table is in tenths of a dB. The probe returns it sorted, without duplicates, and
// divided by 10.
TEST_F(GainProbe, ReadsTheTunerTableSortedAndDistinct) {
    sim::RtlSimInstall rtl(folder_.Path());
    // Duplicate 0 and 90 collapse, giving 0, 0.9, 9.0 and 49.6 dB.
    rtl.Control().SetGainTable({90, 0, 9, 0, 496, 90});
    std::vector<double> gains = {99.0};
    std::string error;
    {
        TRtlGainProbe probe;
        ASSERT_TRUE(probe.ReadGainTable(rtl.Path(), 0, gains, error)) << error;
        // The old contents of gains, 99.0, are replaced, not appended to.
        EXPECT_EQ(gains, (std::vector<double>{0.0, 0.9, 9.0, 49.6}));
        const std::vector<std::string> calls = rtl.Control().Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "rtlsdr_close()"), 0);
    }
    // The probe closes what it opened when it goes.
    const std::vector<std::string> calls = rtl.Control().Calls();
    // The probe opens device 0 first and closes it last, only on destruction.
    EXPECT_EQ(calls.front(), "rtlsdr_open(0)");
    EXPECT_EQ(calls.back(), "rtlsdr_close()");

    // Two distinct steps, 0 and 0.9, are enough to be accepted.
    rtl.Control().SetGainTable({0, 0, 9});
    TRtlGainProbe probe;
    ASSERT_TRUE(probe.ReadGainTable(rtl.Path(), 0, gains, error));
    EXPECT_EQ(gains, (std::vector<double>{0.0, 0.9}));
}

// Each case sets a table, may make one driver call fail, and checks the exact error text.
TEST_F(GainProbe, FailuresSayWhatWentWrong) {
    const struct {
        const char* name;
        std::vector<int> table;
        const char* call;
        int code;
        std::uint32_t after;
        std::int32_t index;
        std::string error;
    } cases[] = {
        {"open fails",
         {0, 10},
         "rtlsdr_open",
         -3,
         0,
         0,
         "Cannot open RTL-SDR to read gain steps. Driver code -3. Check USB and other SDR applications."},
        {"no such device",
         {0, 10},
         "",
         0,
         0,
         4,
         "Cannot open RTL-SDR to read gain steps. Driver code -1. Check USB and other SDR applications."},
        {"one gain", {100}, "", 0, 0, 0, "RTL tuner does not supply a usable gain table (count=1)."},
        {"error count",
         {0, 10},
         "rtlsdr_get_tuner_gains",
         -5,
         0,
         0,
         "RTL tuner does not supply a usable gain table (count=-5)."},
        {"short fill",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "rtlsdr_get_tuner_gains",
         9,
         1,
         0,
         "RTL tuner gain-table read failed (result=9)."},
        // A driver that answers the count with 3 and then fills its whole table of 10.
        {"table larger than its count",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "rtlsdr_get_tuner_gains(null)",
         3,
         0,
         0,
         "RTL tuner gain-table read failed (result=10)."},
        {"one distinct", {50, 50, 50}, "", 0, 0, 0, "RTL tuner has fewer than two distinct gain steps."},
        {"too many", std::vector<int>(1025, 7), "", 0, 0, 0,
         "RTL tuner does not supply a usable gain table (count=1025)."},
    };
    for (const auto& c : cases) {
        sim::RtlSimInstall rtl(folder_.Path());
        // In "short fill", the count query answers 10 and the filling call returns 9. The message
        // reports that 9.
        rtl.Control().SetGainTable(c.table);
        // An empty call name leaves every driver call working.
        if (*c.call)
            rtl.Control().SetError(c.call, c.code, c.after);
        TRtlGainProbe probe;
        std::vector<double> gains;
        std::string error;
        EXPECT_FALSE(probe.ReadGainTable(rtl.Path(), c.index, gains, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// The load error keeps a fixed prefix, which rfind at position 0 checks. A library that lacks the
// gain function has its own message.
TEST_F(GainProbe, MissingLibraryOrFunction) {
    std::vector<double> gains;
    std::string error;
    {
        TRtlGainProbe probe;
        // No library exists at this path.
        EXPECT_FALSE(probe.ReadGainTable(folder_.Path() + "/missing/librtlsdr.so.0", 0, gains, error));
        EXPECT_EQ(error.rfind("Cannot load librtlsdr.so.0 for gain discovery. ", 0), 0u) << error;
    }
    // This build leaves out rtlsdr_get_tuner_gains, so the probe refuses it before opening any
    // device.
    sim::RtlSimInstall rtl(folder_.Path(), sim::RtlSimBuild::WithoutTunerGains);
    TRtlGainProbe probe;
    EXPECT_FALSE(probe.ReadGainTable(rtl.Path(), 0, gains, error));
    EXPECT_EQ(error, "librtlsdr.so.0 lacks open/close/get_tuner_gains; automatic gain is unavailable.");
}

} // namespace
