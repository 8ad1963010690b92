/*
 * Converts a source's J2000 sexagesimal position into azimuth and zenith angle for a UTC date
 * value and an observatory. EquatorialToHorizontal checks the inputs and turns the date value into
 * a Julian Date. It then precesses the position to that date, finds the local sidereal time and
 * hour angle, and solves for altitude and azimuth. The other functions are stateless unit,
 * wrapping and parsing steps that it uses.
 */
#include "receiver/Headerastronomy.h"

#include <cmath>

namespace {

constexpr double kArcsecondsPerDegree = 3600.0;
constexpr double kDaysPerJulianCentury = 36525.0;
constexpr double kDegreesPerHour = 15.0;
// Below this cos(altitude) or cos(latitude) the azimuth is undefined and reported as 0.
constexpr double kAzimuthSingularity = 1e-12;

// Splits |x| = AAmmss.s into its leading field, minutes and seconds.
void SplitSexagesimal(double x, double& lead, double& minutes, double& seconds) {
    // For 123456.7 this gives lead 12, rest 3456.7, minutes 34 and seconds 56.7; callers pass
    // non-negative values only.
    lead = std::floor(x / 10000.0);
    const double rest = x - lead * 10000.0;
    minutes = std::floor(rest / 100.0);
    seconds = rest - minutes * 100.0;
}

} // namespace

double DegToRad(double degrees) {
    return degrees * kPi / 180.0;
}

double RadToDeg(double radians) {
    return radians * 180.0 / kPi;
}

double WrapDegrees360(double degrees) {
    // std::fmod keeps its argument's sign, so -30 gives -30 and then 330.
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0)
        r += 360.0;
    // A tiny negative remainder rounds up to exactly 360 when added: that angle is 0.
    return r >= 360.0 ? 0.0 : r;
}

double ClampToUnit(double x) {
    if (x < -1.0)
        return -1.0;
    if (x > 1.0)
        return 1.0;
    return x;
}

bool ParseRaHhmmss(double hhmmss, double& radians) {
    // Negated so that NaN fails; infinity fails on h > 23.
    if (!(hhmmss >= 0.0))
        return false;
    double h = 0, m = 0, s = 0;
    SplitSexagesimal(hhmmss, h, m, s);
    if (h > 23.0 || m > 59.0)
        return false;
    if (s < 0.0 || s >= 60.0)
        return false;
    // 123456.7 gives 12.582417 h × 15 = 188.736°.
    radians = DegToRad((s / 3600.0 + m / 60.0 + h) * kDegreesPerHour);
    return true;
}

bool ParseDecDdmmss(double ddmmss, double& radians) {
    if (std::isnan(ddmmss))
        return false;
    // The sign is split off first and put back on the total, so -123456.7 becomes -(12 + 34/60 +
    // 56.7/3600)°.
    const double sign = ddmmss < 0.0 ? -1.0 : 1.0;
    double d = 0, m = 0, s = 0;
    SplitSexagesimal(std::fabs(ddmmss), d, m, s);
    if (d > 90.0 || m > 59.0)
        return false;
    if (s < 0.0 || s >= 60.0)
        return false;
    // At 90 degrees only exactly 90°00'00" passes.
    if (d == 90.0 && (m != 0.0 || s != 0.0))
        return false;
    radians = DegToRad((s / 3600.0 + m / 60.0 + d) * sign);
    return true;
}

double DateValueToJulianDate(double dateValue) {
    return dateValue + kJulianDateOfDateValueZero;
}

double GreenwichMeanSiderealDeg(double julianDate) {
    // A polynomial in days d and Julian centuries t since J2000: at J2000 it gives 280.46061837°,
    // and each day adds about 360.9856°.
    const double d = julianDate - kJulianDateJ2000;
    const double t = d / kDaysPerJulianCentury;
    return WrapDegrees360(0.000387933 * t * t + 360.98564736629 * d + 280.46061837 - t * t * t / 3.871e7);
}

void PrecessFromJ2000(double julianDate, double raJ2000, double decJ2000, double& raOfDate,
                      double& decOfDate) {
    // The three angles are arcsecond polynomials in centuries from J2000; at J2000 they are all
    // zero and the position comes back unchanged.
    const double t = (julianDate - kJulianDateJ2000) / kDaysPerJulianCentury;
    const double t2 = t * t, t3 = t2 * t;
    const double zeta = DegToRad((2306.2181 * t + 0.30188 * t2 + 0.017998 * t3) / kArcsecondsPerDegree);
    const double z = DegToRad((2306.2181 * t + 1.09468 * t2 + 0.018203 * t3) / kArcsecondsPerDegree);
    const double theta = DegToRad((2004.3109 * t - 0.42665 * t2 - 0.041833 * t3) / kArcsecondsPerDegree);

    const double a = raJ2000 + zeta;
    const double A = std::cos(decJ2000) * std::sin(a);
    const double B =
        std::cos(theta) * std::cos(decJ2000) * std::cos(a) - std::sin(theta) * std::sin(decJ2000);
    const double C =
        std::sin(theta) * std::cos(decJ2000) * std::cos(a) + std::cos(theta) * std::sin(decJ2000);

    double alpha = std::atan2(A, B) + z;
    // atan2 returns (-π, π], and adding z can carry the result past either end, so the loops bring
    // alpha into [0, 2π).
    while (alpha < 0.0)
        alpha += 2.0 * kPi;
    while (alpha >= 2.0 * kPi)
        alpha -= 2.0 * kPi;
    raOfDate = alpha;
    decOfDate = std::asin(ClampToUnit(C));
}

bool EquatorialToHorizontal(double utcDateValue, double raHhmmss, double decDdmmss, double latitudeDeg,
                            double longitudeDeg, double& azimuthDeg, double& zenithAngleDeg) {
    double ra0 = 0, dec0 = 0;
    if (!ParseRaHhmmss(raHhmmss, ra0) || !ParseDecDdmmss(decDdmmss, dec0))
        return false;
    // Written so that NaN fails too.
    if (!(latitudeDeg >= -90.0 && latitudeDeg <= 90.0) || !(longitudeDeg >= -180.0 && longitudeDeg <= 180.0))
        return false;
    if (!std::isfinite(utcDateValue))
        return false;

    const double jd = DateValueToJulianDate(utcDateValue);
    double ra = 0, dec = 0;
    PrecessFromJ2000(jd, ra0, dec0, ra, dec);

    // UTC stands in for UT1: the header's pointing needs no better than a few arcseconds.
    const double lst = WrapDegrees360(GreenwichMeanSiderealDeg(jd) + longitudeDeg);
    // The hour angle is folded into (-180, 180]; a positive angle is west of the meridian, where
    // sinA turns negative and the azimuth passes 180.
    double ha = WrapDegrees360(lst - RadToDeg(ra));
    if (ha > 180.0)
        ha -= 360.0;
    const double h = DegToRad(ha);
    const double phi = DegToRad(latitudeDeg);

    const double alt =
        std::asin(ClampToUnit(std::sin(dec) * std::sin(phi) + std::cos(dec) * std::cos(phi) * std::cos(h)));
    double azimuth = 0.0;
    // A source overhead (dec equal to latitude, hour angle 0) has cos(alt) near 0, so its azimuth
    // stays 0 and its zenith angle is 0.
    if (std::fabs(std::cos(alt)) > kAzimuthSingularity && std::fabs(std::cos(phi)) > kAzimuthSingularity) {
        const double sinA = ClampToUnit(-std::cos(dec) * std::sin(h) / std::cos(alt));
        const double cosA =
            ClampToUnit((std::sin(dec) - std::sin(alt) * std::sin(phi)) / (std::cos(phi) * std::cos(alt)));
        azimuth = std::atan2(sinA, cosA);
    }
    azimuthDeg = WrapDegrees360(RadToDeg(azimuth));
    double zenith = 90.0 - RadToDeg(alt);
    // These clamps only absorb rounding, since asin already keeps alt within ±90°.
    if (zenith < 0.0)
        zenith = 0.0;
    if (zenith >= 180.0)
        zenith = 180.0;
    zenithAngleDeg = zenith;
    return true;
}
