// The receiver settings check: which sentence each bad setting gives and in what order the rules
// run, what is stored on the way, the planned header and file size, the output-parameter texts in
// both regional settings, and the lists and texts the page switches between.
#include "receiver/Receiverconfig.h"
#include "app/Formatting.h"
#include "tests/app/RegionalLocales.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using tessoral_test::kRegionalCases;
using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;

// The page's start-up values, RTL-SDR.
TConfigurationTexts Defaults() {
    TConfigurationTexts texts;
    texts.Backend = 0;
    texts.CenterFrequencyMHz = "1308.000";
    texts.SampleRateMsps = "2.400";
    texts.OutputChannels = "1024";
    texts.InternalFftSize = "1024";
    texts.ObservationTimeSec = "600";
    texts.PulseWidthMs = "20.0";
    texts.DesiredPulseSamples = "8";
    texts.Gain = "30.0";
    texts.MixerGain = "10";
    texts.VgaGain = "10";
    texts.Ppm = "0";
    texts.OutputFile = "/data/pulsar_observation.fil";
    return texts;
}

TConfigurationTexts AirspyDefaults() {
    TConfigurationTexts texts = Defaults();
    texts.Backend = 1;
    texts.SampleRateMsps = "2.500";
    texts.Gain = "10";
    return texts;
}

// Holds the return value together with all four out-parameters, so a test can inspect everything
// one call produced.
struct Outcome {
    bool valid = false;
    std::string message;
    TAppliedConfiguration applied;
    TPulseAssistantInput plannerInput;
    TPulseAssistantOutput plannerOutput;
};

// requireOutput defaults to false, so only the rule rows marked true, and the startup plan test,
// reach the output-file rule.
Outcome Validate(const TConfigurationTexts& texts, bool requireOutput = false) {
    Outcome outcome;
    outcome.valid = ValidateReceiverConfiguration(texts, requireOutput, outcome.applied, outcome.plannerInput,
                                                  outcome.plannerOutput, outcome.message);
    return outcome;
}

// Backend 0 with these texts passes every rule, so the expected plan can be worked out from the
// planner rules: 1024 / 2.4 MHz = 0.4267 ms per FFT, and 20 ms over 8 samples gives a 2.5 ms
// target, which is 5 frames and a 2.1333 ms tsamp.
TEST(ReceiverConfiguration, DefaultsGiveTheStartupPlan) {
    const Outcome outcome = Validate(Defaults(), true);
    ASSERT_TRUE(outcome.valid) << outcome.message;
    EXPECT_EQ(outcome.message, "");
    const TAppliedConfiguration& a = outcome.applied;
    EXPECT_EQ(a.CenterFrequencyHz, 1308000000u);
    EXPECT_EQ(a.SampleRateHz, 2400000u);
    EXPECT_EQ(a.OutputChannels, 1024u);
    EXPECT_EQ(a.InternalFftSize, 1024u);
    EXPECT_EQ(a.FftWindowType, 0);
    EXPECT_EQ(a.ObservationTimeSec, 600.0);
    EXPECT_DOUBLE_EQ(a.PulseWidthSec, 0.020);
    EXPECT_EQ(a.DesiredPulseSamples, 8u);
    EXPECT_EQ(a.FftsPerIntegration, 5u);
    EXPECT_DOUBLE_EQ(a.FftDurationSec, 1024 / 2400000.0);
    EXPECT_DOUBLE_EQ(a.TsampSec, 5 * 1024 / 2400000.0);
    EXPECT_DOUBLE_EQ(a.ActualPulseSamples, 9.375);
    EXPECT_EQ(a.TargetSpectra, 281250u);
    EXPECT_NEAR(a.CalculatedDurationSec, 600.0, 1e-9);
    // 281250 spectra × 1024 channels × 4 bytes per float32 = 1152000000.
    EXPECT_EQ(a.ExpectedDataBytes, 1152000000u);
    // The header carries the source name's bytes after 288 fixed bytes.
    EXPECT_EQ(a.ExpectedHeaderBytes, 288u + 7u);
    // The file size is the data bytes plus the 295-byte header from the line above.
    EXPECT_EQ(a.ExpectedFileBytes, 1152000000u + 295u);
    EXPECT_EQ(a.RunOutputPath, "/data/pulsar_observation.fil");
    EXPECT_EQ(outcome.plannerInput.SampleRateHz, 2400000u);
    EXPECT_EQ(outcome.plannerInput.DesiredPulseSamples, 8u);
    EXPECT_EQ(outcome.plannerOutput.Quality, "GOOD");
}

TEST(ReceiverConfiguration, AirspyTenMspsPlansAboveFourGiB) {
    TConfigurationTexts texts = AirspyDefaults();
    texts.SampleRateMsps = "10.000";
    texts.InternalFftSize = "4096";
    texts.PulseWidthMs = "1.0";
    texts.DesiredPulseSamples = "16";
    // This name is 21 characters long, which gives the 288 + 21 header checked below.
    texts.SourceName = "B0329+54 (J0332+5434)";
    const Outcome outcome = Validate(texts);
    ASSERT_TRUE(outcome.valid) << outcome.message;
    EXPECT_EQ(outcome.applied.SampleRateHz, 10000000u);
    EXPECT_EQ(outcome.applied.FftsPerIntegration, 1u);
    // 600 s / 0.4096 ms = 1464843.75 spectra, floored to 1464843.
    EXPECT_EQ(outcome.applied.TargetSpectra, 1464843u);
    // 1464843 × 1024 channels × 4 bytes = 5999996928, which needs more than 32 bits.
    EXPECT_EQ(outcome.applied.ExpectedDataBytes, 5999996928u);
    EXPECT_EQ(outcome.applied.ExpectedHeaderBytes, 288u + 21u);
    EXPECT_EQ(outcome.applied.ExpectedFileBytes, 5999996928u + 309u);
    EXPECT_EQ(outcome.plannerOutput.Quality, "POOR");
}

// change is applied on top of Defaults(). requireOutput lets a row reach the output-file rule.
struct RuleCase {
    const char* name;
    std::function<void(TConfigurationTexts&)> change;
    const char* message;
    bool requireOutput = false;
};

// One bad setting per row, each also breaking every later rule, so the row proves the order.
const RuleCase kRuleCases[] = {
    {"CentreNotANumber",
     [](auto& t) {
         // "x" would also fail as a rate, so this row shows that the centre is parsed before the
         // rate.
         t.CenterFrequencyMHz = "abc";
         t.SampleRateMsps = "x";
     },
     "'abc' is not a valid floating point value"},
    {"RateNotANumber",
     [](auto& t) {
         t.SampleRateMsps = "fast";
         t.OutputChannels = "x";
     },
     "'fast' is not a valid floating point value"},
    {"ChannelsNotAnInteger",
     [](auto& t) {
         // Exponent notation is refused by the integer parser, and that parse happens before the
         // PPM check.
         t.OutputChannels = "1e3";
         t.Ppm = "x";
     },
     "'1e3' is not a valid integer value"},
    {"PulseSamplesNotAnInteger",
     [](auto& t) {
         // An empty field is quoted as '' in the message.
         t.DesiredPulseSamples = "";
         t.Ppm = "x";
     },
     "'' is not a valid integer value"},
    {"PpmNotWhole",
     [](auto& t) {
         // A centre of "0" parses as a number, so this row shows that the PPM and gain checks both
         // run before the centre range rule.
         t.Ppm = "7.5";
         t.Gain = "loud";
         t.CenterFrequencyMHz = "0";
     },
     "RTL-SDR PPM: entered '7.5'. Enter a signed whole number."},
    {"PpmBeyond32Bits", [](auto& t) { t.Ppm = "2147483648"; },
     "RTL-SDR PPM: entered '2147483648'. Enter a signed whole number."},
    {"RtlGainNotANumber",
     [](auto& t) {
         // The blanks are kept inside the quoted text of the message.
         t.Gain = " loud ";
         t.CenterFrequencyMHz = "0";
     },
     "RTL-SDR gain: entered ' loud '. Enter a finite numeric value in dB. Allowed limits are read from the "
     "connected tuner."},
    {"RtlGainBeyondLimit", [](auto& t) { t.Gain = "1000000.5"; },
     "RTL-SDR gain: entered '1000000.5'. Enter a finite numeric value in dB. Allowed limits are read from "
     "the "
     "connected tuner."},
    {"CentreZero",
     [](auto& t) {
         // A centre of 0 is refused and 2200 is accepted in a later test, so the lower bound is
         // exclusive and the upper bound inclusive.
         t.CenterFrequencyMHz = "0";
         t.SampleRateMsps = "0";
     },
     "Center frequency must be between 0 and 2200 MHz."},
    {"CentreAbove2200", [](auto& t) { t.CenterFrequencyMHz = "2200.001"; },
     "Center frequency must be between 0 and 2200 MHz."},
    {"RateZero",
     [](auto& t) {
         t.SampleRateMsps = "0";
         t.OutputChannels = "3";
     },
     "Sample rate must be positive."},
    {"RtlRateAbove32",
     [](auto& t) {
         // 3.3 exceeds the 3.2 MSPS RTL-SDR limit. Channels of 3 would fail next, which shows the
         // rate limit comes before the power-of-two check.
         t.SampleRateMsps = "3.3";
         t.OutputChannels = "3";
     },
     "RTL-SDR sample rate must not exceed 3.2 MSPS."},
    {"ChannelsNotPowerOfTwo",
     [](auto& t) {
         t.OutputChannels = "3";
         t.InternalFftSize = "1000";
     },
     "Channel count must be a power of two."},
    {"FftNotPowerOfTwo",
     [](auto& t) {
         t.InternalFftSize = "1000";
         t.ObservationTimeSec = "0";
     },
     "Internal FFT size must be a power of two."},
    {"FftBelowChannels",
     [](auto& t) {
         // 4096 channels against the default 1024-point FFT breaks the FFT-versus-channels rule.
         t.OutputChannels = "4096";
         t.ObservationTimeSec = "0";
     },
     "Internal FFT size must be greater than or equal to output channels."},
    {"ObservationZero",
     [](auto& t) {
         t.ObservationTimeSec = "0";
         t.PulseWidthMs = "-1";
     },
     "Observation time must be positive."},
    {"PulseWidthNegative",
     [](auto& t) {
         t.PulseWidthMs = "-1";
         t.DesiredPulseSamples = "1";
     },
     "Expected minimum pulse width must be positive."},
    {"PulseSamplesOne",
     [](auto& t) {
         // Window index 4 lies outside the valid range, as the window rows below show.
         t.DesiredPulseSamples = "1";
         t.FftWindowIndex = 4;
     },
     "Desired pulse samples must be at least 2."},
    {"WindowUnselected",
     [](auto& t) {
         t.FftWindowIndex = -1;
         t.OutputFile = " ";
     },
     "Please select a valid FFT window.", true},
    {"OutputMissingForObservation",
     [](auto& t) {
         // A path made only of blanks counts as no file selected.
         t.OutputFile = "  ";
         // 1e12 ms is 1e9 s. Over 8 samples that is 1.25e8 s per sample, or about 2.9e11 frames of
         // 0.4267 ms each, which is above the 32-bit frame count.
         t.PulseWidthMs = "1e12";
     },
     "Select an output .fil file.", true},
    {"PulseWidthOverflowsFrameCount", [](auto& t) { t.PulseWidthMs = "1e12"; },
     "Expected pulse width is too large for this FFT size and sample rate: more than 4294967295 FFTs would "
     "be "
     "integrated per spectrum."},
};

class ReceiverConfigurationRules : public ::testing::TestWithParam<RuleCase> {};

// Applies the row's change to the defaults and expects a refusal with exactly that row's sentence.
TEST_P(ReceiverConfigurationRules, FirstFailingRuleGivesItsSentence) {
    TConfigurationTexts texts = Defaults();
    GetParam().change(texts);
    const Outcome outcome = Validate(texts, GetParam().requireOutput);
    EXPECT_FALSE(outcome.valid);
    EXPECT_EQ(outcome.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Order, ReceiverConfigurationRules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Modes 0 and 1 check only the main gain, against 0..21. Mode 2 checks LNA, mixer and VGA in that
// order, each against 0..15. The first case passes with mixer and VGA at 99, because those fields
// are not read outside mode 2.
TEST(ReceiverConfiguration, AirspyGainChecksFollowTheGainMode) {
    struct Case {
        int mode;
        std::string gain, mixer, vga;
        bool agc;
        std::string message; // empty: valid
    };
    const Case cases[] = {
        {0, "21", "99", "99", false, ""},
        {0, "22", "0", "0", false,
         "AIRSPY Sensitivity gain: entered '22'. Allowed values: whole numbers from 0 to 21 (inclusive)."},
        {1, "-1", "0", "0", false,
         "AIRSPY Linearity gain: entered '-1'. Allowed values: whole numbers from 0 to 21 (inclusive)."},
        {2, "16", "16", "16", false,
         "AIRSPY LNA gain: entered '16'. Allowed values: whole numbers from 0 to 15 (inclusive)."},
        {2, "15", "16", "0", false,
         "AIRSPY Mixer gain: entered '16'. Allowed values: whole numbers from 0 to 15 (inclusive)."},
        {2, "15", "15", "x", false,
         "AIRSPY VGA gain: entered 'x'. Allowed values: whole numbers from 0 to 15 (inclusive)."},
        {-1, "10", "10", "10", false, "AIRSPY: select Sensitivity, Linearity or Manual gain mode."},
        // With AGC the fields are not read; the RTL-SDR rules never apply to AirSpy.
        {2, "99", "99", "99", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TConfigurationTexts texts = AirspyDefaults();
        texts.AirspyGainMode = c.mode;
        texts.Gain = c.gain;
        texts.MixerGain = c.mixer;
        texts.VgaGain = c.vga;
        texts.Agc = c.agc;
        // A PPM text that would fail the RTL-SDR rule shows that the PPM rule is skipped for
        // AirSpy.
        texts.Ppm = "not checked";
        const Outcome outcome = Validate(texts);
        // An empty expected message marks a case that must pass.
        EXPECT_EQ(outcome.valid, c.message.empty());
        EXPECT_EQ(outcome.message, c.message);
    }
}

// The AirSpy limit is 10 MSPS. Going only 1e-6 MSPS above it is refused.
TEST(ReceiverConfiguration, AirspyRateLimitIsTen) {
    TConfigurationTexts texts = AirspyDefaults();
    texts.SampleRateMsps = "10.000001";
    EXPECT_EQ(Validate(texts).message, "Airspy sample rate must not exceed 10 MSPS.");
    texts.SampleRateMsps = "3.3"; // beyond RTL-SDR, fine for AirSpy
    EXPECT_TRUE(Validate(texts).valid);
}

TEST(ReceiverConfiguration, TypedNumbersAsUsersWriteThem) {
    struct Case {
        std::string centre, ppm, gain;
        bool agc;
        bool valid;
        std::uint32_t centreHz;
    };
    const Case cases[] = {
        {"2200", "0", "30", false, true, 2200000000u},    // the top of the range
        {"1420,4", "0", "30", false, true, 1420400000u},  // comma as decimal mark
        {"1308", " 7 ", "1,5", false, true, 1308000000u}, // blanks around the PPM, comma in the gain
        {"1308", "-12", "-5", false, true, 1308000000u},
        {"1308", "+3", "x", true, true, 1308000000u}, // with AGC any gain text passes
        {"0.0000004", "0", "30", false, true, 0u},    // positive, rounds to 0 Hz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre + " " + c.ppm + " " + c.gain);
        TConfigurationTexts texts = Defaults();
        texts.CenterFrequencyMHz = c.centre;
        texts.Ppm = c.ppm;
        texts.Gain = c.gain;
        texts.Agc = c.agc;
        const Outcome outcome = Validate(texts);
        EXPECT_EQ(outcome.valid, c.valid) << outcome.message;
        EXPECT_EQ(outcome.applied.CenterFrequencyHz, c.centreHz);
    }
}

// Validation writes into applied in stages. A failure therefore leaves whatever was stored before
// the failing rule, and keeps the previous values for everything after it.
TEST(ReceiverConfiguration, LateFailureKeepsTheBasicValuesButNotThePlan) {
    TAppliedConfiguration applied;
    TPulseAssistantInput input;
    TPulseAssistantOutput output;
    std::string message;
    ASSERT_TRUE(ValidateReceiverConfiguration(Defaults(), false, applied, input, output, message));
    // Snapshot of a successful run, used to tell values kept from the last run apart from values
    // written by the failing one.
    const TAppliedConfiguration good = applied;

    TConfigurationTexts texts = Defaults();
    texts.CenterFrequencyMHz = "1420.0";
    texts.InternalFftSize = "4096";
    // Index 4 fails the window rule after the centre and FFT size have already been stored.
    texts.FftWindowIndex = 4;
    EXPECT_FALSE(ValidateReceiverConfiguration(texts, false, applied, input, output, message));
    EXPECT_EQ(message, "Please select a valid FFT window.");
    EXPECT_EQ(applied.CenterFrequencyHz, 1420000000u); // stored before the window rule
    EXPECT_EQ(applied.InternalFftSize, 4096u);
    EXPECT_EQ(applied.FftWindowType, good.FftWindowType);
    // The plan fields still hold the earlier 1024-point plan, not one for 4096.
    EXPECT_EQ(applied.TsampSec, good.TsampSec);
    EXPECT_EQ(applied.ExpectedFileBytes, good.ExpectedFileBytes);

    // Before the stores nothing changes at all.
    texts = Defaults();
    // 99999 MHz fails the range rule before any store, so the centre from the previous call
    // survives.
    texts.CenterFrequencyMHz = "99999";
    const TAppliedConfiguration before = applied;
    EXPECT_FALSE(ValidateReceiverConfiguration(texts, false, applied, input, output, message));
    EXPECT_EQ(applied.CenterFrequencyHz, before.CenterFrequencyHz);

    // A planner failure leaves its own record reset.
    texts = Defaults();
    // The pulse width is stored as 1e12 ms / 1000 = 1e9 s before the planner refuses it. The
    // planner's output is reset, but TargetSpectra keeps the earlier plan's value.
    texts.PulseWidthMs = "1e12";
    EXPECT_FALSE(ValidateReceiverConfiguration(texts, false, applied, input, output, message));
    EXPECT_EQ(output.Quality, "INVALID");
    EXPECT_EQ(output.Spectra, 0u);
    EXPECT_EQ(applied.TargetSpectra, good.TargetSpectra);
    EXPECT_DOUBLE_EQ(applied.PulseWidthSec, 1e9);
}

class OutputParameterTextsTest : public ::testing::TestWithParam<RegionalCase> {};

TEST_P(OutputParameterTextsTest, StartupDefaultsInTheRegionalSeparator) {
    // RegionalScope switches the regional settings for this case. Expected texts with decimals go
    // through RegionalScope::Regional so they match that case's decimal mark.
    RegionalScope scope(GetParam());
    const Outcome outcome = Validate(Defaults());
    ASSERT_TRUE(outcome.valid);
    const TOutputParameterTexts texts = OutputParameterTexts(outcome.applied, outcome.plannerOutput.Quality);
    // 1 / 2.4 MHz = 0.416667 us.
    EXPECT_EQ(texts.IqSampleTime, RegionalScope::Regional("0.416667 us"));
    // 2.4 MHz / 1024 = 2343.75 Hz, shown as 2.344 kHz.
    EXPECT_EQ(texts.ChannelWidth, RegionalScope::Regional("2.344 kHz"));
    EXPECT_EQ(texts.FftDuration, RegionalScope::Regional("0.426667 ms"));
    // Integer texts such as the FFT count and the spectra have no decimal mark, so they are
    // compared as they are.
    EXPECT_EQ(texts.Averaging, "5 FFT");
    EXPECT_EQ(texts.Tsamp, RegionalScope::Regional("2.133333 ms"));
    EXPECT_EQ(texts.PulseCoverage, RegionalScope::Regional("9.38 samples/pulse"));
    EXPECT_EQ(texts.Quality, "GOOD");
    EXPECT_EQ(texts.Spectra, "281250");
    // The file size 1152000295 bytes / 2^30 = 1.0729, shown as 1.07 GiB.
    EXPECT_EQ(texts.ExpectedSize, RegionalScope::Regional("1.07 GiB"));
    // The hint carries the exact byte count of data plus header.
    EXPECT_NE(texts.ExpectedSizeHint.find("1152000295"), std::string::npos) << texts.ExpectedSizeHint;
    EXPECT_EQ(texts.ActualDuration, RegionalScope::Regional("600.000000 s"));
    EXPECT_EQ(texts.BandWatchInfo,
              RegionalScope::Regional("Fs = 2.400 MSPS   |   N = 1024   |   Channel width = 2.344 kHz"));
}

INSTANTIATE_TEST_SUITE_P(Regional, OutputParameterTextsTest, ::testing::ValuesIn(kRegionalCases),
                         tessoral_test::RegionalCaseName);

TEST(ReceiverConfiguration, PageListsAndTexts) {
    EXPECT_EQ(SampleRateList(0),
              (std::vector<std::string>{"0.250", "1.024", "1.200", "1.800", "2.048", "2.400"}));
    EXPECT_EQ(SampleRateList(1), (std::vector<std::string>{"2.500", "10.000"}));
    // The default index points at the top RTL-SDR rate, and at the lower of the two AirSpy rates.
    EXPECT_EQ(SampleRateList(0)[DefaultSampleRateIndex(0)], "2.400");
    EXPECT_EQ(SampleRateList(1)[DefaultSampleRateIndex(1)], "2.500");

    EXPECT_EQ(FftWindowHelpText(1), "Less nearby leakage than Hann.\nMore leakage far from strong signals.");
    EXPECT_EQ(FftWindowHelpText(2), "Lower leakage than Hann.\nWider peaks; less frequency detail.");
    EXPECT_EQ(FftWindowHelpText(3),
              "Very low leakage from strong signals.\nWidest peaks; less frequency detail.");
    // Index 0 and out-of-range indexes all give the same help text.
    for (int index : {0, -1, 4})
        EXPECT_EQ(FftWindowHelpText(index),
                  "Balances leakage and frequency detail.\nLess rejection than Blackman-Harris.");

    // A typed gain is kept when it reads as a number from 0 to 21, with a comma accepted as the
    // decimal mark, as in 7,5. Anything else, including 30.0, 21.5, -0.5 and empty text, becomes
    // 10.
    const std::pair<const char*, const char*> gains[] = {
        {"30.0", "10"}, {"21", "21"},  {"0", "0"}, {"-0.5", "10"},
        {"21.5", "10"}, {"abc", "10"}, {"", "10"}, {"7,5", "7,5"},
    };
    for (const auto& [typed, kept] : gains)
        EXPECT_EQ(AirspyGainOnSwitch(typed), kept) << typed;
}

TEST(ReceiverConfiguration, DecimalIntegersAndTrimming) {
    EXPECT_EQ(ParseDecimalInt32("1024"), 1024);
    EXPECT_EQ(ParseDecimalInt32("-7"), -7);
    EXPECT_EQ(ParseDecimalInt32("+7"), 7);
    // The minimum is written as -2147483647 - 1 so that the literal stays an int.
    EXPECT_EQ(ParseDecimalInt32("-2147483648"), -2147483647 - 1);
    // Only an optional sign followed by digits within the 32-bit range is accepted. A leading
    // blank, a decimal point, hex, overflow and trailing letters all throw, with the text quoted
    // in the message.
    for (const char* bad : {"", "+", "-", "+-1", "1.0", " 1", "0x10", "2147483648", "12a"}) {
        try {
            ParseDecimalInt32(bad);
            ADD_FAILURE() << bad;
        } catch (const ConversionError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("'") + bad + "' is not a valid integer value");
        }
    }
    // Spaces, tabs, CR and LF are removed only at the ends; the inner space is kept.
    EXPECT_EQ(TrimBlanks(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimBlanks("   "), "");
}

} // namespace
