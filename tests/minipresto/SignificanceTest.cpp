// The significance functions against values measured independently (scipy's gammaincc, norm.isf and
// erfc; the C library's erfc), and their guards.
#include "minipresto/Significance.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// One reference point of the regularised upper incomplete gamma function, with q taken from the
// named library.
struct TGammaCase {
    double a;
    double x;
    double q; // scipy.special.gammaincc(a, x)
};

constexpr TGammaCase kGammaCases[] = {
    {31.5, 40.0, 0.0728954893246227},   {49.5, 49.5, 0.4810969124082639},
    {0.5, 0.01, 0.887537083981715},     {2.0, 3.0, 0.1991482734714558},
    {49.5, 75.0, 7.204453957169282e-4}, {1023.5, 1100.0, 9.527355933091109e-3},
    {1.5, 30.0, 5.878230727906921e-13}, {31.5, 200.0, 1.683970337073224e-50},
};

TEST(Significance, UpperIncompleteGammaMatchesMeasuredValues) {
    for (const TGammaCase& c : kGammaCases) {
        const double q = UpperIncompleteGammaQ(c.a, c.x);
        // The error is measured relative to q, so it still means something in the far tail, where
        // q is 1.7e-50 and any absolute bound would pass.
        EXPECT_LT(std::fabs(q - c.q) / c.q, 1e-9) << "Q(" << c.a << ", " << c.x << ") = " << q;
    }
}

TEST(Significance, UpperIncompleteGammaGuardsGiveOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Q(a, 0) is 1 by definition. A non-positive a, a negative x or a NaN in either argument also
    // returns 1, which reads as no significance.
    const double cases[][2] = {{3.0, 0.0}, {0.0, 5.0}, {-1.0, 5.0}, {3.0, -2.0}, {nan, 5.0}, {3.0, nan}};
    for (const auto& c : cases)
        EXPECT_EQ(UpperIncompleteGammaQ(c[0], c[1]), 1.0) << c[0] << ", " << c[1];
}

TEST(Significance, SwitchPointBelongsToContinuedFraction) {
    for (double a : {0.5, 3.5, 49.5, 2047.5}) {
        const double g = LogGamma(a);
        // At x = a + 1 exactly, the continued fraction must be used, and at the next double below
        // it, one minus the series. Both are compared bit for bit, so moving the switch point or
        // changing its comparison fails here.
        EXPECT_EQ(UpperIncompleteGammaQ(a, a + 1.0), UpperGammaContinuedFraction(a, a + 1.0, g)) << a;
        const double below = std::nextafter(a + 1.0, 0.0);
        EXPECT_EQ(UpperIncompleteGammaQ(a, below), 1.0 - LowerGammaSeries(a, below, g)) << a;
    }
}

// Degrees of freedom from 1 to 4095 and statistics from a hundredth of the mean to far in the tail,
// plus arguments near the double range: always a number in [0, 1], and in bounded time.
TEST(Significance, UpperIncompleteGammaStaysInUnitInterval) {
    // a is half the degrees of freedom: it starts at 0.5 and grows by a factor of 1.7 while it
    // stays at or below 2047.5.
    for (double a = 0.5; a <= 2047.5; a *= 1.7) {
        for (double ratio : {0.01, 0.3, 0.99, 1.0, 1.01, 2.0, 5.0, 50.0, 1e6}) {
            const double q = UpperIncompleteGammaQ(a, a * ratio);
            EXPECT_TRUE(q >= 0.0 && q <= 1.0) << a << " " << ratio << " " << q;
        }
    }
    const double huge = std::numeric_limits<double>::max();
    // Extremes near the double range: the largest a and x, a tiny a, and an x far larger or far
    // smaller than a.
    for (const auto& c : {std::pair{huge, huge}, std::pair{huge, 2.0}, std::pair{2.0, huge},
                          std::pair{1e-300, 1e-300}, std::pair{1e300, 1e299}, std::pair{1e-300, 1e300}}) {
        const double q = UpperIncompleteGammaQ(c.first, c.second);
        EXPECT_TRUE(q >= 0.0 && q <= 1.0) << c.first << " " << c.second << " " << q;
    }
}

TEST(Significance, ComplementaryErfWithinItsFittedAccuracy) {
    const double measured[][2] = {{0.5, 0.4795001222}, {1.0, 0.1572992071}, {2.0, 0.0046777350}};
    for (const auto& m : measured)
        EXPECT_NEAR(ComplementaryErf(m[0]), m[1], 1.2e-7) << m[0];
    EXPECT_NEAR(ComplementaryErf(0.0), 1.0, 1.2e-7);
    // Steps of 0.25 are exact in binary, so x passes through 0 exactly. The relative bound is
    // tightest in the tail, where erfc(6) is near 2e-17.
    for (double x = -6.0; x <= 6.0; x += 0.25) {
        EXPECT_NEAR(ComplementaryErf(x), std::erfc(x), 1.2e-7 * std::erfc(x)) << x;
        if (x > 0.0) {
            // Negative arguments must give exactly the reflection 2 - erfc(x), checked with
            // equality.
            EXPECT_EQ(ComplementaryErf(-x), 2.0 - ComplementaryErf(x)) << x;
        }
    }
}

TEST(Significance, SigmaFromTailProbabilityMatchesMeasuredValues) {
    // p is a one-sided normal tail. For example, 0.15865525 gives 1 sigma, and any p of 0.5 or
    // more gives 0. A p of 0, a negative p or a subnormal p such as 1e-320 gives the cap of 38,
    // while 1e-300 still maps to about 37.05.
    const double cases[][2] = {
        {0.15865525, 1.0000000162},
        {0.0013499, 2.9999995559},
        {2.8665e-7, 5.0000010573},
        {1e-12, 7.0344838253},
        {1.0 / 2001, 3.2906673652},
        {1e-300, 37.0470962994},
        {0.5, 0.0},
        {0.6, 0.0},
        {0.0, 38.0},
        {1e-320, 38.0},
        {-1.0, 38.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SigmaFromTailProbability(c[0]), c[1], 1e-6) << c[0];
}

// A NaN chi-square reaches the sigma as p = 1: no significance, never a NaN in a report.
TEST(Significance, NanChiSquareGivesNoSignificance) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.5 * NaN stays NaN, so a NaN statistic is followed through the halving step into Q.
    const double p = UpperIncompleteGammaQ(49.5, 0.5 * nan);
    EXPECT_EQ(p, 1.0);
    EXPECT_EQ(SigmaFromTailProbability(p), 0.0);
    EXPECT_EQ(SigmaFromTailProbability(nan), 0.0);
}

TEST(Significance, LogGammaOfKnownValues) {
    // These use the known values Γ(1) = 1 and Γ(0.5) = √π. The loop below compares with
    // std::lgamma at a relative 1e-9, with the bound widening for large results.
    EXPECT_NEAR(LogGamma(1.0), 0.0, 1e-9);
    EXPECT_NEAR(LogGamma(0.5), std::log(std::sqrt(M_PI)), 1e-9);
    for (double x : {0.7, 3.0, 10.5, 120.0, 2047.5})
        EXPECT_NEAR(LogGamma(x), std::lgamma(x), 1e-9 * std::max(1.0, std::fabs(std::lgamma(x)))) << x;
}

} // namespace
