// Stages sent to several workers: each is posted to every worker first, so that one still looking for work
// starts at once, and then every worker is woken. Workers asleep on their events must take the stage with the
// engine's clock standing still: a worker left unwoken would only find it after its wait ran out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/core/tests/StepClock.h"

namespace {

using roadtest::MovingWaves;
using roadtest::RoadEngine;
using roadtest::RoadSettings;

// Stage 2 carries no work: only its hand-over is measured.
constexpr int kEmptyStage = 2;

TEST(StageSignal, SleepingWorkersTakeEveryStageWhileTheClockStandsStill) {
    mx::test::StepClockScope time;
    RoadSettings settings;
    settings.synchronous = false;
    settings.threads = 4;
    RoadEngine road(settings);
    const int roadThreads = settings.threads + 2; // workers, processing and pacing thread
    ASSERT_TRUE(road.Feed(MovingWaves(32, 24, 0), 32, 24, 8, 0.04));
    for (int round = 0; round < 40; ++round) {
        // Every worker has gone to sleep on its events.
        ASSERT_TRUE(time.clock.AwaitQuiescence(roadThreads)) << "round " << round;
        std::atomic<bool> taken{false};
        std::thread sender([&] {
            road.engine->NotifyStage(kEmptyStage, true, true);
            taken.store(true);
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!taken.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        if (!taken.load()) {
            sender.detach(); // it would hang the test; the expectation below reports it
            time.clock.Advance(std::chrono::seconds(2));
        } else {
            sender.join();
        }
        ASSERT_TRUE(taken.load()) << "round " << round << ": a worker did not take the stage";
    }
}

} // namespace
