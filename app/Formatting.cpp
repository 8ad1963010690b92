/*
 * Parses and formats number text without the C locale. ParseFloatInvariant validates with
 * IsPlainNumber before calling std::from_chars. It uses LeadingDigitPosition only to tell overflow
 * from underflow when the result is out of range. The integer readers accumulate digits themselves
 * with overflow checks. FormatFloat parses a small pattern, rounds through
 * RoundToSignificantDigits and takes the decimal separator from the regional settings; the
 * byte-count functions pick a unit and delegate to it.
 */
#include "app/Formatting.h"

#include "app/DecimalDigits.h"
#include "platform/RegionalSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * 1024;
constexpr std::uint64_t kGiB = kMiB * 1024;
constexpr int kFormatSignificantDigits = 15;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Blanks and control characters, as the toolkit's Trim removes them.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
}

[[noreturn]] void ThrowNotANumber(const std::string& text) {
    throw ConversionError("'" + text + "' is not a valid floating point value");
}

// Decimal position of the first significant digit of a validated number text, to tell an overflow from
// an underflow when the conversion reports a value out of range.
long long LeadingDigitPosition(const std::string& text) {
    // Only called on text that passed IsPlainNumber, so the sign and exponent are read without
    // bounds checks. "1e400" gives 1 + 400 = 401, an overflow; "0.001e-400" gives -2 - 400, an
    // underflow.
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    long long position = 0;
    bool seenNonZero = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (seenNonZero || text[i] != '0') {
            seenNonZero = true;
            ++position;
        }
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]) && !seenNonZero; ++i) {
            if (text[i] != '0')
                seenNonZero = true;
            else
                --position;
        }
        while (i < text.size() && IsDigit(text[i]))
            ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = text[i] == '-';
        if (text[i] == '+' || text[i] == '-')
            ++i;
        long long exponent = 0;
        for (; i < text.size(); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000000LL);
        position += negative ? -exponent : exponent;
    }
    return position;
}

// Accepts an optional sign, digits with an optional point and at least one digit on either side,
// then an optional exponent of at least one digit, and nothing after. "5." and ".5" pass; "." and
// "1e" fail.
bool IsPlainNumber(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == text.size();
}

// Adds one unit in the last place of a digit string; "999" becomes "1000".
void IncrementDigits(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

std::string ScaledQuotient(std::uint64_t byteCount, std::uint64_t unit, const char* pattern) {
    return FormatFloat(pattern, static_cast<double>(byteCount) / static_cast<double>(unit));
}

} // namespace

std::string Trim(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && IsTrimmed(text[first]))
        ++first;
    while (last > first && IsTrimmed(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

double ParseFloatInvariant(const std::string& text) {
    std::string number = Trim(text);
    // With both marks as points, "1,234.5" has two points and is refused below.
    for (char& c : number) {
        if (c == ',')
            c = '.';
    }
    // Empty text is refused here, before number[0] is read below.
    if (!IsPlainNumber(number))
        ThrowNotANumber(number);
    // from_chars takes no '+'; the grammar above already refused "inf", "nan" and hex digits.
    const char* first = number.data() + (number[0] == '+' ? 1 : 0);
    const char* last = number.data() + number.size();
    double value = 0.0;
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        if (LeadingDigitPosition(number) > 0)
            ThrowNotANumber(number);
        // An underflow keeps its sign: "-1e-400" gives -0.0.
        return number[0] == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc() || end != last || !std::isfinite(value))
        ThrowNotANumber(number);
    return value;
}

std::int64_t ParseInt64Text(const std::string& text) {
    const auto fail = [&text]() { return ConversionError("'" + text + "' is not a valid integer value"); };
    const std::string digits = Trim(text);
    std::size_t at = 0;
    bool negative = false;
    if (at < digits.size() && (digits[at] == '+' || digits[at] == '-'))
        negative = digits[at++] == '-';
    // Empty text or a sign alone fails here.
    if (at == digits.size())
        throw fail();
    // Accumulate toward the sign so that the most negative value fits too.
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; at < digits.size(); ++at) {
        const char c = digits[at];
        if (c < '0' || c > '9')
            throw fail();
        const int digit = c - '0';
        if (negative) {
            // Example: for "-9223372036854775808" the last check compares -922337203685477580 with
            // (kMin + 8) / 10, the same value, so it passes and yields exactly the minimum.
            // "9223372036854775808" fails the positive check instead.
            if (value < (kMin + digit) / 10)
                throw fail();
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10)
                throw fail();
            value = value * 10 + digit;
        }
    }
    return value;
}

std::int32_t ParseInt32Text(const std::string& text) {
    const std::int64_t value = ParseInt64Text(text);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw ConversionError("'" + text + "' is not a valid integer value");
    return static_cast<std::int32_t>(value);
}

std::string FormatFloat(const std::string& pattern, double value) {
    std::size_t i = 0;
    std::size_t integerDigits = 0, decimals = 0;
    for (; i < pattern.size() && pattern[i] == '0'; ++i)
        ++integerDigits;
    if (integerDigits == 0)
        throw std::invalid_argument("unsupported FormatFloat pattern: " + pattern);
    if (i < pattern.size() && pattern[i] == '.') {
        for (++i; i < pattern.size() && pattern[i] == '0'; ++i)
            ++decimals;
        if (decimals == 0)
            throw std::invalid_argument("unsupported FormatFloat pattern: " + pattern);
    }
    const std::string literal = pattern.substr(i);
    // Pattern characters in the literal would mean a pattern form not handled here.
    if (literal.find_first_of("0#.,;\"'") != std::string::npos)
        throw std::invalid_argument("unsupported FormatFloat pattern: " + pattern);

    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");

    // The digits of value x 10^decimals, rounded half away from zero at the last kept place.
    DecimalDigits rounded = RoundToSignificantDigits(value, kFormatSignificantDigits);
    // Example: 1.005 with "0.00" rounds to 15 digits "1005" at exponent 1, so kept is 3. The cut
    // "100" is followed by '5' and becomes "101", printed "1.01", though the double lies just
    // below 1.005.
    const long long kept = static_cast<long long>(rounded.exponent) + static_cast<long long>(decimals);
    std::string scaled;
    // With kept 0 the first digit alone decides: 0.005 with "0.00" becomes "1", that is 0.01. With
    // kept below 0, scaled stays empty and prints as zero.
    if (rounded.digits != "0" && kept >= 0) {
        const std::size_t keptDigits = static_cast<std::size_t>(kept);
        if (keptDigits >= rounded.digits.size()) {
            scaled = rounded.digits + std::string(keptDigits - rounded.digits.size(), '0');
        } else {
            scaled = rounded.digits.substr(0, keptDigits);
            if (rounded.digits[keptDigits] >= '5')
                IncrementDigits(scaled);
        }
    }
    const std::size_t firstNonZero = scaled.find_first_not_of('0');
    const bool isZero = firstNonZero == std::string::npos;
    scaled = isZero ? std::string() : scaled.substr(firstNonZero);
    // Pads to at least integerDigits integer digits plus all decimals: 0.02 with "0.000" gives
    // "20", padded to "0020", written 0.020.
    if (scaled.size() < integerDigits + decimals)
        scaled.insert(0, integerDigits + decimals - scaled.size(), '0');

    // A result that rounded to zero gets no '-'.
    std::string text = rounded.negative && !isZero ? "-" : "";
    text += scaled.substr(0, scaled.size() - decimals);
    if (decimals > 0)
        text += platform::DecimalSeparator() + scaled.substr(scaled.size() - decimals);
    return text + literal;
}

std::string FormatByteSizeShort(std::uint64_t byteCount) {
    // Units switch at 1024, 1048576 and 1073741824 bytes; the double quotient is rounded by
    // FormatFloat.
    if (byteCount < kKiB)
        return std::to_string(byteCount) + " B";
    if (byteCount < kMiB)
        return ScaledQuotient(byteCount, kKiB, "0.00 KiB");
    if (byteCount < kGiB)
        return ScaledQuotient(byteCount, kMiB, "0.00 MiB");
    return ScaledQuotient(byteCount, kGiB, "0.00 GiB");
}

std::string FormatByteCountExact(std::uint64_t byteCount) {
    if (byteCount < kKiB)
        return std::to_string(byteCount) + " bytes";
    const std::string exact = " (" + std::to_string(byteCount) + " bytes)";
    if (byteCount < kMiB)
        return ScaledQuotient(byteCount, kKiB, "0.000 KiB") + exact;
    if (byteCount < kGiB)
        return ScaledQuotient(byteCount, kMiB, "0.000 MiB") + exact;
    return ScaledQuotient(byteCount, kGiB, "0.000 GiB") + exact;
}
