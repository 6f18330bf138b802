#include "MxEngineEx/core/CMxExAutoStart.h"

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Clock.h"

namespace {

constexpr std::uint64_t kWaitMs = 10000;
constexpr int kFramesOfAFile = 10;
constexpr int kFramesOfACamera = 200;

} // namespace

// 40 s in the past, so that the first toggle is not held back by the wait.
CMxExAutoStart::CMxExAutoStart(CMxExApp* hub) : app(hub), lastTick_(mx::GetTickCount64() - 40000) {}

void CMxExAutoStart::Step() {
    CMxEngine21& engine = app->engine;
    const int frames = engine.GetI1(MX_VAR_NFRAME);
    if (bAutoStart.load() == 0 || frames == lastFrameCount_)
        return;
    const int test = VariantToInt(app->Var().GetVar(MX_INFO_CHQ_TEST_TYPE, 0, mx::VT_INT, 1));
    int width = 0;
    int height = 0;
    engine.GetI(MX_VAR_SIZE, width, height);
    const bool running = app->measure.IsStarted() && width > 0 && height > 0 && app->video.IsPreviewing();
    const std::uint64_t now = mx::GetTickCount64();
    const std::int64_t lastFace = app->qualityTest.LastFaceTime();
    // The person has left when a face was seen and none for ten seconds since; before any face nobody left.
    const bool left =
        lastFace != QualityTest::kNoFace && now - static_cast<std::uint64_t>(lastFace) >= kWaitMs;
    if (test == 1 && running && left) {
        lastTick_ = now;
        app->measure.Stop(true, false);
        if (app->started.load())
            CNewVarEvent::Dispatch(app, MX_INFO_M_PROGRESS, 0, app->GetCoreId());
    } else {
        const int framesIn = engine.GetI1(MX_VAR_NFRAME_IN);
        std::uint64_t tick = now;
        if (app->video.IsAVI() && !running && framesIn >= kFramesOfAFile)
            tick = now - (2 * kWaitMs + 1);
        else if (test == 0 && !running && framesIn >= kFramesOfACamera)
            tick = lastTick_;
        // The reference moves with every step but a camera's wait, so a camera waits ten seconds from its
        // 200th frame.
        lastTick_ = tick;
        if (now - lastTick_ > kWaitMs) {
            lastTick_ = now;
            app->menu.ToggleMeasurement();
        }
    }
    lastFrameCount_ = frames;
}
