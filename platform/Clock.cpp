/*
 * Implements Clock with POSIX real-time and calendar calls and the steady clock, and CurrentClock
 * returns it unless a test stored another through the atomic pointer. The calendar methods fill a
 * struct tm and FromTm converts it, adding the milliseconds separately because struct tm has none.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace platform {
namespace {

// struct tm counts years from 1900 and months from 0; both are shifted to calendar values here.
BrokenDownTime FromTm(const std::tm& tm, int milliseconds) {
    BrokenDownTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.dayOfWeek = tm.tm_wday;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.milliseconds = milliseconds;
    return t;
}

class SystemClock final : public Clock {
public:
    BrokenDownTime UtcNow() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm tm{};
        gmtime_r(&now.tv_sec, &tm);
        // Nanoseconds truncated to whole milliseconds, 0..999.
        return FromTm(tm, static_cast<int>(now.tv_nsec / 1000000));
    }

    bool UtcToLocal(const BrokenDownTime& utc, BrokenDownTime& local) override {
        std::tm tm{};
        tm.tm_year = utc.year - 1900;
        tm.tm_mon = utc.month - 1;
        tm.tm_mday = utc.day;
        tm.tm_hour = utc.hour;
        tm.tm_min = utc.minute;
        tm.tm_sec = utc.second;
        // timegm reads the fields as UTC; -1 marks failure.
        std::time_t seconds = timegm(&tm);
        if (seconds == static_cast<std::time_t>(-1))
            return false;
        std::tm localTm{};
        if (!localtime_r(&seconds, &localTm))
            return false;
        local = FromTm(localTm, utc.milliseconds);
        return true;
    }

    BrokenDownTime LocalClockNow() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm tm{};
        localtime_r(&now.tv_sec, &tm);
        return FromTm(tm, static_cast<int>(now.tv_nsec / 1000000));
    }

    std::uint32_t TickMs() override {
        auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
        // The cast keeps the low 32 bits, so the tick wraps at 2^32 ms.
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
};

SystemClock systemClock;
// Atomic, so a clock installed on one thread is seen by CurrentClock on another without a data
// race.
std::atomic<Clock*> installed{nullptr};

} // namespace

Clock& CurrentClock() {
    Clock* clock = installed.load();
    return clock ? *clock : systemClock;
}

void InstallClockForTesting(Clock* clock) { installed.store(clock); }

} // namespace platform
