/*
 * Predicts a pulsar's apparent period at a telescope from its barycentric period and spin-down.
 * The sky position is precessed to the date, the Earth's orbital velocity comes from a
 * low-precision solar orbit differentiated numerically, and the site's rotation speed from its
 * geodetic latitude, longitude and altitude. The sum of both velocity components along the line of
 * sight scales the period by 1 − v/c, and DefaultSearchHalfRangeMs gives the window searched
 * around a period.
 */
#include "minipresto/TopocentricPrediction.h"

#include <cmath>

namespace {

constexpr double kMjdToJd = 2400000.5;
constexpr double kSolarElementsEpochJd = 2451543.5;
constexpr double kAstronomicalUnitKm = 149597870.7;
constexpr double kSpeedOfLightKmS = 299792.458;
constexpr double kEarthEquatorialRadiusKm = 6378.137;
constexpr double kEarthEccentricitySquared = 0.00669437999014;
constexpr double kEarthRotationRadS = 7.292115e-5;
constexpr double kVelocityHalfStepDays = 0.001;
constexpr double kSecondsPerDay = 86400.0;
constexpr int kKeplerNewtonSteps = 8;

constexpr double kSearchHalfRangeFraction = 0.0003;
constexpr double kMinSearchHalfRangeMs = 0.01;

} // namespace

bool HmsNumberToRadians(double packed, double& radians) {
    return ParseRaHhmmss(packed, radians);
}

bool DmsNumberToRadians(double packed, double& radians) {
    return ParseDecDdmmss(packed, radians);
}

void PrecessJ2000ToDate(double mjd, double ra, double dec, double& raOfDate, double& decOfDate) {
    PrecessFromJ2000(mjd + kMjdToJd, ra, dec, raOfDate, decOfDate);
}

void SunEarthPosition(double mjd, double& x, double& y, double& z) {
    // d counts days from the epoch of the orbital elements; perihelion, eccentricity, mean anomaly
    // and obliquity all drift linearly in d.
    const double d = (mjd + kMjdToJd) - kSolarElementsEpochJd;
    const double perihelionDeg = WrapDegrees360(282.9404 + 4.70935e-5 * d);
    const double e = 0.016709 - 1.151e-9 * d;
    const double meanAnomaly = DegToRad(WrapDegrees360(356.0470 + 0.9856002585 * d));

    // Kepler's equation E − e sin E = M is solved by a fixed eight Newton steps from a
    // second-order starting value.
    double eccentricAnomaly = meanAnomaly + e * std::sin(meanAnomaly) * (1.0 + e * std::cos(meanAnomaly));
    for (int step = 0; step < kKeplerNewtonSteps; ++step)
        eccentricAnomaly -= (eccentricAnomaly - e * std::sin(eccentricAnomaly) - meanAnomaly) /
                            (1.0 - e * std::cos(eccentricAnomaly));

    const double xv = std::cos(eccentricAnomaly) - e;
    const double yv = std::sqrt(1.0 - e * e) * std::sin(eccentricAnomaly);
    const double trueAnomaly = std::atan2(yv, xv);
    const double distanceAu = std::sqrt(xv * xv + yv * yv);

    const double sunLongitude = DegToRad(perihelionDeg) + trueAnomaly;
    const double obliquity = DegToRad(23.4393 - 3.563e-7 * d);
    // The Earth seen from the Sun is the geocentric Sun negated.
    x = -distanceAu * std::cos(sunLongitude);
    y = -distanceAu * std::sin(sunLongitude) * std::cos(obliquity);
    z = -distanceAu * std::sin(sunLongitude) * std::sin(obliquity);
}

bool PredictTopocentricPeriod(double p0Sec, bool hasP1, double p1, bool hasPEpoch, double pepochMjd, double t,
                              double raPacked, double decPacked, double latitude, double longitude,
                              double altitude, double& topoMs, double& baryMs, double& velocityKmS) {
    topoMs = 0.0;
    baryMs = 0.0;
    velocityKmS = 0.0;
    // Each check uses a negated comparison so NaN fails; a missing PEPOCH rejects the prediction
    // even when no P1 is given.
    if (!(p0Sec > 0.0) || !hasPEpoch || !(pepochMjd > 0.0) || !(t > 0.0) || !(latitude >= -90.0) ||
        !(latitude <= 90.0) || !(longitude >= -180.0) || !(longitude <= 180.0))
        return false;
    double ra0 = 0.0;
    double dec0 = 0.0;
    if (!HmsNumberToRadians(raPacked, ra0) || !DmsNumberToRadians(decPacked, dec0))
        return false;

    const double dtSec = (t - pepochMjd) * kSecondsPerDay;
    // Linear spin-down: e.g. P0 0.5 s, P1 1e-15 and 1e8 s since PEPOCH give 0.5000001 s.
    const double baryPeriodSec = p0Sec + (hasP1 ? p1 : 0.0) * dtSec;
    if (!(baryPeriodSec > 0.0))
        return false;
    baryMs = baryPeriodSec * 1000.0;

    double ra = 0.0;
    double dec = 0.0;
    PrecessJ2000ToDate(t, ra0, dec0, ra, dec);

    double before[3];
    double after[3];
    SunEarthPosition(t - kVelocityHalfStepDays, before[0], before[1], before[2]);
    SunEarthPosition(t + kVelocityHalfStepDays, after[0], after[1], after[2]);
    double orbital[3];
    // Central difference over ±0.001 day, converted from AU/day to km/s: 0.0172 AU/day ×
    // 149597870.7 / 86400 ≈ 29.8 km/s.
    for (int i = 0; i < 3; ++i)
        orbital[i] =
            (after[i] - before[i]) / (2.0 * kVelocityHalfStepDays) * kAstronomicalUnitKm / kSecondsPerDay;
    // Dot product with the unit vector toward the source's of-date position; positive means the
    // Earth moves toward the source.
    const double orbitalTowardSource = orbital[0] * std::cos(dec) * std::cos(ra) +
                                       orbital[1] * std::cos(dec) * std::sin(ra) + orbital[2] * std::sin(dec);

    // Local sidereal time adds the longitude to Greenwich sidereal time, so longitude is taken
    // east-positive.
    const double lst = DegToRad(WrapDegrees360(GreenwichMeanSiderealDeg(t + kMjdToJd) + longitude));

    const double phi = DegToRad(latitude);
    const double primeVerticalKm =
        kEarthEquatorialRadiusKm / std::sqrt(1.0 - kEarthEccentricitySquared * std::sin(phi) * std::sin(phi));
    // Altitude is in metres, converted to km; the distance from the rotation axis is (N + h) cos
    // φ.
    const double axisDistanceKm = (altitude / 1000.0 + primeVerticalKm) * std::cos(phi);
    // The site's eastward speed ω·r projected on the source: at the equator at most about 7.292e-5
    // × 6378 ≈ 0.465 km/s, signed by the hour angle.
    const double rotationTowardSource =
        kEarthRotationRadS * axisDistanceKm * std::cos(dec) * std::sin(ra - lst);

    const double velocity = orbitalTowardSource + rotationTowardSource;
    // Moving toward the source shortens the observed period: v = 30 km/s scales 1000 ms by 1 −
    // 1.0007e-4 to about 999.9 ms.
    const double topo = (1.0 - velocity / kSpeedOfLightKmS) * baryPeriodSec * 1000.0;
    // Also false for a NaN that an absurd altitude or date carried through.
    if (!(topo > 0.0))
        return false;
    velocityKmS = velocity;
    topoMs = topo;
    return true;
}

// 0.03% of the period with a floor of 0.01 ms: 100 ms gives 0.03 ms, while 20 ms gives 0.006 ms,
// raised to 0.01.
double DefaultSearchHalfRangeMs(double periodMs) {
    const double r = kSearchHalfRangeFraction * periodMs;
    return r < kMinSearchHalfRangeMs ? kMinSearchHalfRangeMs : r;
}
