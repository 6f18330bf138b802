// One frame of the spectral rate statistic once its window and its history are full (the engine keeps eight,
// of 128 to 1024 samples), on a real engine's store at 30 frames per second; and its FFT alone. Google
// Benchmark prints the time per frame and per transform.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CStatHR.h"
#include "MxEngine/modules/FFT_JNI.h"

namespace {

// Argument: the window's samples.
void BM_RateStat(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    TestHost host;
    CMXEngineBaseRef* engine = host.CreateEngine();
    CMXEngineConfig* store = engine->GetConfig();
    store->PutF1(MX_VAR_FPSOUTF, 30.0f, 0, false);
    CStatHR rate(engine, MX_VAR_STAT_RES_A1X, MX_VAR_STAT_RES_HRA_128, n);
    int frame = 0;
    const auto step = [&] {
        store->PutF1(MX_VAR_STAT_RES_A1X, 5.0f + std::sin(0.26f * static_cast<float>(frame++)), 0, false);
        rate.Process();
    };
    while (static_cast<std::size_t>(frame) < 3 * n + 300)
        step();
    for (auto _ : state)
        step();
    host.DestroyEngine();
}
BENCHMARK(BM_RateStat)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);

// Argument: the transform's size.
void BM_RateFFT(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> signal(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        signal[static_cast<std::size_t>(i)] = 5.0f + std::sin(0.26f * static_cast<float>(i));
    FFT_JNI fft;
    for (auto _ : state)
        benchmark::DoNotOptimize(fft.Magnitudes(signal.data(), n));
}
BENCHMARK(BM_RateFFT)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
