// The framework main window's cost: one core started on the display (the headless window system when there
// is none), measured while it is idle and while its result windows show 25 frames a second of 640 x 480 with
// three result images. Prints the CPU time of the GUI thread (timers, layout, paints and presenting them) and
// of the whole process (the engine's workers and the frame feeder too) as a share of one core.
//   bench_main_window [seconds per phase, default 10]
#include <time.h>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "platform/base/Clock.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the message loop for the phase and prints the shares of CPU time.
void Measure(const char* phase, double seconds) {
    const double wall = Seconds(CLOCK_MONOTONIC);
    const double gui = Seconds(CLOCK_THREAD_CPUTIME_ID);
    const double process = ProcessCpuSeconds();
    mx::RunMessageLoopUntil([] { return false; }, static_cast<std::uint32_t>(seconds * 1000));
    const double elapsed = Seconds(CLOCK_MONOTONIC) - wall;
    std::printf("%-28s GUI thread %5.1f %%   whole process %5.1f %%   (%.1f s)\n", phase,
                100.0 * (Seconds(CLOCK_THREAD_CPUTIME_ID) - gui) / elapsed,
                100.0 * (ProcessCpuSeconds() - process) / elapsed, elapsed);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::string error;
    if (!mx::StartWindowSystem(mx::WindowSystemChoice::Automatic, &error)) {
        std::fprintf(stderr, "no window system: %s\n", error.c_str());
        return 1;
    }
    std::printf("window system: %s\n",
                mx::CurrentWindowSystem() == mx::WindowSystemKind::Display ? "display" : "headless");
    mx::Window host;
    host.CreateTopLevel(L"Murvex main window benchmark", {0, 0, 960, 720});

    CMxEngineExNS::CMxEngineEx21 facade(0, 0);
    facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
    const mx::HWND handle = facade.Start(host.Handle());
    if (handle == nullptr) {
        std::fprintf(stderr, "the main window could not be made\n");
        return 1;
    }
    CMxExApp& hub = *facade.Hub();
    mx::Window* frame = mx::Window::FromHandle(handle);
    frame->Move({0, 0, 960, 720});
    frame->Show(mx::SW_SHOW);
    facade.PutVar(MX_MODE_RESULT, 0,
                  mx::Variant::Int(mx::VT_INT, MX_RESULT_SRC_A | MX_RESULT_MX0_A | MX_RESULT_DELTA_A), 1);
    facade.PutVar(MX_FILTER_PAUSE, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
    // The engine emits at most 5 results a second unless told otherwise.
    facade.PutVar(MX_VAR_FPSMAXR, 0, mx::Variant::Float(25.0f), 1);
    mx::RunMessageLoopUntil([] { return false; }, 1000);
    Measure("idle", seconds);

    std::atomic<bool> feeding{true};
    std::atomic<int> accepted{0};
    std::thread feeder([&] {
        std::vector<unsigned char> pixels(kWidth * kHeight * 3);
        for (int number = 0; feeding.load(); ++number) {
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<unsigned char>(i * 7 + number * 3);
            if (hub.engine.AddImage(pixels.data(), kWidth, kHeight, 24, number / 25.0))
                accepted.fetch_add(1);
            mx::Sleep(40);
        }
    });
    mx::RunMessageLoopUntil([] { return false; }, 1000);
    const unsigned before = hub.engine.GetResultVer();
    const int acceptedBefore = accepted.load();
    Measure("25 result frames a second", seconds);
    const unsigned results = hub.engine.GetResultVer() - before;
    feeding.store(false);
    feeder.join();
    std::printf(
        "frames the engine took: %.1f a second; result versions: %.1f a second; engine output %.1f fps\n",
        (accepted.load() - acceptedBefore) / seconds, results / seconds, hub.engine.GetF1(MX_VAR_FPSOUTR));
    facade.Stop();
    mx::StopWindowSystem();
    return 0;
}
