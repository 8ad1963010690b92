/*
 * Wraps the append formatters of DecimalFormat into functions that return whole strings, passing
 * each the platform's decimal separator; FormatSignedFixed3 builds the three-decimal signed
 * pattern on FormatFixed.
 */
#include "app/NumberText.h"

#include "app/DecimalFormat.h"
#include "platform/RegionalSettings.h"

#include <cmath>

namespace {

constexpr int kPatternDecimals = 3;
constexpr int kPatternPrecision = 15;

} // namespace

std::string FormatFixed(double value, int decimals, int precision) {
    std::string text;
    AppendFixed(text, value, precision, decimals, platform::DecimalSeparator());
    return text;
}

std::string FormatScientific(double value, int precision, int exponentDigits) {
    std::string text;
    AppendScientific(text, value, precision, exponentDigits, platform::DecimalSeparator());
    return text;
}

std::string FormatGeneral(double value, int precision) {
    std::string text;
    AppendGeneral(text, value, precision, platform::DecimalSeparator());
    return text;
}

std::string FormatInteger(std::int64_t value) {
    std::string text;
    AppendInteger(text, value);
    return text;
}

std::string FormatSignedFixed3(double value) {
    // Non-finite values skip the sign logic and keep FormatFixed's own text, including "-INF".
    if (!std::isfinite(value))
        return FormatFixed(value, kPatternDecimals, kPatternPrecision);
    // Formatting the magnitude first lets the sign follow the rounded text: -0.0004 gives "0.000"
    // with no sign.
    const std::string magnitude = FormatFixed(std::fabs(value), kPatternDecimals, kPatternPrecision);
    // The zero section also takes values that round to zero.
    if (magnitude.find_first_not_of("0" + platform::DecimalSeparator()) == std::string::npos)
        return magnitude;
    return (value < 0 ? "-" : "+") + magnitude;
}
