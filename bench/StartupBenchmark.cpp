// The program's start-up on a display (run by hand: xvfb-run -a build/bin/bench_startup): from its start to
// its frame with every core started, for 1, 2 and 4 cores (the cores start 2000 ms apart, so the time less
// that spacing is given too) with the memory each core takes; a plain wxWidgets program showing one frame
// beside it; and, with the launcher, the time from killing the child to a new child that has registered.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "MurvexEx/CDlgStarter.h"
#include "MurvexEx/CMurvexExApp.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "platform/ipc/FrameSocket.h"
#include "platform/process/Process.h"
#include "platform/settings/Registry.h"
#include "platform/window/WindowSystem.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string BinaryBeside(const char* name) {
    return (std::filesystem::path(mx::WideToUtf8(mx::GetExecutablePath())).parent_path() / name).string();
}

// A fresh settings store and runtime folder for every run, as a first start of the program has them.
class FreshHome {
public:
    FreshHome() {
        char pattern[] = "/tmp/mx_bench_XXXXXX";
        folder_ = ::mkdtemp(pattern);
        std::filesystem::create_directories(folder_ / "config");
        std::filesystem::create_directories(folder_ / "run");
        ::chmod((folder_ / "run").c_str(), 0700);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
        mx::CloseRegistryRootsForTesting();
    }
    ~FreshHome() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
};

bool HaveDisplay(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0')
        return true;
    state.SkipWithError("no display: run it under xvfb-run -a");
    return false;
}

// Acknowledges the program's reports until one with the code comes; false when the program ends first.
bool AwaitReport(int fd, int code) {
    mx::Frame frame;
    while (mx::ReceiveFrame(fd, frame, nullptr, 120000) == mx::ReceiveStatus::Received) {
        mx::SendFrame(fd, {frame.code, 0});
        if (frame.code == code)
            return true;
    }
    return false;
}

void BM_ProgramStartToCoresStarted(benchmark::State& state) {
    if (!HaveDisplay(state))
        return;
    const int cores = static_cast<int>(state.range(0));
    double memory = 0;
    for (auto _ : state) {
        FreshHome home;
        int ends[2];
        mx::MakeFrameSocketPair(ends);
        std::vector<std::string> argv{BinaryBeside("MurvexEx"), "/launcher", "3"};
        if (cores > 1)
            argv.insert(argv.end(), {"/split", std::to_string(cores)});
        const auto start = Clock::now();
        const std::optional<pid_t> program =
            mx::SpawnProcess(argv, mx::SpawnOptions{.passDescriptor = ends[1]});
        ::close(ends[1]);
        // The frame reports itself once it has started every core.
        if (!program || !AwaitReport(ends[0], LauncherLink::kWindow)) {
            state.SkipWithError("the program did not start");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        memory = static_cast<double>(mx::ProcessMemoryPeak(*program).value_or(0));
        ::kill(*program, SIGTERM);
        while (AwaitReport(ends[0], -1)) {
        }
        mx::WaitProcess(*program);
        ::close(ends[0]);
    }
    state.counters["spacing_s"] = 2.0 * (cores - 1);
    state.counters["memory_MiB"] = memory / (1 << 20);
    state.counters["memory_per_core_MiB"] = memory / (1 << 20) / cores;
}
BENCHMARK(BM_ProgramStartToCoresStarted)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_PlainWxFrame(benchmark::State& state) {
    if (!HaveDisplay(state))
        return;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::optional<pid_t> plain = mx::SpawnProcess({BinaryBeside("bench_plain_frame")});
        if (!plain || mx::WaitProcess(*plain) != 0) {
            state.SkipWithError("the plain program did not run");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_PlainWxFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The launcher of the program itself, in this process, with the program as its child.
void BM_KilledChildToNewChildRegistered(benchmark::State& state) {
    if (!HaveDisplay(state))
        return;
    FreshHome home;
    mx::StartWindowSystem(mx::WindowSystemChoice::Headless);
    CMurvexExApp app;
    app.m_strProgramPath = BinaryBeside("MurvexEx");
    app.SetCommandLine(CCmdl({L"/ghost"}));
    CDlgStarter launcher(app);
    launcher.Open();
    auto awaitRegistered = [&](pid_t other) {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline && (launcher.ReportedId() == 0 || launcher.ChildId() == other))
            mx::RunMessageLoopUntil([] { return false; }, 10);
        return launcher.ReportedId() != 0 && launcher.ChildId() != other;
    };
    if (!awaitRegistered(0)) {
        state.SkipWithError("the first child did not register");
        return;
    }
    for (auto _ : state) {
        const pid_t child = launcher.ChildId();
        const auto start = Clock::now();
        ::kill(child, SIGKILL);
        if (!awaitRegistered(child)) {
            state.SkipWithError("no new child registered");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    launcher.Cancel();
    mx::RunMessageLoopUntil([&] { return launcher.Ended(); }, 60000);
}
BENCHMARK(BM_KilledChildToNewChildRegistered)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
