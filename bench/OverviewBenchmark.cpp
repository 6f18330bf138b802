// The overview's own cost on the GUI thread: its 10 ms tick with nothing new (idle), and 40 ms of four cores
// delivering 25 frames/s each (four frame events and four ticks, each frame repainting its tile's image),
// beside the same four image stretches done straight with cairo. The cores are real, fed by their engines.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "MurvexEx/CMurvexExOverview.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "MxEngine/front/CMxEngine21.h"
#include "MxEngine/include/MxEngineVars.h"

namespace {

constexpr int kCores = 4;
constexpr int kFrame = 320;

// The overview's timer, called straight so that only its work is timed.
class TimedOverview : public CMurvexExOverview {
public:
    using CMurvexExOverview::CMurvexExOverview;
    void Tick() { OnTimer(kRefreshTimer); }
};

// A frame with a moving square, so that the engines have something to show.
std::vector<unsigned char> Frame(int number) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(kFrame) * kFrame * 3, 96);
    for (int y = 100; y < 220; ++y)
        for (int x = 100 + number % 20; x < 220 + number % 20; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(static_cast<std::size_t>(y) * kFrame + x) * 3 + c] =
                    static_cast<unsigned char>(200 + c);
    return pixels;
}

struct Rig {
    Rig() : rig({}, kCores) {
        rig.Create();
        rig.Start();
        for (const auto& core : rig.app.m_cores)
            core->framework.PutVar(MX_MODE_RESULT, 0, mx::Variant::Int(mx::VT_INT, 1), 1);
        overview.CreateTopLevel(L"", {0, 0, 1000, 600}, mx::WS_VISIBLE);
        overview.Tick();
        // Frames until every core's engine has a result picture to show (or 10 s have gone).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int number = 0; std::chrono::steady_clock::now() < until; ++number) {
            int ready = 0;
            for (const auto& core : rig.app.m_cores) {
                CMxEngine21* engine = core->framework.GetEngine();
                if (engine == nullptr)
                    continue;
                std::vector<unsigned char> pixels = Frame(number);
                engine->AddImage(pixels.data(), kFrame, kFrame, 24, number / 25.0);
                void* token = engine->LockResult(true);
                void* bits = nullptr;
                int width = 0, height = 0;
                if (engine->GetResultPtr(1, &bits, &width, &height) && bits != nullptr && width > 0)
                    ++ready;
                engine->LockResult(false, token);
            }
            images = ready;
            if (ready == kCores)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        std::fprintf(stderr, "cores with a result picture: %d of %d\n", images, kCores);
        for (int i = 0; i < 5; ++i)
            overview.Tick();
    }
    ~Rig() { overview.Destroy(); }

    murvex::test::FrameRig rig;
    TimedOverview overview{rig.app};
    int images = 0;
};

Rig& TheRig() {
    static Rig* rig = new Rig; // kept to the end: the cores' threads run until the process goes
    return *rig;
}

void BM_OverviewIdleTick(benchmark::State& state) {
    Rig& rig = TheRig();
    for (auto _ : state)
        rig.overview.Tick();
    state.counters["tiles"] = static_cast<double>(rig.overview.Tiles().size());
    int captures = 0;
    for (const auto& core : rig.rig.app.m_cores)
        captures += core->framework.GetCapture() != nullptr;
    state.counters["captures"] = captures;
}
BENCHMARK(BM_OverviewIdleTick)->Unit(benchmark::kMicrosecond);

// 40 ms of work: one frame event from each core, then the four 10 ms ticks.
void BM_OverviewFourCoresAt25Fps(benchmark::State& state) {
    Rig& rig = TheRig();
    for (auto _ : state) {
        for (int core = 0; core < kCores; ++core)
            CNewVarEventMX::Dispatch(MX_VAR_NFRAME, 0, core);
        for (int tick = 0; tick < 4; ++tick)
            rig.overview.Tick();
    }
    state.counters["pictures"] = rig.images;
}
BENCHMARK(BM_OverviewFourCoresAt25Fps)->Unit(benchmark::kMicrosecond);

// The same four stretches straight with cairo: a 320 x 320 picture into each tile's image area.
void BM_PlainCairoFourStretches(benchmark::State& state) {
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kFrame, kFrame);
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 266, 260);
    cairo_t* cr = cairo_create(tile);
    for (auto _ : state) {
        for (int core = 0; core < kCores; ++core) {
            cairo_save(cr);
            cairo_scale(cr, 228.0 / kFrame, 228.0 / kFrame);
            cairo_set_source_surface(cr, picture, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_flush(tile);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(tile);
    cairo_surface_destroy(picture);
}
BENCHMARK(BM_PlainCairoFourStretches)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
