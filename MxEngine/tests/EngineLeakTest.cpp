// Starts and stops of the engine with the correlation module running, under LeakSanitizer: whatever a cycle
// makes is given back by the end of the cycle.
#include <gtest/gtest.h>

#include <sanitizer/lsan_interface.h>

#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kCycles = 20;

TEST(EngineLeaks, StartAndStopWithTheCorrelationRunningKeepNothing) {
    {
        roadtest::RoadEngine road;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            road.store->PutF1(MX_VAR_CORRELATION_TSTAT, 0.05f, 0, false);
            road.store->PutI1(MX_VAR_CORRELATION_ENABLE, 1, 0, true);
            ASSERT_TRUE(road.engine->GetCore()->correlation->IsRunning()) << cycle;
            for (int i = 0; i < 8; ++i)
                road.Feed(roadtest::MovingWaves(kWidth, kHeight, i), kWidth, kHeight, 8, 0.04 * (i + 1));
            road.engine->Stop(false);
            road.Start();
        }
        road.engine->Stop(false);
    }
    // The engine is gone: every block still allocated now and reachable from nothing is a leak.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}

} // namespace
