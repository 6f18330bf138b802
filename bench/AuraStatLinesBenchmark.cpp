// The aura statistic lines of one result plane at 640 x 480 on one thread: the value histogram of every row
// and the records of both sides of each row between its edges and the centre, on a plane of still (0) and
// moving parts like the road's, with the plane in the cache or, as in the road, where other workers wrote it,
// with the caches emptied before each plane; the rows alone in the road's bands; and the finish alone. Google
// Benchmark prints the time per plane.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "MxEngine/modules/AuraStatBlock.h"
#include "MxEngine/modules/AuraStatLines.h"
#include "bench/CacheEmptier.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The rows of a band as the road's aura rows stage hands them out.
constexpr int kBandRows = 32;

// A still background, a moving ring and a busy middle; a head of changing width.
struct Scene {
    Scene() : plane(static_cast<std::size_t>(kWidth) * kHeight) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double d = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0);
                plane[static_cast<std::size_t>(y) * kWidth + x] =
                    d > 200.0 ? 0.0f : static_cast<float>(std::fmod(d * 3.7 + x * 0.11, 255.0));
            }
        block.centre = kWidth / 2;
        block.leftEdges.SetSize(kHeight);
        block.rightEdges.SetSize(kHeight);
        block.lines.SetSize(kHeight, true);
        for (int y = 0; y < kHeight; ++y) {
            block.leftEdges[static_cast<std::size_t>(y)] = y % 9 == 0 ? -1 : 120 + y % 60;
            block.rightEdges[static_cast<std::size_t>(y)] = y % 13 == 0 ? -1 : 520 - y % 50;
        }
        input.b = true;
        input.plane = plane.data();
        input.width = kWidth;
        input.height = kHeight;
    }

    std::vector<float> plane;
    AuraStatBlock block;
    AuraStatInput input;
};

// Arguments: the B half (1) or the A half (0); caches emptied before each plane (1) or not (0).
void BM_AuraStatLinesPlane(benchmark::State& state) {
    Scene scene;
    scene.input.b = state.range(0) != 0;
    AuraStatLines lines;
    CacheEmptier caches(state.range(1) != 0);
    for (auto _ : state) {
        caches.EmptyUntimed(state);
        lines.Compute(scene.input, scene.block, false);
        benchmark::DoNotOptimize(scene.block.summary);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_AuraStatLinesPlane)->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

// The rows alone, in the road's bands into one share as one of the road's threads takes them (each band
// clears and adds up its own partial counts). Arguments as above.
void BM_AuraStatLinesBands(benchmark::State& state) {
    Scene scene;
    scene.input.b = state.range(0) != 0;
    AuraStatLines lines;
    AuraBandShare share;
    CacheEmptier caches(state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        caches.Empty();
        lines.Begin(scene.input, scene.block);
        state.ResumeTiming();
        share.Clear();
        for (int first = 0; first < kHeight; first += kBandRows)
            lines.MeasureBand(first, first + kBandRows, share);
        benchmark::DoNotOptimize(share.values);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_AuraStatLinesBands)->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

// The finish alone of a measured plane, its rows shared out in the road's bands among nine threads' shares.
// A fixed count of rounds: each measures the plane untimed first, twenty times as long as the finish.
void BM_AuraStatLinesFinish(benchmark::State& state) {
    Scene scene;
    AuraStatLines lines;
    std::vector<AuraBandShare> shares(9);
    std::vector<const AuraBandShare*> order;
    for (const AuraBandShare& share : shares)
        order.push_back(&share);
    for (auto _ : state) {
        state.PauseTiming();
        lines.Begin(scene.input, scene.block);
        for (AuraBandShare& share : shares)
            share.Clear();
        for (int first = 0; first < kHeight; first += kBandRows)
            lines.MeasureBand(first, first + kBandRows,
                              shares[static_cast<std::size_t>(first / kBandRows) % shares.size()]);
        state.ResumeTiming();
        lines.Finish(order, false);
        benchmark::DoNotOptimize(scene.block.summary);
    }
}
BENCHMARK(BM_AuraStatLinesFinish)->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
