// The frame-pair pixel step on one thread at 640 x 480 and 1280 x 720, with the road's default settings
// (threshold 8, contrast weighting on, no stretch, no output images): the road benchmark's moving frames
// (their green channel as the grey picture) compared one after the other. Google Benchmark prints the time
// per frame pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "MxEngine/core/tests/MovingFrames.h"
#include "MxEngine/modules/Process2x.h"

namespace {

constexpr int kFrames = 8;

std::vector<float> MovingGrey(int width, int height, int index) {
    const std::vector<unsigned char> colour = roadtest::MovingFrame(width, height, index);
    std::vector<float> grey(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = colour[3 * i + 1];
    return grey;
}

// Arguments: width, height.
void BM_FramePair(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(MovingGrey(width, height, i));
    cu_tagProcess2xData block{};
    block.width = width;
    block.height = height;
    block.pixelCount = width * height;
    block.contrastScale = 4.0f;
    block.contrastOn = 1;
    block.threshold = 8.0f;
    block.stretchFactor = 255.0f - block.threshold;
    block.zoneLeft = width / 4;
    block.zoneRight = 3 * width / 4;
    block.zoneBottom = height;
    mmx_array2<float> previous;
    std::vector<Process2xRowResult> rows;
    int turn = 0;
    for (auto _ : state) {
        block.current = frames[static_cast<std::size_t>(turn)].data();
        turn = (turn + 1) % kFrames;
        Process2x(previous, false, block, nullptr, &rows);
        benchmark::DoNotOptimize(block.sumA);
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_FramePair)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
