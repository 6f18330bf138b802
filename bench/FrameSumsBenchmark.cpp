// The window sums and the int results (stage 7) of three slots over one frame, band by band as eight workers
// share them, on one thread: with the planes in the cache, or, as in the road at the larger sizes, with the
// caches emptied before each frame. Google Benchmark prints the time per frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "MxEngine/modules/MxPlaneRoutines.h"
#include "bench/CacheEmptier.h"

namespace {

constexpr int kSlots = 3;
constexpr int kBands = 8;

// The planes live in the engine's own storage, as in the road (huge pages at the larger sizes).
template <class T> using Plane = std::vector<T, mmx_storage_allocator<T>>;

struct Slot {
    Plane<float> aSum, bCount, aResult, bResult;
    Plane<std::int16_t> aImage, bImage;
};

// Arguments: width, height, caches emptied before each frame (1) or not (0).
void BM_FrameSums(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The newest delta and each slot's leaving delta: sparse small values, so both filter outcomes occur.
    std::vector<Plane<float>> deltas(kSlots + 1, Plane<float>(pixels));
    for (std::size_t k = 0; k < deltas.size(); ++k)
        for (std::size_t i = 0; i < pixels; ++i)
            deltas[k][i] = (i * 7919 + k) % 13 < 5 ? 0.0f : static_cast<float>((i + k) % 37);
    std::vector<Slot> slots(kSlots);
    for (Slot& s : slots) {
        s.aSum.assign(pixels, 0.0f);
        s.bCount.assign(pixels, 0.0f);
        s.aResult.assign(pixels, 0.0f);
        s.bResult.assign(pixels, 0.0f);
        s.aImage.assign(pixels, 0);
        s.bImage.assign(pixels, 0);
    }
    std::vector<float> columns(static_cast<std::size_t>(width));
    std::vector<float> rows(static_cast<std::size_t>(height));
    mmx_array<float> scratch;
    CacheEmptier caches(state.range(2) != 0);
    const auto band = [&](int b, int& first, int& end) {
        first = height * b / kBands;
        end = height * (b + 1) / kBands;
    };
    for (auto _ : state) {
        caches.EmptyUntimed(state);
        int first = 0;
        int end = 0;
        for (int b = 0; b < kBands; ++b) {
            band(b, first, end);
            const std::size_t offset = static_cast<std::size_t>(first) * width;
            const std::size_t count = static_cast<std::size_t>(end - first) * width;
            for (int k = 0; k < kSlots; ++k) {
                Slot& s = slots[static_cast<std::size_t>(k)];
                WindowSumRows(deltas[0].data() + offset,
                              deltas[static_cast<std::size_t>(k) + 1].data() + offset, s.aSum.data() + offset,
                              s.bCount.data() + offset, count, {true, true});
            }
        }
        for (int b = 0; b < kBands; ++b) {
            band(b, first, end);
            for (Slot& s : slots) {
                ResultBand(s.aSum.data(), {0.5f, 0.0f, true}, s.aResult.data(), s.aImage.data(), width,
                           height, first, end, columns.data(), rows.data(), scratch);
                ResultBand(s.bCount.data(), {2.0f, 0.0f, true}, s.bResult.data(), s.bImage.data(), width,
                           height, first, end, columns.data(), rows.data(), scratch);
            }
        }
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_FrameSums)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
