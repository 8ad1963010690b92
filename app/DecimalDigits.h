// A double rounded to a number of significant decimal digits, as digit text and exponent, without the
// C library's locale: the one source of decimal digits for JsonNumber and FormatFloat.
#pragma once

#include <string>

struct DecimalDigits {
    bool negative = false;
    // Significant digits without trailing zeros; "0" for zero.
    std::string digits;
    // The value is 0.digits x 10^exponent.
    int exponent = 0;
};

// `value` must be finite; `significant` is 1 to 17.
DecimalDigits RoundToSignificantDigits(double value, int significant);
