// AirSpy control against the simulated libairspy linked into this test.
#include "receiver/Airspycontrol.h"
#include "tests/app/RegionalLocales.h"
#include "tests/sim/SimInstall.h"

#pragma GCC visibility push(default)
#include <libairspy/airspy.h>
#pragma GCC visibility pop

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tessoral_test::RegionalScope;

// Fixture around one TAirspyControl. Lines passed to its log callback are collected in log, and
// the latest status text is kept in status. settings holds a configuration that succeeds as it
// stands.
class AirspyControl : public ::testing::Test {
protected:
    // control refers to the object sim::AirspySim() returns rather than one owned by the fixture,
    // so each test starts from its reset state.
    void SetUp() override { control.Reset(); }

    // Opens the device, then clears the recorded calls and log so that a test sees only what
    // follows the open.
    void Open() {
        ASSERT_TRUE(airspy.OpenAirspy()) << status;
        control.ClearCalls();
        log.clear();
    }
    bool Logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // The calls made from the gain setting on (after tuning) up to the sample type.
    std::vector<std::string> GainCalls() const {
        // Takes the calls after the first airspy_set_freq up to, but not including, the first
        // airspy_set_sample_type. It is empty if no frequency was set. rfind with position 0 is
        // used as a prefix test.
        const std::vector<std::string> calls = control.Calls();
        auto first = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("airspy_set_freq", 0) == 0;
        });
        auto last = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("airspy_set_sample_type", 0) == 0;
        });
        return first == calls.end() ? std::vector<std::string>{} : std::vector<std::string>(first + 1, last);
    }

    sim::SimControl& control = sim::AirspySim();
    std::vector<std::string> log;
    std::string status;
    TAirspyControl airspy{[this](const std::string& line) { log.push_back(line); },
                          [this](const std::string& text) { status = text; }};
    TAirspySettings settings{"10.000", "1420.405752", false, 0, "10", "10", "10"};

    // The gain mode and the three gain fields of one table row, a fresh call log for it.
    void UseGains(int mode, const char* gain, const char* mixer, const char* vga) {
        settings.GainMode = mode;
        settings.Gain = gain;
        settings.MixerGain = mixer;
        settings.VgaGain = vga;
        control.ClearCalls();
        log.clear();
    }
};

// The first open makes exactly init and open. A second open finds the device already open and
// makes no library call.
TEST_F(AirspyControl, OpensOnceAndSaysSo) {
    ASSERT_TRUE(airspy.OpenAirspy());
    EXPECT_NE(airspy.AirspyDevice, nullptr);
    EXPECT_EQ(status, "[AIRSPY] device opened");
    EXPECT_EQ(log, (std::vector<std::string>{"[AIRSPY] device opened"}));
    EXPECT_EQ(control.Calls(), (std::vector<std::string>{"airspy_init()", "airspy_open()"}));
    control.ClearCalls();
    EXPECT_TRUE(airspy.OpenAirspy());
    EXPECT_TRUE(control.Calls().empty()) << "an open device is not touched again";
}

// An init failure reports its error code. With no devices, airspy_open fails with -5 and
// airspy_exit is called, so the library is not left initialised.
TEST_F(AirspyControl, AFailedOpenEndsTheLibraryAgain) {
    control.SetError("airspy_init", -1000);
    EXPECT_FALSE(airspy.OpenAirspy());
    EXPECT_EQ(status, "AIRSPY: airspy_init failed. Error = -1000");
    control.SetError("airspy_init", 0);
    control.SetDevices(0, {});
    control.ClearCalls();
    EXPECT_FALSE(airspy.OpenAirspy());
    EXPECT_EQ(status, "AIRSPY: airspy_open failed. Error = -5");
    EXPECT_EQ(airspy.AirspyDevice, nullptr);
    EXPECT_EQ(control.Calls(), (std::vector<std::string>{"airspy_init()", "airspy_open()", "airspy_exit()"}));
}

// The typed rate may carry spaces, a comma decimal or digits below one hertz. "10.0000004" is
// 10000000.4 Hz, which matches the listed 10000000, and that rate is the one sent to the device.
TEST_F(AirspyControl, TheTypedRateMatchesAListedRate) {
    const struct {
        const char* typed;
        uint32_t hz;
    } cases[] = {{"10", 10000000}, {"10.000", 10000000}, {"10.0000004", 10000000}, {" 2,5 ", 2500000}};
    Open();
    for (const auto& c : cases) {
        settings.SampleRateMsps = c.typed;
        control.ClearCalls();
        ASSERT_TRUE(airspy.ConfigureAirspy(settings)) << c.typed << ": " << status;
        EXPECT_EQ(airspy.SampleRateHz, c.hz);
        const std::vector<std::string> calls = control.Calls();
        EXPECT_NE(
            std::find(calls.begin(), calls.end(), "airspy_set_samplerate(" + std::to_string(c.hz) + ")"),
            calls.end());
    }
}

// The rate refusal test runs once per regional case, so the numbers in its messages follow that
// locale's formatting.
class AirspyRates : public AirspyControl,
                    public ::testing::WithParamInterface<tessoral_test::RegionalCase> {};

TEST_P(AirspyRates, AnUnlistedRateIsRefusedWithEveryListedRateInOrder) {
    RegionalScope regional(GetParam());
    // The list is deliberately out of order, and the message must give the rates in the device's
    // order.
    control.SetSampleRates({2500000, 10000000, 6000000});
    Open();
    settings.SampleRateMsps = "3";
    EXPECT_FALSE(airspy.ConfigureAirspy(settings));
    auto number = [](const char* text) { return RegionalScope::Regional(text); };
    EXPECT_EQ(status, "AIRSPY: requested sample rate " + number("3.000") +
                          " MSPS is unsupported. Allowed MSPS: " + number("2.500") + ", " + number("10.000") +
                          ", " + number("6.000"));
    EXPECT_TRUE(Logged("AIRSPY: supported sample rate = " + number("6.000") + " MSPS"));
    const std::vector<std::string> calls = control.Calls();
    // libairspy reads the rates in two steps: a call with length 0 for the count, then a call with
    // the count, 3 here. No setter follows the refusal.
    EXPECT_EQ(calls, (std::vector<std::string>{"airspy_get_samplerates(0)", "airspy_get_samplerates(3)"}))
        << "nothing is set on the device";
    EXPECT_NE(airspy.AirspyDevice, nullptr) << "a failed configure leaves the device open";
}

INSTANTIATE_TEST_SUITE_P(Regional, AirspyRates, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

// Rates must be positive numbers. "1e300" parses as a number but matches no listed rate, so it is
// refused by the rate list; its message holds the huge value, so only the prefix is checked. The
// centre frequency must lie between 24 and 1700 MHz inclusive, and "1420,5" becomes 1420500000 Hz.
TEST_F(AirspyControl, RateAndFrequencyTextsAreChecked) {
    const struct {
        const char* rate;
        const char* centre;
        const char* message; // nullptr: accepted
        uint32_t centreHz;
    } cases[] = {
        {"0", "100", "AIRSPY: invalid sample rate.", 0},
        {"-10", "100", "AIRSPY: invalid sample rate.", 0},
        {"ten", "100", "AIRSPY: invalid sample rate.", 0},
        {"1e300", "100", nullptr, 0},
        {"10", "24", nullptr, 24000000},
        {"10", "1700", nullptr, 1700000000},
        {"10", "1420,5", nullptr, 1420500000},
        {"10", "1700.0000001", "AIRSPY: center frequency must be between 24 and 1700 MHz.", 0},
        {"10", "23.99", "AIRSPY: center frequency must be between 24 and 1700 MHz.", 0},
        {"10", "high", "AIRSPY: center frequency must be between 24 and 1700 MHz.", 0},
    };
    Open();
    for (const auto& c : cases) {
        settings.SampleRateMsps = c.rate;
        settings.CenterFrequencyMHz = c.centre;
        const bool configured = airspy.ConfigureAirspy(settings);
        if (std::string(c.rate) == "1e300") {
            EXPECT_FALSE(configured);
            EXPECT_EQ(status.rfind("AIRSPY: requested sample rate ", 0), 0u) << status;
        } else if (c.message) {
            EXPECT_FALSE(configured) << c.rate << " / " << c.centre;
            EXPECT_EQ(status, c.message);
        } else {
            EXPECT_TRUE(configured) << c.centre << ": " << status;
            EXPECT_EQ(airspy.CenterFrequencyHz, c.centreHz);
        }
    }
}

// With AGC on, the calls between tuning and the sample type are only the two AGC enables. Gain
// texts of 99, out of range for every mode, are neither checked nor sent.
TEST_F(AirspyControl, AgcUsesOnlyTheTwoAgcCallsAndIgnoresTheGainFields) {
    Open();
    settings.Agc = true;
    settings.Gain = settings.MixerGain = settings.VgaGain = "99";
    ASSERT_TRUE(airspy.ConfigureAirspy(settings)) << status;
    EXPECT_EQ(GainCalls(), (std::vector<std::string>{"airspy_set_lna_agc(1)", "airspy_set_mixer_agc(1)"}));
    EXPECT_TRUE(Logged("[AIRSPY] AGC enabled"));
}

// Each row lists the gain calls expected after the two AGC-off calls. Mode 0 sets sensitivity,
// mode 1 linearity, and modes 2 and -1 set the three manual gains; "0.4" is sent as 0.
TEST_F(AirspyControl, GainModesSetTheirOwnGains) {
    const struct {
        int mode;
        const char *gain, *mixer, *vga;
        std::vector<std::string> calls;
        const char* message;
    } cases[] = {
        {0, "10", "", "", {"airspy_set_sensitivity_gain(10)"}, "AIRSPY: Sensitivity gain = 10 / 21"},
        {1, "21", "", "", {"airspy_set_linearity_gain(21)"}, "AIRSPY: Linearity gain = 21 / 21"},
        {1, "0.4", "", "", {"airspy_set_linearity_gain(0)"}, "AIRSPY: Linearity gain = 0 / 21"},
        {2,
         "5",
         "6",
         "7",
         {"airspy_set_lna_gain(5)", "airspy_set_mixer_gain(6)", "airspy_set_vga_gain(7)"},
         "[AIRSPY] gain manual   LNA=5   MIX=6   VGA=7"},
        {-1,
         "15",
         "0",
         "14.5",
         {"airspy_set_lna_gain(15)", "airspy_set_mixer_gain(0)", "airspy_set_vga_gain(15)"},
         "[AIRSPY] gain manual   LNA=15   MIX=0   VGA=15"},
    };
    Open();
    for (const auto& c : cases) {
        UseGains(c.mode, c.gain, c.mixer, c.vga);
        ASSERT_TRUE(airspy.ConfigureAirspy(settings)) << status;
        // Whenever AGC is off, both AGC-off calls come before any gain call.
        std::vector<std::string> expected{"airspy_set_lna_agc(0)", "airspy_set_mixer_agc(0)"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(GainCalls(), expected);
        EXPECT_TRUE(Logged(c.message)) << c.message;
    }
}

// Range checks fail after AGC is switched off, so the last recorded call is the mixer AGC-off and
// no gain reaches the device.
TEST_F(AirspyControl, AGainOutOfRangeIsRefusedBeforeAnyGainCall) {
    const struct {
        int mode;
        const char *gain, *mixer, *vga;
        const char* message;
    } cases[] = {
        {0, "22", "", "", "AIRSPY: Sensitivity/Linearity gain must be between 0 and 21."},
        {1, "-1", "", "", "AIRSPY: Sensitivity/Linearity gain must be between 0 and 21."},
        {0, "loud", "", "", "AIRSPY: Sensitivity/Linearity gain must be between 0 and 21."},
        {2, "5", "5", "16", "AIRSPY: Manual LNA, Mixer and VGA gains must be between 0 and 15."},
        {2, "5", "15.5", "5", "AIRSPY: Manual LNA, Mixer and VGA gains must be between 0 and 15."},
        {2, "5", "5", "", "AIRSPY: Manual LNA, Mixer and VGA gains must be between 0 and 15."},
    };
    Open();
    for (const auto& c : cases) {
        UseGains(c.mode, c.gain, c.mixer, c.vga);
        EXPECT_FALSE(airspy.ConfigureAirspy(settings));
        EXPECT_EQ(status, c.message);
        const std::vector<std::string> calls = control.Calls();
        EXPECT_EQ(calls.back(), "airspy_set_mixer_agc(0)") << "no gain call after the AGC is switched off";
    }
}

// Each row makes the named call return -2 and expects a message naming that step. The device stays
// open after each failure, and the error is cleared before the next row.
TEST_F(AirspyControl, EachFailingCallNamesItself) {
    const struct {
        int mode;
        bool agc;
        const char* call;
        const char* message;
    } cases[] = {
        {0, false, "airspy_get_samplerates", "AIRSPY: cannot read supported sample rates; driver code=-2"},
        {0, false, "airspy_set_samplerate", "AIRSPY: set sample rate failed. Error = -2"},
        {0, false, "airspy_set_freq", "AIRSPY: set frequency failed. Error = -2"},
        {0, true, "airspy_set_lna_agc", "AIRSPY: cannot enable LNA AGC. Error = -2"},
        {0, true, "airspy_set_mixer_agc", "AIRSPY: cannot enable Mixer AGC. Error = -2"},
        {0, false, "airspy_set_lna_agc", "AIRSPY: cannot disable LNA AGC. Error = -2"},
        {0, false, "airspy_set_mixer_agc", "AIRSPY: cannot disable Mixer AGC. Error = -2"},
        {0, false, "airspy_set_sensitivity_gain", "AIRSPY: gain configuration failed. Error = -2"},
        {1, false, "airspy_set_linearity_gain", "AIRSPY: gain configuration failed. Error = -2"},
        {2, false, "airspy_set_lna_gain",
         "AIRSPY LNA gain command failed; allowed range 0..15. Driver code=-2"},
        {2, false, "airspy_set_mixer_gain",
         "AIRSPY Mixer gain command failed; allowed range 0..15. Driver code=-2"},
        {2, false, "airspy_set_vga_gain",
         "AIRSPY VGA gain command failed; allowed range 0..15. Driver code=-2"},
        {0, false, "airspy_set_sample_type", "AIRSPY: set FLOAT32 IQ failed. Error = -2"},
    };
    Open();
    for (const auto& c : cases) {
        settings.GainMode = c.mode;
        settings.Agc = c.agc;
        control.SetError(c.call, -2);
        EXPECT_FALSE(airspy.ConfigureAirspy(settings));
        EXPECT_EQ(status, c.message);
        EXPECT_NE(airspy.AirspyDevice, nullptr);
        control.SetError(c.call, 0);
    }
    // An empty rate list reports code 0. With one rate listed, the next error setting yields the
    // message for reading the list rather than the count.
    control.SetSampleRates({});
    EXPECT_FALSE(airspy.ConfigureAirspy(settings));
    EXPECT_EQ(status, "AIRSPY: cannot read supported sample rates; driver code=0");
    control.SetSampleRates({10000000});
    control.SetError("airspy_get_samplerates", -9, 1);
    EXPECT_FALSE(airspy.ConfigureAirspy(settings));
    EXPECT_EQ(status, "AIRSPY: cannot read sample rate list; driver code=-9");
}

// The final status is the sample type line. The reference finding goes only to the log, as the
// last of four lines, and airspy_si5351c_read is the last call made.
TEST_F(AirspyControl, ASuccessfulConfigureReportsWhatItSet) {
    Open();
    ASSERT_TRUE(airspy.ConfigureAirspy(settings)) << status;
    EXPECT_EQ(status, "AIRSPY: sample type = FLOAT32 IQ") << "the reference check only logs";
    const std::vector<std::string> tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "AIRSPY: sample rate = 10.000 MSPS", "AIRSPY: center frequency = 1420.405752 MHz",
                        "AIRSPY: sample type = FLOAT32 IQ",
                        "AIRSPY: reference register indicates CLKIN loss/not detected."}));
    EXPECT_EQ(airspy.CenterFrequencyHz, 1420405752u);
    EXPECT_EQ(control.Calls().back(), "airspy_si5351c_read(0)");
}

// Per the table, a status register with bit 0x10 set (0x10 or 0xFF) means the CLKIN input is lost,
// AirspyExternalRef 0. With that bit clear (0x00 or 0xEF) it is present, 1. A failed read gives -1
// and its own line. Configure succeeds in all five rows.
TEST_F(AirspyControl, TheReferenceBitDecidesTheFinding) {
    const struct {
        uint8_t statusRegister;
        int error;
        int32_t externalRef;
        const char* line;
    } cases[] = {
        {0x10, 0, 0, "AIRSPY: reference register indicates CLKIN loss/not detected."},
        {0xFF, 0, 0, "AIRSPY: reference register indicates CLKIN loss/not detected."},
        {0x00, 0, 1, "AIRSPY: reference register indicates CLKIN present."},
        {0xEF, 0, 1, "AIRSPY: reference register indicates CLKIN present."},
        {0x00, -1000, -1, "AIRSPY: unable to read external-reference diagnostic register."},
    };
    Open();
    for (const auto& c : cases) {
        control.SetReferenceRegister(c.statusRegister);
        control.SetError("airspy_si5351c_read", c.error);
        log.clear();
        EXPECT_TRUE(airspy.ConfigureAirspy(settings)) << "the finding never fails a configure";
        EXPECT_EQ(airspy.AirspyExternalRef, c.externalRef);
        EXPECT_EQ(log.back(), c.line);
    }
    // With the device closed, a reference check only logs that the device is not open.
    airspy.CloseAirspy();
    airspy.CheckAirspyReference();
    EXPECT_EQ(log.back(), "AIRSPY: reference check - device not open.");
}

// Closing keeps the last finding. The configure that fails for lack of a device is what sets
// AirspyExternalRef back to -1.
TEST_F(AirspyControl, ConfigureWithoutDeviceFailsAndForgetsTheReference) {
    Open();
    control.SetReferenceRegister(0x00);
    ASSERT_TRUE(airspy.ConfigureAirspy(settings));
    EXPECT_EQ(airspy.AirspyExternalRef, 1);
    airspy.CloseAirspy();
    EXPECT_EQ(airspy.AirspyExternalRef, 1);
    EXPECT_FALSE(airspy.ConfigureAirspy(settings));
    EXPECT_EQ(status, "AIRSPY: device is not open.");
    EXPECT_EQ(airspy.AirspyExternalRef, -1);
}

// Close calls airspy_close and then airspy_exit. A second close, with no device left, still calls
// airspy_exit.
TEST_F(AirspyControl, CloseEndsTheLibraryEvenWithoutADevice) {
    Open();
    airspy.CloseAirspy();
    EXPECT_EQ(airspy.AirspyDevice, nullptr);
    EXPECT_EQ(control.Calls(), (std::vector<std::string>{"airspy_close()", "airspy_exit()"}));
    EXPECT_EQ(log, (std::vector<std::string>{"[AIRSPY] device closed"}));
    control.ClearCalls();
    airspy.CloseAirspy();
    EXPECT_EQ(control.Calls(), (std::vector<std::string>{"airspy_exit()"}));
}

TEST_F(AirspyControl, AConfiguredReceiverStreamsThePulse) {
    control.SetTransferSamples(16384);
    control.SetPulse(0.004, 0.25, 3.0); // 10000 samples at 2.5 MS/s, a quarter at four times the power
    Open();
    settings.SampleRateMsps = "2.500";
    ASSERT_TRUE(airspy.ConfigureAirspy(settings)) << status;
    struct Reception {
        sim::PulseFold fold{10000, 2500};
        std::atomic<uint64_t> samples{0};
    } reception;
    // Runs on the thread airspy_start_rx uses to deliver transfers. samples is atomic so the test
    // thread can poll progress while the callback folds samples in.
    auto receive = [](airspy_transfer* transfer) {
        auto* r = static_cast<Reception*>(transfer->ctx);
        const float* iq = static_cast<const float*>(transfer->samples);
        for (int i = 0; i < transfer->sample_count; ++i)
            r->fold.Add(iq[2 * i], iq[2 * i + 1]);
        r->samples = r->fold.samples;
        return 0;
    };
    ASSERT_EQ(airspy_start_rx(airspy.AirspyDevice, receive, &reception), AIRSPY_SUCCESS);
    EXPECT_TRUE(sim::Eventually([&] { return reception.samples >= 200000; }));
    airspy_stop_rx(airspy.AirspyDevice);
    // The test expects the fold's ratio to come out near the simulated pulse's factor of 4, within
    // 0.4.
    EXPECT_NEAR(reception.fold.Ratio(), 4.0, 0.4);
}

// Accepts a plain decimal whole number from 0 up to the given maximum, with surrounding spaces and
// a leading plus allowed. It refuses negatives, fractions, empty or blank text, trailing letters,
// hex notation and values too large to hold.
TEST(CheckAirspyIntegerField, AcceptsWholeNumbersUpToTheMaximum) {
    const struct {
        const char* text;
        int32_t maximum;
        bool accepted;
    } cases[] = {
        {"7", 15, true},    {" 7 ", 15, true},          {"0", 15, true},
        {"15", 15, true},   {"+7", 15, true},           {"21", 21, true},
        {"16", 15, false},  {"-1", 15, false},          {"7.5", 15, false},
        {"", 15, false},    {"  ", 15, false},          {"7a", 15, false},
        {"0x7", 15, false}, {"99999999999", 15, false},
    };
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(CheckAirspyIntegerField(c.text, "LNA gain", c.maximum)) << c.text;
        } else {
            EXPECT_THROW(CheckAirspyIntegerField(c.text, "LNA gain", c.maximum), std::runtime_error)
                << c.text;
        }
    }
}

// The message quotes the text exactly as typed, leading space included, and states the allowed
// range.
TEST(CheckAirspyIntegerField, TheMessageQuotesTheTextAsTyped) {
    try {
        CheckAirspyIntegerField(" 7.5", "Mixer gain", 15);
        FAIL() << "7.5 is not a whole number";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(
            error.what(),
            "AIRSPY Mixer gain: entered ' 7.5'. Allowed values: whole numbers from 0 to 15 (inclusive).");
    }
}

} // namespace
