// The live client's step as it runs on every frame at 30 frames/s with a pack of three 40-input models: the
// ring sampled from the engine's statistics, the feature row, the pack's outputs, their post-processing and
// the window entry of a 5 s window (150 entries); beside it plain raw evaluation of the same three models on
// the same rows, so that the step's own cost shows. Google Benchmark prints the time per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "MXAI/CMxAI.h"
#include "MxEngineEx/sessions/AiFeatures.h"
#include "MxEngineEx/sessions/AiWindow.h"
#include "MxEngineEx/sessions/CMxAIPack.h"
#include "platform/base/Text.h"

namespace {

namespace fs = std::filesystem;

constexpr float kFramesPerSecond = 30.0f;
constexpr int kWindowTenths = 50;
constexpr int kRows = 300;

double Weight(std::size_t i) {
    return std::sin(static_cast<double>(i) * 0.7331) * (1.0 + static_cast<double>(i % 7));
}

std::string Layer(const char* activation, std::size_t neurons, std::size_t inputs, std::size_t& seed) {
    std::string text = std::string(activation) + " 0 " + std::to_string(neurons) + "\n";
    for (std::size_t j = 0; j < neurons; ++j) {
        text += std::to_string(inputs + 1);
        for (std::size_t i = 0; i <= inputs; ++i)
            text += " " + std::to_string(Weight(seed++) * 0.1);
        text += "\n";
    }
    return text;
}

// A 40-input model (64 and 32 hidden neurons), different for every seed.
std::string ModelText(std::size_t seed) {
    return "1 0 0.01 0 0 0.5 0.1 auto_save.txt 0 0 0.9 0.999 1e-8 1000 0.9 SGD\n3\n" +
           Layer("tan_h", 64, 40, seed) + Layer("sigmoid", 32, 64, seed) + Layer("sigmoid", 1, 32, seed);
}

// The pack a.txt, a.txt2, a.txt3 in a folder of the benchmark's own (removed at exit).
struct PackFolder {
    PackFolder() : path(fs::temp_directory_path() / ("bench_ai_live_" + std::to_string(getpid()))) {
        fs::create_directories(path);
        std::ofstream(path / "a.txt") << ModelText(1);
        std::ofstream(path / "a.txt2") << ModelText(5000);
        std::ofstream(path / "a.txt3") << ModelText(9000);
    }
    ~PackFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    std::wstring Model(const char* name) const { return mx::Utf8ToWide((path / name).string()); }
    fs::path path;
};

const PackFolder& Packs() {
    static const PackFolder folder;
    return folder;
}

// Engine statistics that move from frame to frame, as the ring's columns read them.
AiFeatures::Reader MovingEngine(const std::uint64_t& frame) {
    return {[&frame](int id) {
                return static_cast<float>(1.0 + std::sin(static_cast<double>(frame) * 0.05 + id * 0.37));
            },
            [](int id) { return "v" + std::to_string(id); }};
}

// The rows the live step builds, for the plain evaluation to take the same input.
std::vector<AiFeatureRow> Rows(const AiPackSettings& settings) {
    AiFeatures features;
    std::uint64_t frame = 0;
    const AiFeatures::Reader read = MovingEngine(frame);
    std::vector<AiFeatureRow> rows;
    for (; frame < kRows; ++frame) {
        features.SampleColumns(settings, read);
        rows.push_back(features.BuildRow(settings));
        features.CountRow();
    }
    return rows;
}

void BM_LiveStep(benchmark::State& state) {
    const CMxAIPack pack(Packs().Model("a.txt"));
    const AiPackSettings settings;
    AiFeatures features;
    AiWindow window;
    window.Restart(static_cast<std::size_t>(AiWindowFrames(kWindowTenths, kFramesPerSecond)));
    std::uint64_t frame = 0;
    const AiFeatures::Reader read = MovingEngine(frame);
    double published = -1.0;
    for (auto _ : state) {
        features.SampleColumns(settings, read);
        AiFeatureRow row = features.BuildRow(settings);
        std::vector<double> outputs =
            features.PostProcess(features.ModelOutputs(pack, row, settings, false), settings, false);
        AiSample sample;
        sample.outputs = outputs;
        row.outputs = std::move(outputs);
        sample.row = std::move(row);
        const AiWindow::Step step = window.Add(std::move(sample), settings, 0, published, kFramesPerSecond);
        if (step.complete)
            published = step.windowResult;
        benchmark::DoNotOptimize(step);
        features.CountRow();
        ++frame;
    }
    state.counters["outputs"] = static_cast<double>(pack.Outputs());
}
BENCHMARK(BM_LiveStep);

void BM_PlainCalculateRaw(benchmark::State& state) {
    std::vector<std::unique_ptr<CMxAI>> models;
    for (const char* name : {"a.txt", "a.txt2", "a.txt3"})
        models.push_back(std::make_unique<CMxAI>(Packs().Model(name).c_str()));
    const std::vector<AiFeatureRow> rows = Rows(AiPackSettings());
    std::size_t r = 0;
    for (auto _ : state) {
        const AiFeatureRow& row = rows[r++ % rows.size()];
        for (const auto& model : models)
            benchmark::DoNotOptimize(model->calculate_raw(row.values.data(), row.count, true));
    }
    state.counters["inputs"] = static_cast<double>(rows.back().count);
}
BENCHMARK(BM_PlainCalculateRaw);

} // namespace

BENCHMARK_MAIN();
