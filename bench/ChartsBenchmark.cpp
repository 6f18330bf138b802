// The chart windows' drawing, each beside a plain cairo drawing of the same lines in the same run: one redraw
// of a full statistics histogram view (three blocks of two items, 1600 x 800), one graph frame (eight graphs
// of two channels, 25 samples a second, two pages of history) and six static histogram rows; and the graph
// store's memory after ten periods of pushes. Google Benchmark prints the time per drawing.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <vector>

#include "charts/MXGraph/CMxGraphBase.h"
#include "charts/MXGraph/CMxGraphDX.h"
#include "charts/MxStatHist/CMxStatHistBase.h"
#include "charts/MxStatHist/CWndHistView.h"
#include "charts/MxStaticHist/CMxStaticHist.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

struct Lines {
    std::vector<std::vector<mx::PointF>> polylines;
    int width;
    int height;
};

// The same polylines straight through cairo, unsmoothed, one pixel wide.
void DrawWithCairo(const Lines& lines, cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.0);
    for (const std::vector<mx::PointF>& line : lines.polylines) {
        cairo_move_to(cr, line.front().x + 0.5, line.front().y + 0.5);
        for (std::size_t i = 1; i < line.size(); ++i)
            cairo_line_to(cr, line[i].x + 0.5, line[i].y + 0.5);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

void CairoLines(benchmark::State& state, const Lines& lines) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, lines.width, lines.height);
    for (auto _ : state) {
        DrawWithCairo(lines, surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_surface_destroy(surface);
}

// ---- statistics histogram view ----

struct NoEngine : CMxStatHist {
    CMxEngine21* GetEngine() override { return nullptr; }
};

BlockList ThreeBlocks() {
    BlockList blocks;
    for (int b = 0; b < 3; ++b) {
        HistBlock block;
        for (int k = 0; k < 2; ++k) {
            tagHIST_ITEM item;
            item.raw.resize(256);
            for (int j = 0; j < 256; ++j)
                item.raw[static_cast<std::size_t>(j)] = static_cast<float>(std::sin(j * 0.05 + b + k) + 1.5);
            item.aligned = item.raw;
            item.vMin = 0.5f;
            item.vMax = 2.5f;
            item.cFPS = item.mFPS = 25.0f;
            item.M = 8.0f;
            item.S = 2.0f;
            item.id = 127;
            block.push_back(item);
        }
        blocks.push_back(block);
    }
    return blocks;
}

void StatHistView(benchmark::State& state) {
    NoEngine host;
    CWndHistFrame frame(StatHistBase(host));
    frame.blocks = ThreeBlocks();
    CWndHistView view(frame);
    mx::Image picture;
    picture.Create(1600, 800, 32);
    const mx::RECT all{0, 0, 1600, 800};
    for (auto _ : state) {
        mx::DrawContext dc(picture);
        dc.FillSolidRect(all, mx::RGB(255, 255, 255));
        view.Render(dc, &all);
        dc.Flush();
        benchmark::DoNotOptimize(picture.Bits());
    }
}
BENCHMARK(StatHistView)->Unit(benchmark::kMillisecond);

// The six curves of the view: 256 points each in panels of 1590 x 250.
void StatHistViewCairo(benchmark::State& state) {
    Lines lines{{}, 1600, 800};
    for (int b = 0; b < 3; ++b) {
        for (int k = 0; k < 2; ++k) {
            std::vector<mx::PointF> line;
            for (int j = 0; j < 256; ++j)
                line.push_back({5 + j * 1590.0f / 256, 5 + b * 263 + 125 + 60 * std::sin(j * 0.05f + b + k)});
            lines.polylines.push_back(line);
        }
    }
    CairoLines(state, lines);
}
BENCHMARK(StatHistViewCairo)->Unit(benchmark::kMillisecond);

// The T window's live time series (MakeBT), which the window rebuilds on every frame while the age limit is
// 0: args = snapshots captured (25 a second, every one coloured) and the window length (-1: one window a
// snapshot, as a measurement sets it).
void TimeSeriesLiveResult(benchmark::State& state) {
    NoEngine host;
    CWndHistFrame frame(StatHistBase(host));
    frame.vectorMode = true;
    frame.windowLength = static_cast<double>(state.range(1));
    frame.rows.resize(1);
    HistRow& row = frame.rows[0];
    row.item.raw.assign(256, 0.0f);
    row.item.cFPS = 25.0f;
    for (long n = 0; n < state.range(0); ++n) {
        HistSnapshot snapshot;
        snapshot.time = n / 25.0;
        snapshot.markerColour = 0x40FF40;
        snapshot.bins.assign(256, 1.0f);
        row.snapshots.push_back(snapshot);
    }
    for (auto _ : state)
        frame.MakeBT(false);
}
BENCHMARK(TimeSeriesLiveResult)
    ->ArgNames({"snapshots", "window"})
    ->Args({1500, 10})
    ->Args({7500, 10})
    ->Args({7500, -1})
    ->Unit(benchmark::kMillisecond);

// ---- graph monitor ----

class Graphs {
public:
    static constexpr int kGraphs = 8;
    static constexpr int kRate = 25;

    Graphs() {
        mx::StartWindowSystem(mx::WindowSystemChoice::Headless);
        host.CreateTopLevel(L"host", {0, 0, 1300, 900});
        graph.CreateDX();
        graph.SetParent(&host);
        graph.Move({0, 0, 1200, 800});
        graph.Show(mx::SW_SHOW);
        graph.OnShow(1, 1);
        for (int id = 1; id <= kGraphs; ++id) {
            graph.AddGraph(id, id);
            graph.Enable(id, true, 0);
            graph.Enable(id, true, 1);
        }
    }
    ~Graphs() { mx::StopWindowSystem(); }

    // seconds of samples on every channel, from the time reached so far.
    void Push(double seconds) {
        const int samples = static_cast<int>(seconds * kRate);
        for (int n = 0; n < samples; ++n, ++tick_) {
            const double time = static_cast<double>(tick_) / kRate;
            for (int id = 1; id <= kGraphs; ++id)
                for (int channel = 0; channel < 2; ++channel)
                    graph.PushVar(id, time, static_cast<float>(std::sin(time + id + channel)), channel);
        }
    }

    mx::test::ProbeWindow host;
    struct Exposed : CMxGraphBase {
        using CMxGraphBase::Store;
    } graph;

private:
    long tick_ = 0;
};

void GraphFrame(benchmark::State& state) {
    Graphs graphs;
    graphs.Push(120.0); // two pages of 60 s
    CMxGraphDX& store = *graphs.graph.Store();
    store.Render();
    for (auto _ : state) {
        graphs.Push(1.0 / Graphs::kRate); // one sample a channel, as between two frames
        benchmark::DoNotOptimize(store.Render());
    }
}
BENCHMARK(GraphFrame)->Unit(benchmark::kMillisecond);

// Sixteen curves of two pages (3000 points each) into a 2400 x 800 page.
void GraphFrameCairo(benchmark::State& state) {
    Lines lines{{}, 2400, 800};
    for (int curve = 0; curve < 16; ++curve) {
        std::vector<mx::PointF> line;
        for (int n = 0; n < 3000; ++n)
            line.push_back({n * 2400.0f / 3000, (curve / 2) * 100 + 50 + 40 * std::sin(n * 0.04f + curve)});
        lines.polylines.push_back(line);
    }
    CairoLines(state, lines);
}
BENCHMARK(GraphFrameCairo)->Unit(benchmark::kMillisecond);

void GraphStoreMemory(benchmark::State& state) {
    for (auto _ : state) {
        Graphs graphs;
        graphs.graph.SetPeriod(60.0);
        graphs.Push(600.0); // ten periods
        state.counters["store_bytes"] = static_cast<double>(graphs.graph.Store()->MemoryBytes());
        state.counters["samples"] = 600.0 * Graphs::kRate * Graphs::kGraphs * 2;
    }
}
BENCHMARK(GraphStoreMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- static histogram rows ----

class Rows : public CMxStaticHist {
public:
    void OnHistUpdate(int group, int, unsigned int* bins, float* scale, int) override {
        for (int i = 0; i < 256; ++i)
            bins[i] = static_cast<unsigned>(1000 + 900 * std::sin(i * 0.05 + group));
        *scale = 1.0f;
    }
};

void StaticRows(benchmark::State& state) {
    Rows rows;
    for (int group = 1; group <= 6; ++group)
        rows.AddHist(group, group, 1, 0);
    rows.UpdateHists();
    mx::Image picture;
    picture.Create(600, 600, 32);
    for (auto _ : state) {
        mx::DrawContext dc(picture);
        rows.Draw(&dc, {0, 0, 600, 600});
        dc.Flush();
        benchmark::DoNotOptimize(picture.Bits());
    }
}
BENCHMARK(StaticRows)->Unit(benchmark::kMicrosecond);

void StaticRowsCairo(benchmark::State& state) {
    Lines lines{{}, 600, 600};
    for (int group = 0; group < 6; ++group) {
        std::vector<mx::PointF> line;
        for (int i = 0; i < 256; ++i)
            line.push_back({i * 600.0f / 255, group * 100 + 99 - 45 * (1 + std::sin(i * 0.05f + group))});
        lines.polylines.push_back(line);
    }
    CairoLines(state, lines);
}
BENCHMARK(StaticRowsCairo)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
