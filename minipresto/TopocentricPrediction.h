// The period a pulsar should show at the observatory: the catalogue period carried to the date with
// P1, seen from the rotating, orbiting Earth with the source precessed to the date. A first-order
// model (one MJD for every time argument, the Sun's mean elements, no planetary terms), plus the
// packed sexagesimal angle readers and the default search half-range. No state, no controls.
#pragma once

// DegToRad, WrapDegrees360 and the sexagesimal and precession routines that the recording's header
// astronomy already uses; the prediction shares them.
#include "receiver/Headerastronomy.h"

// Right ascension packed as hhmmss.s (123456.7 is 12h 34m 56.7s) in radians. False, and `radians`
// untouched, for a negative, non-finite or out-of-range value (hours 0-23, minutes 0-59, seconds below 60).
bool HmsNumberToRadians(double packed, double& radians);

// Declination packed as signed ddmmss.s (the sign applies to the whole value) in radians. False, and
// `radians` untouched, for a non-finite or out-of-range value (degrees 0-90, 90 only with 0 m 0 s).
bool DmsNumberToRadians(double packed, double& radians);

// J2000 right ascension and declination (radians) precessed to the date `mjd` (IAU 1976 angles).
void PrecessJ2000ToDate(double mjd, double ra, double dec, double& raOfDate, double& decOfDate);

// The Earth's heliocentric position (AU) in the equatorial frame of the date, x toward the equinox.
void SunEarthPosition(double mjd, double& x, double& y, double& z);

// Predicted periods at MJD `t` for a pulsar with P0 (s) and optionally P1 (s/s) at PEPOCH (MJD), at the
// J2000 position given as packed numbers, seen from latitude (degrees north), east longitude (degrees)
// and altitude (m). Outputs: topocentric and barycentric period (ms) and the observer's velocity toward
// the source (km/s). False with all outputs 0 when the inputs are refused; false with only the
// barycentric period set when the topocentric period comes out non-positive.
bool PredictTopocentricPeriod(double p0Sec, bool hasP1, double p1, bool hasPEpoch, double pepochMjd, double t,
                              double raPacked, double decPacked, double latitude, double longitude,
                              double altitude, double& topoMs, double& baryMs, double& velocityKmS);

// Default half-range (ms) of the period search around a period (ms): 300 ppm, at least 0.010 ms.
double DefaultSearchHalfRangeMs(double periodMs);
