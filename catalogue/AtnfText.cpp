#include "catalogue/AtnfText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

constexpr double kNumberMagnitudeLimit = 1e300;
constexpr double kMinutesPerDegree = 60.0;
constexpr double kHoursPerDay = 24.0;
constexpr double kDegreesAtPole = 90.0;
constexpr double kPackedFirstFieldScale = 10000.0;
constexpr double kPackedMinutesScale = 100.0;
// Beyond this an exponent only decides between "too large" and "too small".
constexpr long kExponentSaturation = 1000000;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t SkipSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && TessoralAtnf::IsCatalogueSpace(text[pos]))
        ++pos;
    return pos;
}

// End of the decimal number that starts at `pos`, or npos when none starts there. Greedy like a C++
// stream: an 'e' without exponent digits spoils the number instead of ending it.
std::size_t ScanDecimal(std::string_view text, std::size_t pos) {
    std::size_t i = pos;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissaDigits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::string_view::npos;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentStart = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        if (i == exponentStart)
            return std::string_view::npos;
    }
    return i;
}

// True when a number that from_chars found out of range is tiny rather than huge: the decimal
// position of its first significant digit plus its exponent is below zero.
bool IsUnderflow(std::string_view number) {
    std::size_t i = 0;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
        ++i;
    std::size_t integerStart = i;
    while (i < number.size() && IsDigit(number[i]))
        ++i;
    std::size_t integerEnd = i;
    std::size_t fractionStart = i;
    if (i < number.size() && number[i] == '.')
        fractionStart = ++i;
    while (i < number.size() && IsDigit(number[i]))
        ++i;
    std::size_t fractionEnd = i;

    long position = 0;
    std::size_t significant = integerStart;
    while (significant < integerEnd && number[significant] == '0')
        ++significant;
    if (significant < integerEnd) {
        position = static_cast<long>(integerEnd - significant) - 1;
    } else {
        significant = fractionStart;
        while (significant < fractionEnd && number[significant] == '0')
            ++significant;
        position = -static_cast<long>(significant - fractionStart) - 1;
    }

    long exponent = 0;
    bool negativeExponent = false;
    if (i < number.size()) {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            negativeExponent = number[i++] == '-';
        for (; i < number.size(); ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), kExponentSaturation);
    }
    return (negativeExponent ? position - exponent : position + exponent) < 0;
}

// Converts a span that ScanDecimal accepted; false when it is too large for a double.
bool ConvertDecimal(std::string_view number, double& value) {
    bool negative = !number.empty() && number.front() == '-';
    std::string_view digits = number;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    double magnitude = 0.0;
    auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        if (!IsUnderflow(number))
            return false;
        magnitude = 0.0;
    } else if (error != std::errc() || end != digits.data() + digits.size()) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// One field of a sexagesimal text: white space, then a number. On failure `pos` stays put.
bool ReadField(std::string_view text, std::size_t& pos, double& value) {
    std::size_t start = SkipSpace(text, pos);
    std::size_t end = ScanDecimal(text, start);
    if (end == std::string_view::npos || !ConvertDecimal(text.substr(start, end - start), value))
        return false;
    pos = end;
    return true;
}

} // namespace

bool AtnfParseNumber(std::string text, double& value) {
    // The catalogue writes some exponents as in 1.5D-03.
    for (char& c : text) {
        if (c == 'D' || c == 'd')
            c = 'E';
    }
    std::string_view view(text);
    std::size_t start = SkipSpace(view, 0);
    std::size_t end = ScanDecimal(view, start);
    double number = 0.0;
    if (end == std::string_view::npos || !ConvertDecimal(view.substr(start, end - start), number))
        return false;
    if (SkipSpace(view, end) != view.size())
        return false;
    if (!(number > -kNumberMagnitudeLimit && number < kNumberMagnitudeLimit))
        return false;
    value = number;
    return true;
}

bool AtnfParseSexagesimal(const std::string& text, bool hours, double& packed) {
    std::string fields = text;
    for (char& c : fields) {
        if (c == ':')
            c = ' ';
    }
    std::string_view view(fields);
    // The sign belongs to the whole angle: -00:30:00 is half a degree south, though its first field
    // reads as zero. It is taken from the first field's text, so leading blanks do not lose it.
    bool negative = SkipSpace(view, 0) < view.size() && view[SkipSpace(view, 0)] == '-';
    std::size_t pos = 0;
    double first = 0.0;
    double minutes = 0.0;
    double seconds = 0.0;
    if (!ReadField(view, pos, first))
        return false;
    if (!ReadField(view, pos, minutes))
        minutes = 0.0;
    else if (!ReadField(view, pos, seconds))
        seconds = 0.0;
    if (SkipSpace(view, pos) != view.size())
        return false;
    if (!(minutes >= 0.0 && minutes < kMinutesPerDegree && seconds >= 0.0 && seconds < kMinutesPerDegree))
        return false;
    if (hours) {
        if (negative || !(first >= 0.0 && first < kHoursPerDay))
            return false;
    } else {
        if (!(first >= -kDegreesAtPole && first <= kDegreesAtPole))
            return false;
        if (std::fabs(first) == kDegreesAtPole && (minutes != 0.0 || seconds != 0.0))
            return false;
    }
    double magnitude = std::fabs(first) * kPackedFirstFieldScale + minutes * kPackedMinutesScale + seconds;
    packed = negative ? -magnitude : magnitude;
    return true;
}

std::string AtnfUpperName(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

namespace TessoralAtnf {

std::string FormatDouble(double value) {
    constexpr int kSignificantDigits = 17;
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, kSignificantDigits);
    return std::string(buffer, result.ptr);
}

std::string_view NextCatalogueWord(std::string_view text, std::size_t& pos) {
    pos = SkipSpace(text, pos);
    std::size_t start = pos;
    while (pos < text.size() && !IsCatalogueSpace(text[pos]))
        ++pos;
    return text.substr(start, pos - start);
}

bool NextCatalogueLine(std::string_view text, std::size_t& pos, std::string_view& line) {
    if (pos >= text.size())
        return false;
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
        line = text.substr(pos);
        pos = text.size();
    } else {
        line = text.substr(pos, lf - pos);
        pos = lf + 1;
    }
    return true;
}

} // namespace TessoralAtnf
