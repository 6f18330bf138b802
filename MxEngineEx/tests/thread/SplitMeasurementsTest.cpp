// Two split cores' measurements started, stopped and completed at once. Each core's measurement listens to
// the other core's engine, so the reference values one completion gives its engine reach the other
// measurement's samples: neither completion may wait for the other's measurement lock while it holds its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "MxEngineEx/tests/support/QuestionHub.h"

namespace {

constexpr int kRounds = 4;
// Far beyond what the rounds take, even under the thread sanitizer.
constexpr auto kWatchdog = std::chrono::seconds(120);

class SplitMeasurements : public QuestionHub {};

} // namespace

TEST_F(SplitMeasurements, TwoCoresStartStopAndCompleteTheirMeasurementsAtOnce) {
    CMxEngineExNS::CMxEngineEx21 child(1, 0);
    child.SetParent(&facade);
    ASSERT_NE(Start(child), nullptr);
    CMxExApp& childHub = *child.Hub();
    Advance(600);
    WaitForThePictureLoader(hub);
    WaitForThePictureLoader(childHub);
    const std::shared_ptr<void> detach(nullptr, [&](void*) { Stop(child); });
    ASSERT_TRUE(hub.MainWindowReady());
    ASSERT_TRUE(childHub.MainWindowReady());
    ASSERT_EQ(childHub.GetCoreId(), hub.GetCoreId()) << "the cores hear each other";

    // A hang would keep the test from ever ending: the watchdog ends the process with a failure instead.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
        while (!finished.load()) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the two completions waited for each other\n");
                std::_Exit(EXIT_FAILURE);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Sessions close on the clock: it moves while the completions run.
    std::thread ticker([&] {
        while (!finished.load()) {
            clock.clock.AdvanceMs(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    // Both cores' work at the same moment, from two threads.
    const auto atOnce = [&](const std::function<void(CMxExMeasure&)>& work) {
        std::atomic<int> ready{0};
        const auto side = [&](CMxExMeasure& measure) {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
            work(measure);
        };
        std::thread parentSide(side, std::ref(hub.measure));
        std::thread childSide(side, std::ref(childHub.measure));
        parentSide.join();
        childSide.join();
    };
    for (CMxExApp* core : {&hub, &childHub})
        core->engine.PutI1(MX_VAR_NFRAME, 100); // past the frames a start waits for
    for (int round = 0; round < kRounds; ++round) {
        for (CMxExApp* core : {&hub, &childHub}) {
            core->engine.PutF1(MX_VAR_STAT_RES_HTMT, 0);
            core->engine.PutF1(MX_VAR_STAT_RES_P36, 0);
        }
        if (round % 2 == 0) {
            atOnce([](CMxExMeasure& measure) { measure.Complete(true); });
        } else {
            atOnce([](CMxExMeasure& measure) { EXPECT_TRUE(measure.Start(true, 60)); });
            for (CMxExApp* core : {&hub, &childHub}) {
                EXPECT_TRUE(core->measure.IsStarted());
                EXPECT_FLOAT_EQ(core->engine.GetF1(MX_VAR_STAT_RES_P36), -1.0f) << "the start's reset";
            }
            atOnce([](CMxExMeasure& measure) { EXPECT_TRUE(measure.Stop(true, false)); });
        }
        for (CMxExApp* core : {&hub, &childHub}) {
            EXPECT_FLOAT_EQ(core->engine.GetF1(MX_VAR_STAT_RES_HTMT), 4.0f) << "round " << round;
            EXPECT_EQ(core->measure.stateWord.load(), -2) << "the results were computed";
        }
        if (HasFailure())
            break;
    }
    finished.store(true);
    ticker.join();
    watchdog.join();
}
