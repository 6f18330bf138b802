// The cores' frame and level events reach the overview's tiles on their own threads while the GUI thread
// rebuilds the tiles for changing result masks and paints them: the tile list has one lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MurvexEx/CMurvexExOverview.h"
#include "MurvexEx/CNewVarEventMX.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "MxEngine/include/MxEngineVars.h"

namespace {

using murvex::test::FrameRig;

TEST(OverviewEvents, FourThreadsOfEventsWhileTheTilesAreRebuilt) {
    FrameRig rig({}, 2);
    rig.Create();
    rig.Start();
    for (const auto& core : rig.app.m_cores) {
        core->framework.PutVar(MX_VAR_STATE_CRITICAL, 0, mx::Variant::Float(0.4f), 1);
        core->framework.PutVar(MX_VAR_STATE_VAR, 0, mx::Variant::Float(0.1f), 1);
    }
    CMurvexExOverview* overview = CMurvexExOverview::Open(rig.app, true);
    ASSERT_NE(overview, nullptr);
    overview->Move({0, 0, 800, 500});

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const int ids[] = {MX_VAR_NFRAME, MX_VAR_NFRAME_OUTF, MX_VAR_STATE_VAR};
            for (int i = 0; !stop; ++i)
                CNewVarEventMX::Dispatch(ids[i % 3], 0, (t + i) % 2);
        });
    for (int round = 0; round < 40; ++round) {
        const unsigned mask = 1u + static_cast<unsigned>(round % 4);
        rig.app.m_cores[static_cast<std::size_t>(round % 2)]->framework.PutVar(
            MX_MODE_RESULT, 0, mx::Variant::Int(mx::VT_INT, static_cast<int>(mask)), 1);
        rig.Advance(10, 10);
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();

    // The last masks: core 0 (round 38) 3, core 1 (round 39) 4.
    EXPECT_EQ(overview->Tiles(), (std::vector<std::pair<int, unsigned>>{{0, 1}, {0, 2}, {1, 4}}));
    CNewVarEventMX::Dispatch(MX_VAR_STATE_VAR, 0, 1);
    EXPECT_EQ(overview->Bar(2)->Current().fixedText, L"10%");
    CMurvexExOverview::Close();
}

} // namespace
