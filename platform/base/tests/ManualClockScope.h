// A ManualClock installed as the current clock for the life of a test.
#pragma once

#include <thread>

#include "platform/base/Clock.h"

namespace mx::test {

class ManualClockScope {
public:
    ManualClockScope() { SetClock(&clock); }
    ManualClockScope(std::uint64_t startMs, std::int64_t localFileTime) : clock(startMs, localFileTime) {
        SetClock(&clock);
    }
    ~ManualClockScope() { SetClock(nullptr); }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;

    // Spins until exactly count threads are blocked on the clock: the threads under test park themselves, so
    // the test never sleeps real time.
    void AwaitWaiters(int count) const {
        while (clock.Waiters() != count) {
            std::this_thread::yield();
        }
    }

    ManualClock clock;
};

} // namespace mx::test
