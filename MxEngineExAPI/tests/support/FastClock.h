// A clock of the test's own that runs by itself, a millisecond for every few microseconds of real time, so
// that a framework instance starts and stops in a fraction of its real time; it can be held still.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/Clock.h"

class FastClock {
public:
    // localFileTime: the local time it starts at, in 100 ns units since 1601.
    explicit FastClock(std::int64_t localFileTime = 132000000000000000LL) : clock_(1000, localFileTime) {
        mx::SetClock(&clock_);
        ticker_ = std::thread([this] {
            while (!done_.load()) {
                if (!held_.load())
                    clock_.AdvanceMs(1);
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
    }
    ~FastClock() {
        done_.store(true);
        ticker_.join();
        mx::SetClock(nullptr);
    }
    FastClock(const FastClock&) = delete;
    FastClock& operator=(const FastClock&) = delete;

    void Hold(bool held) { held_.store(held); }

private:
    mx::ManualClock clock_;
    std::atomic<bool> done_{false};
    std::atomic<bool> held_{false};
    std::thread ticker_;
};
