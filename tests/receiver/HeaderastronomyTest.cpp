#include "receiver/Headerastronomy.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// 1 January 2000 12:00 UTC as a date value (days from 30 December 1899): Julian Date 2451545.0.
constexpr double kJ2000DateValue = 36526.5;
// GMST at that instant, degrees.
constexpr double kGmstAtJ2000 = 280.46061837;

double AngularDistanceDeg(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

} // namespace

TEST(HeaderAstronomy, RightAscensionParsing) {
    struct Case {
        double hhmmss;
        bool accepted;
        double hours;
    };
    const Case cases[] = {
        {240000.0, false, 0},
        {235959.99, true, 23 + 59 / 60.0 + 59.99 / 3600},
        {-1.0, false, 0},
        {126000.0, false, 0},
        {123456.7, true, 12 + 34 / 60.0 + 56.7 / 3600},
        {0.0, true, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const Case& c : cases) {
        double radians = -7.0;
        EXPECT_EQ(ParseRaHhmmss(c.hhmmss, radians), c.accepted) << c.hhmmss;
        if (c.accepted) {
            EXPECT_NEAR(radians, c.hours * 15.0 * kPi / 180.0, 1e-12) << c.hhmmss;
        }
    }
}

TEST(HeaderAstronomy, DeclinationParsing) {
    struct Case {
        double ddmmss;
        bool accepted;
        double degrees;
    };
    const Case cases[] = {
        {900000.0, true, 90.0}, {900000.5, false, 0},     {900100.0, false, 0},
        {-3000.0, true, -0.5},  {-900000.0, true, -90.0}, {-123456.7, true, -(12 + 34 / 60.0 + 56.7 / 3600)},
        {456000.0, false, 0},   {910000.0, false, 0},
    };
    for (const Case& c : cases) {
        double radians = -7.0;
        EXPECT_EQ(ParseDecDdmmss(c.ddmmss, radians), c.accepted) << c.ddmmss;
        if (c.accepted) {
            EXPECT_NEAR(radians, c.degrees * kPi / 180.0, 1e-12) << c.ddmmss;
        }
    }
    double radians = -7.0;
    ASSERT_TRUE(ParseDecDdmmss(-0.0, radians));
    EXPECT_EQ(radians, 0.0);
    EXPECT_FALSE(std::signbit(radians));
}

TEST(HeaderAstronomy, AngleHelpers) {
    EXPECT_DOUBLE_EQ(WrapDegrees360(-30.0), 330.0);
    EXPECT_DOUBLE_EQ(WrapDegrees360(720.0), 0.0);
    EXPECT_DOUBLE_EQ(WrapDegrees360(359.5), 359.5);
    EXPECT_DOUBLE_EQ(WrapDegrees360(-720.25), 359.75);
    // Below 360 always: -1e-15 + 360 is 360 in double, so the smallest negatives wrap to 0.
    for (double tiny : {-1e-15, -1e-300, -std::numeric_limits<double>::denorm_min(), -0.0}) {
        const double wrapped = WrapDegrees360(tiny);
        EXPECT_GE(wrapped, 0.0) << tiny;
        EXPECT_LT(wrapped, 360.0) << tiny;
    }
    EXPECT_LT(WrapDegrees360(-1e-13), 360.0);
    EXPECT_GT(WrapDegrees360(-1e-13), 359.0);
    EXPECT_EQ(ClampToUnit(-1.5), -1.0);
    EXPECT_EQ(ClampToUnit(1.0000001), 1.0);
    EXPECT_EQ(ClampToUnit(0.25), 0.25);
    EXPECT_DOUBLE_EQ(RadToDeg(DegToRad(123.0)), 123.0);
    EXPECT_DOUBLE_EQ(DateValueToJulianDate(kJ2000DateValue), 2451545.0);
    // 17 November 1858, the MJD origin, is 15018 days before the date value origin.
    EXPECT_DOUBLE_EQ(DateValueToJulianDate(-15018.0), 2400000.5);
}

TEST(HeaderAstronomy, NoPrecessionAtJ2000) {
    double ra = 0, dec = 0;
    PrecessFromJ2000(2451545.0, 1.234, -0.567, ra, dec);
    EXPECT_NEAR(ra, 1.234, 1e-15);
    EXPECT_NEAR(dec, -0.567, 1e-15);
}

TEST(HeaderAstronomy, PrecessionMatchesAWorkedExample) {
    // theta Persei (J2000 position with proper motion applied) to JD 2462088.69: the textbook's worked
    // example of the IAU 1976 rigorous method gives RA 41.547214 deg, Dec +49.348483 deg.
    double ra = 0, dec = 0;
    PrecessFromJ2000(2462088.69, DegToRad(41.054063), DegToRad(49.227750), ra, dec);
    EXPECT_NEAR(RadToDeg(ra), 41.547214, 2e-6);
    EXPECT_NEAR(RadToDeg(dec), 49.348483, 2e-6);
}

TEST(HeaderAstronomy, SourceAtTransitHasAzimuthOfItsSideAndZenithAngleOfTheDifference) {
    // At J2000 the position needs no precession, and an observer at longitude RA - GMST sees the
    // source on the meridian.
    constexpr double kRaHhmmss = 180000.0; // 18h = 270 deg
    constexpr double kLongitude = 270.0 - kGmstAtJ2000;
    struct Case {
        double latitude, decDdmmss, decDegrees, azimuth;
    };
    const Case cases[] = {
        {52.0, 200000.0, 20.0, 180.0},    // northern observer, source south of the zenith
        {52.0, 700000.0, 70.0, 0.0},      // north of the zenith
        {-30.0, -600000.0, -60.0, 180.0}, // southern observer, source further south
        {-30.0, 100000.0, 10.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latitude);
        double azimuth = -1, zenith = -1;
        ASSERT_TRUE(EquatorialToHorizontal(kJ2000DateValue, kRaHhmmss, c.decDdmmss, c.latitude, kLongitude,
                                           azimuth, zenith));
        EXPECT_LT(AngularDistanceDeg(azimuth, c.azimuth), 1e-6) << azimuth;
        EXPECT_NEAR(zenith, std::fabs(c.latitude - c.decDegrees), 1e-6);
        EXPECT_GE(azimuth, 0.0);
        EXPECT_LT(azimuth, 360.0);
    }
}

TEST(HeaderAstronomy, TransitAtAnotherDateFollowsThePrecessedPosition) {
    const double dateValue = 46000.25; // 9 December 2025, 06:00 UTC
    const double jd = DateValueToJulianDate(dateValue);
    double ra0 = 0, dec0 = 0, ra = 0, dec = 0;
    ASSERT_TRUE(ParseRaHhmmss(53431.9, ra0)); // the Crab pulsar
    ASSERT_TRUE(ParseDecDdmmss(220052.1, dec0));
    PrecessFromJ2000(jd, ra0, dec0, ra, dec);
    // Sidereal time written out here from the IAU 1982 expression, to put the source on the meridian.
    const double d = jd - 2451545.0, t = d / 36525.0;
    const double gmst = 280.46061837 + 360.98564736629 * d + 0.000387933 * t * t - t * t * t / 3.871e7;
    const double longitude = std::remainder(RadToDeg(ra) - gmst, 360.0);
    double azimuth = -1, zenith = -1;
    ASSERT_TRUE(EquatorialToHorizontal(dateValue, 53431.9, 220052.1, 50.0, longitude, azimuth, zenith));
    EXPECT_LT(AngularDistanceDeg(azimuth, 180.0), 1e-5);
    EXPECT_NEAR(zenith, 50.0 - RadToDeg(dec), 1e-5);
    // Precession over 26 years moves the position by about a third of a degree.
    EXPECT_GT(std::fabs(RadToDeg(ra - ra0)), 0.1);
}

TEST(HeaderAstronomy, SourceAtThePoleSeenFromThePoleIsAtTheZenith) {
    for (double latitude : {90.0, -90.0}) {
        double azimuth = -1, zenith = -1;
        const double dec = latitude > 0 ? 900000.0 : -900000.0;
        ASSERT_TRUE(EquatorialToHorizontal(kJ2000DateValue, 123456.0, dec, latitude, 10.0, azimuth, zenith));
        EXPECT_EQ(azimuth, 0.0);
        EXPECT_NEAR(zenith, 0.0, 1e-9);
    }
}

TEST(HeaderAstronomy, AnObserverAtAPoleSeesEverySourceDueNorth) {
    // At a pole the horizon has no north; the azimuth is reported as 0 and the zenith angle is the
    // source's distance from that pole, at any hour.
    struct Case {
        double latitude, decDdmmss, decDegrees, raHhmmss;
    };
    const Case cases[] = {
        {90.0, 300000.0, 30.0, 0.0},
        {90.0, -100000.0, -10.0, 63000.0},
        {-90.0, -450000.0, -45.0, 120000.0},
        {-90.0, 200000.0, 20.0, 213000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decDegrees);
        double azimuth = -1, zenith = -1;
        ASSERT_TRUE(EquatorialToHorizontal(kJ2000DateValue, c.raHhmmss, c.decDdmmss, c.latitude, 33.0,
                                           azimuth, zenith));
        EXPECT_EQ(azimuth, 0.0);
        EXPECT_NEAR(zenith, std::fabs(c.latitude - c.decDegrees), 1e-9);
    }
}

TEST(HeaderAstronomy, ObservatoryAndSourceRanges) {
    struct Case {
        double ra, dec, latitude, longitude;
        bool accepted;
    };
    const Case cases[] = {
        {120000.0, 100000.0, 0.0, 180.0, true},
        {120000.0, 100000.0, -90.0, -180.0, true},
        {120000.0, 100000.0, 10.0, 180.0001, false},
        {120000.0, 100000.0, 10.0, -180.0001, false},
        {120000.0, 100000.0, 90.5, 0.0, false},
        {120000.0, 100000.0, std::numeric_limits<double>::quiet_NaN(), 0.0, false},
        {240000.0, 100000.0, 10.0, 0.0, false},
        {120000.0, 900100.0, 10.0, 0.0, false},
    };
    for (const Case& c : cases) {
        double azimuth = 0, zenith = 0;
        EXPECT_EQ(
            EquatorialToHorizontal(kJ2000DateValue, c.ra, c.dec, c.latitude, c.longitude, azimuth, zenith),
            c.accepted)
            << c.ra << " " << c.dec << " " << c.latitude << " " << c.longitude;
    }
}
