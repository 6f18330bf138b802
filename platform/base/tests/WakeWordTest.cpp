#include "platform/base/WakeWord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/WinTypes.h"
#include "platform/base/tests/ManualClockScope.h"

namespace mx {
namespace {

using test::ManualClockScope;

// Long enough that only a lost wake-up reaches it.
constexpr std::uint32_t kLostWakeMs = 10000;

TEST(WakeWordTest, AWaitOnAnotherValueReturnsAtOnce) {
    WakeWord word(7);
    EXPECT_TRUE(word.Wait(6, INFINITE));
    EXPECT_EQ(word.Load(), 7u);
}

TEST(WakeWordTest, AWaitWithNoChangeEndsAfterItsTimeout) {
    WakeWord word(3);
    EXPECT_FALSE(word.Wait(3, 5));
    EXPECT_EQ(word.Load(), 3u);
}

// Two threads hand a turn to each other many times, each sleeping on its own word: a wake-up lost between a
// sleeper's look at the word and its sleep would leave one of them asleep until the long timeout.
TEST(WakeWordTest, NoWakeUpIsLostInManyHandOvers) {
    constexpr std::uint32_t kRounds = 5000;
    WakeWord ping;
    WakeWord pong;
    std::atomic<bool> stuck{false};
    const auto await = [&](WakeWord& word, std::uint32_t value) {
        for (;;) {
            const std::uint32_t seen = word.Load();
            if (seen >= value)
                return true;
            const auto t0 = std::chrono::steady_clock::now();
            word.Wait(seen, kLostWakeMs);
            if (word.Load() == seen && std::chrono::steady_clock::now() - t0 >= std::chrono::seconds(5))
                return false;
        }
    };
    std::thread other([&] {
        for (std::uint32_t i = 1; i <= kRounds && !stuck.load(); ++i) {
            if (!await(ping, i)) {
                stuck.store(true);
                break;
            }
            pong.Word().fetch_add(1);
            pong.Wake();
        }
    });
    for (std::uint32_t i = 1; i <= kRounds && !stuck.load(); ++i) {
        ping.Word().fetch_add(1);
        ping.Wake();
        if (!await(pong, i)) {
            stuck.store(true);
            // The other side may be waiting for a turn that will not come.
            ping.Word().store(kRounds + 1);
            ping.Wake();
        }
    }
    other.join();
    ASSERT_FALSE(stuck.load());
    EXPECT_EQ(pong.Load(), kRounds);
}

TEST(WakeWordTest, SeveralSleepersAllWake) {
    WakeWord word;
    std::atomic<int> woken{0};
    std::thread sleepers[3];
    for (auto& t : sleepers)
        t = std::thread([&] {
            while (word.Load() == 0)
                word.Wait(0, kLostWakeMs);
            woken.fetch_add(1);
        });
    word.Word().store(1);
    word.Wake();
    for (auto& t : sleepers)
        t.join();
    EXPECT_EQ(woken.load(), 3);
}

// With a test clock installed, the wait goes through that clock: its timeout is the clock's, and a wake-up
// still ends it while the clock stands still.
TEST(WakeWordTest, UnderATestClockTheWaitReadsThatClock) {
    ManualClockScope time;
    WakeWord word;
    std::atomic<int> result{-1};
    std::thread timed([&] { result.store(word.Wait(0, 100) ? 1 : 0); });
    time.AwaitWaiters(1);
    time.clock.AdvanceMs(99);
    EXPECT_EQ(result.load(), -1);
    time.clock.AdvanceMs(1);
    timed.join();
    EXPECT_EQ(result.load(), 0);

    result.store(-1);
    std::thread woken([&] { result.store(word.Wait(0, INFINITE) ? 1 : 0); });
    time.AwaitWaiters(1);
    word.Word().store(5);
    word.Wake();
    woken.join();
    EXPECT_EQ(result.load(), 1);
}

} // namespace
} // namespace mx
