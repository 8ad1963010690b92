// A settable millisecond tick for the Band Watch and automatic gain tests, installed as the
// process-wide clock for the life of the object.
#pragma once

#include "platform/Clock.h"

#include <cstdint>

namespace gain_test {

class TickClock final : public platform::Clock {
public:
    explicit TickClock(std::uint32_t start = 1000000) : tick_(start) {
        platform::InstallClockForTesting(this);
    }
    ~TickClock() override { platform::InstallClockForTesting(nullptr); }
    TickClock(const TickClock&) = delete;
    TickClock& operator=(const TickClock&) = delete;

    void Set(std::uint32_t tick) { tick_ = tick; }
    void Advance(std::uint32_t ms) { tick_ += ms; }

    platform::BrokenDownTime UtcNow() override { return {}; }
    bool UtcToLocal(const platform::BrokenDownTime& utc, platform::BrokenDownTime& local) override {
        local = utc;
        return true;
    }
    platform::BrokenDownTime LocalClockNow() override { return {}; }
    std::uint32_t TickMs() override { return tick_; }

private:
    std::uint32_t tick_;
};

} // namespace gain_test
