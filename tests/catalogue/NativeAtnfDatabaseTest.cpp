/*
 * Tests TessoralAtnf::ParseNativeDatabase on small texts in the native ATNF format: "#CATALOGUE"
 * version lines, key and value lines gathered into records, and '@' lines that close a record.
 * Each case starts from a catalog and an error string that already hold stale values. A success
 * must replace the version and all rows and leave the error untouched; a failure must set the
 * expected error. Expected rows come from MakeRow, which fills the columns PSRJ, PSRB, RAJ, DECJ,
 * P0, P1, PEPOCH and DM in that order. A second test shows that CRLF line ends give the same
 * catalogue as LF.
 */
#include "catalogue/NativeAtnfDatabase.h"
#include "tests/catalogue/CatalogueTestRows.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using TessoralAtnf::Catalog;
using TessoralAtnf::Row;

// The one error for text with no valued version or with no record carrying a J or B name.
constexpr char kLacks[] = "Native ATNF database lacks #CATALOGUE version or pulsar records.";

using catalogue_test::MakeRow;

// Row fields in column order; "*" is the default for any not named.
Row Named(const std::string& psrj, const std::string& psrb = "*") {
    // Only the two name columns are set, so every period, position and DM stays "*".
    return MakeRow({psrj, psrb});
}
// P0 and P1 are the fifth and sixth columns; the three columns between the names and the periods
// are left as "*".
Row WithPeriod(const std::string& psrj, const std::string& p0, const std::string& p1 = "*") {
    return MakeRow({psrj, "*", "*", "*", p0, p1});
}

// One parse input with the version and rows a success must produce, or the exact error a failure
// must give.
struct NativeCase {
    const char* name;
    std::string text;
    std::string version;
    std::vector<Row> rows;
    std::string error; // empty: the parse succeeds
};

// A valued version line that most cases put first, so the parse does not fail on the version
// check.
const std::string kV = "#CATALOGUE 2.6.1\n";
// A record terminator; the cases show '@' lines of any length end a record.
const std::string kEnd = "@-----\n";

// Covers versions, comments, record ends, names, period derivation and duplicate detection, with
// one table entry per rule.
TEST(ParseNativeDatabase, ReadsRecordsVersionsAndDerivedPeriods) {
    // Worked derivations: F0 2 gives P0 = 1/2 = 0.5, and F1 -8 gives P1 = 8/2² = 2. F0 4 with F1
    // -1e-15 gives P1 = 1e-15/16, printed as 6.2500000000000005e-17, i.e. 17 significant digits.
    // "1.0D+01" reads as 10, so P0 = 0.1. An F0 that is zero, negative or not a number leaves P0
    // "*". A given P0 or P1 outranks a derived one. A duplicate is a J name, or a B name standing
    // alone, that matches an earlier J name in any case.
    const NativeCase cases[] = {
        {"one record", kV + "PSRJ J0000+0000\n" + kEnd, "2.6.1", {Named("J0000+0000")}, ""},
        {"no closing @ line", kV + "PSRJ J0000+0000\n", "2.6.1", {Named("J0000+0000")}, ""},
        {"later version wins", "#CATALOGUE 1\nPSRJ J1\n" + kEnd + "#CATALOGUE 2\n", "2", {Named("J1")}, ""},
        {"version without value", "#CATALOGUE\nPSRJ J1\n" + kEnd, "", {}, kLacks},
        {"empty version after a valued one", "#CATALOGUE 1\n#CATALOGUE\nPSRJ J1\n", "", {}, kLacks},
        {"comments", "#CATALOGUEX 1\n   # note\n#CATALOGUE 7 extra\n# x\nPSRJ J1\n", "7", {Named("J1")}, ""},
        {"version inside a record", "PSRJ J1\n#CATALOGUE 3\nPSRB B1\n" + kEnd, "3", {Named("J1", "B1")}, ""},
        {"only a B name", kV + "PSRB B0531+21\n" + kEnd, "2.6.1", {Named("*", "B0531+21")}, ""},
        {"record without names",
         kV + "NAME x\nF0 2\n" + kEnd + "PSRJ J2\n" + kEnd,
         "2.6.1",
         {Named("J2")},
         ""},
        {"no named record at all", kV + "NAME x\nF0 2\n" + kEnd, "2.6.1", {}, kLacks},
        {"empty text", "", "", {}, kLacks},
        {"version only", kV, "2.6.1", {}, kLacks},
        {"F0 gives P0", kV + "PSRJ J1\nF0 2\n", "2.6.1", {WithPeriod("J1", "0.5")}, ""},
        {"F0 of three", kV + "PSRJ J1\nF0 3\n", "2.6.1", {WithPeriod("J1", "0.33333333333333331")}, ""},
        {"F0 and F1", kV + "PSRJ J1\nF0 2\nF1 -8\n", "2.6.1", {WithPeriod("J1", "0.5", "2")}, ""},
        {"tiny F1",
         kV + "PSRJ J1\nF0 4\nF1 -1e-15\n",
         "2.6.1",
         {WithPeriod("J1", "0.25", "6.2500000000000005e-17")},
         ""},
        {"D exponent", kV + "PSRJ J1\nF0 1.0D+01\n", "2.6.1", {WithPeriod("J1", "0.10000000000000001")}, ""},
        {"F0 zero", kV + "PSRJ J1\nF0 0\nF1 -1\n", "2.6.1", {WithPeriod("J1", "*")}, ""},
        {"F0 negative", kV + "PSRJ J1\nF0 -5\nF1 -1\n", "2.6.1", {WithPeriod("J1", "*")}, ""},
        {"F0 not a number", kV + "PSRJ J1\nF0 abc\nF1 -1\n", "2.6.1", {WithPeriod("J1", "*")}, ""},
        {"F1 not a number", kV + "PSRJ J1\nF0 2\nF1 abc\n", "2.6.1", {WithPeriod("J1", "0.5")}, ""},
        {"given P0 stays", kV + "PSRJ J1\nP0 0.089\nF0 11.19\n", "2.6.1", {WithPeriod("J1", "0.089")}, ""},
        {"given P1 stays, P0 derived",
         kV + "PSRJ J1\nP1 1e-15\nF0 2\nF1 -8\n",
         "2.6.1",
         {WithPeriod("J1", "0.5", "1e-15")},
         ""},
        {"P0 given, P1 derived",
         kV + "PSRJ J1\nP0 0.4\nF0 2\nF1 -8\n",
         "2.6.1",
         {WithPeriod("J1", "0.4", "2")},
         ""},
        {"a starred P0 is replaced", kV + "PSRJ J1\nP0 *\nF0 2\n", "2.6.1", {WithPeriod("J1", "0.5")}, ""},
        {"surplus tokens",
         kV + "PSRJ J1234+5678 extra tokens\nDM 12.3 4 ref\n",
         "2.6.1",
         {MakeRow({"J1234+5678", "*", "*", "*", "*", "*", "*", "12.3"})},
         ""},
        {"key without value", kV + "PSRJ\n", "2.6.1", {}, kLacks},
        {"keys are case-sensitive", kV + "psrj J1234+5678\n", "2.6.1", {}, kLacks},
        {"later value of a key wins", kV + "PSRJ J1\nPSRJ J2\n", "2.6.1", {Named("J2")}, ""},
        {"all eight fields",
         kV +
             "PSRJ J0534+2200\nPSRB B0531+21\nRAJ 05:34:31.973 5\nDECJ +22:00:52.06 6\nP0 0.0333\n"
             "P1 4.2e-13\nPEPOCH 48442.5\nDM 56.77118 24\nS400 550\n" +
             kEnd,
         "2.6.1",
         {MakeRow({"J0534+2200", "B0531+21", "05:34:31.973", "+22:00:52.06", "0.0333", "4.2e-13", "48442.5",
                   "56.77118"})},
         ""},
        {"two records, '@' lines of any length",
         kV + "PSRJ J1\n@\nPSRJ J2\n@@@\n@-\n",
         "2.6.1",
         {Named("J1"), Named("J2")},
         ""},
        {"duplicate J names in any case",
         kV + "PSRJ J0534+2200\n" + kEnd + "PSRJ j0534+2200\n" + kEnd,
         "2.6.1",
         {},
         "Duplicate pulsar record: J0534+2200"},
        {"J name equal to a B-only name",
         kV + "PSRJ J0534+2200\n" + kEnd + "PSRB j0534+2200\n" + kEnd,
         "2.6.1",
         {},
         "Duplicate pulsar record: J0534+2200"},
        {"shared B names are allowed",
         kV + "PSRJ J1\nPSRB B1\n" + kEnd + "PSRJ J2\nPSRB B1\n" + kEnd,
         "2.6.1",
         {Named("J1", "B1"), Named("J2", "B1")},
         ""},
        {"version check before duplicates", "PSRJ J1\n" + kEnd + "PSRJ J1\n", "", {}, kLacks},
    };
    for (const NativeCase& c : cases) {
        Catalog catalog;
        // Stale version and row: a success must drop them instead of appending to them.
        catalog.version = "stale";
        catalog.rows.push_back(Named("stale"));
        std::string error = "untouched";
        bool parsed = TessoralAtnf::ParseNativeDatabase(c.text, catalog, error);
        if (c.error.empty()) {
            ASSERT_TRUE(parsed) << c.name << ": " << error;
            // A successful parse must not write the error string at all.
            EXPECT_EQ(error, "untouched") << c.name;
            EXPECT_EQ(catalog.version, c.version) << c.name;
            EXPECT_EQ(catalog.rows, c.rows) << c.name;
        } else {
            // A failure is checked only on its message; the catalog's contents after a failure are
            // not checked.
            EXPECT_FALSE(parsed) << c.name;
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
}

TEST(ParseNativeDatabase, CrlfLineEndsGiveTheSameCatalogue) {
    // Two records, a comment, derived periods and a position, so every kind of line is tested with
    // both line endings.
    std::string lf = "#CATALOGUE 1.66\n# comment\nPSRJ J1\nPSRB B1\nF0 2\nF1 -8\nRAJ 01:02:03\n@---\n"
                     "PSRJ J2\nDM 3\n@---\n";
    std::string crlf = catalogue_test::WithCrlf(lf);
    Catalog fromLf, fromCrlf;
    std::string error;
    ASSERT_TRUE(TessoralAtnf::ParseNativeDatabase(lf, fromLf, error)) << error;
    // The same error string is reused; the assertions only fail if a parse returns false.
    ASSERT_TRUE(TessoralAtnf::ParseNativeDatabase(crlf, fromCrlf, error)) << error;
    // The version must not keep a trailing carriage return.
    EXPECT_EQ(fromCrlf.version, "1.66");
    EXPECT_EQ(fromCrlf.version, fromLf.version);
    EXPECT_EQ(fromCrlf.rows, fromLf.rows);
    // Checked after comparing, so an empty parse on both sides cannot pass as equal.
    ASSERT_EQ(fromLf.rows.size(), 2u);
}

} // namespace
