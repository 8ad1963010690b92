/*
 * Checks FormatMjdAsUtc, which turns a Modified Julian Date into day/month/year text, with an
 * optional time and UTC suffix. The separators follow the regional locale, set for each test by a
 * scoped override, and values outside the calendar give "--".
 */
#include "minipresto/MjdDateText.h"

#include "platform/RegionalSettings.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Sets the regional locale for the scope and resets it on destruction, so a failing case cannot
// leak its locale into later tests.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) {
        platform::SetRegionalLocaleForTesting(QLocale(QString::fromLatin1(name)));
    }
    ~LocaleScope() { platform::ResetRegionalLocaleForTesting(); }
};

// Only the separators change with the locale. Day comes before month even for en_US.
TEST(MjdDateText, UsesTheRegionalDateAndTimeSeparators) {
    struct Case {
        const char* locale;
        const char* withTime;
        const char* dateOnly;
    };
    const Case cases[] = {
        {"en_US", "01/01/2000 12:00:00 UTC", "01/01/2000"},
        {"de_DE", "01.01.2000 12:00:00 UTC", "01.01.2000"},
        {"fi_FI", "01.01.2000 12.00.00 UTC", "01.01.2000"},
        {"C", "01/01/2000 12:00:00 UTC", "01/01/2000"},
    };
    for (const Case& c : cases) {
        LocaleScope scope(c.locale);
        EXPECT_EQ(FormatMjdAsUtc(51544.5, true), c.withTime) << c.locale;
        EXPECT_EQ(FormatMjdAsUtc(51544.5, false), c.dateOnly) << c.locale;
    }
}

// Noon of MJD 51544.5 is 01/01/2000, and 0.5 is noon of 17/11/1858. 2973483.5 is the last day
// shown, 31/12/9999.
TEST(MjdDateText, DayCountsFromTheMjdEpoch) {
    LocaleScope scope("en_US");
    struct Case {
        double mjd;
        const char* text;
    };
    const Case cases[] = {
        {50000.0, "10/10/1995 00:00:00 UTC"},
        {60676.75, "01/01/2025 18:00:00 UTC"},
        {0.5, "17/11/1858 12:00:00 UTC"},
        {2973483.5, "31/12/9999 12:00:00 UTC"},
        // 23:59:59.9996 rounds to the next day at the millisecond, as the date value does.
        {50000.0 - 0.4e-3 / 86400.0, "10/10/1995 00:00:00 UTC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMjdAsUtc(c.mjd, true), c.text) << c.mjd;
}

// MJD 0.0 is refused while 0.5 is shown, and 2973484.0 lies past 31/12/9999.
TEST(MjdDateText, NoDateForValuesOutsideTheCalendar) {
    LocaleScope scope("en_US");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double mjd : {0.0, -1.0, nan, inf, -inf, 1e300, -1e300, 2973484.0, 1e7}) {
        EXPECT_EQ(FormatMjdAsUtc(mjd, true), "--") << mjd;
        EXPECT_EQ(FormatMjdAsUtc(mjd, false), "--") << mjd;
    }
}

} // namespace
