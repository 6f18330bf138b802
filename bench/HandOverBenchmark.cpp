// The cost of one hand-over between the frame thread and the workers: a stage that carries no work is sent
// to every worker and waited for, with the workers still spinning from the last stage and with the workers
// asleep. Prints the mean, median and best wall time of a hand-over and the processor time it takes (all
// threads), so a change to the wake-up and the wait can be set against the whole road's figures.
//
//   bench_handover [rounds] [threads]   rounds per case (default 2000), threads 0 = the default count
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineThread.h"
#include "MxEngine/core/tests/MovingFrames.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stage 2 carries no work: only its hand-over is measured.
constexpr int kEmptyStage = 2;
// Longer than any worker looks for its next stage before it sleeps.
constexpr auto kSleepGap = std::chrono::milliseconds(2);

double ProcessorSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

void RunCase(CMXEngineBaseCPU& engine, const char* name, int rounds, bool asleep) {
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(rounds));
    double cpu = 0.0;
    for (int i = 0; i < rounds; ++i) {
        if (asleep)
            std::this_thread::sleep_for(kSleepGap);
        const double cpu0 = asleep ? ProcessorSeconds() : 0.0;
        const auto t0 = Clock::now();
        engine.NotifyStage(kEmptyStage, true, true);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (asleep)
            cpu += ProcessorSeconds() - cpu0;
    }
    if (!asleep) {
        // Back to back: the processor time of the whole run, spinning included.
        const double cpu0 = ProcessorSeconds();
        for (int i = 0; i < rounds; ++i)
            engine.NotifyStage(kEmptyStage, true, true);
        cpu = ProcessorSeconds() - cpu0;
    }
    std::vector<double> sorted = micros;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0.0;
    for (const double m : micros)
        sum += m;
    // The asleep case's processor time is read around each hand-over only, and the workers' part of it
    // (their wake-up and going back to sleep) may fall outside: it is a lower bound there.
    std::printf("%-28s mean %7.2f us  median %7.2f us  best %7.2f us  p90 %7.2f us  cpu %7.2f us\n", name,
                sum / rounds, sorted[sorted.size() / 2], sorted.front(), sorted[sorted.size() * 9 / 10],
                cpu * 1e6 / rounds);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    TestHost host;
    auto* engine = static_cast<CMXEngineBaseCPU*>(host.CreateEngine());
    if (engine == nullptr)
        return 1;
    engine->Start();
    CMXEngineConfig& store = *engine->GetConfig();
    store.PutI1(MX_VAR_THREADS_MAX, threads, 0, false);
    store.PutI1(MX_FILTER_FPSDIV_RQST, 1, 0, false);
    store.PutI1(MX_FACE_ENABLE, 0, 0, false);
    // A few frames set the road and its workers up.
    const int width = 640;
    const int height = 480;
    for (int i = 0; i < 4; ++i) {
        const std::vector<unsigned char> frame = roadtest::MovingFrame(width, height, i);
        engine->AddImage(frame.data(), width, height, 24, (i + 1) / 30.0, 0);
    }
    std::printf("hand-over of an empty stage, %d workers, %d rounds per case\n", engine->GetThreadCount(),
                rounds);
    RunCase(*engine, "workers spinning", rounds, false);
    RunCase(*engine, "workers asleep", rounds / 4 + 1, true);
    host.DestroyEngine();
    return 0;
}
