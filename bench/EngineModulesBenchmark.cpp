// The engine's analysis modules on the work of one frame: a per-pixel frequency step at 640 x 480, a
// correlation pass over 16,384-sample histories, the face tracker's refit of full tracks and the face slots'
// update with macro values. Google Benchmark prints the time per frame's work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
#include "MxEngine/modules/CMXEngineFace.h"
#include "MxEngine/modules/CMXEngineProcF.h"
#include "MxEngine/modules/CMXFaceTracker.h"
#include "platform/base/Clock.h"

namespace {

// Arguments: depth, module workers.
void BM_ProcFStep(benchmark::State& state) {
    const int width = 640;
    const int height = 480;
    TestHost host;
    CMXEngineBase* engine = host.CreateEngine();
    CMXEngineConfig* store = engine->GetConfig();
    store->PutI1(MX_VAR_THREADS_MAX, 2 * static_cast<int>(state.range(1)), 0, false);
    store->PutI1(MX_VAR_CFG_INIT, 1, 0, false);
    store->PutI1(MX_FILTER_DISABLE_PROCF, 0, 0, false);
    store->PutF1(MX_VAR_FPSIN, 25.0f, 0, false);
    store->PutF1(MX_VAR_FPSOUTR, 25.0f, 0, false);
    CMXEngineProcF module(engine);
    module.SetEnabled(true);
    std::vector<float> frame(static_cast<std::size_t>(width) * height);
    const int depth = static_cast<int>(state.range(0));
    for (int t = 0; t < depth + CMXEngineProcF::kSpareFrames; ++t) {
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<float>(128.0 + 100.0 * std::sin(0.3 * t + static_cast<double>(i % 97)));
        module.PutFrame(frame.data(), width, height, depth);
    }
    for (auto _ : state) {
        // Each call waits for the step before it: the time per call is the time of one step.
        module.RunStep();
    }
    module.RunStep();
    state.SetItemsProcessed(state.iterations() * width * height);
    host.DestroyEngine();
}
BENCHMARK(BM_ProcFStep)
    ->Args({32, 1})
    ->Args({32, 4})
    ->Args({64, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: selected variables; every ordered pair is correlated.
void BM_CorrelationPass(benchmark::State& state) {
    mx::ManualClock clock;
    mx::SetClock(&clock);
    TestHost host;
    CMXEngineBase* engine = host.CreateEngine();
    CMXEngineConfig* store = engine->GetConfig();
    store->SetDefaults();
    CMXEngineCorrelation& module = *engine->GetCore()->correlation;
    const int selected = static_cast<int>(state.range(0));
    for (int id = 1; id < MX_VAR_CNT; ++id)
        module.SetEnableFlag(id, id >= MX_VAR_STAT_RES_A1 && id < MX_VAR_STAT_RES_A1 + selected ? 1 : 0);
    store->PutI1(MX_VAR_CORRELATION_X, 0, 0, false);
    store->PutI1(MX_VAR_CORRELATION_ENABLE, 1, 0, true); // 10 s: N = 16,384
    for (int ms = 0; ms < 17000; ms += 10) {
        clock.AdvanceMs(10);
        for (int k = 0; k < selected; ++k)
            store->PutF1(MX_VAR_STAT_RES_A1 + k, static_cast<float>(std::sin(ms * 0.001 * (k + 1))), 0, true);
    }
    for (auto _ : state)
        module.WaitPass(module.SignalPass());
    state.SetItemsProcessed(state.iterations() * selected * selected);
    host.DestroyEngine();
    mx::SetClock(nullptr);
}
BENCHMARK(BM_CorrelationPass)->Arg(2)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten unkeyed tracks of 250 points each.
void BM_FaceTrackerUpdate(benchmark::State& state) {
    mx::ManualClock clock;
    mx::SetClock(&clock);
    CMXFaceTracker tracker;
    tracker.SetWindow(100000);
    for (int p = 0; p < 250; ++p) {
        clock.AdvanceMs(4);
        for (int t = 0; t < 10; ++t)
            tracker.Add(0, {t * 60 + p % 3, 10, t * 60 + 40 + p % 5, 60}, 0);
    }
    for (auto _ : state)
        tracker.Update();
    mx::SetClock(nullptr);
}
BENCHMARK(BM_FaceTrackerUpdate)->Unit(benchmark::kMicrosecond);

// Three faces of a 640 x 480 frame with bodies, macro values on.
void BM_FaceSlots(benchmark::State& state) {
    TestHost host;
    CMXEngineBase* engine = host.CreateEngine();
    CMXEngineConfig* store = engine->GetConfig();
    store->SetDefaults();
    store->PutI(MX_VAR_SIZE, 640, 480, 0, false);
    store->PutI1(MX_MACRO_ENABLE, 1, 0, false);
    store->PutStr(MX_FACE_PATH, L"", false, 0, 0);
    store->PutStr(MX_FACE_PATH2, L"", false, 0, 0);
    auto face = std::make_shared<CMXEngineFace>(engine);
    std::vector<unsigned char> frame(640 * 480, 0);
    face->Submit(frame.data(), 640, 480, true);
    face->SizeMurvexImage(640, 480);
    std::int16_t* image = face->BeginMurvexWrite(640, 480);
    for (int i = 0; i < 640 * 480; ++i)
        image[i] = static_cast<std::int16_t>(i % 255);
    face->EndMurvexWrite();
    for (auto _ : state) {
        face->Tracker().Add(0, {100, 300, 190, 420}, 1);
        face->Tracker().Add(0, {300, 280, 400, 400}, 2);
        face->Tracker().Add(0, {500, 350, 560, 430}, 3);
        face->UpdateSlots();
    }
    face.reset();
    host.DestroyEngine();
}
BENCHMARK(BM_FaceSlots)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
