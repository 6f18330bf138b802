// The head outline of one result plane's 16-bit image at 640 x 480 and 1280 x 720 on one thread, in the
// zone analysis (contour mode 0, the default): zone means, their marks and the smoothed row edges, with the
// image in the cache or, as in the road, where other workers wrote it, with the caches emptied before each
// outline; and, as the road's workers do, from zone sums made beforehand by eight bands of rows. Google
// Benchmark prints the time per image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineAura6.h"
#include "bench/CacheEmptier.h"

namespace {

// A bright head of changing width on a still background.
std::vector<short> HeadImage(int width, int height) {
    std::vector<short> image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int half = width / 8 + (y * 7) % (width / 6);
            image[static_cast<std::size_t>(y) * width + x] = std::abs(x - width / 2) < half ? 180 : 0;
        }
    return image;
}

// An outline of group 0 in the zone analysis, on an engine of the host.
CMXEngineAura6 ZoneOutline(TestHost& host) {
    CMXEngineBaseRef* engine = host.CreateEngine();
    engine->GetConfig()->PutI1(MX_FILTER_CONTOUR, 0, 0, false);
    CMXEngineAura6 aura;
    aura.SetEngine(engine);
    aura.SetGroupIndex(0);
    return aura;
}

// Arguments: width, height, caches emptied before each outline (1) or not (0).
void BM_AuraOutline(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::vector<short> image = HeadImage(width, height);
    TestHost host;
    CMXEngineAura6 aura = ZoneOutline(host);
    CacheEmptier caches(state.range(2) != 0);
    for (auto _ : state) {
        caches.EmptyUntimed(state);
        aura.Process(image.data(), width, height);
        benchmark::DoNotOptimize(aura.LeftEdges().data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    host.DestroyEngine();
}
BENCHMARK(BM_AuraOutline)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMicrosecond);

// Arguments: width, height. The zone sums come from eight bands made once, so only the analysis is timed.
void BM_AuraOutlineFromBands(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::vector<short> image = HeadImage(width, height);
    constexpr int kBands = 8;
    AuraZoneBand bands[kBands];
    const AuraZoneBand* bandList[kBands];
    for (int i = 0; i < kBands; ++i) {
        bands[i].Measure(image.data(), width, height, i * height / kBands, (i + 1) * height / kBands);
        bandList[i] = &bands[i];
    }
    TestHost host;
    CMXEngineAura6 aura = ZoneOutline(host);
    for (auto _ : state) {
        aura.SetZoneBands(bandList);
        aura.Process(image.data(), width, height);
        benchmark::DoNotOptimize(aura.LeftEdges().data());
    }
    aura.SetZoneBands({});
    state.SetItemsProcessed(state.iterations() * width * height);
    host.DestroyEngine();
}
BENCHMARK(BM_AuraOutlineFromBands)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
