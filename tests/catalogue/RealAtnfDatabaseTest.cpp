// The real ATNF native database (version 1.66): its figures were counted independently of this code.
#include "catalogue/AtnfLookup.h"
#include "catalogue/AtnfText.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "catalogue/NativeAtnfDatabase.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using TessoralAtnf::Catalog;
using TessoralAtnf::Row;

// Exact, case-sensitive match on PSRJ; returns nullptr when no row has that name.
const Row* FindRow(const Catalog& catalog, const std::string& psrj) {
    auto found = std::find_if(catalog.rows.begin(), catalog.rows.end(),
                              [&](const Row& row) { return row.PSRJ == psrj; });
    return found == catalog.rows.end() ? nullptr : &*found;
}

// Records a failure if the text is not a number but still returns 0.0, so the caller's tolerance
// check fails alongside it.
double Number(const std::string& text) {
    double value = 0.0;
    EXPECT_TRUE(AtnfParseNumber(text, value)) << text;
    return value;
}

// Parses the large file once per suite, not once per test. The static results are only read by the
// tests, and each test asserts `parsed_` first because SetUpTestSuite cannot stop the suite.
class RealAtnfDatabase : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // TESSORAL_TEST_DATA is a path macro supplied to the build; the file is the native
        // database of version 1.66.
        std::string text = LoadLocalAtnfText(TESSORAL_TEST_DATA "/catalogue/psrcat.db");
        parsed_ = TessoralAtnf::ParseNativeDatabase(text, catalog_, error_);
    }
    static Catalog catalog_;
    static std::string error_;
    static bool parsed_;
};

Catalog RealAtnfDatabase::catalog_;
std::string RealAtnfDatabase::error_;
// Stays false unless SetUpTestSuite ran and the parse succeeded.
bool RealAtnfDatabase::parsed_ = false;

TEST_F(RealAtnfDatabase, ParsesEveryRecord) {
    ASSERT_TRUE(parsed_) << error_;
    EXPECT_EQ(catalog_.version, "1.66");
    EXPECT_EQ(catalog_.rows.size(), 3282u);
    // Returns the ptrdiff_t from std::count_if, which is why the expected counts are plain ints.
    auto count = [](auto predicate) {
        return std::count_if(catalog_.rows.begin(), catalog_.rows.end(), predicate);
    };
    EXPECT_EQ(count([](const Row& row) { return row.PSRB != "*"; }), 529);
    // These 34 rows have no P0 even after derivation, so neither P0 nor a usable F0 was given for
    // them.
    EXPECT_EQ(count([](const Row& row) { return row.P0 == "*"; }), 34);
    EXPECT_EQ(count([](const Row& row) { return row.RAJ == "*" && row.DECJ == "*"; }), 246);
    EXPECT_EQ(count([](const Row& row) { return row.PEPOCH == "*"; }), 430);
    EXPECT_EQ(count([](const Row& row) { return row.DM == "*"; }), 122);
    // One named pulsar known to have no position, so the count of 246 is backed by a concrete row.
    const Row* noPosition = FindRow(catalog_, "J1939+2134");
    ASSERT_NE(noPosition, nullptr);
    EXPECT_EQ(noPosition->RAJ, "*");
}

TEST_F(RealAtnfDatabase, DerivesThePeriodsOfTheCrabAndB0329) {
    ASSERT_TRUE(parsed_) << error_;
    const Row* crab = FindRow(catalog_, "J0534+2200");
    ASSERT_NE(crab, nullptr);
    EXPECT_EQ(crab->PSRB, "B0531+21");
    EXPECT_EQ(crab->RAJ, "05:34:31.973");
    EXPECT_EQ(crab->DECJ, "+22:00:52.06");
    EXPECT_EQ(crab->PEPOCH, "48442.5");
    EXPECT_EQ(crab->DM, "56.77118");
    EXPECT_NEAR(Number(crab->P0), 0.033392412, 1e-9);
    EXPECT_NEAR(Number(crab->P1), 4.2097e-13, 1e-17);
    // P0 must equal the formatted 1/F0 exactly, with F0 = 29.946923, so the stored text is the
    // derived value and not a rounded copy.
    EXPECT_EQ(crab->P0, TessoralAtnf::FormatDouble(1.0 / 29.946923));

    const Row* b0329 = FindRow(catalog_, "J0332+5434");
    ASSERT_NE(b0329, nullptr);
    EXPECT_EQ(b0329->PSRB, "B0329+54");
    EXPECT_NEAR(Number(b0329->P0), 0.714519699, 1e-9);
    // P1 = |F1|/F0², with F1 = -4.011970e-15 and F0 = 1.399541538720; the tolerance of 1e-24 suits
    // a result near 2e-15.
    EXPECT_NEAR(Number(b0329->P1), 4.011970e-15 / (1.399541538720 * 1.399541538720), 1e-24);
}

TEST_F(RealAtnfDatabase, RoundTripsThroughTheLocalFileAndIsFoundByBothNames) {
    ASSERT_TRUE(parsed_) << error_;
    // Native text to catalog, catalog to local-file text, then back again: both version and rows
    // must survive unchanged.
    std::string text = TessoralAtnf::SerializeCatalog(catalog_);
    Catalog back;
    std::string message;
    ASSERT_TRUE(ParseLocalAtnfCatalog(text, back, message)) << message;
    EXPECT_EQ(back.version, catalog_.version);
    EXPECT_EQ(back.rows, catalog_.rows);

    tessoral_test::ProgramFolderScope programFolder;
    // Written to the path LookupLocalAtnfTiming reads, inside the scoped program folder.
    tessoral_test::WriteFileBytes(LocalAtnfCatalogPath(), text);
    const struct {
        const char* name;
        const char* canonical;
        double p0;
        double dm;
        double rajPacked;
        double decjPacked;
    } cases[] = {
        {"J0534+2200", "J0534+2200", 0.033392412, 56.77118, 53431.973, 220052.06},
        {"b0531+21", "J0534+2200", 0.033392412, 56.77118, 53431.973, 220052.06},
        {"J0332+5434", "J0332+5434", 0.714519699, 26.7641, 33259.4096, 543443.329},
        {" B0329+54 (J0332+5434)", "J0332+5434", 0.714519699, 26.7641, 33259.4096, 543443.329},
    };
    for (const auto& c : cases) {
        std::string canonicalName, rajText, decjText, errorText, version;
        double p0, dm, p1, pepoch, rajPacked, decjPacked;
        bool p1Available, pepochAvailable;
        ASSERT_TRUE(LookupLocalAtnfTiming(c.name, true, true, canonicalName, p0, dm, p1Available, p1,
                                          pepochAvailable, pepoch, rajText, decjText, rajPacked, decjPacked,
                                          errorText, &version))
            << c.name << ": " << errorText;
        EXPECT_EQ(canonicalName, c.canonical);
        EXPECT_EQ(version, "1.66");
        EXPECT_NEAR(p0, c.p0, 1e-9) << c.name;
        // DM must match exactly, since it is stored as given and not computed.
        EXPECT_DOUBLE_EQ(dm, c.dm) << c.name;
        EXPECT_TRUE(p1Available);
        EXPECT_TRUE(pepochAvailable);
        EXPECT_NEAR(rajPacked, c.rajPacked, 1e-6) << c.name;
        EXPECT_NEAR(decjPacked, c.decjPacked, 1e-6) << c.name;
    }
}

} // namespace
