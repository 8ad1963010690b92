// A clock that stands still at a given UTC and local time, for tests of the time stamps that files
// carry; installed by the test with platform::InstallClockForTesting.
#pragma once

#include "platform/Clock.h"

namespace tessoral_test {

class FixedClock final : public platform::Clock {
public:
    FixedClock() = default;
    FixedClock(const platform::BrokenDownTime& utcNow, const platform::BrokenDownTime& localNow)
        : utc(utcNow), local(localNow) {}

    platform::BrokenDownTime utc;
    platform::BrokenDownTime local;

    platform::BrokenDownTime UtcNow() override { return utc; }
    bool UtcToLocal(const platform::BrokenDownTime&, platform::BrokenDownTime& out) override {
        out = local;
        return true;
    }
    platform::BrokenDownTime LocalClockNow() override { return local; }
    std::uint32_t TickMs() override { return 0; }
};

} // namespace tessoral_test
