// Date texts of Modified Julian Dates for the MiniPRESTO reports, edits and labels:
// "dd/mm/yyyy" or "dd/mm/yyyy hh:nn:ss UTC" with the user's regional date and time separators.
#pragma once

#include <string>

// "--" for an MJD that is not positive, not finite or beyond the dates the calendar covers (years
// 100 to 9999); otherwise the date, and with `withTime` the time of day to the second and " UTC".
std::string FormatMjdAsUtc(double mjd, bool withTime);
