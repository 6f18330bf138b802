/*
 * Tests the critical section, manual and auto-reset events, and waits on one or several events.
 * The tests of time-outs and wake-ups put a manual clock in place before they start a thread, wait
 * until that thread is counted as blocked, and only then set an event or advance the time. Keeping
 * that order is what makes them independent of real time. The ping-pong test does without the
 * manual clock and relies on the events alone.
 */
#include "platform/base/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/base/tests/ManualClockScope.h"

namespace mx {
namespace {

using test::ManualClockScope;

TEST(CriticalSectionTest, ReentersOnItsOwnThreadAndExcludesOthers) {
    CriticalSection section;
    CritSecLock outer(section);
    {
        CritSecLock inner(section);
        bool otherGotIt = true;
        // Tried from another thread, because the owner would get in again. The flag starts as
        // true, so the check passes only if the thread really was turned away, and the join makes
        // the plain bool fit to read.
        std::thread other([&] { otherGotIt = section.TryEnter(); });
        other.join();
        EXPECT_FALSE(otherGotIt);
    }
    // The inner lock is gone but the outer one still holds the section, so this is a second entry
    // and needs a Leave of its own.
    EXPECT_TRUE(section.TryEnter());
    section.Leave();
}

TEST(EventTest, ManualEventStaysSetAutoEventIsTakenByOneWait) {
    // The first argument makes the event a manual one, the second sets it from the start.
    Event manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));

    Event automatic(false);
    EXPECT_FALSE(automatic.IsSet());
    automatic.Set();
    EXPECT_TRUE(automatic.IsSet());
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.IsSet());
    EXPECT_FALSE(automatic.Wait(0));
}

// The worker loops put quit at index 0 and rely on it winning over work that is also pending.
TEST(WaitAnyTest, ReturnsTheLowestSignalledIndexAndTakesOnlyThatEvent) {
    Event autoAt0(false);
    Event manualAt1(true);
    Event autoAt2(false);
    Event* events[] = {&autoAt0, &manualAt1, &autoAt2};
    autoAt0.Set();
    manualAt1.Set();
    autoAt2.Set();

    EXPECT_EQ(WaitAny(events, 3, 0), 0);
    EXPECT_FALSE(autoAt0.IsSet());
    EXPECT_TRUE(manualAt1.IsSet());
    EXPECT_TRUE(autoAt2.IsSet());

    EXPECT_EQ(WaitAny(events, 3, 0), 1);
    EXPECT_EQ(WaitAny(events, 3, 0), 1); // a manual event is not consumed
    EXPECT_TRUE(autoAt2.IsSet());

    manualAt1.Reset();
    EXPECT_EQ(WaitAny(events, 3, 0), 2);
    EXPECT_FALSE(autoAt2.IsSet());
    EXPECT_EQ(WaitAny(events, 3, 0), WAIT_TIMEOUT_INDEX);
}

TEST(WaitAnyTest, UnusableArgumentsTimeOutAtOnce) {
    Event set(true, true);
    // The event at index 0 is set, so a wait that looked at it before checking the whole array
    // would return 0 instead of the time-out. The infinite time-outs would hang the test if such
    // arguments were waited on.
    Event* withNull[] = {&set, nullptr};
    EXPECT_EQ(WaitAny(nullptr, 2, INFINITE), WAIT_TIMEOUT_INDEX);
    EXPECT_EQ(WaitAny(withNull, 0, INFINITE), WAIT_TIMEOUT_INDEX);
    EXPECT_EQ(WaitAny(withNull, 2, INFINITE), WAIT_TIMEOUT_INDEX);
    EXPECT_FALSE(WaitAll(nullptr, 1, INFINITE));
    EXPECT_FALSE(WaitAll(withNull, 0, INFINITE));
    EXPECT_FALSE(WaitAll(withNull, 2, INFINITE));
    EXPECT_TRUE(set.IsSet());
}

TEST(WaitAnyTest, TheSameEventTwiceIsOneEvent) {
    Event automatic(false, true);
    Event* events[] = {&automatic, &automatic};
    // The first wait clears the one event behind both entries, so the second entry has no signal
    // left for the next call.
    EXPECT_EQ(WaitAny(events, 2, 0), 0);
    EXPECT_EQ(WaitAny(events, 2, 0), WAIT_TIMEOUT_INDEX);
}

TEST(WaitAllTest, NeedsEveryEventAtOnceAndTakesTheAutoOnesTogether) {
    Event automatic(false);
    Event manual(true);
    Event* events[] = {&automatic, &manual};
    automatic.Set();
    EXPECT_FALSE(WaitAll(events, 2, 0));
    EXPECT_TRUE(automatic.IsSet()); // a failed wait takes nothing

    manual.Set();
    EXPECT_TRUE(WaitAll(events, 2, 0));
    EXPECT_FALSE(automatic.IsSet());
    EXPECT_TRUE(manual.IsSet());
}

// Each case blocks one thread for 500 ms of the manual clock on events that are never set.
struct TimeoutCase {
    // Used as the last part of the test's name, so it has to be unique and made of letters and
    // digits only, as GoogleTest demands.
    const char* name;
    std::function<bool(Event& first, Event& second)> wait; // true when the wait was satisfied
};

class WaitTimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(WaitTimeoutTest, TimesOutWhenTheClockPassesTheTimeout) {
    ManualClockScope scope;
    Event first(false);
    Event second(true);
    second.Set(); // lets the wait-all case prove it needs both
    const std::uint64_t start = scope.clock.TickMs();
    // Atomic because it is read while the waiter may still run. The two plain variables below are
    // read only after the join.
    std::atomic<bool> done{false};
    bool satisfied = true;
    std::uint64_t returnedAt = 0;
    std::thread waiter([&] {
        satisfied = GetParam().wait(first, second);
        returnedAt = scope.clock.TickMs();
        done = true;
    });
    // The waiter must be blocked before the clock moves. A wait begun after the step of 499 ms
    // would last until start + 999, the final step of 1 ms would not reach it, and the join would
    // hang.
    scope.AwaitWaiters(1);
    scope.clock.AdvanceMs(499);
    EXPECT_FALSE(done);
    scope.clock.AdvanceMs(1);
    waiter.join();
    EXPECT_FALSE(satisfied);
    EXPECT_GE(returnedAt, start + 500);
}

INSTANTIATE_TEST_SUITE_P(
    AllWaits, WaitTimeoutTest,
    ::testing::Values(TimeoutCase{"EventWait", [](Event& first, Event&) { return first.Wait(500); }},
                      TimeoutCase{"WaitAny",
                                  [](Event& first, Event&) {
                                      Event* events[] = {&first};
                                      return WaitAny(events, 1, 500) != WAIT_TIMEOUT_INDEX;
                                  }},
                      TimeoutCase{"WaitAll",
                                  [](Event& first, Event& second) {
                                      Event* events[] = {&first, &second};
                                      return WaitAll(events, 2, 500);
                                  }}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) { return std::string(info.param.name); });

TEST(EventTest, SetFromAnotherThreadWakesABlockedWaiter) {
    ManualClockScope scope;
    Event quit(true);
    Event go(false);
    int index = WAIT_TIMEOUT_INDEX;
    std::thread waiter([&] {
        Event* events[] = {&quit, &go};
        index = WaitAny(events, 2, 500);
    });
    // Nothing advances the clock in this test, so the 500 ms never pass and only the event can end
    // the wait.
    scope.AwaitWaiters(1);
    go.Set();
    waiter.join();
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(go.IsSet());
}

TEST(WaitAllTest, WakesOnlyWhenTheLastEventIsSet) {
    ManualClockScope scope;
    Event first(false);
    Event second(false);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        Event* events[] = {&first, &second};
        EXPECT_TRUE(WaitAll(events, 2, INFINITE));
        done = true;
    });
    scope.AwaitWaiters(1);
    first.Set();
    // The waiter may wake for the first event, find the second unset and block again; it has to be
    // counted as blocked before done is looked at.
    scope.AwaitWaiters(1);
    EXPECT_FALSE(done);
    second.Set();
    waiter.join();
    // Both auto events are taken in the moment the wait succeeds, the first one having stayed set
    // until then.
    EXPECT_FALSE(first.IsSet());
    EXPECT_FALSE(second.IsSet());
}

TEST(EventTest, EachSetOfAnAutoEventReleasesOneWaiter) {
    ManualClockScope scope;
    Event automatic(false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            EXPECT_TRUE(automatic.Wait());
            ++released;
        });
    }
    scope.AwaitWaiters(2);
    automatic.Set();
    // Waits for the released thread to count itself. The other must still be blocked after that,
    // which the next AwaitWaiters and the cleared event confirm.
    while (released != 1) {
        std::this_thread::yield();
    }
    scope.AwaitWaiters(1);
    EXPECT_FALSE(automatic.IsSet());
    // The event was seen clear just before, so the second release can only come from this Set.
    automatic.Set();
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released, 2);
    EXPECT_FALSE(automatic.IsSet());
}

// Two threads hand a token back and forth through auto-reset events; a lost wake-up would stall the exchange.
TEST(EventTest, PingPongLosesNoWakeUp) {
    Event ping(false);
    Event pong(false);
    constexpr int kRounds = 2000;
    int answered = 0;
    std::thread partner([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Each side sets its event only after its own wait has returned, so at most one of the
            // two events is pending and no Set falls on an event that is still set. That is why
            // 2000 rounds must give exactly 2000 wake-ups on both sides.
            answered += ping.Wait() ? 1 : 0;
            pong.Set();
        }
    });
    int returned = 0;
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        returned += pong.Wait() ? 1 : 0;
    }
    partner.join();
    EXPECT_EQ(answered, kRounds);
    EXPECT_EQ(returned, kRounds);
    EXPECT_FALSE(ping.IsSet());
    EXPECT_FALSE(pong.IsSet());
}

} // namespace
} // namespace mx
