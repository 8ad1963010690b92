/*
 * Table tests for the text helpers that both catalogue parsers share: number reading, sexagesimal
 * packing, ASCII upper-casing, 17-digit number writing, and line and word splitting. Each table
 * test sets its output to kUntouched first, so a test can confirm that rejected input leaves the
 * output unchanged. One test repeats the number checks under a decimal-comma locale.
 */
#include "catalogue/AtnfText.h"
#include "tests/catalogue/CatalogueTestRows.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// A sentinel that no accepted case produces. It shows that a rejected parse did not write its
// output.
constexpr double kUntouched = -12345.0;

struct NumberCase {
    const char* text;
    bool accepted;
    double value;
};

// Rejected inputs include inf and nan, hex, commas and embedded blanks; surrounding blanks are
// allowed. Magnitudes from 1e300 up fail: 9.9e299 passes, 1e300 fails, and 100000e305 (1e310)
// fails. Underflow is accepted as zero, even with a twenty-digit negative exponent.
TEST(AtnfParseNumber, AcceptsOnlyTheClassicDecimalSyntax) {
    const NumberCase cases[] = {
        {"1.2D-15", true, 1.2e-15},
        {"1.2d-15", true, 1.2e-15},
        {"1.2E-15", true, 1.2e-15},
        {"29.946923", true, 29.946923},
        {"-3.77535E-10", true, -3.77535e-10},
        {"9.9e299", true, 9.9e299},
        {"-9.9e299", true, -9.9e299},
        {"1e300", false, 0},
        {"-1e300", false, 0},
        {"1e400", false, 0},
        // Too small for a double reads as zero; too large never passes.
        {"1e-400", true, 0.0},
        {"1000e-330", true, 0.0},
        {"-0.000001e-320", true, 0.0},
        {"5e-324", true, 5e-324},
        {"100000e305", false, 0},
        {"0.00001e315", false, 0},
        {"0.00001e-99999999999999999999", true, 0.0},
        {"1e99999999999999999999", false, 0},
        {"0.5   ", true, 0.5},
        {" \t0.5\r", true, 0.5},
        {"+.5", true, 0.5},
        {"7.", true, 7.0},
        {"0.5x", false, 0},
        {"12abc", false, 0},
        {"*", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"--1", false, 0},
        {"0,5", false, 0},
        {"1 000", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"0x10", false, 0},
        {"0.5 0.5", false, 0},
    };
    for (const NumberCase& c : cases) {
        double value = kUntouched;
        EXPECT_EQ(AtnfParseNumber(c.text, value), c.accepted) << '"' << c.text << '"';
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(value, kUntouched) << '"' << c.text << '"';
        }
    }
}

struct AngleCase {
    const char* text;
    bool hours;
    bool accepted;
    double packed;
};

// Fields pack as a*10000 + b*100 + c, and missing trailing fields count as zero: "12:30" gives
// 123000. Hours must lie in [0, 24). Degrees may reach ±90 but not exceed it by any amount.
// Minutes and seconds must be below 60. A minus sign is rejected for hours, but for degrees it
// negates the whole value even when the degree field is zero: -00:30:00 gives -3000.
TEST(AtnfParseSexagesimal, PacksHoursAndDegreesWithinTheirRanges) {
    const AngleCase cases[] = {
        {"23:59:59.99", true, true, 235959.99},
        {"05:34:31.973", true, true, 53431.973},
        {"00:00:00", true, true, 0.0},
        {"12", true, true, 120000.0},
        {"12:30", true, true, 123000.0},
        {"12:", true, true, 120000.0},
        {"+05:00:00", true, true, 50000.0},
        {"24:00:00", true, false, 0},
        {"-01:00:00", true, false, 0},
        {"-00:30:00", true, false, 0},
        {"12:60:00", true, false, 0},
        {"12:30:60", true, false, 0},
        {"12:-30:00", true, false, 0},
        {"12:30:00 x", true, false, 0},
        {"12:x", true, false, 0},
        {"12:30:1e", true, false, 0},
        {"*", true, false, 0},
        {"", true, false, 0},
        {"-90:00:00", false, true, -900000.0},
        {"90", false, true, 900000.0},
        {"89:59:59.9", false, true, 895959.9},
        {"-00:30:00", false, true, -3000.0},
        {"-05:30:00", false, true, -53000.0},
        {"+22:00:52.06", false, true, 220052.06},
        {"90:00:01", false, false, 0},
        {"-90:00:00.5", false, false, 0},
        {"-91:00:00", false, false, 0},
        {"45:60", false, false, 0},
        // A blank before the sign must not lose the southern sign.
        {" -05:30:00", false, true, -53000.0},
    };
    for (const AngleCase& c : cases) {
        double packed = kUntouched;
        EXPECT_EQ(AtnfParseSexagesimal(c.text, c.hours, packed), c.accepted)
            << '"' << c.text << "\" hours=" << c.hours;
        if (c.accepted) {
            EXPECT_NEAR(packed, c.packed, 1e-9) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(packed, kUntouched) << '"' << c.text << '"';
        }
    }
}

// Only ASCII letters change, so the two bytes of a UTF-8 letter pass through unaltered.
TEST(AtnfUpperName, UpperCasesOnlyAsciiLetters) {
    EXPECT_EQ(AtnfUpperName("j0534+2200"), "J0534+2200");
    EXPECT_EQ(AtnfUpperName("b0531+21a"), "B0531+21A");
    EXPECT_EQ(AtnfUpperName("\xc3\xa4z-1_*"), "\xc3\xa4Z-1_*");
}

// Each case is compared with both a literal and a live %.17g snprintf result, so FormatDouble must
// match printf exactly, including the switch to exponent form at 1e17.
TEST(FormatDouble, WritesSeventeenSignificantDigitsLikePrintf) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {1.0 / 3.0, "0.33333333333333331"},
        {6.25e-17, "6.2500000000000005e-17"},
        {0.1, "0.10000000000000001"},
        {2.0, "2"},
        {-2.0, "-2"},
        {1e16, "10000000000000000"},
        {1e17, "1e+17"},
        {0.0001, "0.0001"},
        {1e-5, "1.0000000000000001e-05"},
        {0.0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TessoralAtnf::FormatDouble(c.value), c.text);
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.17g", c.value);
        EXPECT_EQ(TessoralAtnf::FormatDouble(c.value), printed);
    }
}

// A decimal comma in the user's settings must change neither reading nor writing.
TEST(AtnfText, NumbersIgnoreTheUsersLocale) {
    // While this scope is active, the parser must still reject a decimal comma, and FormatDouble
    // must still write a point.
    catalogue_test::GermanNumbersScope german;

    double value = 0.0;
    EXPECT_TRUE(AtnfParseNumber("0.5", value));
    EXPECT_EQ(value, 0.5);
    EXPECT_FALSE(AtnfParseNumber("0,5", value));
    EXPECT_FALSE(AtnfParseNumber("1.000,5", value));
    EXPECT_EQ(TessoralAtnf::FormatDouble(1234567.5), "1234567.5");
    double packed = 0.0;
    EXPECT_TRUE(AtnfParseSexagesimal("05:34:31.973", true, packed));
    EXPECT_NEAR(packed, 53431.973, 1e-9);
}

// Lines end at \n and keep any \r, which the word splitter then skips like blanks and tabs. An
// empty line is returned as such, a final line without \n is still returned, and only then does
// NextCatalogueLine report false.
TEST(AtnfText, SplitsWordsAndLinesTheWayBothParsersRead) {
    std::string_view text = "  a\tb\r\n\nlast";
    std::size_t pos = 0;
    std::string_view line;
    ASSERT_TRUE(TessoralAtnf::NextCatalogueLine(text, pos, line));
    EXPECT_EQ(line, "  a\tb\r");
    std::size_t wordPos = 0;
    EXPECT_EQ(TessoralAtnf::NextCatalogueWord(line, wordPos), "a");
    EXPECT_EQ(TessoralAtnf::NextCatalogueWord(line, wordPos), "b");
    EXPECT_EQ(TessoralAtnf::NextCatalogueWord(line, wordPos), "");
    ASSERT_TRUE(TessoralAtnf::NextCatalogueLine(text, pos, line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(TessoralAtnf::NextCatalogueLine(text, pos, line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(TessoralAtnf::NextCatalogueLine(text, pos, line));
}

} // namespace
