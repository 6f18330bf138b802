// A manual clock that moves on by itself whenever a thread waits on it: sleeps and timed waits of the code
// under test end almost at once, so tests of work that pauses on purpose (settling times, paced retries)
// take no real time. Only for tests that rely on nothing but the order of events.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/tests/ManualClockScope.h"

namespace murvex::test {

class RacingClock {
public:
    RacingClock()
        : ticker_([this] {
              while (!stop_) {
                  if (scope_.clock.Waiters() > 0)
                      scope_.clock.AdvanceMs(5);
                  std::this_thread::sleep_for(std::chrono::microseconds(100));
              }
          }) {}
    ~RacingClock() {
        stop_ = true;
        ticker_.join();
    }
    RacingClock(const RacingClock&) = delete;
    RacingClock& operator=(const RacingClock&) = delete;

private:
    mx::test::ManualClockScope scope_;
    std::atomic<bool> stop_{false};
    std::thread ticker_;
};

} // namespace murvex::test
