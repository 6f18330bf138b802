// The frame-pair pixel step on one thread at 640 x 480 and 1280 x 720, with the road's default settings
// (contrast weighting on, no stretch, no output images): two moving frames compared in turn, so the previous
// frame changes at every step as in the road. Google Benchmark prints the time per frame pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "MxEngine/modules/Process2x.h"

namespace {

std::vector<float> MovingGrey(int width, int height, int shift) {
    std::vector<float> frame(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[static_cast<std::size_t>(y) * width + x] =
                static_cast<float>((x * 3 + y * 5 + shift * 7) % 256 > 128 ? 200 : (x + y + shift) % 64);
    return frame;
}

// Arguments: width, height.
void BM_FramePair(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::vector<float> frames[] = {MovingGrey(width, height, 0), MovingGrey(width, height, 1)};
    cu_tagProcess2xData block{};
    block.width = width;
    block.height = height;
    block.pixelCount = width * height;
    block.contrastScale = 4.0f;
    block.contrastOn = 1;
    block.threshold = 0.0f;
    block.stretchFactor = 255.0f;
    block.zoneLeft = width / 4;
    block.zoneRight = 3 * width / 4;
    block.zoneBottom = height;
    mmx_array2<float> previous;
    std::vector<Process2xRowResult> rows;
    int turn = 0;
    for (auto _ : state) {
        block.current = frames[turn].data();
        turn ^= 1;
        Process2x(previous, false, block, nullptr, &rows);
        benchmark::DoNotOptimize(block.sumA);
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_FramePair)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
