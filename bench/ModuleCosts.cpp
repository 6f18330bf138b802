/*
 * Times modules by calling each in a loop and dividing the wall time and the process's processor
 * time by the number of calls. PrintModuleCosts creates one engine, runs the stabilisation,
 * thermal zone, sound and compatibility modules on it, beside the camera and distortion cases that
 * need none, and prints a line for each result. Settings go into the engine's config store before
 * the module that follows is constructed. The two drawing measurements come last, after that
 * engine is destroyed, because each makes a host and engine of its own.
 */
#include "bench/ModuleCosts.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/CMXEngineAudio2.h"
#include "MxEngine/modules/CMXEngineCamPos.h"
#include "MxEngine/modules/CMXEngineCompatProc.h"
#include "MxEngine/modules/CMXEngineDistortion.h"
#include "MxEngine/modules/CMXEngineStab.h"
#include "MxEngine/modules/CMXEngineThermalZone.h"
#include "platform/base/Clock.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall and processor time (every thread of the process) per call, in milliseconds.
struct Cost {
    // Zeros also stand for "not measured": DrawingMs returns them on failure, and PrintModuleCosts
    // tests the wall time for them.
    double wall = 0.0;
    double cpu = 0.0;
};

// Seconds and nanoseconds are joined into milliseconds: 2 s and 500,000,000 ns give 2000 + 500 =
// 2500.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The number of calls is the divisor, so it must be above zero.
template <class Call> Cost MsPerCall(int calls, Call call) {
    const double cpu0 = ProcessCpuMs();
    const auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i)
        call(i);
    // Braces evaluate left to right, so the wall clock stops before the processor clock is read,
    // and the wall span lies inside the processor span.
    return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / calls,
            (ProcessCpuMs() - cpu0) / calls};
}

// Names are padded to 34 characters, the length of the longest label used below, so the figures
// line up.
void Line(const char* module, const Cost& cost, const char* how) {
    std::printf("  %-34s %8.3f ms/frame %8.3f ms cpu  %s\n", module, cost.wall, cost.cpu, how);
}

// A random texture of 24-bit pixels, and the same moved right by one pixel.
struct Frames {
    // The sizes of both buffers follow from the initialiser order: still is declared before moved
    // and is already filled in when its size is read.
    Frames(int width, int height) : still(static_cast<std::size_t>(width) * height * 3), moved(still.size()) {
        // The fixed seed gives the same texture on every run, so results can be compared.
        std::mt19937 random(1);
        std::uniform_int_distribution<int> value(0, 255);
        for (unsigned char& v : still)
            v = static_cast<unsigned char>(value(random));
        // The shift runs through the whole buffer without regard to rows: at width 4, pixel 4, the
        // first of row 1, takes pixel 3, the last of row 0. Pixel 0 has no source and stays black.
        for (std::size_t p = 3; p < still.size(); ++p)
            moved[p] = still[p - 3];
        grey.resize(static_cast<std::size_t>(width) * height);
        for (std::size_t p = 0; p < grey.size(); ++p)
            grey[p] = still[3 * p + 1];
    }
    std::vector<unsigned char> still;
    std::vector<unsigned char> moved;
    std::vector<unsigned char> grey;
};

// The shift limits are stored before the module is constructed, and each call makes a new module
// that learns from the start. Learning ends on the still picture and the timed calls begin with
// the moved one, so each timed frame differs from the one before by one pixel.
Cost Stabilisation(CMXEngineBase* engine, const Frames& f, int width, int height, int frames, int x, int y) {
    CMXEngineConfig& store = *engine->GetConfig();
    store.PutI1(MX_FILTER_STAB_X, x, 0, false);
    store.PutI1(MX_FILTER_STAB_Y, y, 0, false);
    CMXEngineStab stab(engine);
    for (int i = 0; i <= CMXEngineStab::kLearningFrames + 1; ++i)
        stab.Process(width, height, 24, f.still.data(), true);
    return MsPerCall(frames, [&](int i) {
        stab.Process(width, height, 24, (i % 2 == 0 ? f.moved : f.still).data(), true);
    });
}

// The result drawing alone: a synchronous road fed a few frames with every drawn result image registered,
// then the drawing of its newest frame as the emission draws it, timed by itself.
Cost DrawingMs(int width, int height, int frames, bool distortion) {
    TestHost host;
    // The cast is unchecked and relies on the host making a CMXEngineBaseCPU; a null pointer stays
    // null through it.
    auto* engine = static_cast<CMXEngineBaseCPU*>(host.CreateEngine());
    if (engine == nullptr)
        return {};
    engine->Start();
    CMXEngineConfig& store = *engine->GetConfig();
    store.PutI1(MX_FILTER_FPSDIV_RQST, 1, 0, false);
    store.PutF1(MX_VAR_FPSMAXR, 0.0f, 0, false);
    store.PutF1(MX_VAR_FPSMAXF, 0.0f, 0, false);
    store.PutI1(MX_FILTER_DISTORTION, distortion ? 1 : 0, 0, false);
    store.PutI1(MX_MODE_RESULT, 0x101F1F, 0, false);
    const Frames f(width, height);
    // Shared by all feeds, so the time stamps keep rising by 1/30 s over both loops: the first
    // frame has 1/30 and the twelfth 0.4.
    double time = 0.0;
    const auto feed = [&](int i) {
        engine->AddImage((i % 2 == 0 ? f.moved : f.still).data(), width, height, 24, time += 1.0 / 30.0, 0);
    };
    for (int i = 0; i < 8; ++i)
        feed(i);
    // The engine is given raw pointers into these vectors, so they must neither be resized nor go
    // before DestroyEngine.
    std::vector<std::vector<std::uint32_t>> buffers(
        std::size(kMxDrawnResultIds), std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height));
    for (std::size_t i = 0; i < buffers.size(); ++i)
        engine->SetResultPtr(kMxDrawnResultIds[i], buffers[i].data(), width, height, true);
    // Counting on from 8 keeps the alternation: frame 7 was still, frame 8 is moved.
    for (int i = 8; i < 12; ++i)
        feed(i);
    bool drawn = true;
    // The call stands before the &&, so drawing goes on after a failure and the timing stays
    // whole, while one false result sticks.
    const Cost cost = MsPerCall(frames, [&](int) { drawn = engine->DrawResultImages() && drawn; });
    host.DestroyEngine();
    return drawn ? cost : Cost{};
}

} // namespace

bool PrintModuleCosts(int width, int height, int frames) {
    TestHost host;
    CMXEngineBase* engine = host.CreateEngine();
    if (engine == nullptr)
        return false;
    CMXEngineConfig& store = *engine->GetConfig();
    std::printf("result images and frame geometry at %dx%d, each module switched on alone:\n", width, height);
    const Frames f(width, height);

    // Three pixels either way on both axes give 7 x 7 = 49 shifts.
    Line("stabilisation 3 x 3 (49 shifts)", Stabilisation(engine, f, width, height, frames, 3, 3),
         "24-bit frames after learning, four module workers");
    // Seven either way would give 15 x 15 = 225, above the cut of 200. Fewer calls are made here,
    // and the + 1 keeps at least one: 100 frames become 26, 3 become 1.
    Line("stabilisation 7 x 7 (200 shifts)", Stabilisation(engine, f, width, height, frames / 4 + 1, 7, 7),
         "the same, the search cut at 200 candidates");
    Line("stabilisation 7 x 0 (child)", Stabilisation(engine, f, width, height, frames, 7, 0),
         "one axis, estimated on a picture of half the height");

    {
        CMXEngineCamPos camera;
        std::vector<unsigned char> grey = f.grey;
        for (int i = 0; i <= CMXEngineCamPos::kProfiles; ++i)
            camera.Process(grey.data(), width, height);
        Line("camera position", MsPerCall(frames, [&](int) { camera.Process(grey.data(), width, height); }),
             "64 shifts of one column over the grey source");
    }
    {
        std::vector<std::uint32_t> from(static_cast<std::size_t>(width) * height, 0x123456u), to(from.size());
        const float k[8] = {0.9f, 1.1f, 0.8f, 1.2f, 0.95f, 1.05f, 0.85f, 1.15f};
        const CMXEngineDistortion::Centre centre{0.5f, 0.45f, 0.2f};
        Line("distortion warp",
             MsPerCall(frames,
                       [&](int) {
                           CMXEngineDistortion::Warp(from.data(), to.data(), width, height, 0, height, k,
                                                     centre);
                       }),
             "per distorted picture (source pictures and slot images)");
    }
    {
        store.PutF(MX_VAR_THERMAL_POS, 0.5f, 0.5f, 0, false);
        store.PutF(MX_VAR_THERMAL_SIZE, 0.2f, 0.2f, 0, false);
        std::vector<std::uint32_t> thermal(static_cast<std::size_t>(width) * height, 0x00406080u);
        CMXEngineThermalZone zone(engine);
        Line("thermal zone",
             MsPerCall(frames,
                       [&](int) { zone.CalcThermalZoneStat(thermal.data(), width, height, 32, 30.0, 10.0); }),
             "a zone of a fifth of each side");
    }
    {
        CMXEngineAudio2 sound(engine, {});
        Line("sound level", MsPerCall(frames, [&](int) { sound.ClearPendingReset(); }),
             "the pending reset looked at on every frame");
    }
    {
        // 30 pairs a second fill the 10 s window with 300 pairs.
        mx::ManualClock clock;
        // The clock is a local, so SetClock(nullptr) must come before this block ends, or the
        // platform would keep a pointer to a dead object.
        mx::SetClock(&clock);
        CMXEngineCompatProc compat(engine);
        // 300 steps of 33 ms make 9.9 s, so the window is nearly full when timing starts.
        for (int i = 0; i < 300; ++i) {
            compat.AddPoint(static_cast<float>(i % 7), static_cast<float>(i % 5));
            clock.AdvanceMs(33);
        }
        const Cost cost = MsPerCall(frames, [&](int i) {
            compat.AddPoint(static_cast<float>(i % 7), static_cast<float>(i % 5));
            clock.AdvanceMs(33);
        });
        mx::SetClock(nullptr);
        Line("compatibility statistic (C3)", cost, "one pair a frame, correlation over the 10 s window");
    }
    // The modules built on this engine have gone out of scope by now, so none outlives it.
    host.DestroyEngine();

    const Cost drawn = DrawingMs(width, height, frames, false);
    const Cost warped = DrawingMs(width, height, frames, true);
    Line("result drawing (11 images)", drawn, "the drawing of the newest frame into every registered image");
    Line("result drawing with the distortion", warped, "the same with the distortion on");
    return drawn.wall > 0.0 && warped.wall > 0.0;
}
