// Pacing of the emission: the wait after each emitted frame, the asynchronous road's emitted rate under its
// limit on the engine's clock, and the frames the synchronous road emits.
#include <gtest/gtest.h>

#include <vector>

#include "MxEngine/core/CMXEnginePacing.h"
#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/core/tests/StepClock.h"

namespace {

using roadtest::MovingWaves;
using roadtest::RoadEngine;
using roadtest::RoadSettings;

TEST(FrameRoadPacing, CorrectionPushesTheEmittedRateTowardsItsLimit) {
    struct Case {
        int delay;
        double correction;
        float rate, limit;
        long long wait;
        double next;
    };
    for (const Case& c : std::vector<Case>{
             {200, 0.0, 6.0f, 5.0f, 200100, 0.1},   // too fast by 1: a longer wait, +0.1
             {200, 0.0, 10.0f, 5.0f, 200300, 0.3},  // too fast by more than 1: +0.3
             {200, 1.9, 10.0f, 5.0f, 202200, 2.2},  // grows while below 2
             {200, 2.1, 10.0f, 5.0f, 202100, 2.1},  // not beyond
             {200, 0.0, 4.5f, 5.0f, 176900, -0.1},  // too slow: the delay shrinks by 4.5 / 5.08, -0.1
             {200, -2.1, 4.5f, 5.0f, 174900, -2.1}, // not below -2
             {200, 0.5, 2.0f, 5.0f, 100200, 0.2},   // far too slow: half the delay, -0.3
             {3000, 0.0, 5.0f, 5.0f, 1968000, 0.0}, // at most 2 s, times 5 / 5.08
             {200, 1.5, 5.0f, 0.0f, 200000, 0.0},   // no limit: no correction
             {200, 1.5, 0.0f, 5.0f, 200000, 0.0},   // no rate yet: no correction
         }) {
        SCOPED_TRACE(std::to_string(c.rate) + " of " + std::to_string(c.limit) + " from " +
                     std::to_string(c.correction));
        const PacingStep step = PacingWait(c.delay, c.correction, c.rate, c.limit);
        EXPECT_EQ(step.waitMicroseconds, c.wait);
        EXPECT_NEAR(step.correction, c.next, 1e-9);
    }
}

TEST(FrameRoadPacing, AsynchronousRoadEmitsAtTheRateLimit) {
    mx::test::StepClockScope time;
    RoadSettings settings;
    settings.synchronous = false;
    settings.threads = 2;
    settings.emittedRateLimit = 5.0f;
    RoadEngine road(settings);
    const int roadThreads = settings.threads + 2;
    const auto frame = MovingWaves(32, 24, 0);
    // Four seconds of frames at 30 per second.
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(road.Feed(frame, 32, 24, 8, 0.1 + i / 30.0)) << i;
        ASSERT_TRUE(time.clock.AwaitQuiescence(roadThreads)) << i;
        time.clock.Advance(std::chrono::microseconds(33333));
        ASSERT_TRUE(time.clock.AwaitQuiescence(roadThreads)) << i;
    }
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_IN), 120);
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_OUTF), 120); // every frame is processed
    EXPECT_GE(road.I1(MX_VAR_NFRAME), 16);       // about 5 per second are emitted
    EXPECT_LE(road.I1(MX_VAR_NFRAME), 24);
    EXPECT_NEAR(road.F1(MX_VAR_FPSOUTR), 5.0f, 1.0f);
    EXPECT_NEAR(road.F1(MX_VAR_FPSIN), 30.0f, 1.0f);
}

TEST(FrameRoadPacing, SynchronousRoadEmitsEveryFifthFrameAtAFifthOfTheInputRate) {
    mx::test::StepClockScope time;
    RoadSettings settings;
    settings.emittedRateLimit = 5.0f;
    RoadEngine road(settings);
    const auto frame = MovingWaves(32, 24, 0);
    std::vector<int> emitted;
    for (int i = 0; i < 30; ++i) {
        const int before = road.I1(MX_VAR_NFRAME);
        ASSERT_TRUE(road.Feed(frame, 32, 24, 8, 0.04 * (i + 1)));
        if (road.I1(MX_VAR_NFRAME) != before)
            emitted.push_back(road.I1(MX_VAR_NFRAME_IN));
        time.clock.Advance(std::chrono::milliseconds(40)); // 25 frames per second
    }
    EXPECT_EQ(emitted, (std::vector<int>{5, 10, 15, 20, 25, 30}));
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_FPSIN), 25.0f);
}

TEST(FrameRoadPacing, SynchronousRoadWithoutRateLimitEmitsEveryFrameAfterTheFourth) {
    RoadEngine road;
    const auto frame = MovingWaves(32, 24, 0);
    std::vector<int> emitted, processed;
    for (int i = 0; i < 9; ++i) {
        const int before = road.I1(MX_VAR_NFRAME);
        const int steps = road.I1(MX_VAR_NFRAME_OUTF);
        ASSERT_TRUE(road.Feed(frame, 32, 24, 8, 0.04 * (i + 1)));
        if (road.I1(MX_VAR_NFRAME_OUTF) != steps)
            processed.push_back(road.I1(MX_VAR_NFRAME_IN));
        if (road.I1(MX_VAR_NFRAME) != before)
            emitted.push_back(road.I1(MX_VAR_NFRAME_IN));
    }
    // The first two counted frames are only taken into the sources.
    EXPECT_EQ(processed, (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(emitted, (std::vector<int>{5, 6, 7, 8, 9}));
}

} // namespace
