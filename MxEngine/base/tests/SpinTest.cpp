// The short waits of threads that hand each other work: how long they look, and when they give up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MxEngine/base/MxSpin.h"

namespace {

TEST(YieldWhileTest, EndsAsSoonAsTheWaitEndsWhileKeepHolds) {
    std::atomic<bool> waiting{true};
    std::atomic<int> looks{0};
    std::thread ender([&] {
        while (looks.load() < 10)
            std::this_thread::yield();
        waiting.store(false);
    });
    // Far more yields than the other thread needs: the look ends with the wait, not with its bound.
    const bool ended = YieldWhile(
        [&] {
            looks.fetch_add(1);
            return waiting.load();
        },
        [] { return true; }, 1 << 30);
    ender.join();
    EXPECT_TRUE(ended);
}

TEST(YieldWhileTest, GivesUpAtItsBoundOrWhenKeepEnds) {
    struct Case {
        const char* name;
        int yields;
        int keepFor; // keep() holds for this many calls
        int busyCalls;
    };
    const Case cases[] = {
        {"bounded by its yields", 25, 1000, 26},
        {"keep ends midway", 1000, 5, 6},
        {"keep false from the start", 1000, 0, 1},
        {"no yields", 0, 1000, 1},
    };
    for (const Case& c : cases) {
        int busyCalls = 0;
        int keepCalls = 0;
        const bool ended =
            YieldWhile([&] { return ++busyCalls > 0; }, [&] { return keepCalls++ < c.keepFor; }, c.yields);
        EXPECT_FALSE(ended) << c.name;
        EXPECT_EQ(busyCalls, c.busyCalls) << c.name;
    }
}

} // namespace
