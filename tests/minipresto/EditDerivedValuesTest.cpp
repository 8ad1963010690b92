#include "minipresto/EditDerivedValues.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr double kTsamp64us = 64e-6;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SuggestProfileBins, LargestPowerOfTwoUnderHalfThePeriodBetween8And4096) {
    const struct {
        double periodMs;
        std::int32_t bins;
        double samplesPerPeriod; // period / tsamp, worked out by hand
    } cases[] = {
        {714.52, 4096, 11164.375}, // R / 2 = 5582 would allow 4096 at most anyway: the cap
        {50.0, 256, 781.25},       // R / 2 = 390.6: 256 <= 390.6 < 512
        {1.0, 8, 15.625},          // R / 2 below 16: the floor of 8
        {2.048, 16, 32.0},         // R / 2 = 16 exactly admits 16
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.periodMs);
        TMPBinSuggestion s;
        ASSERT_TRUE(SuggestProfileBins(c.periodMs, kTsamp64us, s));
        EXPECT_EQ(s.Bins, c.bins);
        EXPECT_NEAR(s.SamplesPerPeriod, c.samplesPerPeriod, 1e-9 * c.samplesPerPeriod);
        EXPECT_NEAR(s.MsPerBin, c.periodMs / c.bins, 1e-12);
        EXPECT_NEAR(s.SamplesPerBin, c.samplesPerPeriod / c.bins, 1e-9);
    }
}

TEST(SuggestProfileBins, RefusesWhatCannotBeFolded) {
    const struct {
        double periodMs;
        double tsamp;
    } refused[] = {
        {0.0, kTsamp64us},      {-5.0, kTsamp64us}, {kNaN, kTsamp64us}, {714.52, 0.0},
        {714.52, -1e-3},        {714.52, kNaN},     {714.52, 1e-300}, // a hostile header: more samples per
                                                                      // period than any count holds
        {INFINITY, kTsamp64us},
    };
    for (const auto& r : refused) {
        TMPBinSuggestion s;
        EXPECT_FALSE(SuggestProfileBins(r.periodMs, r.tsamp, s)) << r.periodMs << " " << r.tsamp;
        EXPECT_EQ(s.Bins, 0);
    }
}

TEST(DmShiftSamples, DelayAcrossTheBandEdgesInSamples) {
    // 256 channels from 1420 MHz down by 0.5 MHz: the band runs from 1292.5 to 1420 MHz.
    const double low = 1292.5, high = 1420.0, dm = 26.7641;
    const double expected = 4148.808 * dm * (1.0 / (low * low) - 1.0 / (high * high)) / kTsamp64us;
    ASSERT_NEAR(expected, 178.130, 5e-4); // the figure an astronomer would quote for this band

    double shift = -1.0;
    ASSERT_TRUE(DmShiftSamples(dm, 1420.0, -0.5, 256, kTsamp64us, shift));
    EXPECT_NEAR(shift, expected, 1e-9);
    // The same edges listed upwards give the same shift.
    ASSERT_TRUE(DmShiftSamples(dm, 1292.5, 0.5, 256, kTsamp64us, shift));
    EXPECT_NEAR(shift, expected, 1e-9);
    ASSERT_TRUE(DmShiftSamples(0.0, 1420.0, -0.5, 256, kTsamp64us, shift));
    EXPECT_EQ(shift, 0.0);
    // One channel has no band to cross.
    ASSERT_TRUE(DmShiftSamples(dm, 1420.0, -0.5, 1, kTsamp64us, shift));
    EXPECT_EQ(shift, 0.0);
}

TEST(DmShiftSamples, RefusesBadInputWithoutWalkingTheChannels) {
    double shift = 0.0;
    // A hostile channel count is two edges like any other: no loop over the channels.
    ASSERT_TRUE(DmShiftSamples(10.0, 1500.0, -1e-7, std::numeric_limits<std::int32_t>::max(), 1e-3, shift));
    EXPECT_TRUE(std::isfinite(shift));
    const struct {
        const char* name;
        double dm, fch1, foff;
        std::int32_t nchans;
        double tsamp;
    } refused[] = {
        {"negative DM", -1.0, 1420.0, -0.5, 256, kTsamp64us},
        {"NaN DM", kNaN, 1420.0, -0.5, 256, kTsamp64us},
        {"no channels", 26.0, 1420.0, -0.5, 0, kTsamp64us},
        {"zero tsamp", 26.0, 1420.0, -0.5, 256, 0.0},
        {"NaN tsamp", 26.0, 1420.0, -0.5, 256, kNaN},
        {"band below zero", 26.0, 100.0, -1.0, 256, kTsamp64us},
        {"NaN frequency", 26.0, kNaN, -0.5, 256, kTsamp64us},
        {"frequency so small the delay overflows", 26.0, 1e-300, 1.0, 2, kTsamp64us},
        {"tsamp so small no count holds the delay", 26.0, 1420.0, -0.5, 256, 1e-300},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(DmShiftSamples(r.dm, r.fch1, r.foff, r.nchans, r.tsamp, shift)) << r.name;
}

} // namespace
