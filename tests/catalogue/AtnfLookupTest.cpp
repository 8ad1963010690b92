/*
 * Tests the local pulsar catalogue lookup from start to finish. A fixture writes a serialized
 * catalogue to LocalAtnfCatalogPath(), and Find calls LookupLocalAtnfTiming, gathering all of its
 * outputs into one Lookup. The tests cover name matching, ambiguity and not-found messages, and
 * the validity rules that void timing or position values. They also check the errors for a
 * missing, empty or unreadable file. The first test expects no catalogue, so a test sees a file
 * only if it writes one itself.
 */
#include "catalogue/AtnfLookup.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "tests/catalogue/CatalogueTestRows.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using TessoralAtnf::Catalog;
using TessoralAtnf::Row;

// Numbers start at -1 and the availability flags at true, so a test can tell whether the lookup
// wrote them. The missing-file test expects p0 to become 0 and p1Available to become false even
// when the lookup fails.
struct Lookup {
    bool found = false;
    std::string canonicalName, rajText, decjText, errorText, version;
    double p0 = -1, dm = -1, p1 = -1, pepoch = -1, rajPacked = -1, decjPacked = -1;
    bool p1Available = true, pepochAvailable = true;
};

// Passes the version output by pointer. TheVersionOutputIsOptional calls the function without that
// argument.
Lookup Find(const std::string& name, bool requireTiming, bool requirePosition) {
    Lookup r;
    r.found = LookupLocalAtnfTiming(name, requireTiming, requirePosition, r.canonicalName, r.p0, r.dm,
                                    r.p1Available, r.p1, r.pepochAvailable, r.pepoch, r.rajText, r.decjText,
                                    r.rajPacked, r.decjPacked, r.errorText, &r.version);
    return r;
}

using catalogue_test::MakeRow;

class AtnfLookup : public ::testing::Test {
protected:
    // Replaces the whole catalogue file. The version given here is what r.version returns and what
    // the timing and position error texts quote.
    void WriteCatalogue(std::vector<Row> rows, const std::string& version = "2.6.1") {
        Catalog catalog;
        catalog.version = version;
        catalog.rows = std::move(rows);
        tessoral_test::WriteFileBytes(LocalAtnfCatalogPath(), TessoralAtnf::SerializeCatalog(catalog));
    }
    // The crab row's expectations show the field order: J name, B name, RAJ, DECJ, P0, P1, PEPOCH,
    // DM, with "*" for an empty field. The other rows give a pulsar with only a B name and a J1111
    // row whose J name is also J2222's B name. They also give a J3333 row whose lower-case B name
    // repeats its own J name and which has no values, and a row with an invalid declination.
    void WriteStandardCatalogue() {
        WriteCatalogue({
            MakeRow({"J0534+2200", "B0531+21", "05:34:31.973", "+22:00:52.06", "0.0333924123", "4.20972e-13",
                     "48442.5", "56.77118"}),
            MakeRow(
                {"*", "B1919+21", "19:21:44.815", "+21:53:02.25", "1.3373", "1.348e-15", "48999", "12.44"}),
            MakeRow({"J1111+1111", "*", "11:11:11", "+11:11:11", "1", "*", "*", "1"}),
            MakeRow({"J2222+2222", "J1111+1111", "22:22:22", "+22:22:22", "1", "*", "*", "1"}),
            MakeRow({"J3333+3333", "j3333+3333", "*", "*", "*", "*", "*", "*"}),
            MakeRow({"J0101-0101", "*", "01:01:01", "bad", "0.5", "*", "*", "3"}),
        });
    }
    tessoral_test::ProgramFolderScope programFolder;
};

// When the file is missing, the error names the full path inside the fixture's program folder, and
// the version reads "unknown".
TEST_F(AtnfLookup, AMissingFileNamesThePathAndTheRemedy) {
    Lookup r = Find("J0534+2200", false, true);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.errorText, "Local catalogue missing: " + programFolder.File("Tessoral_ATNF.txt") +
                               ". Use Update ATNF on the ACQUISITION tab first.");
    EXPECT_EQ(r.version, "unknown");
    EXPECT_EQ(r.p0, 0.0);
    EXPECT_FALSE(r.p1Available);
}

// An empty file fails the size check before any parsing, so it gets the size message rather than
// the format message.
TEST_F(AtnfLookup, FileAndParseFailuresGiveTheirMessages) {
    tessoral_test::WriteFileBytes(LocalAtnfCatalogPath(), "");
    EXPECT_EQ(Find("J0534+2200", false, false).errorText, "ATNF file size is invalid (limit 64 MiB).");
    tessoral_test::WriteFileBytes(LocalAtnfCatalogPath(), "garbage\n");
    Lookup r = Find("J0534+2200", false, false);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.errorText, "Unrecognized local ATNF file format. Rebuild using Update ATNF.");
    EXPECT_EQ(r.version, "unknown");
}

// Case, surrounding blanks and tabs, and a trailing parenthesised suffix are all ignored. Even a
// B-name query returns the J name as canonical. Packed angles join the fields as digits:
// 05:34:31.973 gives 5*10000 + 34*100 + 31.973 = 53431.973.
TEST_F(AtnfLookup, FindsByJOrBNameInAnyCaseAndIgnoresTheShownSuffix) {
    WriteStandardCatalogue();
    for (const char* name : {"j0534+2200", "J0534+2200", "  B0531+21 (J0534+2200)  ", "b0531+21\t"}) {
        Lookup r = Find(name, true, true);
        ASSERT_TRUE(r.found) << name << ": " << r.errorText;
        EXPECT_EQ(r.errorText, "");
        EXPECT_EQ(r.canonicalName, "J0534+2200");
        EXPECT_EQ(r.version, "2.6.1");
        EXPECT_DOUBLE_EQ(r.p0, 0.0333924123);
        EXPECT_DOUBLE_EQ(r.dm, 56.77118);
        EXPECT_TRUE(r.p1Available);
        EXPECT_DOUBLE_EQ(r.p1, 4.20972e-13);
        EXPECT_TRUE(r.pepochAvailable);
        EXPECT_DOUBLE_EQ(r.pepoch, 48442.5);
        EXPECT_EQ(r.rajText, "05:34:31.973");
        EXPECT_EQ(r.decjText, "+22:00:52.06");
        EXPECT_NEAR(r.rajPacked, 53431.973, 1e-9);
        EXPECT_NEAR(r.decjPacked, 220052.06, 1e-9);
    }
}

TEST_F(AtnfLookup, NameRulesAmbiguityAndNotFound) {
    WriteStandardCatalogue();
    const struct {
        const char* name;
        const char* canonical; // nullptr: fails with `error`
        const char* error;
    } cases[] = {
        {"b1919+21", "B1919+21", ""},
        {"J3333+3333", "J3333+3333", ""},
        {"j1111+1111", nullptr, "Ambiguous pulsar name in local catalogue: J1111+1111"},
        {"   ", nullptr, "Object not found in the ATNF Pulsar Catalogue: "},
        {" (J0534+2200)", nullptr, "Object not found in the ATNF Pulsar Catalogue: (J0534+2200)"},
        {"b9999+99 (x)", nullptr, "Object not found in the ATNF Pulsar Catalogue: B9999+99"},
        {"*", nullptr, "Object not found in the ATNF Pulsar Catalogue: *"},
    };
    // A row with no J name reports its B name as canonical. J3333 is found even though its B name
    // repeats its J name, while J1111 matches two rows and is ambiguous. Failed names appear
    // trimmed and upper-cased, with the suffix dropped: "b9999+99 (x)" is reported as B9999+99. A
    // bare "(…)" stays as typed, and "*" matches nothing.
    for (const auto& c : cases) {
        Lookup r = Find(c.name, false, false);
        EXPECT_EQ(r.found, c.canonical != nullptr) << c.name;
        EXPECT_EQ(r.errorText, c.error) << c.name;
        if (c.canonical) {
            EXPECT_EQ(r.canonicalName, c.canonical) << c.name;
        } else {
            EXPECT_EQ(r.version, "unknown") << c.name;
        }
    }
}

// Read from the cases: P0 must parse and be above zero, and DM must parse and be zero or more.
// PEPOCH counts only when it is above zero. P1 counts whenever it parses, including zero and
// negative values. The exponent may be written with D or d.
TEST_F(AtnfLookup, TimingValuesFollowTheirValidityRules) {
    const struct {
        const char* p0;
        const char* p1;
        const char* pepoch;
        const char* dm;
        bool timingFound;
        bool p1Available;
        bool pepochAvailable;
    } cases[] = {
        {"0.5", "-1e-15", "55000", "0", true, true, true}, {"0", "0", "0", "10", false, true, false},
        {"0.5", "*", "-1", "-1", false, false, false},     {"*", "1D-15", "55000.5", "10", false, true, true},
        {"0.5", "x", "*", "*", false, false, false},       {"1.5d-1", "0", "1", "1e-3", true, true, true},
    };
    for (const auto& c : cases) {
        // The version "3" written here is the one the expected error message quotes.
        WriteCatalogue({MakeRow({"J0000+0000", "*", "*", "*", c.p0, c.p1, c.pepoch, c.dm})}, "3");
        Lookup r = Find("J0000+0000", true, false);
        EXPECT_EQ(r.found, c.timingFound) << c.p0 << ' ' << c.dm;
        EXPECT_EQ(r.p1Available, c.p1Available) << c.p1;
        EXPECT_EQ(r.pepochAvailable, c.pepochAvailable) << c.pepoch;
        if (!c.timingFound) {
            EXPECT_EQ(r.errorText,
                      "P0 or DM is unavailable for J0000+0000 in local ATNF version 3. Timing lookup "
                      "cannot continue.");
        }
        // The same row is found when the caller needs nothing.
        EXPECT_TRUE(Find("J0000+0000", false, false).found);
    }
}

// A declination that fails to parse voids the right ascension too. A timing-only lookup still
// succeeds but returns empty texts and zero packed values.
TEST_F(AtnfLookup, AnInvalidDeclinationVoidsThePosition) {
    WriteStandardCatalogue();
    Lookup position = Find("j0101-0101", false, true);
    EXPECT_FALSE(position.found);
    EXPECT_EQ(position.errorText,
              "RAJ/DECJ are unavailable or invalid for J0101-0101 in local ATNF version 2.6.1.");
    Lookup timing = Find("j0101-0101", true, false);
    ASSERT_TRUE(timing.found) << timing.errorText;
    EXPECT_EQ(timing.rajText, "");
    EXPECT_EQ(timing.decjText, "");
    EXPECT_EQ(timing.rajPacked, 0.0);
    EXPECT_EQ(timing.decjPacked, 0.0);
    // The position check comes first.
    EXPECT_EQ(Find("J3333+3333", true, true).errorText,
              "RAJ/DECJ are unavailable or invalid for J3333+3333 in local ATNF version 2.6.1.");
}

// Without the version pointer, the lookup still finds the row and fills the other outputs.
TEST_F(AtnfLookup, TheVersionOutputIsOptional) {
    WriteStandardCatalogue();
    std::string canonicalName, rajText, decjText, errorText;
    double p0, dm, p1, pepoch, rajPacked, decjPacked;
    bool p1Available, pepochAvailable;
    EXPECT_TRUE(LookupLocalAtnfTiming("B1919+21", true, true, canonicalName, p0, dm, p1Available, p1,
                                      pepochAvailable, pepoch, rajText, decjText, rajPacked, decjPacked,
                                      errorText));
    EXPECT_EQ(canonicalName, "B1919+21");
}

} // namespace
