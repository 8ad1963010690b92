/*
 * Checks that any number of Set calls wakes a single Wait and that the wake clears the event, and
 * that a Set from another thread wakes a thread that is waiting.
 */
#include "platform/AutoResetEvent.h"

#include <gtest/gtest.h>
#include <thread>

TEST(AutoResetEvent, SeveralSetsWakeOnceAndTheEventClearsItself) {
    platform::AutoResetEvent event;
    EXPECT_EQ(event.Wait(0), platform::WaitResult::TimedOut);
    event.Set();
    event.Set();
    EXPECT_EQ(event.Wait(0), platform::WaitResult::Signalled);
    EXPECT_EQ(event.Wait(10), platform::WaitResult::TimedOut);
}

TEST(AutoResetEvent, ASetFromAnotherThreadWakesTheWaiter) {
    platform::AutoResetEvent event;
    std::thread setter([&] { event.Set(); });
    // Generous: the wake must come from the Set, not from the time-out.
    EXPECT_EQ(event.Wait(10000), platform::WaitResult::Signalled);
    setter.join();
}
