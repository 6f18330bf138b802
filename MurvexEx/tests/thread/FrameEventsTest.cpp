// The framework announces events on its engine and worker threads as well as on the GUI thread; the frame's
// reactions are window work and must run on the GUI thread. Each event from another thread is posted to the
// frame and takes effect only when the GUI thread runs its messages.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MurvexEx/tests/support/FrameRig.h"

namespace {

using murvex::test::FrameRig;

TEST(FrameEventsFromThreads, ReachTheFrameOnTheGuiThreadEachOnce) {
    FrameRig rig;
    CMurvexExFrame& frame = rig.Create();
    rig.Start();
    // The start's own requests are taken by the frame's timer: count from an empty state.
    rig.Advance(1000);
    const int databasesBefore = frame.DatabaseReloadRequests();
    const int menusBefore = frame.MenuRebuildRequests();

    constexpr int kThreads = 4, kEach = 50;
    std::atomic<int> ready{0};
    std::vector<std::thread> announcers;
    for (int t = 0; t < kThreads; ++t)
        announcers.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i)
                CNewVarEventMX::Dispatch(t % 2 == 0 ? 44203 : 44200, 0, 0);
        });
    // The GUI thread keeps running its messages meanwhile, as the program's loop does, without letting time
    // pass (the frame's timer would take the counts).
    std::atomic<bool> done{false};
    std::thread joiner([&] {
        for (std::thread& announcer : announcers)
            announcer.join();
        done = true;
    });
    while (!done)
        mx::ProcessPendingMessages();
    joiner.join();
    mx::ProcessPendingMessages();

    EXPECT_EQ(frame.DatabaseReloadRequests() - databasesBefore, kThreads / 2 * kEach);
    EXPECT_EQ(frame.MenuRebuildRequests() - menusBefore, kThreads / 2 * kEach);
}

TEST(FrameEventsFromThreads, ACloseRequestFromAnEngineThreadWaitsForTheGuiThread) {
    FrameRig rig({}, 2);
    rig.Create();
    rig.Start();
    std::thread engine([] { CNewVarEventMX::Dispatch(MX_INFO_CLOSE_RQST, 0, 0); });
    engine.join();
    const auto stopAsked = [](CoreRecord& core) {
        return core.framework.GetVar(MX_VAR_STOP_RQST, 0, mx::VT_INT, 1).intVal() != 0;
    };
    EXPECT_FALSE(stopAsked(*rig.app.m_cores[0])) << "nothing ran on the engine thread";
    mx::ProcessPendingMessages();
    for (const auto& core : rig.app.m_cores)
        EXPECT_TRUE(stopAsked(*core)) << "every core halted on the GUI thread, core " << core->index;
}

} // namespace
