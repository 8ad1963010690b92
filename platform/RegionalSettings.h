// The user's regional number and time settings (from QLocale::system()); tests set a locale.
#pragma once

#include <QLocale>
#include <string>

namespace platform {

QLocale RegionalLocale();
// UTF-8 text of the decimal separator ("." or "," in most locales).
std::string DecimalSeparator();
// The separator between hours, minutes and seconds.
std::string TimeSeparator();
// The separator between day, month and year; "/" when the short date format shows none.
std::string DateSeparator();

// Tests: act as if the user had chosen this locale; call ResetRegionalLocaleForTesting to undo.
void SetRegionalLocaleForTesting(const QLocale& locale);
void ResetRegionalLocaleForTesting();

} // namespace platform
