/*
 * Builds JSON fragments: escaped and quoted strings, booleans, numbers and ISO 8601 timestamps
 * from date values. JsonNumber takes 15 significant digits from RoundToSignificantDigits and
 * chooses fixed or exponent layout. JsonLocalTime and JsonUtcTime differ only in the 'Z' suffix.
 * Both give null for an unset or unconvertible value.
 */
#include "app/JsonText.h"

#include "app/DateValue.h"
#include "app/DecimalDigits.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int kJsonSignificantDigits = 15;
// Fixed notation while the value is 0.d x 10^e with e in this range.
constexpr int kFixedLowestExponent = -3;
constexpr int kFixedHighestExponent = 15;

std::string JsonTime(double dateValue, const char* suffix) {
    platform::BrokenDownTime t;
    // The negated comparison also catches NaN; zero and negative date values mean unset and give
    // null.
    if (!(dateValue > 0.0) || !DateValueToSystemTime(dateValue, t))
        return "null";
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%s", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.milliseconds, suffix);
    return JsonQuote(stamp);
}

} // namespace

std::string JsonEscapeString(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '\b':
            escaped += "\\b";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\f':
            escaped += "\\f";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '"':
            escaped += "\\\"";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                escaped += "\\u00";
                escaped += kHex[(c >> 4) & 0xf];
                escaped += kHex[c & 0xf];
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

std::string JsonQuote(const std::string& text) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal + temporary string.
    std::string quoted(1, '"');
    quoted += JsonEscapeString(text);
    quoted += '"';
    return quoted;
}

std::string JsonBool(bool value) {
    return value ? "true" : "false";
}

std::string JsonNumber(double value) {
    if (!std::isfinite(value))
        return "null";
    const DecimalDigits d = RoundToSignificantDigits(value, kJsonSignificantDigits);
    // Zero, including -0.0, prints as "0" without a sign.
    if (d.digits == "0")
        return "0";
    std::string text = d.negative ? "-" : "";
    const int e = d.exponent;
    // Example: 1234.5 gives digits "12345" with e 4 and prints "1234.5"; 0.0001 has e -3 and
    // prints "0.0001"; 1e-5 has e -4 and prints "1E-5".
    if (e >= kFixedLowestExponent && e <= kFixedHighestExponent) {
        if (e <= 0) {
            text += "0.";
            text.append(static_cast<std::size_t>(-e), '0');
            text += d.digits;
        } else if (d.digits.size() <= static_cast<std::size_t>(e)) {
            text += d.digits + std::string(static_cast<std::size_t>(e) - d.digits.size(), '0');
        } else {
            text += d.digits.substr(0, static_cast<std::size_t>(e)) + "." +
                    d.digits.substr(static_cast<std::size_t>(e));
        }
        return text;
    }
    text += d.digits.substr(0, 1);
    if (d.digits.size() > 1) {
        text += '.';
        text.append(d.digits, 1, std::string::npos);
    }
    // Outside the fixed range the output is like "1.5E20" or "1E-5", both valid JSON numbers.
    return text + "E" + std::to_string(e - 1);
}

std::string JsonLocalTime(double localDateValue) {
    return JsonTime(localDateValue, "");
}

std::string JsonUtcTime(double utcDateValue) {
    return JsonTime(utcDateValue, "Z");
}
