/*
 * Checks the four Append* formatters against a table of texts worked out by hand, and runs every
 * case once with '.' and once with ',' as the separator. Format writes into a string that already
 * holds a seven-character prefix and cuts it off afterwards, so a formatter that replaced the
 * string instead of appending to it would fail. The expected texts are written with '.' and passed
 * through WithSeparator together with the separator under test. Separate tests cover the 64-bit
 * integer extremes and the words that the fixed, general and scientific forms write for infinities
 * and NaN.
 */
#include "app/DecimalFormat.h"
#include "tests/app/RegionalLocales.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// Selects which Append function Format calls for a row.
enum class Form { Fixed, General, Scientific, Integer };

// One table row. General and Integer ignore decimals, and Integer also ignores precision.
struct FormatCase {
    Form form;
    double value;
    // Significant digits. In the rows, 1 gives the same text as 2 ("0.15") and 30 gives the same
    // text as 18.
    int precision;
    int decimals;         // exponent digits for Scientific
    const char* expected; // with '.' as the separator
};

// Expected texts worked out by hand from the value's decimal expansion, not from the code.
const FormatCase kCases[] = {
    {Form::General, 0.0001, 15, 0, "0.0001"},
    {Form::General, 0.00001, 15, 0, "1E-5"},
    {Form::General, 1.5e17, 15, 0, "1.5E17"},
    {Form::General, 1e15, 15, 0, "1E15"},
    {Form::General, 1e14, 15, 0, "100000000000000"},
    {Form::General, static_cast<double>(0.1f), 15, 0, "0.100000001490116"},
    {Form::General, 0.1, 18, 0, "0.100000000000000006"},
    {Form::General, 0.0, 15, 0, "0"},
    {Form::General, -0.0, 15, 0, "0"},
    {Form::General, -2.5, 15, 0, "-2.5"},
    {Form::General, 123456.7, 15, 0, "123456.7"},
    {Form::General, 1.0 / 3.0, 15, 0, "0.333333333333333"},
    {Form::General, 1.0 / 3.0, 18, 0, "0.333333333333333315"},
    {Form::General, -1.25e-7, 15, 0, "-1.25E-7"},
    {Form::General, 1e20, 15, 0, "1E20"},
    // 999999999999999.9 rounds up to 10^15, one digit too many for positional text.
    {Form::General, 999999999999999.9, 15, 0, "1E15"},
    // 0.0009765625 is exact; the cut-off part of the 6-digit form starts with 5, so it rounds up.
    {Form::General, 1.0 / 1024.0, 6, 0, "0.000976563"},
    // P is at least 2 and at most 18.
    {Form::General, 0.15, 1, 0, "0.15"},
    {Form::General, 0.1, 30, 0, "0.100000000000000006"},
    {Form::Fixed, 1.0 / 1024.0, 15, 9, "0.000976563"},
    {Form::Fixed, 0.5, 15, 9, "0.500000000"},
    {Form::Fixed, -4e-10, 15, 9, "0.000000000"},
    {Form::Fixed, 6e-10, 15, 9, "0.000000001"},
    {Form::Fixed, 9.9999, 15, 2, "10.00"},
    {Form::Fixed, -9.9999, 15, 2, "-10.00"},
    {Form::Fixed, 5.0, 18, 9, "5.000000000"},
    {Form::Fixed, 398.5, 15, 9, "398.500000000"},
    {Form::Fixed, 0.0, 15, 6, "0.000000"},
    {Form::Fixed, 2.5, 15, 0, "3"},
    // Places past the 15th significant digit print as 0.
    {Form::Fixed, 1234567.123456789, 15, 9, "1234567.123456790"},
    // An integer part of more than P digits switches to general(P).
    {Form::Fixed, 1.5e17, 15, 9, "1.5E17"},
    {Form::Fixed, 123456.0, 4, 2, "1.235E5"},
    {Form::Fixed, 0.000123, 12, 4, "0.0001"},
    {Form::Scientific, 2.5e-7, 12, 1, "2.50000000000E-7"},
    {Form::Scientific, 0.000123, 12, 1, "1.23000000000E-4"},
    {Form::Scientific, 0.0, 12, 1, "0.00000000000E+0"},
    {Form::Scientific, 1.0, 12, 1, "1.00000000000E+0"},
    {Form::Scientific, 1.0, 12, 3, "1.00000000000E+000"},
    {Form::Scientific, 0.000123, 12, 4, "1.23000000000E-0004"},
    {Form::Scientific, -9.99999999999999e10, 12, 1, "-1.00000000000E+11"},
    {Form::Scientific, 1.0 / 1024.0, 6, 1, "9.76563E-4"},
    {Form::Integer, -42, 0, 0, "-42"},
};

// Dispatches one row to its formatter and returns only the text that the formatter appended.
std::string Format(const FormatCase& test, std::string_view separator) {
    // The prefix is there so that each form is shown to append to existing text rather than assign
    // over it.
    std::string out = "prefix;";
    switch (test.form) {
    case Form::Fixed:
        AppendFixed(out, test.value, test.precision, test.decimals, separator);
        break;
    case Form::General:
        AppendGeneral(out, test.value, test.precision, separator);
        break;
    case Form::Scientific:
        AppendScientific(out, test.value, test.precision, test.decimals, separator);
        break;
    case Form::Integer:
        // Integer rows keep their number in the double field. The cast truncates toward zero, so
        // only whole values such as -42 come through unchanged.
        AppendInteger(out, static_cast<std::int64_t>(test.value));
        break;
    }
    // Drops exactly the seven characters of "prefix;".
    return out.substr(7);
}

} // namespace

// Example from the table: Fixed 9.9999 with 2 decimals rounds up to 10.00, which gains an integer
// digit. -9.9999 gives -10.00 with its sign, while -4e-10 at 9 places rounds to zero and has no
// minus sign.
TEST(DecimalFormat, FormsRoundHalfUpFromEighteenDigitsUnderBothSeparators) {
    for (const FormatCase& test : kCases) {
        // Each row runs under both separators, so a form that hard-codes '.' fails the ',' run.
        for (char separator : {'.', ','}) {
            // On failure the inputs are streamed after the message, because the expected text
            // alone does not identify the row.
            EXPECT_EQ(Format(test, std::string(1, separator)),
                      tessoral_test::WithSeparator(test.expected, separator))
                << "value " << test.value << " precision " << test.precision << " decimals " << test.decimals;
        }
    }
}

// The int64 minimum cannot be negated within int64, so it has to be written without negating it.
// Both calls append to the same string, which also checks that the second keeps the first text.
TEST(DecimalFormat, IntegersAreWrittenInFull) {
    std::string out;
    AppendInteger(out, std::numeric_limits<std::int64_t>::min());
    out += ';';
    AppendInteger(out, 4000000000LL);
    EXPECT_EQ(out, "-9223372036854775808;4000000000");
}

// Each non-finite value must give the same word in all three forms, whatever the precision and
// decimals. The strings start empty, so the whole output must be just the word.
TEST(DecimalFormat, NonFiniteValuesHaveTheirWordsInEveryForm) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [value, word] :
         {std::pair{inf, "INF"}, std::pair{-inf, "-INF"}, std::pair{nan, "NAN"}}) {
        std::string fixed, general, scientific;
        AppendFixed(fixed, value, 15, 9, ".");
        AppendGeneral(general, value, 15, ".");
        AppendScientific(scientific, value, 12, 1, ".");
        EXPECT_EQ(fixed, word);
        EXPECT_EQ(general, word);
        EXPECT_EQ(scientific, word);
    }
}
