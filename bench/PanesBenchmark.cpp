// The program's panes: a grid pane of 500 rows with 100 changed per refresh tick, its paint, the resident
// memory over 10,000 refreshes, and the value indicator's draw beside a plain cairo bar with its number.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <map>
#include <string>

#include "MurvexEx/CPropertiesPack.h"
#include "MurvexEx/CPropertiesWndProp.h"
#include "ProcessMemory.h"
#include "platform/draw/DrawContext.h"
#include "platform/indicator/CColorProcress.h"
#include "platform/window/WindowSystem.h"

namespace {

// Variables 1 to 500 hold doubles the benchmark changes.
class BenchPack : public CPropertiesPack {
public:
    // Ids in the pane's document are plain numbers; text without a leading number gives 0.
    int Tag2Id(const std::string& text) override { return std::atoi(text.c_str()); }
    // Looks up each asked value by its id. An id not set before is inserted with 0.0, so the
    // lookup itself can make the map grow.
    bool GetItems(std::vector<CPropertiesWnd::VALUE>& values, mx::VARTYPE) override {
        for (CPropertiesWnd::VALUE& value : values)
            value.value = mx::Variant::Double(variables[value.id]);
        return true;
    }
    std::map<int, double> variables;
};

// Holds the window system, a frame and one pane for a benchmark. The window system starts before
// the first window is created, and the pane is owned by the pack, so the pointer here is only
// borrowed and is invalid after DeleteAll.
struct GridRig {
    GridRig() {
        mx::StartWindowSystem(mx::WindowSystemChoice::Headless);
        frame.CreateTopLevel(L"frame", {0, 0, 800, 1000});
        pack.SetFrame(frame);
        std::string text = "<property id=\"9999\">";
        for (int id = 1; id <= 500; ++id)
            text += "<item name=\"row " + std::to_string(id) + "\" id=\"" + std::to_string(id) +
                    "\" type=\"float\" format=\"%.3f\" progress_min=\"0\" progress_max=\"1000\"/>";
        text += "</property>";
        document.load_string(text.c_str());
        pane = dynamic_cast<CPropertiesWndProp*>(pack.AddPane(document.document_element()));
        pane->Move({0, 0, 400, 1000});
    }
    // Members are destroyed after this body, when the window system has already stopped, so the
    // panes and then their frame are taken down here by hand.
    ~GridRig() {
        pack.DeleteAll();
        frame.Destroy();
        mx::StopWindowSystem();
    }
    // 100 variables change and are reported; the refresh tick reads them.
    void Tick(int tick) {
        for (int i = 0; i < 100; ++i) {
            // Each tick takes the next 100 rows and wraps after five: tick 0 covers 1 to 100, tick
            // 4 covers 401 to 500, tick 5 starts at 1 again.
            const int id = 1 + (tick * 100 + i) % 500;
            // A row comes round with the same i five ticks later, so its value really changes: row
            // 1 holds 0 at tick 0 and 5 at tick 5.
            pack.variables[id] = tick + i;
            pane->MarkChanged(id, 0);
        }
        pane->ProcessChanges();
    }
    mx::Window frame;
    BenchPack pack;
    pugi::xml_document document;
    CPropertiesWndProp* pane = nullptr;
};

void BM_GridRefreshOf100Of500(benchmark::State& state) {
    GridRig rig;
    int tick = 0;
    for (auto _ : state)
        rig.Tick(tick++);
}
BENCHMARK(BM_GridRefreshOf100Of500)->Unit(benchmark::kMicrosecond);

// The time includes the refresh tick; set against BM_GridRefreshOf100Of500, the difference is the
// paint's share.
void BM_GridPaint(benchmark::State& state) {
    GridRig rig;
    int tick = 0;
    for (auto _ : state) {
        rig.Tick(tick++);
        rig.pane->Invalidate(true);
        // Painting waits for the message queue, so the queue is emptied inside the loop to have
        // the paint timed.
        mx::ProcessPendingMessages();
    }
}
BENCHMARK(BM_GridPaint)->Unit(benchmark::kMicrosecond);

void BM_GridMemoryOver10000Refreshes(benchmark::State& state) {
    for (auto _ : state) {
        GridRig rig;
        // What the first refresh allocates belongs to the starting figure, not to the growth.
        rig.Tick(0);
        const std::size_t before = bench::MemoryBytes("VmRSS:");
        for (int tick = 1; tick <= 10000; ++tick)
            rig.Tick(tick);
        const std::size_t after = bench::MemoryBytes("VmRSS:");
        state.counters["rss_before_MB"] = static_cast<double>(before) / 1e6;
        // Subtracted as doubles because the unsigned sizes would wrap if memory shrank: 50,000,000
        // down to 49,000,000 gives -1000 kB.
        state.counters["rss_growth_kB"] = (static_cast<double>(after) - static_cast<double>(before)) / 1e3;
    }
}
// One iteration is enough, as it already holds the 10,000 refreshes; its time also covers building
// and ending the rig.
BENCHMARK(BM_GridMemoryOver10000Refreshes)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IndicatorDraw(benchmark::State& state) {
    mx::StartWindowSystem(mx::WindowSystemChoice::Headless);
    {
        // The block makes the window, indicator and image objects end before the window system
        // stops.
        mx::Window host;
        host.CreateTopLevel(L"host", {0, 0, 400, 100});
        CColorProcress indicator;
        indicator.Create(&host, {0, 0, 300, 60}, mx::WS_CHILD | mx::WS_VISIBLE, 0);
        mx::Image picture;
        picture.Create(300, 60, 32);
        float value = 0;
        for (auto _ : state) {
            // Value and text change before every draw, so no two draws in a row show the same
            // picture.
            indicator.Change([&](CColorProcress::Settings& settings) {
                settings.values[0].value = value;
                settings.fixedText = std::to_wstring(static_cast<int>(value)) + L"%";
            });
            // Runs from 0 to 100 and starts again, the same course as in BM_PlainCairoBar.
            value = value >= 100 ? 0 : value + 1;
            mx::DrawContext dc(picture);
            indicator.DrawAny(dc, {0, 0, 300, 60}, false, false);
        }
        // The child goes before its host window.
        indicator.Destroy();
        host.Destroy();
    }
    mx::StopWindowSystem();
}
BENCHMARK(BM_IndicatorDraw)->Unit(benchmark::kMicrosecond);

// A bar and its number drawn straight with cairo: the least an indicator's draw can cost.
void BM_PlainCairoBar(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 60);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 30);
    double value = 0;
    char text[16];
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 224 / 255.0, 0);
        // The surface is 300 pixels wide, so one percent is 3 pixels: 40 fills 120.
        cairo_rectangle(cr, 0, 0, 3 * value, 60);
        cairo_fill(cr);
        std::snprintf(text, sizeof(text), "%d%%", static_cast<int>(value));
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 120, 42);
        cairo_show_text(cr, text);
        // Pending drawing is finished inside the timed loop.
        cairo_surface_flush(surface);
        value = value >= 100 ? 0 : value + 1;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlainCairoBar)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
