/*
 * Rounds by letting std::to_chars write scientific notation with significant - 1 decimals. It then
 * keeps the digits before the 'e', drops trailing zeros and turns the printed exponent into the
 * 0.digits form.
 */
#include "app/DecimalDigits.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

DecimalDigits RoundToSignificantDigits(double value, int significant) {
    DecimalDigits result;
    if (!std::isfinite(value) || significant < 1 || significant > 17)
        throw std::invalid_argument("RoundToSignificantDigits needs a finite value and 1 to 17 digits");
    result.negative = std::signbit(value);
    if (value == 0.0) {
        result.negative = false;
        result.digits.assign(1, '0');
        return result;
    }
    // std::to_chars rounds correctly and never looks at the locale: "-d.ddde+XX".
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, significant - 1);
    if (error != std::errc())
        throw std::runtime_error("number formatting failed");
    const char* p = buffer;
    for (; p < end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            result.digits.push_back(*p);
    }
    int exponent10 = 0;
    // The exponent text carries a sign; integer from_chars takes '-' but not '+', so a '+' is
    // skipped.
    if (p < end)
        std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent10);
    while (result.digits.size() > 1 && result.digits.back() == '0')
        result.digits.pop_back();
    // Example: 1234.5 with 3 digits prints "1.23e+03", giving digits "123" and exponent 4.
    result.exponent = exponent10 + 1;
    return result;
}
