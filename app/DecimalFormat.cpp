/*
 * Every form starts from EighteenDigits, the value's 18 correctly rounded significant digits in a
 * fixed-size Digits record. CutHalfUp then rounds that record at the place the form keeps.
 * AppendGeneralDigits chooses positional or exponent layout from the rounded exponent. AppendFixed
 * falls back to it when the integer part would need more digits than the precision, and
 * AppendScientific writes the exponent layout directly. Each function only appends to the caller's
 * string and keeps no state.
 */
#include "app/DecimalFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kStoredDigits = kDecimalFormatMaxDigits;
// Positional general form down to 0.0001, which is 0.1 x 10^-3.
constexpr int kGeneralMinExponent = -3;

// A finite nonzero magnitude as 0.d1d2... x 10^exponent, count digits kept (no heap).
struct Digits {
    char digit[kStoredDigits + 1];
    int count = 0;
    int exponent = 0;
    bool negative = false;
};

// The value's 18 significant digits; count 0 for zero.
Digits EighteenDigits(double value) {
    Digits result;
    result.negative = std::signbit(value);
    if (value == 0.0)
        return result;
    char buffer[40];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                            std::chars_format::scientific, kStoredDigits - 1);
    const char* p = buffer;
    for (; p < end && *p != 'e'; ++p) {
        // Seventeen decimals in scientific notation give exactly 18 digits once the point is
        // skipped.
        if (*p != '.')
            result.digit[result.count++] = *p;
    }
    int exponent10 = 0;
    if (error == std::errc() && p < end)
        std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent10);
    result.exponent = exponent10 + 1;
    return result;
}

// Keeps the first `keep` digits, rounding half up on the first digit cut off; a carry out of the
// leading digit raises the exponent. Keeping nothing that rounds up leaves "1" one place higher.
void CutHalfUp(Digits& digits, int keep) {
    // A zero record stays empty, and keeping at least every stored digit cuts nothing.
    if (digits.count == 0 || keep >= digits.count)
        return;
    // A negative keep puts the first digit more than one place below the kept place, so the value
    // becomes zero.
    if (keep < 0) {
        digits.count = 0;
        return;
    }
    const bool roundUp = digits.digit[keep] >= '5';
    digits.count = keep;
    if (!roundUp)
        return;
    // Example: 0.96 (digits "96", exponent 0) kept to one digit turns '9' into '0' and the loop
    // runs out. The result is "1" at exponent 1, that is 1.
    for (int i = keep - 1; i >= 0; --i) {
        if (digits.digit[i] != '9') {
            ++digits.digit[i];
            return;
        }
        digits.digit[i] = '0';
    }
    // All nines (or nothing kept): the value becomes 1 x 10^exponent.
    digits.digit[0] = '1';
    digits.count = 1;
    ++digits.exponent;
}

void DropTrailingZeros(Digits& digits) {
    while (digits.count > 0 && digits.digit[digits.count - 1] == '0')
        --digits.count;
}

bool IsZero(const Digits& digits) {
    return std::none_of(digits.digit, digits.digit + digits.count, [](char c) { return c != '0'; });
}

// Places before the first or past the last kept digit read as '0', which pads positional output
// without storing zeros.
char DigitAt(const Digits& digits, int index) {
    return index >= 0 && index < digits.count ? digits.digit[index] : '0';
}

bool AppendNonFinite(std::string& out, double value) {
    if (std::isfinite(value))
        return false;
    out += std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    return true;
}

void AppendExponent(std::string& out, int exponent, bool plusSign, int minimumDigits) {
    if (exponent < 0)
        out += '-';
    else if (plusSign)
        out += '+';
    char buffer[12];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::abs(exponent));
    const int length = static_cast<int>(end - buffer);
    if (error == std::errc() && length < minimumDigits)
        out.append(static_cast<std::size_t>(minimumDigits - length), '0');
    out.append(buffer, end);
}

void AppendGeneralDigits(std::string& out, Digits digits, int precision, std::string_view separator) {
    CutHalfUp(digits, precision);
    DropTrailingZeros(digits);
    if (digits.count == 0) {
        out += '0';
        return;
    }
    if (digits.negative)
        out += '-';
    const int exponent = digits.exponent;
    // Positional while the exponent is -3 to precision: 0.00015 has exponent -3 and prints
    // "0.00015"; 0.000015 has -4 and prints "1.5E-5".
    if (exponent >= kGeneralMinExponent && exponent <= precision) {
        if (exponent <= 0) {
            out += '0';
            out += separator;
            out.append(static_cast<std::size_t>(-exponent), '0');
            out.append(digits.digit, static_cast<std::size_t>(digits.count));
            return;
        }
        for (int i = 0; i < exponent; ++i)
            out += DigitAt(digits, i);
        if (digits.count > exponent) {
            out += separator;
            out.append(digits.digit + exponent, static_cast<std::size_t>(digits.count - exponent));
        }
        return;
    }
    out += digits.digit[0];
    if (digits.count > 1) {
        out += separator;
        out.append(digits.digit + 1, static_cast<std::size_t>(digits.count - 1));
    }
    out += 'E';
    // The stored exponent belongs to the 0.d form, so the printed one is one less: 1E15 is stored
    // with exponent 16.
    AppendExponent(out, exponent - 1, false, 1);
}

// One significant digit cannot tell 0.15 from 0.2; two is the least any form keeps.
constexpr int kMinPrecision = 2;

int ClampPrecision(int precision) {
    return std::clamp(precision, kMinPrecision, kDecimalFormatMaxDigits);
}

} // namespace

void AppendFixed(std::string& out, double value, int precision, int decimals, std::string_view separator) {
    if (AppendNonFinite(out, value))
        return;
    precision = ClampPrecision(precision);
    decimals = std::clamp(decimals, 0, kDecimalFormatMaxDigits);
    const Digits exact = EighteenDigits(value);
    Digits digits = exact;
    if (digits.count > 0)
        CutHalfUp(digits, std::min(precision, digits.exponent + decimals));
    // Tested after rounding because a carry can add an integer digit. With precision 4 and 2
    // decimals, 9999.7 rounds to 10000 and is passed unrounded to the general form, which prints
    // "1E4".
    if (!IsZero(digits) && digits.exponent > precision) {
        AppendGeneralDigits(out, exact, precision, separator);
        return;
    }
    if (IsZero(digits)) {
        // A result that rounded to zero prints unsigned, with '0' in every place.
        digits.count = 0;
        digits.exponent = 0;
    } else if (digits.negative) {
        out += '-';
    }
    // Digit i of the kept digits stands at the place 10^(exponent - 1 - i).
    if (digits.exponent <= 0) {
        out += '0';
    } else {
        for (int i = 0; i < digits.exponent; ++i)
            out += DigitAt(digits, i);
    }
    if (decimals == 0)
        return;
    out += separator;
    for (int place = 0; place < decimals; ++place)
        out += DigitAt(digits, digits.exponent + place);
}

void AppendGeneral(std::string& out, double value, int precision, std::string_view separator) {
    if (AppendNonFinite(out, value))
        return;
    AppendGeneralDigits(out, EighteenDigits(value), ClampPrecision(precision), separator);
}

void AppendScientific(std::string& out, double value, int precision, int exponentDigits,
                      std::string_view separator) {
    if (AppendNonFinite(out, value))
        return;
    precision = ClampPrecision(precision);
    Digits digits = EighteenDigits(value);
    CutHalfUp(digits, precision);
    // A zero result prints only zeros and the exponent "+0", whatever the value's own exponent
    // was.
    const bool zero = digits.count == 0 || IsZero(digits);
    if (!zero && digits.negative)
        out += '-';
    out += zero ? '0' : digits.digit[0];
    if (precision > 1) {
        out += separator;
        for (int i = 1; i < precision; ++i)
            out += zero ? '0' : DigitAt(digits, i);
    }
    out += 'E';
    // Asked for more than four exponent digits, the toolkit writes none of its leading zeros.
    constexpr int kMaxPaddedExponentDigits = 4;
    const int minimumDigits = exponentDigits > kMaxPaddedExponentDigits ? 1 : std::max(exponentDigits, 1);
    AppendExponent(out, zero ? 0 : digits.exponent - 1, true, minimumDigits);
}

void AppendInteger(std::string& out, std::int64_t value) {
    // Twenty-four characters hold any 64-bit value with its sign.
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error == std::errc())
        out.append(buffer, end);
}
