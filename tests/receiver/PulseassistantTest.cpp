// The observation planner: golden plans worked out by hand from the sample rate, FFT size, channels
// and pulse, the input rules in their order, the grade boundaries and counts that do not fit.
#include "receiver/Pulseassistant.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr std::uint32_t kFloat32Bytes = 4;

struct GoldenPlan {
    const char* name;
    TPulseAssistantInput input;
    std::uint32_t ffts;
    double tsampSec;
    double pulseSamples;
    std::uint64_t spectra;
    std::uint64_t dataBytes;
    double durationSec;
    const char* quality;
};

// Each row's numbers come from the planning rules by hand: FFT duration = FFT size / rate, frames =
// floor(pulse width / desired samples / FFT duration) (at least 1), tsamp = frames x FFT duration.
const GoldenPlan kGoldenPlans[] = {
    // 1024 / 2.4 MHz = 0.4266667 ms; 2.5 ms target -> 5 frames; 600 s / 2.1333 ms = 281250.
    {"StartupDefaults",
     {2400000, 1024, 1024, 600.0, 0.020, 8},
     5,
     5 * 1024 / 2400000.0,
     9.375,
     281250,
     281250ull * 1024 * 4,
     600.0,
     "GOOD"},
    // 4096 / 10 MHz = 0.4096 ms against a 62.5 us target: ratio 0.15, one frame.
    {"Airspy10Msps",
     {10000000, 4096, 1024, 600.0, 0.001, 16},
     1,
     0.0004096,
     2.44140625,
     1464843,
     5999996928ull,
     1464843 * 0.0004096,
     "POOR"},
    // 1024 / 2.048 MHz = 0.5 ms against 1.25 ms -> 2 frames, tsamp exactly 1 ms.
    {"ExactlyFiveSamples",
     {2048000, 1024, 256, 10.0, 0.005, 4},
     2,
     0.001,
     5.0,
     10000,
     10240000,
     10.0,
     "ACCEPTABLE"},
    // A day and a half second at 4096 channels: 86400.5 s x 2.4 MHz / 4096 = 50625292.97 spectra, far
    // above 4 GiB of float32 samples.
    {"DayLongAbove4GiB",
     {2400000, 4096, 4096, 86400.5, 0.0001, 2},
     1,
     4096 / 2400000.0,
     0.0001 / (4096 / 2400000.0),
     50625292,
     50625292ull * 4096 * 4,
     50625292 * (4096 / 2400000.0),
     "POOR"},
    // Observation shorter than one tsamp still gives one spectrum.
    {"ShorterThanOneTsamp",
     {2400000, 1024, 1024, 0.001, 0.020, 8},
     5,
     5 * 1024 / 2400000.0,
     9.375,
     1,
     1024 * 4,
     5 * 1024 / 2400000.0,
     "GOOD"},
};

class PulseAssistantGolden : public ::testing::TestWithParam<GoldenPlan> {};

TEST_P(PulseAssistantGolden, PlansAsWorkedOutByHand) {
    const GoldenPlan& plan = GetParam();
    TPulseAssistantOutput output;
    std::string message = "stale";
    ASSERT_TRUE(ComputePulseAssistant(plan.input, output, kFloat32Bytes, message)) << message;
    EXPECT_EQ(message, "");
    const double rate = plan.input.SampleRateHz;
    EXPECT_DOUBLE_EQ(output.IqSampleTimeSec, 1.0 / rate);
    EXPECT_DOUBLE_EQ(output.ChannelWidthHz, rate / plan.input.OutputChannels);
    EXPECT_DOUBLE_EQ(output.FftDurationSec, plan.input.FftSize / rate);
    EXPECT_DOUBLE_EQ(output.TargetTsampSec, plan.input.PulseWidthSec / plan.input.DesiredPulseSamples);
    EXPECT_EQ(output.FftsPerIntegration, plan.ffts);
    EXPECT_NEAR(output.TsampSec, plan.tsampSec, 1e-15);
    EXPECT_NEAR(output.ActualPulseSamples, plan.pulseSamples, 1e-9);
    EXPECT_EQ(output.Spectra, plan.spectra);
    EXPECT_EQ(output.DataBytes, plan.dataBytes);
    EXPECT_NEAR(output.DurationSec, plan.durationSec, 1e-9);
    EXPECT_EQ(output.Quality, plan.quality);
}

INSTANTIATE_TEST_SUITE_P(Plans, PulseAssistantGolden, ::testing::ValuesIn(kGoldenPlans),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PulseAssistant, ByteCountsAboveFourGiBStayExact) {
    // 2^32 bytes would wrap a 32-bit count to 0; one more spectrum than that must stay exact.
    TPulseAssistantInput input{2048000, 2048, 2048, 0.0, 0.001, 2};
    const double tsamp = 2048 / 2048000.0; // exactly 1 ms
    input.ObservationTimeSec = (524288 + 0.5) * tsamp;
    TPulseAssistantOutput output;
    std::string message;
    ASSERT_TRUE(ComputePulseAssistant(input, output, kFloat32Bytes, message)) << message;
    EXPECT_EQ(output.Spectra, 524288u);
    EXPECT_EQ(output.DataBytes, 4294967296ull);
}

TEST(PulseAssistant, InputRulesInTheirOrder) {
    struct Case {
        TPulseAssistantInput input;
        std::uint32_t bytesPerChannel;
        const char* message;
    };
    const TPulseAssistantInput good{2400000, 1024, 1024, 600.0, 0.020, 8};
    auto with = [&good](auto change) {
        TPulseAssistantInput input = good;
        change(input);
        return input;
    };
    const Case cases[] = {
        {TPulseAssistantInput(), 4, "Sample rate must be greater than zero."},
        {with([](auto& i) {
             i.SampleRateHz = 0;
             i.FftSize = 3;
         }),
         4, "Sample rate must be greater than zero."},
        {with([](auto& i) { i.FftSize = 1; }), 4, "Internal FFT size must be at least 2."},
        {with([](auto& i) { i.FftSize = 1000; }), 4, "Internal FFT size must be a power of two."},
        {with([](auto& i) { i.OutputChannels = 1; }), 4, "Output channel count must be at least 2."},
        {with([](auto& i) { i.OutputChannels = 100; }), 4, "Output channel count must be a power of two."},
        {with([](auto& i) { i.OutputChannels = 4096; }), 4,
         "Internal FFT size must be greater than or equal to output channels."},
        {with([](auto& i) { i.ObservationTimeSec = 0.0; }), 4, "Observation time must be greater than zero."},
        {with([](auto& i) { i.ObservationTimeSec = std::nan(""); }), 4,
         "Observation time must be greater than zero."},
        {with([](auto& i) { i.PulseWidthSec = -1.0; }), 4, "Expected pulse width must be greater than zero."},
        {with([](auto& i) { i.DesiredPulseSamples = 1; }), 4, "Desired pulse samples must be at least 2."},
        {good, 0, "Bytes per filterbank channel must be greater than zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TPulseAssistantOutput output;
        output.Spectra = 7;
        output.Quality = "GOOD";
        std::string message;
        EXPECT_FALSE(ComputePulseAssistant(c.input, output, c.bytesPerChannel, message));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(output.Spectra, 0u);
        EXPECT_EQ(output.FftsPerIntegration, 0u);
        EXPECT_EQ(output.Quality, "INVALID");
    }
}

TEST(PulseAssistant, PulseWidthBeyondThe32BitFrameCountIsRefused) {
    // 256 / 2.4 MHz = 106.7 us per frame; a 1e6 s pulse over 2 samples needs 4.7e9 frames.
    TPulseAssistantInput input{2400000, 256, 256, 600.0, 1.0e6, 2};
    TPulseAssistantOutput output;
    std::string message;
    EXPECT_FALSE(ComputePulseAssistant(input, output, kFloat32Bytes, message));
    EXPECT_EQ(message, "Expected pulse width is too large for this FFT size and sample rate: more than "
                       "4294967295 FFTs would be integrated per spectrum.");
    EXPECT_EQ(output.FftsPerIntegration, 0u);
    EXPECT_EQ(output.Quality, "INVALID");

    // Just inside the range: 4.2e9 frames are planned as they are, never wrapped.
    const double frameSec = 256 / 2400000.0;
    input.PulseWidthSec = 2 * 4.2e9 * frameSec;
    input.ObservationTimeSec = 1.0e9;
    ASSERT_TRUE(ComputePulseAssistant(input, output, kFloat32Bytes, message)) << message;
    EXPECT_GE(output.FftsPerIntegration, 4199999999u);
    EXPECT_LE(output.FftsPerIntegration, 4200000000u);
}

TEST(PulseAssistant, ObservationBeyondA64BitByteCountIsRefused) {
    TPulseAssistantInput input{2400000, 1024, 1024, 1.0e300, 0.020, 8};
    TPulseAssistantOutput output;
    std::string message;
    EXPECT_FALSE(ComputePulseAssistant(input, output, kFloat32Bytes, message));
    EXPECT_EQ(message, "Observation time is too long: the expected data size exceeds a 64-bit byte count.");
    // 1e16 spectra fit 64 bits, but their 4 KiB each do not.
    input.ObservationTimeSec = 1.0e16 * (5 * 1024 / 2400000.0);
    EXPECT_FALSE(ComputePulseAssistant(input, output, kFloat32Bytes, message));
    EXPECT_EQ(output.DataBytes, 0u);
}

TEST(PulseQualityGrade, Boundaries) {
    const std::pair<double, const char*> cases[] = {
        {10.0, "EXCELLENT"},   {1e9, "EXCELLENT"},  {9.99, "GOOD"},     {8.0, "GOOD"},
        {7.999, "ACCEPTABLE"}, {5.0, "ACCEPTABLE"}, {4.99, "MARGINAL"}, {3.0, "MARGINAL"},
        {2.99, "POOR"},        {0.0, "POOR"},       {-1.0, "POOR"},     {std::nan(""), "POOR"},
    };
    for (const auto& [samples, grade] : cases)
        EXPECT_EQ(PulseQualityGrade(samples), grade) << samples;
}

} // namespace
