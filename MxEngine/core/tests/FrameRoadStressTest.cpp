// Starts, frames from another thread, stops (quick and full) and frame size changes, a hundred times over on
// one engine: every round finishes, and the engine still processes and emits frames afterwards. Run under the
// thread sanitizer (MX_SANITIZE=thread) this is also the race check of the road.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"

namespace {

using roadtest::MovingWaves;
using roadtest::RoadEngine;
using roadtest::RoadSettings;

TEST(FrameRoadStress, HundredRoundsOfStartFramesStopAndSizeChange) {
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{32, 24}, {48, 32}, {40, 40}, {64, 16}};
    RoadSettings settings;
    settings.threads = 3;
    RoadEngine road(settings);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        road.settings.synchronous = round % 2 == 0;
        road.settings.emittedRateLimit = round % 3 == 0 ? 5.0f : 0.0f;
        if (round > 0)
            road.Start();
        const Size size = sizes[round % 4];
        std::vector<std::vector<unsigned char>> frames;
        for (int i = 0; i < 4; ++i)
            frames.push_back(MovingWaves(size.width, size.height, i));
        std::atomic<bool> feeding{true};
        std::atomic<int> fed{0};
        static std::atomic<double> time{0.0}; // one rising source across all rounds
        std::thread feeder([&] {
            for (int i = 0; feeding.load() && i < 60; ++i) {
                road.Feed(frames[static_cast<std::size_t>(i % 4)], size.width, size.height, 8,
                          time.fetch_add(0.04) + 0.04);
                fed.fetch_add(1);
            }
        });
        // Stop while frames still arrive, after a few have gone in.
        while (fed.load() < 8 && feeding.load() && road.I1(MX_VAR_NFRAME_IN) < 8)
            std::this_thread::yield();
        road.engine->Stop(round % 10 != 9);
        feeding.store(false);
        feeder.join();
        EXPECT_TRUE(road.engine->IsBusy()); // stopped: frames are refused
    }
    road.settings.synchronous = true;
    road.settings.emittedRateLimit = 0.0f;
    road.Start();
    for (int i = 0; i < 8; ++i) {
        const int emitted = road.I1(MX_VAR_NFRAME);
        ASSERT_TRUE(road.Feed(MovingWaves(32, 24, i), 32, 24, 8, 10000.0 + 0.04 * i));
        if (i >= 5) { // the first frames set the road up for the new size and start the emission
            EXPECT_EQ(road.I1(MX_VAR_NFRAME), emitted + 1) << i;
        }
    }
    EXPECT_EQ(road.I1(MX_VAR_SIZE), 32);
}

} // namespace
