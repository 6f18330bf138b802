// The engine's whole frame road on the processor: synthetic moving 24-bit frames go in through AddImage in
// synchronous mode, every frame is processed and emitted through all worker stages with the default settings,
// and the program prints frames per second, milliseconds per frame, the peak resident memory and the time per
// frame as a multiple of one copy of the frame's bytes; then what each module of the result images and the
// frame geometry costs per frame when switched on.
//
//   bench_engine_AVX [frames] [threads] [width]   frames per size (default 400); threads 0 = the default
//                                                 count; width 640 or 1280 runs that size only
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "bench/ModuleCosts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDistinctFrames = 16;
constexpr int kWarmUpFrames = 12;

// Soft waves drifting right and a bright disc travelling down: every stage sees changes, every frame.
std::vector<unsigned char> MovingFrame(int width, int height, int index) {
    std::vector<unsigned char> f(static_cast<std::size_t>(width) * height * 3);
    const double pi = 3.141592653589793;
    const double cx = width * 0.5 + width * 0.2 * std::sin(index * 0.4);
    const double cy = height * 0.3 + index * 2.0;
    const double r2 = (height * 0.08) * (height * 0.08);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v =
                100.0 + 50.0 * std::sin(2.0 * pi * (x - 1.5 * index) / 40.0) * std::cos(2.0 * pi * y / 60.0);
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r2)
                v = 230.0;
            unsigned char* p = &f[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(std::lround(v * 0.9)); // blue
            p[1] = static_cast<unsigned char>(std::lround(v));       // green
            p[2] = static_cast<unsigned char>(std::lround(v * 0.8)); // red
        }
    return f;
}

double PeakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0.0;
}

double MemcpyMilliseconds(std::size_t bytes) {
    std::vector<unsigned char> from(bytes, 1), to(bytes, 2);
    const int rounds = 200;
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(to.data(), from.data(), bytes);
        asm volatile("" : : "r"(to.data()) : "memory"); // the copy must happen every round
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / rounds;
}

bool Run(int width, int height, int frames, int threads) {
    TestHost host;
    CMXEngineBase* engine = host.CreateEngine();
    if (engine == nullptr)
        return false;
    engine->Start();
    CMXEngineConfig& store = *engine->GetConfig();
    store.PutI1(MX_VAR_THREADS_MAX, threads, 0, false);
    store.PutI1(MX_FILTER_FPSDIV_RQST, 1, 0, false); // synchronous: the caller's thread runs the road
    store.PutF1(MX_VAR_FPSMAXR, 0.0f, 0, false);     // emit every frame
    store.PutF1(MX_VAR_FPSMAXF, 0.0f, 0, false);

    std::vector<std::vector<unsigned char>> input;
    for (int i = 0; i < kDistinctFrames; ++i)
        input.push_back(MovingFrame(width, height, i));
    double time = 0.0;
    const auto feed = [&](int i) {
        time += 1.0 / 30.0;
        return engine->AddImage(input[static_cast<std::size_t>(i % kDistinctFrames)].data(), width, height,
                                24, time, 0);
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        feed(i);
    const int emittedBefore = *store.GetI1(MX_VAR_NFRAME, 0);
    const auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i)
        feed(i);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const int emitted = *store.GetI1(MX_VAR_NFRAME, 0) - emittedBefore;

    const double msPerFrame = seconds * 1000.0 / frames;
    const double copyMs = MemcpyMilliseconds(static_cast<std::size_t>(width) * height * 3);
    std::printf("%4dx%-4d workers %2d  %8.1f frames/s  %7.3f ms/frame  peak %7.1f MiB  %6.1f x memcpy "
                "(%.3f ms)  emitted %d of %d\n",
                width, height, engine->GetThreadCount(), frames / seconds, msPerFrame, PeakResidentMiB(),
                msPerFrame / copyMs, copyMs, emitted, frames);
    host.DestroyEngine();
    return emitted == frames;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    std::printf("engine build with %d-bit vectors, %d frames per size, synchronous mode, default settings\n",
                MX_VECTOR_BITS, frames);
    const int only = argc > 3 ? std::atoi(argv[3]) : 0;
    bool ok = true;
    if (only == 0 || only == 640)
        ok = Run(640, 480, frames, threads) && ok;
    if (only == 0 || only == 1280)
        ok = Run(1280, 720, frames, threads) && ok;
    ok = PrintModuleCosts(640, 480, frames / 4 + 1) && ok;
    return ok ? 0 : 1;
}
