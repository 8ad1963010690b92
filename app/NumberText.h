// The number texts of the analysis pages, reports, grids and plots as whole strings with the user's
// regional decimal separator (platform/RegionalSettings.h; tests choose it with
// SetRegionalLocaleForTesting), no digit grouping and no C library locale. The digits come from the one
// formatter of the program (app/DecimalFormat.h), which data files of millions of rows call directly
// with a separator they read once. NaN and infinities are "NAN", "INF" and "-INF" in every form.
#pragma once

#include <cstdint>
#include <string>

// Rounded to `precision` significant digits and written with exactly `decimals` decimals
// (FormatFixed(0.214356, 3, 12) is "0.214"); an integer part of more than `precision` digits gives the
// general form with `precision` digits instead.
std::string FormatFixed(double value, int decimals, int precision = 15);

// One digit, the separator, precision - 1 digits, "E", the exponent's sign and at least
// `exponentDigits` digits, none of them leading zeros when more than 4 are asked:
// FormatScientific(1, 12, 3) is "1.00000000000E+000", FormatScientific(1.23456789012e-7, 12, 6)
// "1.23456789012E-7".
std::string FormatScientific(double value, int precision, int exponentDigits);

// At most `precision` significant digits without trailing zeros: fixed-point from 0.0001 up while the
// integer part fits, otherwise "1.5E-5", "1E20" (no '+', no leading zeros in the exponent).
std::string FormatGeneral(double value, int precision = 15);

// Decimal digits with a leading '-' when negative; 64-bit counts in full.
std::string FormatInteger(std::int64_t value);

// The pattern "+0.000;-0.000;0.000": three decimals, '+' or '-' before a value that does not round to
// zero, no sign before one that does.
std::string FormatSignedFixed3(double value);
