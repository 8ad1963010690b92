/*
 * Checks each number-to-text form (fixed, scientific, the signed three-decimal pattern, general
 * and integer) in every regional locale that the shared test cases list. The suite is
 * parameterized over those cases. Each instance builds a RegionalScope from its case and then runs
 * the one table of formatters. Each result is compared with the row's expected text after
 * RegionalScope::Regional has put the locale's separator in place of '.'. Besides the separator,
 * the rows fix rounding, padding of digits, exponent widths and the NAN and INF spellings.
 */
#include "app/NumberText.h"
#include "tests/app/RegionalLocales.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;

// Fixture for one locale case. Google Test makes a fresh fixture object for each test, so the
// member below lives exactly as long as one run of the test body.
class NumberTextInLocale : public ::testing::TestWithParam<RegionalCase> {
protected:
    // Built from GetParam() in the member initializer, so it holds the case's regional setting
    // before the test body formats anything, and goes with the fixture.
    RegionalScope regional{GetParam()};
};

// One row of the table: a label shown when the row fails, the call to make, and the text it must
// give.
struct TextCase {
    const char* form;
    // A function rather than a finished string, because kCases is a namespace-scope constant built
    // before any test runs; calling it inside the test does the formatting under the locale case's
    // scope.
    std::function<std::string()> format;
    const char* expected; // written with '.', the separator of the locale replaces it
};

// Quiet NaN and infinity, for the rows where every form must spell non-finite values as NAN, INF
// or -INF.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Digits worked out by hand: 1/3 as a double is 0.33333333333333331482961625624739...
const TextCase kCases[] = {
    {"fixed 3/12 of the default half-range", [] { return FormatFixed(0.214356, 3, 12); }, "0.214"},
    {"fixed 3 of 99", [] { return FormatFixed(99.0, 3); }, "99.000"},
    {"fixed rounds half away from zero", [] { return FormatFixed(-2.5, 0); }, "-3"},
    {"fixed of a tiny negative has no sign", [] { return FormatFixed(-0.0004, 3); }, "0.000"},
    {"fixed 2/6 while the integer part fits", [] { return FormatFixed(123456.7, 2, 6); }, "123457.00"},
    {"fixed turns general past the precision", [] { return FormatFixed(1234567.891, 2, 6); }, "1.23457E6"},
    {"fixed 1 of a large count", [] { return FormatFixed(187520.0 * 0.00032, 1); }, "60.0"},
    {"scientific 12/3 of 1", [] { return FormatScientific(1.0, 12, 3); }, "1.00000000000E+000"},
    {"scientific 12/6 drops leading zeros", [] { return FormatScientific(1.23456789012e-7, 12, 6); },
     "1.23456789012E-7"},
    {"scientific of zero", [] { return FormatScientific(0.0, 4, 2); }, "0.000E+00"},
    {"scientific negative", [] { return FormatScientific(-12345.0, 3, 2); }, "-1.23E+04"},
    {"scientific exponent wider than asked", [] { return FormatScientific(1e100, 3, 2); }, "1.00E+100"},
    {"pattern positive", [] { return FormatSignedFixed3(0.4); }, "+0.400"},
    {"pattern negative", [] { return FormatSignedFixed3(-0.4); }, "-0.400"},
    {"pattern zero", [] { return FormatSignedFixed3(0.0); }, "0.000"},
    {"pattern rounds to zero", [] { return FormatSignedFixed3(-0.0004); }, "0.000"},
    {"pattern rounds up", [] { return FormatSignedFixed3(1.9996); }, "+2.000"},
    {"general 15 of 1/3", [] { return FormatGeneral(1.0 / 3.0, 15); }, "0.333333333333333"},
    {"general 18 of 1/3", [] { return FormatGeneral(1.0 / 3.0, 18); }, "0.333333333333333315"},
    {"general of 1e-5", [] { return FormatGeneral(1e-5); }, "1E-5"},
    {"general of 0.0001", [] { return FormatGeneral(0.0001); }, "0.0001"},
    {"general of 123456.7", [] { return FormatGeneral(123456.7); }, "123456.7"},
    {"general of 1e20", [] { return FormatGeneral(1e20); }, "1E20"},
    {"general of -2.5e-7", [] { return FormatGeneral(-2.5e-7); }, "-2.5E-7"},
    {"general of zero", [] { return FormatGeneral(0.0); }, "0"},
    {"general 3 of 2346", [] { return FormatGeneral(2346.0, 3); }, "2.35E3"},
    {"general 4 of 2345", [] { return FormatGeneral(2345.0, 4); }, "2345"},
    {"integer of the smallest int64", [] { return FormatInteger(std::numeric_limits<std::int64_t>::min()); },
     "-9223372036854775808"},
    {"integer beyond a double's digits", [] { return FormatInteger(9007199254740993LL); },
     "9007199254740993"},
    {"NaN fixed", [] { return FormatFixed(kNan, 3); }, "NAN"},
    {"NaN scientific", [] { return FormatScientific(kNan, 12, 3); }, "NAN"},
    {"infinity general", [] { return FormatGeneral(kInf); }, "INF"},
    {"minus infinity fixed", [] { return FormatFixed(-kInf, 2); }, "-INF"},
    {"minus infinity pattern", [] { return FormatSignedFixed3(-kInf); }, "-INF"},
    {"infinity pattern", [] { return FormatSignedFixed3(kInf); }, "INF"},
    {"NaN pattern", [] { return FormatSignedFixed3(kNan); }, "NAN"},
};

// One test per locale runs every row; EXPECT_EQ rather than ASSERT lets all failing rows be
// reported, each with its label.
TEST_P(NumberTextInLocale, FormsWithTheRegionalSeparator) {
    for (const TextCase& c : kCases)
        EXPECT_EQ(c.format(), RegionalScope::Regional(c.expected)) << c.form;
}

// One instance per entry of kRegionalCases, named by RegionalCaseName so that a failure shows the
// locale it came from.
INSTANTIATE_TEST_SUITE_P(Locales, NumberTextInLocale, ::testing::ValuesIn(tessoral_test::kRegionalCases),
                         tessoral_test::RegionalCaseName);

} // namespace
