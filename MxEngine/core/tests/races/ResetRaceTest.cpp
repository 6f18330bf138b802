// An immediate reset clears the source slots' planes and the whole delta ring, with the workers sharing the
// clearing. A plane or a ring entry left uncleared shows at once in the planes, or later, when that entry's
// frame leaves the window and its old values are taken off sums that were started afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/core/tests/FrameRoadFixture.h"

namespace {

using roadtest::MovingWaves;
using roadtest::RoadEngine;
using roadtest::RoadSettings;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

bool AllZero(const float* values) {
    return std::all_of(values, values + kPixels, [](float v) { return v == 0.0f; });
}

bool AllZero(const short* values) {
    return std::all_of(values, values + kPixels, [](short v) { return v == 0; });
}

// Worker counts around the clearing job's chunks: none to share with, fewer workers than chunks, more.
class ImmediateReset : public ::testing::TestWithParam<int> {};

TEST_P(ImmediateReset, ClearsEveryPlaneAndEveryDeltaOfTheRing) {
    RoadSettings settings;
    settings.threads = GetParam();
    // Windows longer than a chunk of the clearing job, so the ring takes several chunks.
    settings.windows[0] = 12;
    settings.windows[1] = 20;
    settings.windows[2] = 9;
    RoadEngine road(settings);
    constexpr int kMoving = 40;
    double time = 0.0;
    for (int i = 0; i < kMoving; ++i)
        ASSERT_TRUE(road.Feed(MovingWaves(kWidth, kHeight, i), kWidth, kHeight, 8, time += 0.04));
    const std::size_t slots = road.engine->GetImagesMX()->size();
    ASSERT_GT(slots, 0u);
    ASSERT_FALSE(AllZero(road.Plane(0, 0))) << "the moving frames left no sums to clear";

    road.engine->Reset(true);
    for (std::size_t s = 0; s < slots; ++s) {
        for (int p = 0; p < 4; ++p)
            EXPECT_TRUE(AllZero(road.Plane(static_cast<int>(s), p))) << "slot " << s << " plane " << p;
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(AllZero(road.Image(static_cast<int>(s), i))) << "slot " << s << " image " << i;
    }

    // The last frame once more, again and again: every new delta is 0, so the sums stay 0 while the
    // deltas of the frames before the reset leave the windows, as long as those were cleared.
    const int longest = *std::max_element(std::begin(settings.windows), std::end(settings.windows));
    for (int i = 0; i < longest + 4; ++i) {
        ASSERT_TRUE(road.Feed(MovingWaves(kWidth, kHeight, kMoving - 1), kWidth, kHeight, 8, time += 0.04));
        for (std::size_t s = 0; s < slots; ++s)
            for (int p = 0; p < 2; ++p)
                ASSERT_TRUE(AllZero(road.Plane(static_cast<int>(s), p)))
                    << "slot " << s << " plane " << p << " after " << i + 1 << " still frames";
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, ImmediateReset, ::testing::Values(1, 3, 8));

} // namespace
