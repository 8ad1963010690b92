// The RTL-SDR binding against the simulated librtlsdr placed in the program folder.
#include "receiver/Rtldevice.h"
#include "tests/app/RegionalLocales.h"
#include "tests/sim/SimInstall.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessoral_test::ProgramFolderScope;
using tessoral_test::RegionalScope;
using tessoral_test::TempFolder;

constexpr uint32_t kReadBufferBytes = 16384;

// Each test gets its own program folder with the simulated librtlsdr installed in it. Members are
// built in declaration order, so `install` can use the folder's path and `control` can bind to the
// install's control. `control` both steers the simulation and records every driver call by name
// and argument.
class RtlDevice : public ::testing::Test {
protected:
    // Clears the call log after loading and opening, so later expectations see only the calls made
    // by the configure or read under test. An ASSERT failing here returns only from this helper,
    // not from the test.
    void LoadAndOpen() {
        ASSERT_TRUE(device.Load(RtlSdrLibraryPath())) << device.LastError();
        ASSERT_TRUE(device.Open(0)) << device.LastError();
        control.ClearCalls();
    }
    // Returns an empty string when no call has been recorded, so a test can compare against it
    // without checking the size first.
    std::string LastCall() {
        const std::vector<std::string> calls = control.Calls();
        return calls.empty() ? std::string() : calls.back();
    }

    ProgramFolderScope folder;
    sim::RtlSimInstall install{folder.Path()};
    sim::SimControl& control = install.Control();
    TRTLDevice device;
};

// A second ProgramFolderScope points at a folder without the driver, so the path falls back to the
// bare library name.
TEST_F(RtlDevice, TheDriverBesideTheProgramIsPreferredOverTheSystems) {
    EXPECT_EQ(RtlSdrLibraryPath(), folder.File("librtlsdr.so.0"));
    ProgramFolderScope empty;
    EXPECT_EQ(RtlSdrLibraryPath(), "librtlsdr.so.0");
}

// Before any load the binding reports zero devices and an empty name. Two devices are simulated
// but only one name is given, so index 1 gets the fallback name.
TEST_F(RtlDevice, ListsTheDevicesOfTheLoadedDriver) {
    EXPECT_EQ(device.DeviceCount(), 0u);
    EXPECT_EQ(device.DeviceName(0), "");
    control.SetDevices(2, {"Blog V4"});
    ASSERT_TRUE(device.Load(RtlSdrLibraryPath())) << device.LastError();
    EXPECT_TRUE(device.IsLoaded());
    EXPECT_EQ(device.LastError(), "");
    EXPECT_EQ(device.DeviceCount(), 2u);
    EXPECT_EQ(device.DeviceName(0), "Blog V4");
    EXPECT_EQ(device.DeviceName(1), "Unknown RTL-SDR");
}

// Even an empty path produces the full advice sentence, with nothing between "load" and the full
// stop.
TEST_F(RtlDevice, AFileThatCannotBeLoadedIsNamedWithTheAdvice) {
    const std::string missing = folder.File("nothing-here.so");
    EXPECT_FALSE(device.Load(missing));
    EXPECT_EQ(device.LastError(), "Cannot load " + missing + ". Install the librtlsdr0 package.");
    EXPECT_FALSE(device.IsLoaded());
    EXPECT_FALSE(device.Load(""));
    EXPECT_EQ(device.LastError(), "Cannot load . Install the librtlsdr0 package.");
}

// A failed load also drops the good driver loaded just before it: afterwards nothing is loaded and
// the device count is 0.
TEST_F(RtlDevice, ADriverWithoutCancelDoesNotStayLoaded) {
    TempFolder other;
    sim::RtlSimInstall incomplete(other.Path(), sim::RtlSimBuild::WithoutCancelAsync);
    ASSERT_TRUE(device.Load(RtlSdrLibraryPath()));
    EXPECT_FALSE(device.Load(incomplete.Path()));
    EXPECT_EQ(device.LastError(), "Missing function rtlsdr_cancel_async in librtlsdr.so.0.");
    EXPECT_FALSE(device.IsLoaded());
    EXPECT_EQ(device.DeviceCount(), 0u);
}

// `function` starts as its own non-null address so the test can see that a failed resolve writes
// nullptr rather than leaving it untouched.
TEST_F(RtlDevice, NothingIsResolvedOrOpenedWithoutTheDriver) {
    void* function = &function;
    EXPECT_FALSE(device.ResolveFunction("rtlsdr_open", function));
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(device.LastError(), "Cannot load RTL-SDR function because librtlsdr.so.0 is not loaded.");
    EXPECT_FALSE(device.Open(0));
    EXPECT_EQ(device.LastError(), "librtlsdr.so.0 is not loaded.");
    EXPECT_FALSE(device.Configure(2400000, 1420000000, true, 0.0, 0));
    EXPECT_EQ(device.LastError(), "The RTL-SDR device is not open.");
    EXPECT_EQ(device.ReadAsync([](unsigned char*, uint32_t, void*) {}, nullptr, 0, kReadBufferBytes), -1);
    EXPECT_EQ(device.CancelAsync(), -1);
    EXPECT_EQ(device.SampleRate(), 0u);
    EXPECT_EQ(device.CenterFrequency(), 0u);
}

// The driver's code is copied into the message. Setting the simulated error back to 0 lets the
// next open succeed, and that open clears the last error.
TEST_F(RtlDevice, AFailedOpenLeavesNoDeviceOpen) {
    ASSERT_TRUE(device.Load(RtlSdrLibraryPath()));
    control.SetError("rtlsdr_open", -3);
    EXPECT_FALSE(device.Open(0));
    EXPECT_EQ(device.LastError(), "rtlsdr_open failed. Error code -3.");
    EXPECT_FALSE(device.IsOpen());
    control.SetError("rtlsdr_open", 0);
    EXPECT_TRUE(device.Open(0));
    EXPECT_EQ(device.LastError(), "") << "a successful open clears the last error";
}

TEST_F(RtlDevice, OpeningAnotherIndexClosesTheOpenDeviceFirst) {
    control.SetDevices(2, {"first", "second"});
    LoadAndOpen();
    EXPECT_TRUE(device.Open(1));
    EXPECT_EQ(control.Calls(), (std::vector<std::string>{"rtlsdr_close()", "rtlsdr_open(1)"}));
}

// The gain table is read twice before anything is set: first with null to get its length, then
// into a table. The gain goes to the driver in tenths of a dB, so 24.8 dB becomes the simulated
// table's nearest step, 254. AGC is switched off before manual tuner gain mode is chosen.
TEST_F(RtlDevice, ManualGainConfiguresInTheDriversOrder) {
    LoadAndOpen();
    ASSERT_TRUE(device.Configure(2400000, 1420405752, false, 24.8, 5)) << device.LastError();
    EXPECT_EQ(control.Calls(),
              (std::vector<std::string>{"rtlsdr_get_tuner_gains(null)", "rtlsdr_get_tuner_gains(table)",
                                        "rtlsdr_set_sample_rate(2400000)",
                                        "rtlsdr_set_center_freq(1420405752)", "rtlsdr_set_freq_correction(5)",
                                        "rtlsdr_set_agc_mode(0)", "rtlsdr_set_tuner_gain_mode(1)",
                                        "rtlsdr_set_tuner_gain(254)", "rtlsdr_reset_buffer()"}));
    EXPECT_EQ(device.SampleRate(), 2400000u);
    EXPECT_EQ(device.CenterFrequency(), 1420405752u);
}

// In AGC mode the gain of 999 dB is neither checked nor sent, and the tuner is put in automatic
// mode before RTL AGC is switched on.
TEST_F(RtlDevice, AgcIgnoresTheGainAndReadsNoTable) {
    LoadAndOpen();
    // A correction of 0 is what the dongle already has: the driver answers -2, which is no failure.
    ASSERT_TRUE(device.Configure(1024000, 100000000, true, 999.0, 0)) << device.LastError();
    EXPECT_EQ(control.Calls(), (std::vector<std::string>{
                                   "rtlsdr_set_sample_rate(1024000)", "rtlsdr_set_center_freq(100000000)",
                                   "rtlsdr_set_freq_correction(0)", "rtlsdr_set_tuner_gain_mode(0)",
                                   "rtlsdr_set_agc_mode(1)", "rtlsdr_reset_buffer()"}));
}

// The gain is compared in tenths of a dB: 24.2 is 242, nearer 240. A tie goes to the lower step:
// 24.5 sits between 240 and 250 and gives 240. Likewise 24.15 is 241.5, which is 12.5 from both
// 229 and 254, and gives 229. The table's order and duplicates do not matter.
TEST_F(RtlDevice, ManualGainSnapsToTheNearestStepAndHalfwayToTheLower) {
    const struct {
        std::vector<int> table;
        double gainDb;
        int step;
    } cases[] = {
        {{240, 250}, 24.0, 240},         {{240, 250}, 25.0, 250},      {{240, 250}, 24.5, 240},
        {{240, 250}, 24.8, 250},         {{240, 250}, 24.2, 240},      {{250, 240, 240}, 24.5, 240},
        {{496, 0, 254, 229}, 49.6, 496}, {{496, 0, 254, 229}, 0.0, 0}, {{496, 0, 254, 229}, 24.15, 229},
    };
    LoadAndOpen();
    for (const auto& c : cases) {
        control.SetGainTable(c.table);
        EXPECT_TRUE(device.Configure(2400000, 1420000000, false, c.gainDb, 0)) << device.LastError();
        EXPECT_EQ(LastCall(), "rtlsdr_reset_buffer()");
        const std::vector<std::string> calls = control.Calls();
        ASSERT_GE(calls.size(), 2u);
        // The gain call is the one just before the closing buffer reset.
        EXPECT_EQ(calls[calls.size() - 2], "rtlsdr_set_tuner_gain(" + std::to_string(c.step) + ")")
            << "gain " << c.gainDb;
    }
}

// Runs once per regional case, because the refusal message formats its numbers with the locale's
// decimal separator.
class RtlGainRange : public RtlDevice, public ::testing::WithParamInterface<tessoral_test::RegionalCase> {};

TEST_P(RtlGainRange, AGainOutsideTheTableIsRefusedBeforeAnythingIsSent) {
    RegionalScope regional(GetParam());
    LoadAndOpen();
    control.SetGainTable({496, 0, 250, 0});
    auto number = [](const char* text) { return RegionalScope::Regional(text); };
    const std::string range = " dB. Allowed range for this tuner: " + number("0.0") + " to " +
                              number("49.6") + " dB. Supported steps: " + number("0.0") + ", " +
                              number("0.0") + ", " + number("25.0") + ", " + number("49.6") + " dB.";
    EXPECT_FALSE(device.Configure(2400000, 1420000000, false, 49.61, 0));
    EXPECT_EQ(device.LastError(), "RTL-SDR gain: entered " + number("49.6") + range);
    EXPECT_FALSE(device.Configure(2400000, 1420000000, false, -0.01, 0));
    EXPECT_EQ(device.LastError(), "RTL-SDR gain: entered " + number("0.0") + range);
    EXPECT_FALSE(device.Configure(2400000, 1420000000, false, 60.0, 0));
    // Each of the three refusals reads the table and sends nothing else. The 60.0 dB case is
    // checked only through this call list.
    EXPECT_EQ(control.Calls(),
              (std::vector<std::string>{"rtlsdr_get_tuner_gains(null)", "rtlsdr_get_tuner_gains(table)",
                                        "rtlsdr_get_tuner_gains(null)", "rtlsdr_get_tuner_gains(table)",
                                        "rtlsdr_get_tuner_gains(null)", "rtlsdr_get_tuner_gains(table)"}));
    EXPECT_TRUE(device.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Regional, RtlGainRange, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

// Refused answers: a length of 0, a negative length, and a 1025-entry table. With afterCalls 1 the
// length query succeeds and the table read then answers -7, or 2 where the length was 1; both fail
// with the "response" message.
TEST_F(RtlDevice, AnUnreadableGainTableFailsTheConfigure) {
    LoadAndOpen();
    const struct {
        std::vector<int> table;
        int code;
        uint32_t afterCalls;
        const char* message;
    } cases[] = {
        {{}, 0, 0, "RTL-SDR: cannot read the connected tuner's gain table (result=0)."},
        {{250}, -5, 0, "RTL-SDR: cannot read the connected tuner's gain table (result=-5)."},
        {std::vector<int>(1025, 100), 0, 0,
         "RTL-SDR: cannot read the connected tuner's gain table (result=1025)."},
        {{250}, -7, 1, "RTL-SDR: invalid tuner gain table response=-7"},
        {{250}, 2, 1, "RTL-SDR: invalid tuner gain table response=2"},
    };
    for (const auto& c : cases) {
        control.SetGainTable(c.table);
        control.SetError("rtlsdr_get_tuner_gains", c.code, c.afterCalls);
        EXPECT_FALSE(device.Configure(2400000, 1420000000, false, 25.0, 0));
        EXPECT_EQ(device.LastError(), c.message);
    }
}

// A driver without the gain-table function still loads. Only a manual gain is refused; AGC still
// configures.
TEST_F(RtlDevice, ADriverWithoutTheGainTableCannotTakeAManualGain) {
    TempFolder other;
    sim::RtlSimInstall noGains(other.Path(), sim::RtlSimBuild::WithoutTunerGains);
    ASSERT_TRUE(device.Load(noGains.Path())) << device.LastError();
    ASSERT_TRUE(device.Open(0));
    EXPECT_FALSE(device.Configure(2400000, 1420000000, false, 25.0, 0));
    EXPECT_EQ(device.LastError(),
              "RTL-SDR: rtlsdr_get_tuner_gains is missing from librtlsdr.so.0; cannot validate "
              "manual gain limits.");
    EXPECT_TRUE(device.Configure(2400000, 1420000000, true, 25.0, 0)) << device.LastError();
}

// After each case the simulated error is reset to 0, so the next case reaches its own step. The
// manual gain of 25.0 dB appears as the snapped step 25.4 in the gain message. The correction of 7
// is nonzero, so the correction call really runs.
TEST_F(RtlDevice, EachFailingStepNamesItselfAndLeavesTheDeviceOpen) {
    const struct {
        bool agc;
        const char* call;
        int code;
        const char* message;
    } cases[] = {
        {false, "rtlsdr_set_sample_rate", -22, "Cannot set sample rate. Error code -22."},
        {false, "rtlsdr_set_center_freq", -1, "Cannot set center frequency. Error code -1."},
        {false, "rtlsdr_set_freq_correction", -3, "Cannot set PPM correction. Error code -3."},
        {true, "rtlsdr_set_tuner_gain_mode", -4, "Cannot select automatic tuner gain. Error code -4."},
        {true, "rtlsdr_set_agc_mode", -5, "Cannot enable RTL AGC. Error code -5."},
        {false, "rtlsdr_set_agc_mode", -6, "Cannot disable RTL AGC. Error code -6."},
        {false, "rtlsdr_set_tuner_gain_mode", -7, "Cannot select manual tuner gain. Error code -7."},
        {false, "rtlsdr_set_tuner_gain", -8, "Cannot set manual tuner gain to 25.4 dB. Driver code -8."},
        {true, "rtlsdr_reset_buffer", -9, "rtlsdr_reset_buffer failed. Error code -9."},
    };
    LoadAndOpen();
    for (const auto& c : cases) {
        control.SetError(c.call, c.code);
        EXPECT_FALSE(device.Configure(2400000, 1420000000, c.agc, 25.0, 7));
        EXPECT_EQ(device.LastError(), c.message);
        EXPECT_TRUE(device.IsOpen());
        control.SetError(c.call, 0);
    }
}

// Unload sends exactly one close and leaves the failed configure's message as the last error.
TEST_F(RtlDevice, UnloadClosesTheDeviceAndKeepsTheLastError) {
    LoadAndOpen();
    control.SetError("rtlsdr_reset_buffer", -9);
    EXPECT_FALSE(device.Configure(2400000, 1420000000, true, 0.0, 0));
    control.ClearCalls();
    device.Unload();
    EXPECT_EQ(control.Calls(), (std::vector<std::string>{"rtlsdr_close()"}));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.IsLoaded());
    EXPECT_EQ(device.LastError(), "rtlsdr_reset_buffer failed. Error code -9.");
}

// What the read thread's callback sees: the bytes folded at the pulse period.
struct Reception {
    // The callback runs on the reader thread while the test thread polls Samples, so both take
    // this mutex.
    std::mutex mutex;
    sim::PulseFold fold;
    uint32_t lastLength = 0;

    static void Receive(unsigned char* buffer, uint32_t length, void* context) {
        auto* reception = static_cast<Reception*>(context);
        std::lock_guard lock(reception->mutex);
        reception->lastLength = length;
        for (uint32_t i = 0; i + 1 < length; i += 2)
            reception->fold.Add(buffer[i] - 127.5, buffer[i + 1] - 127.5);
    }
    uint64_t Samples() {
        std::lock_guard lock(mutex);
        return fold.samples;
    }
};

TEST_F(RtlDevice, AShortPacedRunReceivesThePulseUntilCancelled) {
    LoadAndOpen();
    control.SetPulse(0.02, 0.2, 3.0); // 5000 samples at 250 kHz, a fifth of them four times the power
    ASSERT_TRUE(device.Configure(250000, 1420000000, false, 20.7, 0)) << device.LastError();
    Reception reception;
    reception.fold = sim::PulseFold{5000, 1000};
    // Starts at 1 so that a read which never stored its result cannot pass the check for 0.
    std::atomic<int32_t> result{1};
    std::thread reader(
        [&] { result = device.ReadAsync(&Reception::Receive, &reception, 0, kReadBufferBytes); });
    // Waits for 50000 samples, ten pulse periods of 5000 samples each, before cancelling.
    EXPECT_TRUE(sim::Eventually([&] { return reception.Samples() >= 50000; }));
    // The binding raises its cancel flag before it calls the driver, so the read thread's next buffer may
    // cancel first; the driver then answers this second cancel with -2, as the real one does.
    const int32_t cancel = device.CancelAsync();
    EXPECT_TRUE(cancel == 0 || cancel == -2) << cancel;
    reader.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(reception.lastLength, kReadBufferBytes);
    // The folded power ratio is about 4, since the pulse adds three times the base power.
    EXPECT_NEAR(reception.fold.Ratio(), 4.0, 0.5);
    EXPECT_EQ(LastCall(), "rtlsdr_cancel_async()");
}

// Unpaced, the simulated stream is not throttled, so the final read delivers its samples
// immediately.
TEST_F(RtlDevice, ACancelBeforeTheReadStartsStillEndsIt) {
    LoadAndOpen();
    control.SetPaced(false);
    ASSERT_TRUE(device.Configure(2400000, 1420000000, true, 0.0, 0));
    // The driver forgets this cancel (nothing is running yet); the binding does not.
    EXPECT_EQ(device.CancelAsync(), -2);
    Reception reception;
    // The earlier cancel makes this read return 0 at once, without delivering a single sample.
    EXPECT_EQ(device.ReadAsync(&Reception::Receive, &reception, 0, kReadBufferBytes), 0);
    EXPECT_EQ(reception.Samples(), 0u);
    // A new open starts without the old cancel.
    ASSERT_TRUE(device.Open(0));
    // The stream ends after this many samples, and ReadAsync passes the driver's -7 on unchanged.
    control.EndStreamAfter(3 * kReadBufferBytes / 2, -7);
    EXPECT_EQ(device.ReadAsync(&Reception::Receive, &reception, 0, kReadBufferBytes), -7);
    EXPECT_EQ(reception.Samples(), 3u * kReadBufferBytes / 2);
}

TEST_F(RtlDevice, AReadWithoutCallbackNeverReachesTheDriver) {
    LoadAndOpen();
    // A null callback is refused with -1 before any driver call, so the call log stays empty.
    EXPECT_EQ(device.ReadAsync(nullptr, nullptr, 0, kReadBufferBytes), -1);
    EXPECT_TRUE(control.Calls().empty());
}

} // namespace
