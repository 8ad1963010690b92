/*
 * Tests the date-value conversions: day counts from 30 December 1899 with the time of day as a
 * fraction, round trips back to fields including the day of week, rejection of out-of-range
 * fields, and the Modified Julian Date offset. It also tests reading the clock through an
 * installed fake clock and formatting log times in several locales.
 */
#include "app/DateValue.h"
#include "platform/RegionalSettings.h"
#include "tests/app/RegionalLocales.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Fills only the given fields; dayOfWeek is checked only on the value read back.
platform::BrokenDownTime Time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int milliseconds = 0) {
    platform::BrokenDownTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.milliseconds = milliseconds;
    return t;
}

struct DateCase {
    platform::BrokenDownTime time;
    double value;
    // 0 is Sunday: 2026-10-18 is a Sunday and 1899-12-30 (6) is a Saturday.
    int dayOfWeek;
};

TEST(DateValue, CountsDaysFromThe30thOfDecember1899) {
    // Worked values: 1900-01-01 at 12:00 is 2 days plus 0.5; 2024-02-29 at 06:00 is 45351 plus
    // 0.25. The last case is the latest representable millisecond.
    const DateCase cases[] = {
        {Time(1899, 12, 30), 0.0, 6},
        {Time(1900, 1, 1, 12), 2.5, 1},
        {Time(1970, 1, 1), 25569.0, 4},
        {Time(2024, 2, 29, 6), 45351.25, 4},
        {Time(2026, 10, 18, 14, 5, 9, 250), 46313.0 + (14 * 3600 + 5 * 60 + 9.25) / 86400.0, 0},
        {Time(9999, 12, 31, 23, 59, 59, 999), 2958465.0 + 86399.999 / 86400.0, 5},
    };
    for (const DateCase& c : cases) {
        const double value = SystemTimeToDateValue(c.time);
        EXPECT_DOUBLE_EQ(value, c.value) << c.time.year << "-" << c.time.month << "-" << c.time.day;
        platform::BrokenDownTime back;
        // ASSERT ends the test here, so a failed read-back does not go on to compare stale fields.
        ASSERT_TRUE(DateValueToSystemTime(value, back));
        EXPECT_EQ(back.year, c.time.year);
        EXPECT_EQ(back.month, c.time.month);
        EXPECT_EQ(back.day, c.time.day);
        EXPECT_EQ(back.hour, c.time.hour);
        EXPECT_EQ(back.minute, c.time.minute);
        EXPECT_EQ(back.second, c.time.second);
        EXPECT_EQ(back.milliseconds, c.time.milliseconds);
        EXPECT_EQ(back.dayOfWeek, c.dayOfWeek);
    }
}

TEST(DateValue, ModifiedJulianDayZeroIsThe17thOfNovember1858) {
    // 1858-11-17 lies 15018 days before day zero, so adding the offset gives MJD 0. The noon of
    // 2000-01-01 (36526.5) checks the same offset at 51544.5.
    EXPECT_EQ(SystemTimeToDateValue(Time(1858, 11, 17)) + kDateValueToMjdDays, 0.0);
    EXPECT_EQ(SystemTimeToDateValue(Time(2000, 1, 1, 12)) + kDateValueToMjdDays, 51544.5);
}

TEST(DateValue, FieldsOutOfRangeGiveZero) {
    // Each entry breaks one rule: month 13 or 0, 31 April, 29 February in 2025 and in 1900 (a
    // century year not divisible by 400), hour 24, minute 60, second 60, 1000 ms, year 99 or
    // 10000, and a negative hour.
    const platform::BrokenDownTime bad[] = {
        Time(2026, 13, 1),       Time(2026, 0, 1),           Time(2026, 4, 31),
        Time(2025, 2, 29),       Time(1900, 2, 29),          Time(2026, 1, 1, 24),
        Time(2026, 1, 1, 0, 60), Time(2026, 1, 1, 0, 0, 60), Time(2026, 1, 1, 0, 0, 0, 1000),
        Time(99, 1, 1),          Time(10000, 1, 1),          Time(2026, 1, 1, -1)};
    for (const platform::BrokenDownTime& t : bad)
        EXPECT_EQ(SystemTimeToDateValue(t), 0.0) << t.year << "-" << t.month << "-" << t.day << " " << t.hour;
}

TEST(DateValue, ReadingBackRoundsToTheNearestMillisecond) {
    platform::BrokenDownTime t;
    // The value is about 8.6 microseconds short of midnight, so rounding to the millisecond
    // carries into day 19 at 00:00:00.000.
    ASSERT_TRUE(DateValueToSystemTime(46313.0 + 0.9999999999, t));
    EXPECT_EQ(t.day, 19);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.milliseconds, 0);
    EXPECT_FALSE(DateValueToSystemTime(std::numeric_limits<double>::infinity(), t));
    // 2958466 is the day after 9999-12-31 (2958465 above), so it cannot be read back.
    EXPECT_FALSE(DateValueToSystemTime(2958466.0, t));
}

// The local conversion adds two hours without normalising, which is enough for a 14:05 UTC time;
// conversionWorks false drives the fallback path.
class FakeClock final : public platform::Clock {
public:
    platform::BrokenDownTime utc;
    bool conversionWorks = true;
    platform::BrokenDownTime localClock;

    platform::BrokenDownTime UtcNow() override { return utc; }
    bool UtcToLocal(const platform::BrokenDownTime& from, platform::BrokenDownTime& local) override {
        if (!conversionWorks)
            return false;
        local = from;
        local.hour += 2; // a zone two hours east
        return true;
    }
    platform::BrokenDownTime LocalClockNow() override { return localClock; }
    std::uint32_t TickMs() override { return 0; }
};

// Uninstalls in the destructor, so the fake clock is removed even when an ASSERT leaves the test
// early.
class ClockScope {
public:
    explicit ClockScope(platform::Clock* clock) { platform::InstallClockForTesting(clock); }
    ~ClockScope() { platform::InstallClockForTesting(nullptr); }
};

TEST(DateValue, NowReadsUtcAndConvertsItToLocalTime) {
    FakeClock clock;
    clock.utc = Time(2026, 10, 18, 14, 5, 9, 250);
    ClockScope scope(&clock);
    double local = 0, utc = 0;
    NowUtcAndLocal(local, utc);
    EXPECT_EQ(utc, SystemTimeToDateValue(clock.utc));
    EXPECT_EQ(local, SystemTimeToDateValue(Time(2026, 10, 18, 16, 5, 9, 250)));
    EXPECT_EQ(NowUtc(), utc);
}

TEST(DateValue, NowFallsBackToTheLocalClockWhenConversionFails) {
    FakeClock clock;
    clock.utc = Time(2026, 10, 18, 14, 5, 9, 250);
    clock.conversionWorks = false;
    clock.localClock = Time(2026, 10, 18, 15, 5, 9, 251);
    ClockScope scope(&clock);
    double local = 0, utc = 0;
    NowUtcAndLocal(local, utc);
    // The UTC stamp still comes from UtcNow even when the local conversion fails.
    EXPECT_EQ(local, SystemTimeToDateValue(clock.localClock));
    EXPECT_EQ(utc, SystemTimeToDateValue(clock.utc));
}

TEST(DateValue, AnUnreadableClockGivesNullStampsNotBrokenOnes) {
    FakeClock clock;
    // 30 February is rejected by the conversion, so NowUtc gives 0.0 rather than a date that was
    // moved forward.
    clock.utc = Time(2026, 2, 30, 14); // a clock that reports nonsense
    ClockScope scope(&clock);
    EXPECT_EQ(NowUtc(), 0.0);
}

TEST(DateValue, LogTimeUsesTheRegionalTimeSeparator) {
    const double value = SystemTimeToDateValue(Time(2026, 10, 18, 9, 5, 7, 45));
    for (const char* locale : {"C", "de_DE", "fi_FI", "it_IT"}) {
        platform::SetRegionalLocaleForTesting(QLocale(QString::fromLatin1(locale)));
        const std::string separator = platform::TimeSeparator();
        // Only the separators between hours, minutes and seconds follow the locale; the
        // milliseconds follow a dot in every locale.
        EXPECT_EQ(FormatLogTime(value), "09" + separator + "05" + separator + "07.045") << locale;
    }
    // EXPECT failures do not leave the loop, so the locale is always reset here.
    platform::ResetRegionalLocaleForTesting();
}

} // namespace
