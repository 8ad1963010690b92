// Positional astronomy for a recording's header: the source's J2000 position (SIGPROC hhmmss.s and
// ddmmss.s numbers) precessed to the date and turned into azimuth and zenith angle seen from the
// observatory. Pure functions of their arguments; the processing thread passes the UTC start.
#pragma once

constexpr double kPi = 3.141592653589793;
// Date values count days from 30 December 1899 00:00; this is that instant's Julian Date.
constexpr double kJulianDateOfDateValueZero = 2415018.5;
constexpr double kJulianDateJ2000 = 2451545.0;

double DegToRad(double degrees);
double RadToDeg(double radians);
// In [0, 360).
double WrapDegrees360(double degrees);
double ClampToUnit(double x);

// Right ascension hhmmss.s (123456.7 = 12h34m56.7s) to radians; false when out of range.
bool ParseRaHhmmss(double hhmmss, double& radians);
// Declination ±ddmmss.s (-123456.7 = -12°34'56.7") to radians; false when out of range.
bool ParseDecDdmmss(double ddmmss, double& radians);

double DateValueToJulianDate(double dateValue);

// Greenwich mean sidereal time (degrees, [0, 360)) at a Julian Date, with UTC standing in for UT1.
double GreenwichMeanSiderealDeg(double julianDate);

// IAU 1976 precession of a J2000 position (radians) to the given Julian Date.
void PrecessFromJ2000(double julianDate, double raJ2000, double decJ2000, double& raOfDate,
                      double& decOfDate);

// Azimuth (degrees from north through east, [0, 360)) and zenith angle (degrees, [0, 180]) of a J2000
// position at a UTC date value, seen from latitude (degrees north) and longitude (degrees east).
// False for a malformed position or an observatory outside [-90, 90] x [-180, 180].
bool EquatorialToHorizontal(double utcDateValue, double raHhmmss, double decDdmmss, double latitudeDeg,
                            double longitudeDeg, double& azimuthDeg, double& zenithAngleDeg);
