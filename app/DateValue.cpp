/*
 * Converts between calendar records from the platform clock and date values, and formats them for
 * the log. SystemTimeToDateValue and DateValueToSystemTime both count days through DaysFromCivil
 * and CivilFromDays relative to the same epoch day number. A record that passes the range checks
 * therefore goes one way and back unchanged, to the millisecond. MjdToSystemTime shifts by a
 * constant and reuses DateValueToSystemTime. The "now" functions read the platform clock on each
 * call and keep no state.
 */
#include "app/DateValue.h"

#include "platform/RegionalSettings.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr long long kMillisecondsPerDay = 86400000LL;
constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;

// Days from 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long year, int month, int day) {
    // January and February count as months 13 and 14 of the year before, so the leap day falls at
    // the end of the counted year and dayOfYear needs no leap test.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of DaysFromCivil: a day count from 1 January 1970 back to year, month and day. The
// year is counted from March until the last line moves January and February into the next year.
void CivilFromDays(long long days, int& year, int& month, int& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Subtracting this makes 30 December 1899 day 0, so 1 January 1900 is day 2.
const long long kDateValueEpochDays = DaysFromCivil(1899, 12, 30);

// Division rounding toward minus infinity, unlike C++ '/': FloorDiv(-1, 86400000) is -1. This
// keeps the millisecond of the day in 0 to 86399999 for times before the epoch.
long long FloorDiv(long long a, long long b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

double SystemTimeToDateValue(const platform::BrokenDownTime& t) {
    if (t.year < kFirstYear || t.year > kLastYear || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 59 || t.milliseconds < 0 || t.milliseconds > 999)
        return 0.0;
    const long long days = DaysFromCivil(t.year, t.month, t.day) - kDateValueEpochDays;
    const long long millisecondsOfDay = ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.milliseconds;
    return static_cast<double>(days) + static_cast<double>(millisecondsOfDay) / kMillisecondsPerDay;
}

bool DateValueToSystemTime(double dateValue, platform::BrokenDownTime& time) {
    // Computed once: the first allowed value is 1 January 100, and the end, 1 January 10000, is
    // excluded.
    static const double kFirst = static_cast<double>(DaysFromCivil(kFirstYear, 1, 1) - kDateValueEpochDays);
    static const double kEnd = static_cast<double>(DaysFromCivil(kLastYear + 1, 1, 1) - kDateValueEpochDays);
    if (!std::isfinite(dateValue) || dateValue < kFirst || dateValue >= kEnd)
        return false;
    // Rounding to whole milliseconds comes first. For -0.25 (18:00 on 29 December 1899) totalMs is
    // -21600000, FloorDiv gives day -1 and ms is 64800000, which is 18 hours.
    const long long totalMs = std::llround(dateValue * static_cast<double>(kMillisecondsPerDay));
    const long long days = FloorDiv(totalMs, kMillisecondsPerDay);
    long long ms = totalMs - days * kMillisecondsPerDay;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days + kDateValueEpochDays, year, month, day);
    // Rounding up to the next millisecond can step past 31 December 9999.
    if (year > kLastYear)
        return false;
    time.year = year;
    time.month = month;
    time.day = day;
    // 30 December 1899 was a Saturday.
    time.dayOfWeek = static_cast<int>((days % 7 + 7 + 6) % 7);
    time.milliseconds = static_cast<int>(ms % 1000);
    ms /= 1000;
    time.second = static_cast<int>(ms % 60);
    ms /= 60;
    time.minute = static_cast<int>(ms % 60);
    time.hour = static_cast<int>(ms / 60);
    return true;
}

bool MjdToSystemTime(double mjd, platform::BrokenDownTime& time) {
    // The NaN test comes first: NaN fails every comparison.
    return mjd > 0.0 && DateValueToSystemTime(mjd - kDateValueToMjdDays, time);
}

void NowUtcAndLocal(double& localNow, double& utcNow) {
    platform::Clock& clock = platform::CurrentClock();
    const platform::BrokenDownTime utc = clock.UtcNow();
    platform::BrokenDownTime local;
    if (!clock.UtcToLocal(utc, local))
        local = clock.LocalClockNow();
    localNow = SystemTimeToDateValue(local);
    utcNow = SystemTimeToDateValue(utc);
}

double NowUtc() {
    return SystemTimeToDateValue(platform::CurrentClock().UtcNow());
}

std::string FormatLogTime(double localDateValue) {
    platform::BrokenDownTime t;
    // A value outside the range prints as 00:00:00.000 instead of failing.
    if (!DateValueToSystemTime(localDateValue, t))
        t = platform::BrokenDownTime{};
    const std::string separator = platform::TimeSeparator();
    char field[8];
    std::string text;
    std::snprintf(field, sizeof field, "%02d", t.hour);
    text += field + separator;
    std::snprintf(field, sizeof field, "%02d", t.minute);
    text += field + separator;
    std::snprintf(field, sizeof field, "%02d.%03d", t.second, t.milliseconds);
    return text + field;
}
