// The source names of a lookup and the observatory's check and settings values.
#include "receiver/Sourcemetadata.h"
#include "tests/app/RegionalLocales.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using tessoral_test::kRegionalCases;
using tessoral_test::RegionalCase;
using tessoral_test::RegionalScope;

// The name is trimmed, and everything from a space followed by a parenthesis onward is dropped,
// but only when that pair comes after the first character. A lone parenthesised name therefore
// survives, and blank input gives an empty name.
TEST(SourceNames, LookupNameDropsTheShownCanonicalName) {
    const std::pair<const char*, const char*> cases[] = {
        {"B0531+21", "B0531+21"},
        {"  B0531+21 (J0534+2200) ", "B0531+21"},
        {"B0531+21  (J0534+2200)", "B0531+21"},
        {" (J0534+2200)", "(J0534+2200)"}, // the " (" must follow the first character
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [field, name] : cases)
        EXPECT_EQ(SourceLookupName(field), name) << field;
}

TEST(SourceNames, DisplayNameAddsADifferentCanonicalName) {
    // The canonical name is appended in parentheses only when it is non-blank and differs from the
    // trimmed name ignoring letter case.
    EXPECT_EQ(SourceDisplayName("B0531+21", "J0534+2200"), "B0531+21 (J0534+2200)");
    EXPECT_EQ(SourceDisplayName("j0534+2200", "J0534+2200"), "j0534+2200");
    EXPECT_EQ(SourceDisplayName(" B0531+21 ", " "), "B0531+21");
    // Looking the shown text up again gives the same pulsar and the same display.
    const std::string shown = SourceDisplayName("B0531+21", "J0534+2200");
    // SourceLookupName strips the appended canonical part, so displaying the looked-up name again
    // reproduces exactly the same text.
    EXPECT_EQ(SourceDisplayName(SourceLookupName(shown), "J0534+2200"), shown);
}

TEST(ObservatoryNames, ReservedNameInAnyCaseWithBlanks) {
    // Matching ignores letter case and surrounding blanks, tabs included, but not the inner
    // characters: a shorter name, or a space in place of the underscore, is not reserved.
    EXPECT_TRUE(IsReservedObservatoryName("P4RLV_HXKM"));
    EXPECT_TRUE(IsReservedObservatoryName("  p4rlv_hxkm \t"));
    EXPECT_FALSE(IsReservedObservatoryName("P4RLV_HXK"));
    EXPECT_FALSE(IsReservedObservatoryName("P4RLV HXKM"));
}

TEST(ObservatoryCheck, RulesAndBoundsInTheirOrder) {
    struct Case {
        const char *name, *latitude, *longitude, *altitude;
        const char* message; // empty: valid
    };
    // Bounds are inclusive (±90, ±180, and -500 to 10000 m), and a comma is accepted as the
    // decimal separator. The rows with text 'x' show that the name checks run before any number is
    // parsed. The rows with several out-of-range fields show that latitude, longitude and altitude
    // are checked in that order.
    const Case cases[] = {
        {" Onsala ", "57.393", "11.917", "20", ""},
        {"Edge", "90", "180", "-500", ""},
        {"Edge", "-90", "-180", "10000", ""},
        {"Comma", "45,5", "-3,25", "1,5", ""},
        {" p4rlv_hxkm ", "x", "x", "x", "Restore the actual observatory name before saving or recording."},
        {"  ", "x", "x", "x", "Observatory name is empty."},
        {"Site", "north", "0", "0",
         "Invalid observatory coordinate: 'north' is not a valid floating point value"},
        {"Site", "0", "0", "", "Invalid observatory coordinate: '' is not a valid floating point value"},
        {"Site", "90.0001", "999", "99999", "Latitude must be between -90 and +90 degrees."},
        {"Site", "-90.0001", "0", "0", "Latitude must be between -90 and +90 degrees."},
        {"Site", "0", "180.5", "99999",
         "Longitude must be between -180 and +180 degrees. Use positive values east of Greenwich."},
        {"Site", "0", "0", "10000.5", "Altitude must be between -500 and 10000 metres."},
        {"Site", "0", "0", "-500.1", "Altitude must be between -500 and 10000 metres."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.latitude + "|" + c.longitude + "|" + c.altitude);
        TObservatory observatory;
        // Seeded with text so the check is seen to overwrite the message, leaving it empty on
        // success.
        std::string message = "stale";
        const bool valid =
            ValidateObservatoryTexts(c.name, c.latitude, c.longitude, c.altitude, observatory, message);
        EXPECT_EQ(valid, std::string(c.message).empty());
        EXPECT_EQ(message, c.message);
    }
    TObservatory observatory;
    std::string message;
    // A valid check also fills the observatory: the name comes back trimmed and the comma latitude
    // parses as 45.5.
    ASSERT_TRUE(ValidateObservatoryTexts(" Onsala ", "45,5", "11.917", "20", observatory, message));
    EXPECT_EQ(observatory.Name, "Onsala");
    EXPECT_EQ(observatory.Latitude, 45.5);
    EXPECT_EQ(observatory.Longitude, 11.917);
    EXPECT_EQ(observatory.Altitude, 20.0);
}

class ObservatorySettings : public ::testing::TestWithParam<RegionalCase> {};

// For each regional case the written values must use eight decimals for the angles and three for
// the altitude, in the form RegionalScope::Regional gives. Read back through the check, they must
// return the same doubles.
TEST_P(ObservatorySettings, ValuesRoundTripThroughTheCheck) {
    RegionalScope scope(GetParam());
    const TObservatory written{"Onsala", 57.3930555, -11.9175, 20.25};
    EXPECT_EQ(ObservatorySettingKeys(),
              (std::vector<std::string>{"Name", "LatitudeDeg", "LongitudeEastDeg", "AltitudeM"}));
    const std::vector<std::string> values = ObservatorySettingValues(written);
    EXPECT_EQ(values, (std::vector<std::string>{"Onsala", RegionalScope::Regional("57.39305550"),
                                                RegionalScope::Regional("-11.91750000"),
                                                RegionalScope::Regional("20.250")}));
    TObservatory read;
    std::string message;
    ASSERT_TRUE(ValidateObservatoryTexts(values[0], values[1], values[2], values[3], read, message))
        << message;
    EXPECT_EQ(read.Name, written.Name);
    EXPECT_DOUBLE_EQ(read.Latitude, written.Latitude);
    EXPECT_DOUBLE_EQ(read.Longitude, written.Longitude);
    EXPECT_DOUBLE_EQ(read.Altitude, written.Altitude);
}

// The suite runs once per entry of kRegionalCases, each instance named by RegionalCaseName.
INSTANTIATE_TEST_SUITE_P(Regional, ObservatorySettings, ::testing::ValuesIn(kRegionalCases),
                         tessoral_test::RegionalCaseName);

} // namespace
