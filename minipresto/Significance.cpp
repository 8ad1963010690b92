/*
 * Turns test statistics into significances. UpperIncompleteGammaQ evaluates the regularized upper
 * incomplete gamma function from LogGamma with either a series or a continued fraction, depending
 * on where x lies against a + 1. SigmaFromTailProbability inverts the one-sided normal tail by
 * bisection on ComplementaryErf. Results that could turn NaN are clamped towards "no
 * significance".
 */
#include "minipresto/Significance.h"

#include <cmath>

namespace {

constexpr int kMaxIterations = 300;
constexpr double kRelativeTolerance = 3e-14;
constexpr double kTinyFloor = 1e-300; // keeps the continued fraction's divisions finite

constexpr double kSigmaCeiling = 38.0;
constexpr int kBisectionSteps = 120;
constexpr double kSqrt2 = 1.4142135623730951;

// Into [0, 1]. Arguments near the top of the double range can overflow an intermediate into NaN; the
// caller then gets `undefinedAs`, chosen so that no significance is claimed.
double ClampUnit(double value, double undefinedAs) {
    if (std::isnan(value))
        return undefinedAs;
    if (value < 0.0)
        return 0.0;
    if (value > 1.0)
        return 1.0;
    return value;
}

} // namespace

double LowerGammaSeries(double a, double x, double logGammaA) {
    double ap = a;
    double term = 1.0 / a;
    double sum = term;
    // Stops once a term is below 3e-14 of the running sum, or after 300 terms.
    for (int n = 1; n <= kMaxIterations; ++n) {
        ap += 1.0;
        term *= x / ap;
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * kRelativeTolerance)
            break;
    }
    // The prefactor is formed as one exponent, a ln x - x - ln Gamma(a), so the separate large
    // powers never overflow. A NaN becomes 0, which makes Q equal 1.
    return ClampUnit(sum * std::exp(a * std::log(x) - x - logGammaA), 0.0);
}

double UpperGammaContinuedFraction(double a, double x, double logGammaA) {
    double b = x + 1.0 - a;
    double c = 1.0 / kTinyFloor;
    double d = 1.0 / b;
    double h = d;
    // Running ratios c and d update the product h. A near-zero denominator is nudged to kTinyFloor
    // so the next division stays finite, and the loop stops when a factor changes h by less than
    // 3e-14.
    for (int i = 1; i <= kMaxIterations; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < kTinyFloor)
            d = kTinyFloor;
        c = b + an / c;
        if (std::fabs(c) < kTinyFloor)
            c = kTinyFloor;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < kRelativeTolerance)
            break;
    }
    // A NaN here becomes 1, no significance.
    return ClampUnit(std::exp(a * std::log(x) - x - logGammaA) * h, 1.0);
}

// Meant for x > 0, because of the division by x; UpperIncompleteGammaQ only calls it with a > 0.
double LogGamma(double x) {
    static constexpr double kCoefficients[6] = {76.18009172947146,     -86.50532032941677,
                                                24.01409824083091,     -1.231739572450155,
                                                0.1208650973866179e-2, -0.5395239384953e-5};
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double series = 1.000000000190015;
    for (int j = 0; j < 6; ++j)
        series += kCoefficients[j] / (x + (j + 1));
    return std::log(2.5066282746310005 * series / x) - tmp;
}

double UpperIncompleteGammaQ(double a, double x) {
    // Written as negations so that a NaN argument also lands here: a probability of 1, not a NaN.
    if (!(a > 0.0) || !(x > 0.0))
        return 1.0;
    const double logGammaA = LogGamma(a);
    // Below a + 1 the lower series is summed and complemented; at or above it the continued
    // fraction gives Q directly.
    if (x < a + 1.0)
        return 1.0 - LowerGammaSeries(a, x, logGammaA);
    return UpperGammaContinuedFraction(a, x, logGammaA);
}

double ComplementaryErf(double x) {
    // Worked on |x| and reflected, since erfc(-z) = 2 - erfc(z); at x = 0, t is 1 and r comes out
    // near 1.
    const double z = std::fabs(x);
    const double t = 1.0 / (1.0 + 0.5 * z);
    const double r =
        t *
        std::exp(-z * z - 1.26551223 +
                 t * (1.00002368 +
                      t * (0.37409196 +
                           t * (0.09678418 +
                                t * (-0.18628806 +
                                     t * (0.27886807 +
                                          t * (-1.13520398 +
                                               t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
    return x >= 0.0 ? r : 2.0 - r;
}

double SigmaFromTailProbability(double p) {
    // A p of 0.5 or more, or a NaN, gives 0 sigma; p of 0 or below saturates at 38.
    if (!(p < 0.5))
        return 0.0;
    if (p <= 0.0)
        return kSigmaCeiling;
    double lo = 0.0;
    double hi = kSigmaCeiling;
    // The tail falls as sigma rises, so a tail still above p moves lo up. 120 halvings shrink [0,
    // 38] far below double resolution. Example: p = 0.00135 settles near 3.
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double mid = (lo + hi) * 0.5;
        const double tail = 0.5 * ComplementaryErf(mid / kSqrt2);
        if (tail > p)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) * 0.5;
}
