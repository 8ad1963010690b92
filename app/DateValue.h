// Date values: days since 30 December 1899 00:00 as a double, the time of day as the fraction (2.5 is
// noon on 1 January 1900); 0 or less means "unset". The clock readings of recordings, schedules and the
// log are taken here, through the platform clock that tests replace.
#pragma once

#include "platform/Clock.h"

#include <string>

// A Modified Julian Date is a date value plus this many days.
constexpr double kDateValueToMjdDays = 15018.0;

// The calendar record as a date value, to the millisecond; 0 when a field is out of range
// (years 100 to 9999, a real day of the month, 0-23 h, 0-59 min, 0-59 s, 0-999 ms).
double SystemTimeToDateValue(const platform::BrokenDownTime& time);

// The reverse, rounded to the nearest millisecond, with the day of the week; false for a value that
// is not finite or lies outside the years 100 to 9999.
bool DateValueToSystemTime(double dateValue, platform::BrokenDownTime& time);

// The same for a Modified Julian Date (UTC); false also for an MJD that is not positive, which
// recordings, reports and the archive take for no date at all.
bool MjdToSystemTime(double mjd, platform::BrokenDownTime& time);

// First output: local time now; second: UTC now. Local time comes from converting the UTC reading, or
// from the local clock when that conversion fails.
void NowUtcAndLocal(double& localNow, double& utcNow);
double NowUtc();

// "hh:nn:ss.zzz" of a local date value with the user's regional time separator in place of ':',
// for the acquisition log.
std::string FormatLogTime(double localDateValue);
