// Chi-square tail probabilities and Gaussian-equivalent significances: the fold, the period search,
// the noise calibration and the phase scramble turn their statistics into p-values and sigmas here.
// Pure functions of doubles; they never fail and never return NaN for a finite argument.
#pragma once

// ln Γ(x) for x > 0, from a six-term rational series (absolute error about 2e-10).
double LogGamma(double x);

// Regularised upper incomplete gamma function Q(a, x) in [0, 1]. 1 when a <= 0, x <= 0 or either is NaN.
// A chi-square χ² with k degrees of freedom has the upper-tail probability Q(k / 2, χ² / 2).
double UpperIncompleteGammaQ(double a, double x);

// The two evaluations that UpperIncompleteGammaQ chooses between (x < a + 1: the series), for a > 0,
// x > 0 and logGammaA = LogGamma(a); at most 300 terms each, relative tolerance 3e-14.
// Lower regularised gamma P(a, x) by its power series, clamped to [0, 1].
double LowerGammaSeries(double a, double x, double logGammaA);
// Upper regularised gamma Q(a, x) by its continued fraction (modified Lentz), clamped to [0, 1].
double UpperGammaContinuedFraction(double a, double x, double logGammaA);

// erfc(x) from a Chebyshev-fitted exponential (fractional error below 1.2e-7 everywhere).
double ComplementaryErf(double x);

// The z >= 0 whose one-sided standard normal upper tail is p, found by bisection in [0, 38]:
// 0 for p >= 0.5 (or NaN), 38 for p <= 0 and for every p below the tail at 38.
double SigmaFromTailProbability(double p);
