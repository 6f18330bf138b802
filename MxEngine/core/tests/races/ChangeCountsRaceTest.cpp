// The change counts brought up to date by row bands on several threads at once, as the workers do beside the
// window sums. The ThreadSanitizer build runs this: it sees two bands that write into one byte of marks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "MxEngine/modules/AuraChangeCounts.h"
#include "MxEngine/modules/tests/DeltaRing.h"

namespace {

TEST(ChangeCountsRace, OneRowBandsOnFourThreadsCountAsOneThread) {
    // 13 pixels a row: every row ends inside a byte of marks, and the next row is another thread's.
    constexpr int kWidth = 13;
    constexpr int kHeight = 24;
    constexpr int kThreads = 4;
    constexpr int kWindow = 5;
    std::mt19937 random(3);
    auratest::DeltaRing ring(8, kWidth, kHeight);
    AuraChangeCounts counts;
    for (std::int64_t frame = 0; frame < 20; ++frame) {
        ring.Turn(frame, random);
        const std::vector<AuraDeltaEntry> view = ring.View();
        counts.Plan(view, kWindow, kWidth, kHeight, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&counts, t] {
                for (int y = t; y < kHeight; y += kThreads)
                    counts.Apply(y, y + 1);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(counts.Rate(x, y), ChangeRate(view, kWindow, kWidth, kHeight, x, y))
                    << "frame " << frame << " at " << x << "," << y;
    }
}

} // namespace
