// The live client from several threads at once: the frame event's thread and the measurement's both step it
// while the framework's variable code reads its result arrays and configurations.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/AiLiveHub.h"

namespace {

TEST(AiLiveThreads, TwoThreadsStepTheClientWhileReadersReadItsResults) {
    aitest::AiLiveHub ai;
    ai.WritePack("t.txt", aitest::ConstantModel(0.75));
    ai.SetLive(-2);
    ai.session.hub.engine.PutF1(MX_VAR_FPSMAXR, 10.0f);
    {
        CMXAILive5s live(&ai.session.hub, ai.ModuleFolder());
        live.averaging.store(20); // two seconds: 20 entries
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop.load()) {
                EXPECT_LE(live.SeriesValue(MX_INFO_AI_P41, 0), 1.0f);
                std::lock_guard lock(live.Lock());
                EXPECT_EQ(live.ConfigName(live.ConfigIndex()), L"t.txt");
            }
        });
        std::vector<std::thread> steppers;
        for (int t = 0; t < 2; ++t)
            steppers.emplace_back([&] {
                for (int step = 0; step < 200; ++step)
                    live.Evaluate();
            });
        for (std::thread& stepper : steppers)
            stepper.join();
        stop.store(true);
        reader.join();
        // However the steps interleaved (steps that met a running one were skipped, not queued), one window
        // filled and was exported.
        EXPECT_EQ(ai.Live(), -1) << "a window completed and was exported";
        // A step still runs once the others have ended (the reentry counter is back at 0): outside a
        // measurement it restarts the window and takes its first entry.
        live.Evaluate();
        EXPECT_EQ(live.evaluations.load(), 1);
    }
    const std::vector<std::uint32_t> beeps = ai.Beeps();
    EXPECT_EQ(std::count(beeps.begin(), beeps.end(), 0xFFFFFFFFu), 2) << "one window, at or above 0.5";
}

} // namespace
