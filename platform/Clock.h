// The clock: UTC and local broken-down time now, and a 32-bit millisecond tick that wraps.
// Tests install a fake clock to make time-dependent decisions repeatable.
#pragma once

#include <cstdint>

namespace platform {

// A calendar record as the platform's clock queries fill it.
struct BrokenDownTime {
    int year = 0;
    int month = 0;     // 1..12
    int dayOfWeek = 0; // 0 = Sunday
    int day = 0;       // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual BrokenDownTime UtcNow() = 0;
    // False when the conversion to local time fails; the caller then asks LocalClockNow.
    virtual bool UtcToLocal(const BrokenDownTime& utc, BrokenDownTime& local) = 0;
    virtual BrokenDownTime LocalClockNow() = 0;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
    virtual std::uint32_t TickMs() = 0;
};

// The process-wide clock: the system clock unless a test installed another.
Clock& CurrentClock();
void InstallClockForTesting(Clock* clock); // nullptr restores the system clock

} // namespace platform
