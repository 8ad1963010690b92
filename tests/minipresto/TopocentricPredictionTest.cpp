#include "minipresto/TopocentricPrediction.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double Radians(double degrees) {
    return degrees / 180.0 * kPi;
}

struct AngleCase {
    double packed;
    bool accepted;
    double degrees; // when accepted
};

TEST(TopocentricPrediction, RightAscensionReadsPackedHoursMinutesSeconds) {
    const AngleCase cases[] = {
        {123456.7, true, 188.73625}, // 12h 34m 56.7s
        {0.0, true, 0.0},
        {235959.99, true, 359.99995833333334},
        {240000.0, false, 0},
        {126000.0, false, 0}, // 60 minutes
        {123460.0, false, 0}, // 60 seconds
        {-1.0, false, 0},
    };
    for (const AngleCase& c : cases) {
        double radians = -7.0;
        EXPECT_EQ(HmsNumberToRadians(c.packed, radians), c.accepted) << c.packed;
        EXPECT_NEAR(radians, c.accepted ? Radians(c.degrees) : -7.0, 1e-14) << c.packed;
    }
}

TEST(TopocentricPrediction, DeclinationReadsSignedPackedDegreesMinutesSeconds) {
    const AngleCase cases[] = {
        {123456.7, true, 12.582416666666667},
        {-123456.7, true, -12.582416666666667},
        {900000.0, true, 90.0},
        {-900000.0, true, -90.0},
        {543443.329, true, 54.578702500000},
        {900000.5, false, 0}, // 90 degrees only with zero minutes and seconds
        {900100.0, false, 0},
        {910000.0, false, 0},
        {126000.0, false, 0},
    };
    for (const AngleCase& c : cases) {
        double radians = -7.0;
        EXPECT_EQ(DmsNumberToRadians(c.packed, radians), c.accepted) << c.packed;
        EXPECT_NEAR(radians, c.accepted ? Radians(c.degrees) : -7.0, 1e-13) << c.packed;
    }
}

TEST(TopocentricPrediction, HostileHeaderAnglesAreRefusedBeforeAnyConversion) {
    for (double packed : {kNaN, kInf, -kInf, 1e300, -1e300, 1e20, -1e20}) {
        double radians = -7.0;
        EXPECT_FALSE(HmsNumberToRadians(packed, radians)) << packed;
        EXPECT_FALSE(DmsNumberToRadians(packed, radians)) << packed;
        EXPECT_EQ(radians, -7.0) << packed;
    }
}

TEST(TopocentricPrediction, DegreesWrapIntoOneTurn) {
    EXPECT_DOUBLE_EQ(WrapDegrees360(-30.0), 330.0);
    EXPECT_DOUBLE_EQ(WrapDegrees360(725.0), 5.0);
    EXPECT_DOUBLE_EQ(WrapDegrees360(360.0), 0.0);
    EXPECT_DOUBLE_EQ(WrapDegrees360(0.0), 0.0);
    EXPECT_DOUBLE_EQ(DegToRad(180.0), kPi);
}

TEST(TopocentricPrediction, PrecessionAtJ2000LeavesThePositionAlone) {
    for (double ra : {0.0, 1.0, 3.5, 6.2}) {
        for (double dec : {-1.5, -0.3, 0.0, 0.9527, 1.5}) {
            double raOut = 0.0, decOut = 0.0;
            PrecessJ2000ToDate(51544.5, ra, dec, raOut, decOut);
            EXPECT_NEAR(raOut, ra, 1e-12);
            EXPECT_NEAR(decOut, dec, 1e-12);
        }
    }
    // A negative right ascension comes back wrapped into [0, 2 pi).
    double raOut = 0.0, decOut = 0.0;
    PrecessJ2000ToDate(51544.5, -0.5, 0.2, raOut, decOut);
    EXPECT_NEAR(raOut, 2.0 * kPi - 0.5, 1e-12);
}

TEST(TopocentricPrediction, PrecessionMovesTheEquinoxByFiftyArcsecondsAYear) {
    // A source at ra 0 on the equator moves by about zeta + z = 4614.0" in ra and theta = 2003.7"
    // in declination over the century after J2000 (worked by hand from the 1976 angles).
    double raOut = 0.0, decOut = 0.0;
    PrecessJ2000ToDate(51544.5 + 36525.0, 0.0, 0.0, raOut, decOut);
    EXPECT_NEAR(raOut / kPi * 180.0 * 3600.0, 4614.0, 0.5);
    EXPECT_NEAR(decOut / kPi * 180.0 * 3600.0, 2003.7, 0.5);
}

TEST(TopocentricPrediction, EarthIsOneAstronomicalUnitFromTheSunOnTheFarSideInJanuary) {
    // Near perihelion (early January) the Earth is 0.983 AU away, in the direction opposite the
    // Sun's longitude of about 280 degrees, that is toward ecliptic longitude 100 degrees.
    double x = 0, y = 0, z = 0;
    SunEarthPosition(51547.0, x, y, z);
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 0.9833, 0.0005);
    EXPECT_LT(x, 0.0);
    EXPECT_GT(y, 0.8);
    EXPECT_NEAR(z / y, std::tan(Radians(23.4393)), 1e-6);
}

// B0329+54 from the catalogue (F0 1.399541538720 Hz, F1 -4.011970e-15 at PEPOCH 46473), seen from
// 52 N, 5 E, 10 m. Reference: astropy 5.2.1's barycentric radial-velocity correction of the ICRS
// position at the UTC date (positive toward the source), turned into a period with the same P0/P1.
// The model uses the heliocentric velocity and mean elements, so it agrees to about 0.015 km/s.
struct ReferenceCase {
    double mjd;
    double velocityKmS;
    double baryMs;
    double topoMs;
};

constexpr ReferenceCase kAstropyReference[] = {
    {60676.00, -14.606349, 714.5222132318, 714.5570258523},
    {60750.25, -23.223082, 714.5222263718, 714.5775760246},
    {60838.50, 6.544450, 714.5222419894, 714.5066440151},
    {60900.75, 23.614249, 714.5222530058, 714.4659710471},
    {61000.00, 2.563367, 714.5222705701, 714.5161610673},
};

TEST(TopocentricPrediction, AgreesWithAnIndependentBarycentricCorrection) {
    const double f0 = 1.399541538720;
    const double p0 = 1.0 / f0;
    const double p1 = 4.011970e-15 / (f0 * f0);
    for (const ReferenceCase& c : kAstropyReference) {
        double topo = 0, bary = 0, velocity = 0;
        ASSERT_TRUE(PredictTopocentricPeriod(p0, true, p1, true, 46473.0, c.mjd, 33259.4096, 543443.329, 52.0,
                                             5.0, 10.0, topo, bary, velocity))
            << c.mjd;
        EXPECT_NEAR(velocity, c.velocityKmS, 0.03) << c.mjd;
        EXPECT_NEAR(bary, c.baryMs, 1e-9) << c.mjd;
        EXPECT_NEAR(topo, c.topoMs, 1e-4) << c.mjd; // 0.1 microsecond
    }
}

TEST(TopocentricPrediction, RefusesInputsItCannotUse) {
    struct Case {
        const char* what;
        double p0;
        bool hasPEpoch;
        double pepoch;
        double t;
        double ra;
        double dec;
        double latitude;
        double longitude;
    };
    const Case cases[] = {
        {"no PEPOCH", 0.7, false, 46473.0, 60000.0, 33259.4, 543443.3, 52.0, 5.0},
        {"PEPOCH 0", 0.7, true, 0.0, 60000.0, 33259.4, 543443.3, 52.0, 5.0},
        {"P0 0", 0.0, true, 46473.0, 60000.0, 33259.4, 543443.3, 52.0, 5.0},
        {"P0 NaN", kNaN, true, 46473.0, 60000.0, 33259.4, 543443.3, 52.0, 5.0},
        {"t 0", 0.7, true, 46473.0, 0.0, 33259.4, 543443.3, 52.0, 5.0},
        {"t NaN", 0.7, true, 46473.0, kNaN, 33259.4, 543443.3, 52.0, 5.0},
        {"latitude 90.5", 0.7, true, 46473.0, 60000.0, 33259.4, 543443.3, 90.5, 5.0},
        {"latitude NaN", 0.7, true, 46473.0, 60000.0, 33259.4, 543443.3, kNaN, 5.0},
        {"longitude -180.5", 0.7, true, 46473.0, 60000.0, 33259.4, 543443.3, 52.0, -180.5},
        {"ra 24 h", 0.7, true, 46473.0, 60000.0, 240000.0, 543443.3, 52.0, 5.0},
        {"ra NaN", 0.7, true, 46473.0, 60000.0, kNaN, 543443.3, 52.0, 5.0},
        {"dec 1e300", 0.7, true, 46473.0, 60000.0, 33259.4, 1e300, 52.0, 5.0},
    };
    for (const Case& c : cases) {
        double topo = -1, bary = -1, velocity = -1;
        EXPECT_FALSE(PredictTopocentricPeriod(c.p0, true, 1e-15, c.hasPEpoch, c.pepoch, c.t, c.ra, c.dec,
                                              c.latitude, c.longitude, 10.0, topo, bary, velocity))
            << c.what;
        EXPECT_EQ(topo, 0.0) << c.what;
        EXPECT_EQ(bary, 0.0) << c.what;
        EXPECT_EQ(velocity, 0.0) << c.what;
    }
}

TEST(TopocentricPrediction, ObservatoryAtTheLimitsIsAccepted) {
    double topo = 0, bary = 0, velocity = 0;
    EXPECT_TRUE(PredictTopocentricPeriod(0.7, false, 0.0, true, 46473.0, 60000.0, 33259.4, 543443.3, 90.0,
                                         -180.0, 0.0, topo, bary, velocity));
    EXPECT_TRUE(PredictTopocentricPeriod(0.7, false, 0.0, true, 46473.0, 60000.0, 33259.4, 543443.3, -90.0,
                                         180.0, 0.0, topo, bary, velocity));
}

TEST(TopocentricPrediction, BarycentricPeriodFollowsP1FromPEpoch) {
    double topo = 0, bary = 0, velocity = 0;
    // Without P1 the period is P0 whatever the date, and P1 is ignored.
    ASSERT_TRUE(PredictTopocentricPeriod(0.5, false, 1e-9, true, 50000.0, 60000.0, 123456.7, -123456.7, 52.0,
                                         5.0, 10.0, topo, bary, velocity));
    EXPECT_DOUBLE_EQ(bary, 500.0);
    EXPECT_NEAR(topo, 500.0 * (1.0 - velocity / 299792.458), 1e-12);
    // At PEPOCH the period is P0.
    ASSERT_TRUE(PredictTopocentricPeriod(0.5, true, 1e-9, true, 50000.0, 50000.0, 123456.7, -123456.7, 52.0,
                                         5.0, 10.0, topo, bary, velocity));
    EXPECT_DOUBLE_EQ(bary, 500.0);
    // Ten days later: 1e-9 s/s over 864000 s adds 0.864 ms.
    ASSERT_TRUE(PredictTopocentricPeriod(0.5, true, 1e-9, true, 50000.0, 50010.0, 123456.7, -123456.7, 52.0,
                                         5.0, 10.0, topo, bary, velocity));
    EXPECT_NEAR(bary, 500.864, 1e-9);
    // A P1 that drives the period through zero is refused with every output 0.
    EXPECT_FALSE(PredictTopocentricPeriod(0.5, true, -1e-3, true, 50000.0, 50010.0, 123456.7, -123456.7, 52.0,
                                          5.0, 10.0, topo, bary, velocity));
    EXPECT_EQ(bary, 0.0);
    EXPECT_EQ(topo, 0.0);
}

TEST(TopocentricPrediction, AbsurdAltitudeLeavesOnlyTheBarycentricPeriod) {
    double topo = -1, bary = -1, velocity = -1;
    EXPECT_FALSE(PredictTopocentricPeriod(0.5, false, 0.0, true, 50000.0, 60000.0, 123456.7, 123456.7, 52.0,
                                          5.0, kNaN, topo, bary, velocity));
    EXPECT_DOUBLE_EQ(bary, 500.0);
    EXPECT_EQ(topo, 0.0);
    EXPECT_EQ(velocity, 0.0);
}

TEST(TopocentricPrediction, DefaultSearchHalfRangeIs300PpmAtLeastTenMicroseconds) {
    EXPECT_NEAR(DefaultSearchHalfRangeMs(714.52), 0.214356, 1e-12);
    EXPECT_DOUBLE_EQ(DefaultSearchHalfRangeMs(10.0), 0.01);
    EXPECT_DOUBLE_EQ(DefaultSearchHalfRangeMs(0.0), 0.01);
}

} // namespace
