/*
 * Checks the real clock against the system's own time, and the manual clock against exact values
 * that move only when a test advances it. The threaded tests share one pattern: start a thread
 * that sleeps or waits, hold back until the clock counts it as a waiter, then advance time or
 * notify, and join before reading plain variables the thread wrote. Advancing before the waiter is
 * counted would shift its deadline and make the exact figures wrong. The last tests go through the
 * free functions, which read whichever clock is installed at the time of the call.
 */
#include "platform/base/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/base/tests/ManualClockScope.h"

namespace mx {
namespace {

using namespace std::chrono_literals;
using test::ManualClockScope;

// Runs the test in a fixed time zone east of UTC, so that local time and UTC differ.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone) {
        // The old value is copied, since the pointer from getenv may no longer be good once setenv
        // changes the variable.
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ; the destructor does the same after putting the
        // old one back.
        tzset();
    }
    ~TimeZoneScope() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty when TZ was not set at all, which is not the same as set to an empty string; the
    // destructor then removes the variable.
    std::optional<std::string> previous_;
};

TEST(RealClockTest, CountersFollowASleep) {
    RealClock clock;
    const std::uint64_t tick = clock.TickMs();
    const std::int64_t counter = clock.PerfCounter();
    clock.SleepFor(2ms);
    EXPECT_GE(clock.TickMs() - tick, 2u);
    // At 1,000,000,000 counts a second, the 2 ms sleep is at least 2,000,000 counts.
    EXPECT_GE(clock.PerfCounter() - counter, 2'000'000);
    EXPECT_EQ(clock.PerfFrequency(), 1'000'000'000);
}

TEST(RealClockTest, LocalFileTimeCountsLocalTimeSince1601) {
    // POSIX zone strings count hours west of UTC, so the minus sign puts the zone five hours east.
    TimeZoneScope zone("XXX-5"); // UTC+5
    RealClock clock;
    const auto utcBefore = std::chrono::system_clock::now();
    const std::int64_t fileTime = clock.LocalFileTime();
    const auto utcAfter = std::chrono::system_clock::now();

    const std::int64_t unixEpochInFileTime = 116444736000000000LL;
    // File time counts 100 ns units, so ten of them make a microsecond. The readings taken before
    // and after the call, shifted by the zone's offset, then bracket the result without any
    // tolerance.
    const auto local = std::chrono::microseconds((fileTime - unixEpochInFileTime) / 10);
    const auto offset = 5h;
    EXPECT_GE(local,
              std::chrono::duration_cast<std::chrono::microseconds>(utcBefore.time_since_epoch() + offset));
    EXPECT_LE(local,
              std::chrono::duration_cast<std::chrono::microseconds>(utcAfter.time_since_epoch() + offset));
}

TEST(RealClockTest, WaitForReturnsThePredicate) {
    RealClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    // A timeout of 0 still has to report a predicate that already holds.
    EXPECT_TRUE(clock.WaitFor(lock, cv, 0, [] { return true; }));
    EXPECT_FALSE(clock.WaitFor(lock, cv, 1, [] { return false; }));
    EXPECT_TRUE(lock.owns_lock());
}

TEST(RealClockTest, InfiniteWaitEndsWhenNotified) {
    RealClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    // The notice may come before the main thread waits at all. The wait still ends, because ready
    // is set under the mutex and the predicate is looked at before sleeping.
    std::thread notifier([&] {
        std::lock_guard guard(mutex);
        ready = true;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(clock.WaitFor(lock, cv, INFINITE, [&] { return ready; }));
    lock.unlock();
    notifier.join();
}

TEST(ManualClockTest, TimeMovesOnlyWithAdvance) {
    ManualClock clock(5000, 777);
    EXPECT_EQ(clock.TickMs(), 5000u);
    EXPECT_EQ(clock.PerfCounter(), 5'000'000);
    EXPECT_EQ(clock.PerfFrequency(), 1'000'000);
    EXPECT_EQ(clock.LocalFileTime(), 777);

    // 1500 us on top of 5000 ms gives 5001.5 ms, which TickMs cuts to 5001, while the counter
    // gains 1,500 and the file time 15,000 units of 100 ns. The negative step adds nothing to any
    // of them.
    clock.Advance(1500us);
    clock.Advance(-10us); // time never goes back
    EXPECT_EQ(clock.TickMs(), 5001u);
    EXPECT_EQ(clock.PerfCounter(), 5'001'500);
    EXPECT_EQ(clock.LocalFileTime(), 777 + 15'000);
}

TEST(ManualClockTest, SleepEndsWhenTimePassesItsDeadline) {
    ManualClockScope scope;
    ManualClock& clock = scope.clock;
    const std::uint64_t start = clock.TickMs();
    std::atomic<bool> done{false};
    std::uint64_t wokeAt = 0;
    std::thread sleeper([&] {
        clock.SleepFor(10ms);
        wokeAt = clock.TickMs();
        done = true;
    });
    // The deadline is set when the sleep begins. Were the 9 ms to pass first, the sleeper would be
    // due at start + 19 and the join below would hang.
    scope.AwaitWaiters(1);
    clock.AdvanceMs(9);
    EXPECT_FALSE(done);
    clock.AdvanceMs(1);
    sleeper.join();
    EXPECT_EQ(wokeAt, start + 10);
    EXPECT_EQ(clock.Waiters(), 0);
}

TEST(ManualClockTest, TimedWaitExpiresOnlyAtItsDeadline) {
    ManualClockScope scope;
    ManualClock& clock = scope.clock;
    const std::uint64_t start = clock.TickMs();
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> done{false};
    // Starts as true so that the false expected below can only come from the wait itself.
    bool result = true;
    std::uint64_t wokeAt = 0;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        result = clock.WaitFor(lock, cv, 500, [] { return false; });
        wokeAt = clock.TickMs();
        done = true;
    });
    scope.AwaitWaiters(1);
    clock.AdvanceMs(499);
    EXPECT_FALSE(done);
    clock.AdvanceMs(1);
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_GE(wokeAt, start + 500);
}

TEST(ManualClockTest, NotifiedWaitReturnsWithoutTimePassing) {
    ManualClockScope scope;
    ManualClock& clock = scope.clock;
    const std::uint64_t start = clock.TickMs();
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    bool result = false;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        result = clock.WaitFor(lock, cv, 500, [&] { return ready; });
    });
    scope.AwaitWaiters(1);
    {
        // The flag changes under the waiter's mutex, so the change cannot fall between the
        // waiter's look at the predicate and its sleep, where the notice would be lost.
        std::lock_guard guard(mutex);
        ready = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(clock.TickMs(), start);
}

TEST(ManualClockTest, InfiniteWaitIgnoresAdvance) {
    ManualClockScope scope;
    ManualClock& clock = scope.clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        clock.WaitFor(lock, cv, INFINITE, [&] { return ready; });
        done = true;
    });
    scope.AwaitWaiters(1);
    clock.Advance(24h);
    EXPECT_FALSE(done);
    // Still counted as a waiter after a whole day; the predicate and the notice below are what end
    // the wait.
    EXPECT_EQ(clock.Waiters(), 1);
    {
        std::lock_guard guard(mutex);
        ready = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_TRUE(done);
}

TEST(ManualClockTest, AdvanceWakesExactlyTheWaitersWhoseDeadlinePassed) {
    ManualClockScope scope;
    ManualClock& clock = scope.clock;
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (const std::uint32_t timeoutMs : {100u, 200u, 300u}) {
        // timeoutMs is captured by value because the loop variable is gone before the thread is
        // sure to have read it.
        threads.emplace_back([&, timeoutMs] {
            std::unique_lock lock(mutex);
            clock.WaitFor(lock, cv, timeoutMs, [] { return false; });
            ++woken;
        });
    }
    threads.emplace_back([&] {
        clock.SleepFor(250ms);
        ++woken;
    });
    scope.AwaitWaiters(4);
    // At 260 ms the deadlines at 100, 200 and 250 have passed and the one at 300 has not; the
    // later 40 ms reach it exactly.
    clock.AdvanceMs(260);
    scope.AwaitWaiters(1);
    // A thread leaves the clock's count before it raises woken, so one remaining waiter does not
    // yet mean that the counter has reached 3.
    while (woken != 3) {
        std::this_thread::yield();
    }
    clock.AdvanceMs(40);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(woken, 4);
}

// Each wait brings its own mutex and condition variable, which die as soon as it returns, while time advances
// from another thread; a wake-up that reached a waiter after it left would touch freed memory.
TEST(ManualClockTest, ShortLivedWaitersSurviveConcurrentAdvances) {
    ManualClockScope scope;
    ManualClock& clock = scope.clock;
    constexpr int kThreads = 4;
    constexpr int kWaitsPerThread = 200;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kWaitsPerThread; ++i) {
                std::mutex mutex;
                std::condition_variable cv;
                std::unique_lock lock(mutex);
                EXPECT_FALSE(clock.WaitFor(lock, cv, 1, [] { return false; }));
            }
            ++finished;
        });
    }
    // Each of the 200 waits in a thread needs a further advance to expire, so time must keep
    // moving until every thread has finished; joining first would hang.
    while (finished != kThreads) {
        clock.AdvanceMs(1);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(clock.Waiters(), 0);
}

TEST(ClockFunctionsTest, ReadTheInstalledClock) {
    std::int64_t value = 0;
    {
        ManualClockScope scope;
        scope.clock.AdvanceMs(3);
        EXPECT_EQ(GetTickCount64(), scope.clock.TickMs());
        EXPECT_EQ(GetLocalFileTime(), scope.clock.LocalFileTime());
        ASSERT_TRUE(QueryPerformanceCounter(&value));
        EXPECT_EQ(value, scope.clock.PerfCounter());
        ASSERT_TRUE(QueryPerformanceFrequency(&value));
        EXPECT_EQ(value, 1'000'000);
    }
    // With the scope gone the real clock answers again, seen in its nanosecond frequency instead
    // of the manual clock's microsecond one.
    ASSERT_TRUE(QueryPerformanceFrequency(&value));
    EXPECT_EQ(value, 1'000'000'000);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(ClockFunctionsTest, SleepsWaitForTheInstalledClock) {
    ManualClockScope scope;
    const std::int64_t start = scope.clock.PerfCounter();
    // Atomic because the main thread polls it while the sleeper runs; 0 stands for a first sleep
    // that has not ended.
    std::atomic<std::int64_t> afterMilliseconds{0};
    std::int64_t afterMicroseconds = 0;
    std::thread sleeper([&] {
        Sleep(5);
        afterMilliseconds = scope.clock.PerfCounter();
        SleepMicroseconds(100);
        afterMicroseconds = scope.clock.PerfCounter();
    });
    scope.AwaitWaiters(1);
    scope.clock.AdvanceMs(5);
    // Both conditions are needed: a single waiter alone could still be the first sleep, and a
    // stored value alone could come before the second sleep has begun. Together they show that the
    // 100 us sleep is waiting.
    while (afterMilliseconds == 0 || scope.clock.Waiters() != 1) {
        std::this_thread::yield();
    }
    scope.clock.Advance(100us);
    sleeper.join();
    EXPECT_EQ(afterMilliseconds - start, 5'000);
    EXPECT_EQ(afterMicroseconds - start, 5'100);
}

TEST(ClockUtc, ManualAndRealClocksGiveUtcTime) {
    // The third argument is the UTC file time. It lies 36,000,000,000 units of 100 ns, or 3,600
    // seconds, behind the local one, and both move by 15,000,000 units for 1500 ms.
    ManualClock manual(1000, 132000000000000000LL, 131999964000000000LL);
    manual.AdvanceMs(1500);
    EXPECT_EQ(manual.UtcFileTime(), 131999964000000000LL + 15000000);
    EXPECT_EQ(manual.LocalFileTime() - manual.UtcFileTime(), 36000000000LL) << "one hour ahead of UTC";
    EXPECT_EQ(ManualClock(5, 132000000000000000LL).UtcFileTime(), 132000000000000000LL)
        << "UTC as local by default";
    RealClock real;
    // Turns 100 ns units into seconds and moves the start from 1601 to 1970; two seconds of slack
    // cover the two clocks being read at different moments.
    const std::int64_t seconds = real.UtcFileTime() / 10000000LL - 11644473600LL;
    EXPECT_LE(std::llabs(seconds - static_cast<std::int64_t>(std::time(nullptr))), 2);
}

} // namespace
} // namespace mx
