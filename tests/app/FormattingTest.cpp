/*
 * Tests ParseFloatInvariant, FormatFloat and the byte-size formatters under every regional setting
 * in kRegionalCases. Each parameterised test builds a RegionalScope from its parameter for its
 * whole run. Parsing is expected to accept either ',' or '.' as the separator, trim surrounding
 * whitespace, and throw ConversionError for everything else, including infinities, hex, and values
 * beyond the double range. Formatting is expected to round half away from zero and to use the
 * regional separator: the expected texts are written with '.' and passed through
 * RegionalScope::Regional. Two plain tests pin the German setting, and one of them runs only where
 * the C library has a de_DE locale.
 */
#include "app/Formatting.h"
#include "app/JsonText.h"
#include "tests/app/RegionalLocales.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

namespace {

using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;

// The regional member is built from GetParam() before each test body runs and holds the setting
// until the test ends.
class FormattingInLocale : public ::testing::TestWithParam<RegionalCase> {
protected:
    RegionalScope regional{GetParam()};
};

// A text and the double it must parse to exactly.
struct ParsedCase {
    const char* text;
    double value;
};

// EXPECT_EQ compares the doubles exactly, so each text must give the same double as the literal.
// "1e-400" underflows to 0 and is accepted, while "1e400" overflows and is refused in the next
// test.
TEST_P(FormattingInLocale, ParseFloatInvariantTakesCommaOrPointSignAndExponent) {
    const ParsedCase cases[] = {
        {"1308,5", 1308.5},
        {"  1308.5  ", 1308.5},
        {"\t1308,5\r\n", 1308.5},
        {"1.3085E3", 1308.5},
        {"-0,5", -0.5},
        {"2.5e-3", 0.0025},
        {"+7", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e+2", 100.0},
        {"0.1", 0.1},
        {"123456789.123456789", 123456789.123456789},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"1e-400", 0.0},
        {"00012", 12.0},
    };
    for (const ParsedCase& c : cases)
        EXPECT_EQ(ParseFloatInvariant(c.text), c.value) << '"' << c.text << '"';
    // -0.0 == 0.0, so the equality checks above cannot see the sign; signbit can.
    EXPECT_TRUE(std::signbit(ParseFloatInvariant("-0")));
}

// "1,234.5" is refused because it holds both separators. The literals split after "\x01" and
// "\xC2\xA0" keep the following digit from being read as part of the hex escape, which would
// otherwise take in every hex digit that follows.
TEST_P(FormattingInLocale, ParseFloatInvariantRefusesWhatIsNotAPlainNumber) {
    const char* const cases[] = {"",
                                 "   ",
                                 "abc",
                                 "inf",
                                 "-inf",
                                 "nan",
                                 "NAN",
                                 "infinity",
                                 "0x10",
                                 "0x1p3",
                                 "1e",
                                 "1e+",
                                 "e5",
                                 ".",
                                 "-",
                                 "+-1",
                                 "--1",
                                 "1.2.3",
                                 "1,234.5",
                                 "12abc",
                                 "abc12",
                                 "1 2",
                                 "1e400",
                                 "-1e400",
                                 "1_000",
                                 "1\x01"
                                 "2",
                                 "\xC2\xA0"
                                 "1",
                                 "١"};
    for (const char* text : cases)
        EXPECT_THROW(ParseFloatInvariant(text), ConversionError) << '"' << text << '"';
}

// The quoted text is trimmed and has its comma turned into a point: "  12,5x " is reported as
// '12.5x'.
TEST_P(FormattingInLocale, ConversionErrorQuotesTheTrimmedText) {
    try {
        ParseFloatInvariant("  12,5x ");
        // Reached only if no exception was thrown.
        FAIL() << "no conversion error";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "'12.5x' is not a valid floating point value");
    }
}

// A pattern, a value, and the expected text written with '.'.
struct FormatCase {
    const char* pattern;
    double value;
    const char* expectedWithPoint;
};

// 1.125 is exact in binary, so "0.00" giving 1.13 shows rounding half away from zero, not half to
// even. -0.04 gives "0.0" with no sign, but -0.05 gives "-0.1". Text after the digits, such as "
// KiB", is copied, and "000.0" pads the integer part to three digits.
TEST_P(FormattingInLocale, FormatFloatRoundsHalfAwayWithTheRegionalSeparator) {
    const FormatCase cases[] = {
        {"0.00", 1.5, "1.50"},
        {"0.00", 1.125, "1.13"},
        {"0.00", -1.125, "-1.13"},
        {"0.0", 99.95, "100.0"},
        {"0.0", -0.04, "0.0"},
        {"0.0", -0.05, "-0.1"},
        {"0", 2.5, "3"},
        {"0", 0.4, "0"},
        {"0.000", 0.0, "0.000"},
        {"0.000", 1234567.0005, "1234567.001"},
        {"0.00000000", 48.123456785, "48.12345679"},
        {"0.00000000", -0.000000004, "0.00000000"},
        {"0.000", 1e20, "100000000000000000000.000"},
        {"0.00 KiB", 1.5, "1.50 KiB"},
        {"000.0", 5.25, "005.3"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatFloat(c.pattern, c.value), RegionalScope::Regional(c.expectedWithPoint))
            << c.pattern << " " << c.value;
}

// Each pattern must throw std::invalid_argument: an empty pattern, '#', a point with no digits
// after it or none before it, a grouping comma, an exponent, and a ';' section.
TEST_P(FormattingInLocale, FormatFloatRefusesPatternsItDoesNotKnow) {
    for (const char* pattern : {"", "#.##", "0.", ".00", "0,000", "0.00E+00", "0;-0"})
        EXPECT_THROW(FormatFloat(pattern, 1.0), std::invalid_argument) << pattern;
}

// A byte count with its short text (two decimals) and its exact text (three decimals plus the
// count).
struct ByteCase {
    std::uint64_t count;
    const char* shortText;
    const char* exactText;
};

// Counts under 1024 stay in bytes. 1048575 bytes is 1023.999 KiB, so the short form rounds to
// "1024.00 KiB" instead of moving to MiB, which shows that the unit is chosen from the count
// before rounding. 2^53+1 bytes cannot be held exactly in a double, yet the exact text keeps its
// last digit. The uint64 maximum still stays in GiB.
TEST_P(FormattingInLocale, ByteCountsUsePowersOf1024) {
    const ByteCase cases[] = {
        {0, "0 B", "0 bytes"},
        {512, "512 B", "512 bytes"},
        {1000, "1000 B", "1000 bytes"},
        {1023, "1023 B", "1023 bytes"},
        {1024, "1.00 KiB", "1.000 KiB (1024 bytes)"},
        {1536, "1.50 KiB", "1.500 KiB (1536 bytes)"},
        {1048575, "1024.00 KiB", "1023.999 KiB (1048575 bytes)"},
        {1048576, "1.00 MiB", "1.000 MiB (1048576 bytes)"},
        {1073741823, "1024.00 MiB", "1024.000 MiB (1073741823 bytes)"},
        {1073741824, "1.00 GiB", "1.000 GiB (1073741824 bytes)"},
        {1610612736, "1.50 GiB", "1.500 GiB (1610612736 bytes)"},
        {9007199254740993ULL, "8388608.00 GiB", "8388608.000 GiB (9007199254740993 bytes)"},
        {std::numeric_limits<std::uint64_t>::max(), "17179869184.00 GiB",
         "17179869184.000 GiB (18446744073709551615 bytes)"},
    };
    for (const ByteCase& c : cases) {
        EXPECT_EQ(FormatByteSizeShort(c.count), RegionalScope::Regional(c.shortText)) << c.count;
        EXPECT_EQ(FormatByteCountExact(c.count), RegionalScope::Regional(c.exactText)) << c.count;
    }
}

// Runs each parameterised test once for each entry of kRegionalCases, named by RegionalCaseName.
INSTANTIATE_TEST_SUITE_P(Regional, FormattingInLocale, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

// The test build compiles de_DE for the C library when it can (the test main then sets LOCPATH): with
// printf really writing ',' the invariant texts must still use '.'.
TEST(Formatting, InvariantTextsIgnoreTheCLibrarysGermanDecimalComma) {
    // Without LOCPATH the German C locale cannot be set, so the test cannot show anything here.
    if (!std::getenv("LOCPATH"))
        GTEST_SKIP() << "the C library has no de_DE here";
    // The German entry of the table.
    RegionalScope regional(tessoral_test::kRegionalCases[1]);
    // Everything below depends on the C locale being switched, so a failure here stops the test.
    ASSERT_TRUE(regional.CLocaleSet());
    char printed[16];
    // Shows that printf now really writes a comma, so any use of the C locale in the invariant
    // functions would show up below.
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    ASSERT_STREQ(printed, "1,5");
    EXPECT_EQ(ParseFloatInvariant("1.5"), 1.5);
    EXPECT_EQ(ParseFloatInvariant("1,5"), 1.5);
    EXPECT_EQ(ParseFloatInvariant("2.5e-3"), 0.0025);
    // FormatFloat follows the regional separator, while JsonNumber keeps '.' in both the
    // positional and the E form.
    EXPECT_EQ(FormatFloat("0.0", 1.5), "1,5");
    EXPECT_EQ(JsonNumber(1.5), "1.5");
    EXPECT_EQ(JsonNumber(1.5e-7), "1.5E-7");
}

TEST(Formatting, GermanSettingsGiveADecimalComma) {
    RegionalScope regional(tessoral_test::kRegionalCases[1]);
    EXPECT_EQ(FormatByteSizeShort(1536), "1,50 KiB");
    EXPECT_EQ(FormatFloat("0.000", 0.5), "0,500");
}

} // namespace
