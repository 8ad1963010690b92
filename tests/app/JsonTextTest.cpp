/*
 * Checks the JSON text helpers: JsonNumber, the UTC and local time-stamp writers, string escaping
 * and quoting, and JsonBool. The number and time tests run under every regional setting through a
 * fixture that holds a RegionalScope, so that a regional comma cannot leak into JSON. JsonNumber
 * is expected to give at most fifteen significant digits, drop trailing zeros, switch to E
 * notation below 0.0001 and from 1E15 up, and write null for NaN and infinities. Escaping is
 * expected to turn every byte below 32 into a backslash escape and pass all other bytes through.
 */
#include "app/JsonText.h"
#include "app/DateValue.h"
#include "app/Formatting.h"
#include "tests/app/RegionalLocales.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;

// Holds the regional setting of the current parameter for the whole test.
class JsonTextInLocale : public ::testing::TestWithParam<RegionalCase> {
protected:
    RegionalScope regional{GetParam()};
};

struct NumberCase {
    double value;
    const char* text;
};

// 0.1 + 0.2 is 0.30000000000000004, which rounds to "0.3" at fifteen digits. 999999999999999 has
// fifteen digits and stays positional, while 1e15 has sixteen and takes an exponent. -0.0 loses
// its sign.
TEST_P(JsonTextInLocale, JsonNumberWritesFifteenDigitsWithAPoint) {
    const NumberCase cases[] = {
        {1234567.5, "1234567.5"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-3.0, "-3"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {2.0, "2"},
        {0.25, "0.25"},
        {999999999999999.0, "999999999999999"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {-2.0 / 3.0, "-0.666666666666667"},
        {0.00012345678901234567, "0.000123456789012346"},
        {123456789012345678.0, "1.23456789012346E17"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {0.99999999999999999, "1"},
        {2400000.0, "2400000"},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(JsonNumber(c.value), c.text) << c.value;
}

TEST_P(JsonTextInLocale, JsonNumberOfNanOrInfinityIsNull) {
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
}

// Fifteen significant digits keep the relative error within 1e-14, which is the tolerance allowed
// on reading the text back.
TEST_P(JsonTextInLocale, JsonNumberReadsBackToFifteenDigits) {
    for (double value : {1308.5, -0.000123, 6.02214076e23, 1.0 / 7.0, 2.5e-300, 86400.000001, -1e15})
        EXPECT_NEAR(ParseFloatInvariant(JsonNumber(value)), value, std::fabs(value) * 1e-14) << value;
}

// The expected local text is the UTC text without its trailing Z. Its length is 25: 23 characters
// plus the two quotes.
TEST_P(JsonTextInLocale, TimeStampsAreIsoWithMillisecondsOrNull) {
    const platform::BrokenDownTime t{2026, 10, 0, 18, 14, 5, 9, 250};
    const double value = SystemTimeToDateValue(t);
    EXPECT_EQ(JsonUtcTime(value), "\"2026-10-18T14:05:09.250Z\"");
    EXPECT_EQ(JsonLocalTime(value), "\"2026-10-18T14:05:09.250\"");
    EXPECT_EQ(JsonLocalTime(value).size(), 25u);
    // Zero, negative, NaN and the very large 1e9 must each give null from both writers.
    for (double unset : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e9}) {
        EXPECT_EQ(JsonLocalTime(unset), "null") << unset;
        EXPECT_EQ(JsonUtcTime(unset), "null") << unset;
    }
}

INSTANTIATE_TEST_SUITE_P(Regional, JsonTextInLocale, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

TEST(JsonText, EscapesControlCharactersQuotesAndBackslashes) {
    EXPECT_EQ(JsonEscapeString(std::string("a\tb\"c\x1f")), "a\\tb\\\"c\\u001F");
    EXPECT_EQ(JsonEscapeString("\b\f\n\r\\"), "\\b\\f\\n\\r\\\\");
    EXPECT_EQ(JsonEscapeString(std::string("\x01\x0b\x1e", 3)), "\\u0001\\u000B\\u001E");
    EXPECT_EQ(JsonEscapeString(std::string(1, '\0')), "\\u0000");
    EXPECT_EQ(JsonEscapeString("/ \x7f Ondřejov €"), "/ \x7f Ondřejov €");
}

// Only bytes 0, 1 and 31 are searched for in the output. The search set is built with an explicit
// length of 3 because it starts with NUL.
TEST(JsonText, EveryControlCharacterBecomesAnEscape) {
    for (int code = 0; code < 32; ++code) {
        const std::string escaped = JsonEscapeString(std::string(1, static_cast<char>(code)));
        ASSERT_GE(escaped.size(), 2u);
        EXPECT_EQ(escaped[0], '\\') << code;
        EXPECT_EQ(escaped.find_first_of(std::string("\0\x01\x1f", 3)), std::string::npos) << code;
    }
}

// JsonQuote escapes the text and adds the surrounding quotes, so an empty string becomes just two
// quotes.
TEST(JsonText, QuoteAndBool) {
    EXPECT_EQ(JsonQuote("C:\\data \"x\""), "\"C:\\\\data \\\"x\\\"\"");
    EXPECT_EQ(JsonQuote(""), "\"\"");
    EXPECT_EQ(JsonBool(true), "true");
    EXPECT_EQ(JsonBool(false), "false");
}

} // namespace
