/*
 * Converts an MJD to broken-down UTC through MjdToSystemTime, then joins zero-padded day, month
 * and four-digit year with the regional date separator, adding the time with the regional time
 * separator when asked.
 */
#include "minipresto/MjdDateText.h"

#include "app/DateValue.h"
#include "platform/RegionalSettings.h"

#include <cstdio>

namespace {

const char kNoDate[] = "--";

std::string TwoDigits(int value) {
    char text[16];
    // "%02d" pads only below 10: 5 gives "05", 123 stays "123".
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

} // namespace

std::string FormatMjdAsUtc(double mjd, bool withTime) {
    platform::BrokenDownTime utc;
    // Any failed conversion yields "--".
    if (!MjdToSystemTime(mjd, utc))
        return kNoDate;
    const std::string dateSeparator = platform::DateSeparator();
    char year[16];
    std::snprintf(year, sizeof year, "%04d", utc.year);
    std::string text = TwoDigits(utc.day) + dateSeparator + TwoDigits(utc.month) + dateSeparator + year;
    if (!withTime)
        return text;
    const std::string timeSeparator = platform::TimeSeparator();
    return text + " " + TwoDigits(utc.hour) + timeSeparator + TwoDigits(utc.minute) + timeSeparator +
           TwoDigits(utc.second) + " UTC";
}
