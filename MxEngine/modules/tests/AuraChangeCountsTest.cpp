// The change counts against ChangeRate: a delta ring that turns frame by frame as the engine turns it, with
// the window filling, full, reset, changed, restarted numbering and a new size, and every pixel's rate
// compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "MxEngine/modules/AuraChangeCounts.h"
#include "MxEngine/modules/tests/DeltaRing.h"

namespace {

using Ring = auratest::DeltaRing;

TEST(AuraChangeCounts, AnswerAsChangeRateWalksTheRing) {
    std::mt19937 random(7);
    Ring ring(12, 24, 10);
    AuraChangeCounts counts;
    std::uint64_t generation = 0;
    int window = 6;
    std::int64_t frame = 0;
    const auto check = [&](const char* what) {
        const std::vector<AuraDeltaEntry> view = ring.View();
        counts.Plan(view, window, ring.Width(), ring.Height(), generation);
        // Two bands, the lower one first.
        counts.Apply(4, ring.Height());
        counts.Apply(0, 4);
        for (int y = -1; y <= ring.Height(); ++y)
            for (int x = -1; x <= ring.Width(); ++x)
                ASSERT_EQ(counts.Rate(x, y), ChangeRate(view, window, ring.Width(), ring.Height(), x, y))
                    << what << " frame " << frame << " at " << x << "," << y;
    };
    for (int i = 0; i < 20; ++i, ++frame) { // the window fills, then stays full
        ring.Turn(frame, random);
        check("turning");
    }
    ring.Clear(); // an engine reset clears the planes and keeps their numbers
    ++generation;
    check("after a reset");
    for (int i = 0; i < 3; ++i, ++frame) {
        ring.Turn(frame, random);
        check("after a reset, turning");
    }
    window = 9; // another window without a rebuild
    check("another window");
    for (int i = 0; i < 4; ++i, ++frame) {
        ring.Turn(frame, random);
        check("the other window, turning");
    }
    frame = 0; // a new source counts frames from 0 again
    for (int i = 0; i < 12; ++i, ++frame) {
        ring.Turn(frame, random);
        check("numbers from 0 again");
    }
    ++frame; // a frame that was not counted
    ring.Turn(frame++, random);
    check("a gap in the numbers");
    ring = Ring(10, 16, 8); // a rebuild at a new size
    ++generation;
    frame = 0;
    for (int i = 0; i < 12; ++i, ++frame) {
        ring.Turn(frame, random);
        check("new size");
    }
    counts.Forget(); // a frame the counts missed
    ring.Turn(frame++, random);
    check("after a missed frame");
    EXPECT_EQ(counts.Rate(0, 0), ChangeRate(ring.View(), window, 16, 8, 0, 0));
}

TEST(AuraChangeCounts, AnswerForEveryWidthAndWindowLength) {
    struct Case {
        int entries;
        int width;
        int height;
        int window;
    };
    // Rows that end inside a byte of marks, rows narrower than one, and windows that reach the whole ring
    // (the oldest plane of the last window is the one the turn writes over), go beyond it, or hold one entry.
    const Case cases[] = {{12, 13, 5, 6}, {12, 4, 3, 6}, {12, 1, 7, 3},
                          {6, 21, 3, 6},  {6, 9, 4, 20}, {5, 8, 2, 1}};
    for (const Case& c : cases) {
        std::mt19937 random(11);
        Ring ring(c.entries, c.width, c.height);
        AuraChangeCounts counts;
        for (std::int64_t frame = 0; frame < 3 * c.entries; ++frame) {
            ring.Turn(frame, random);
            const std::vector<AuraDeltaEntry> view = ring.View();
            counts.Plan(view, c.window, c.width, c.height, 0);
            counts.Apply(0, c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    ASSERT_EQ(counts.Rate(x, y), ChangeRate(view, c.window, c.width, c.height, x, y))
                        << c.entries << " entries, " << c.width << "x" << c.height << ", window " << c.window
                        << ", frame " << frame << " at " << x << "," << y;
        }
    }
}

TEST(AuraChangeCounts, CountBeyondSixteenBitsInLongWindows) {
    // Planes that take turns between 0 and 2, so every pixel changes at every step: its count is the
    // window's steps. Numbers that no walk stops at (window 0) make the window the whole ring at once;
    // numbers down to 0 under a long window make it grow by one entry a frame across 65535 steps.
    constexpr int kWidth = 9;
    constexpr int kHeight = 2;
    const std::vector<float> low(kWidth * kHeight, 0.0f);
    const std::vector<float> high(kWidth * kHeight, 2.0f);
    const auto plane = [&](std::int64_t k) { return k % 2 == 0 ? low.data() : high.data(); };
    struct Case {
        std::int64_t entries;
        int window;
        bool numberedDownToZero;
    };
    const Case cases[] = {{70000, 0, false}, {65534, 100000, true}};
    for (const Case& c : cases) {
        std::vector<AuraDeltaEntry> view;
        for (std::int64_t k = 0; k < c.entries; ++k)
            view.push_back({c.numberedDownToZero ? c.entries - 1 - k : 5, plane(k)});
        AuraChangeCounts counts;
        for (int frame = 0; frame < 4; ++frame) {
            if (frame >
                0) { // the ring turns: a new newest entry, and the oldest one goes unless the window grows
                view.insert(view.begin(), {view.front().number + 1, plane(view.front().plane == low.data())});
                if (!c.numberedDownToZero)
                    view.pop_back();
            }
            counts.Plan(view, c.window, kWidth, kHeight, 0);
            counts.Apply(0, kHeight);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    ASSERT_EQ(counts.Rate(x, y), ChangeRate(view, c.window, kWidth, kHeight, x, y))
                        << c.entries << " entries, window " << c.window << ", frame " << frame << " at " << x
                        << "," << y;
        }
    }
}

TEST(AuraChangeCounts, AnEmptyRingOrNoPlanRatesZero) {
    AuraChangeCounts counts;
    EXPECT_EQ(counts.Rate(0, 0), 0);
    counts.Plan({}, 5, 8, 8, 0);
    counts.Apply(0, 8);
    EXPECT_EQ(counts.Rate(1, 1), 0);
}

} // namespace
