// The digit work behind every number text of the analysis: fixed, general, scientific and integer,
// appended to a caller's buffer with a separator the caller read once, so a data file of millions of
// rows formats without allocating. Rounding: the value's 18 significant digits (correctly rounded,
// locale-free), then cut at the kept place and rounded half up in magnitude. Non-finite values are
// "NAN", "INF" and "-INF"; a value that rounds to zero carries no "-".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Precision (significant digits, 2 to 18) and decimals (0 to 18) outside their range are clamped.
constexpr int kDecimalFormatMaxDigits = 18;

// `decimals` decimals after the value is cut to min(precision, E + decimals) significant digits;
// an integer part of more than `precision` digits is written in the general form instead.
void AppendFixed(std::string& out, double value, int precision, int decimals, std::string_view separator);

// At most `precision` significant digits without trailing zeros: positional from 0.0001 until the
// integer part outgrows `precision` digits, otherwise "1.5E-5", "1E15" (no '+', no leading zeros).
void AppendGeneral(std::string& out, double value, int precision, std::string_view separator);

// One digit, the separator, precision - 1 digits, "E", "+" or "-" and the exponent with at least
// `exponentDigits` digits (at least one); more than 4 asked means no leading zeros at all.
void AppendScientific(std::string& out, double value, int precision, int exponentDigits,
                      std::string_view separator);

void AppendInteger(std::string& out, std::int64_t value);
