// The measurement's costs.
// 1. The engine road at 30 frames/s of 640 x 480: one core started (headless window system when there is no
//    display) with frames fed at 30 a second, the process's CPU time per processed frame while no measurement
//    runs and while one runs; then the measurement's own handlers for one frame (the frame step and the
//    statistics events of ids 169-436 with their result events) timed in a loop.
// 2. The end of a measurement of 60 s and of 10 min at 30 frames/s: the time from Stop to the session's files
//    written (OnSessionStopped) and the peak memory, beside a plain pugixml build and save of the same rows.
//   bench_measurement [seconds per road phase, default 10]
#include <time.h>
#include <unistd.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <thread>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/sessions/MeasureXml.h"
#include "bench/ProcessMemory.h"
#include "platform/base/Clock.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFramesPerSecond = 30;
constexpr int kFirstStatistic = 169;
constexpr int kLastStatistic = 436;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double MillisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// CPU milliseconds of the process per frame the engine processed, over the phase.
double RoadPhase(CMxExApp& hub, double seconds) {
    const int framesBefore = hub.engine.GetI1(MX_VAR_NFRAME);
    const double cpu = ProcessCpuSeconds();
    mx::RunMessageLoopUntil([] { return false; }, static_cast<std::uint32_t>(seconds * 1000));
    const int frames = hub.engine.GetI1(MX_VAR_NFRAME) - framesBefore;
    return frames > 0 ? 1000.0 * (ProcessCpuSeconds() - cpu) / frames : 0.0;
}

int Road(double seconds) {
    mx::Window host;
    host.CreateTopLevel(L"measurement benchmark", {0, 0, 960, 720});
    CMxEngineExNS::CMxEngineEx21 facade(0, 0);
    facade.PutVar(MX_INFO_CORE_ID, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
    if (facade.Start(host.Handle()) == nullptr) {
        std::fprintf(stderr, "the core could not be started\n");
        return 1;
    }
    CMxExApp& hub = *facade.Hub();
    facade.PutVar(MX_FILTER_PAUSE, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
    facade.PutVar(MX_VAR_FPSMAXR, 0, mx::Variant::Float(30.0f), 1);
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        std::vector<unsigned char> pixels(kWidth * kHeight * 3);
        const auto start = SteadyClock::now();
        for (int number = 0; feeding.load(); ++number) {
            for (std::size_t i = 0; i < pixels.size(); i += 3)
                pixels[i] = pixels[i + 1] = pixels[i + 2] =
                    static_cast<unsigned char>((i / 3 + number * 5) % 251);
            hub.video.lastVideoTime.store(number / static_cast<double>(kFramesPerSecond));
            hub.engine.AddImage(pixels.data(), kWidth, kHeight, 24,
                                number / static_cast<double>(kFramesPerSecond));
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(1000000LL * (number + 1) / kFramesPerSecond));
        }
    });
    mx::RunMessageLoopUntil([] { return false; }, 2000);
    const double idle = RoadPhase(hub, seconds);
    hub.measure.Start(true, 3600);
    const double measuring = RoadPhase(hub, seconds);
    const std::size_t samples = [&] {
        std::lock_guard rings(hub.measure.RingLock());
        return hub.measure.MeasurementRing().Count();
    }();
    hub.measure.Finish();
    feeding.store(false);
    feeder.join();
    std::printf("engine road, 640 x 480 at %d frames/s, CPU per processed frame:\n", kFramesPerSecond);
    std::printf("  without a measurement   %8.3f ms\n", idle);
    std::printf("  with a measurement      %8.3f ms   (+%.3f ms; %zu samples kept)\n", measuring,
                measuring - idle, samples);
    facade.Stop();

    // The handlers alone: a frame step and the statistics events of one frame.
    CMxEngineExNS::CMxEngineEx21 bare(1, 0);
    CMxExApp& alone = *bare.Hub();
    alone.started.store(true);
    alone.engine.PutI1(MX_VAR_NFRAME, 100);
    alone.video.lastVideoTime.store(1.0);
    alone.measure.Start(true, 3600);
    constexpr int kFrames = 1000;
    const auto start = SteadyClock::now();
    for (int k = 0; k < kFrames; ++k) {
        alone.measure.OnNewVar(MX_VAR_NFRAME, 0);
        for (int id = kFirstStatistic; id <= kLastStatistic; ++id)
            alone.measure.OnNewVar(id, 0);
    }
    std::printf("  the measurement's handlers for one frame (step and %d statistics events): %.3f ms\n",
                kLastStatistic - kFirstStatistic + 1, MillisecondsSince(start) / kFrames);
    alone.measure.Finish();
    alone.started.store(false);
    return 0;
}

class Host : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    ~Host() override { Connect(nullptr); }
    bool OnSessionStopped(const wchar_t* session) override {
        stopped.store(true);
        return CMxEngineExDatabaseInterface::OnSessionStopped(session);
    }
    std::atomic<bool> stopped{false};
};

// The same rows as a session of that many frames, built and saved with pugixml alone.
double PlainDocuments(const std::filesystem::path& folder, int frames) {
    const auto start = SteadyClock::now();
    for (const bool full : {true, false}) {
        pugi::xml_document document;
        pugi::xml_node log = document.append_child("stat").append_child("log");
        for (int k = 0; k < frames; ++k) {
            pugi::xml_node item = log.append_child("item");
            for (int c = 0; c < (full ? 175 : 5); ++c)
                AppendNumber(item, ("c" + std::to_string(c)).c_str(), k * 0.001 + c);
        }
        document.save_file((folder / (full ? "plain_log.xml" : "plain_result.xml")).c_str(), "\t", 0);
    }
    return MillisecondsSince(start);
}

int SessionEnd(int seconds) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mx_measure_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    SetProgramFolderForTesting(folder.wstring());
    mx::Window window;
    window.CreateTopLevel(L"session", {0, 0, 320, 240});
    CMxEngineExNS::CMxEngineEx21 facade(2, 0);
    Host host;
    host.Connect(&facade);
    CMxExApp& hub = *facade.Hub();
    hub.frame = std::make_unique<CMxExFrame>(&hub);
    hub.frame->Create(&window, {0, 0, 320, 240});
    hub.engine.PutI1(MX_VAR_NFRAME, 100);
    mx::Image picture;
    picture.Create(kWidth, kHeight, 24);
    hub.video.StoreCurrentPicture(picture);
    facade.PutVar(MX_INFO_SAVE_PHOTO, 0, mx::Variant::Int(mx::VT_I4, 1), 1);
    hub.measure.Start(true, 36000);
    // The result events of the statistics are announced only while the hub has started: the set-up skips
    // them, the end of the measurement announces its own.
    hub.started.store(false);
    const int frames = seconds * kFramesPerSecond;
    for (int k = 0; k < frames; ++k) {
        hub.video.lastVideoTime.store(1.0 + k / static_cast<double>(kFramesPerSecond));
        for (int id = kFirstStatistic; id <= kLastStatistic; ++id) {
            hub.engine.PutF1(id, 0.001f * static_cast<float>((k + id) % 997));
            hub.measure.OnNewVar(id, 0);
        }
        hub.measure.OnNewVar(MX_VAR_NFRAME, 0);
        if (k % (10 * kFramesPerSecond) == 0)
            hub.measure.CapturePhoto(); // the step takes one every 10 s of the hub's clock
    }
    hub.started.store(true);
    bench::ResetPeakMemory();
    const std::size_t before = bench::MemoryBytes("VmRSS:");
    const auto start = SteadyClock::now();
    hub.measure.Stop(true, false);
    while (!host.stopped.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double stopToWritten = MillisecondsSince(start);
    const std::size_t peak = bench::MemoryBytes("VmHWM:");
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "database"))
        bytes += entry.is_regular_file() ? entry.file_size() : 0;

    bench::ResetPeakMemory();
    const std::size_t plainBefore = bench::MemoryBytes("VmRSS:");
    const double plain = PlainDocuments(folder, frames);
    const std::size_t plainPeak = bench::MemoryBytes("VmHWM:");
    std::printf("%5d s session (%d samples, %.1f MB of files): Stop to written files %8.1f ms, peak +%.1f MB;"
                "   plain pugixml build and save of the same rows %8.1f ms, peak +%.1f MB\n",
                seconds, frames, bytes / 1e6, stopToWritten, (peak - before) / 1e6, plain,
                (plainPeak - plainBefore) / 1e6);
    hub.stopping.store(true);
    hub.frame.reset();
    host.Connect(nullptr);
    SetProgramFolderForTesting({});
    std::filesystem::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::string error;
    if (!mx::StartWindowSystem(mx::WindowSystemChoice::Automatic, &error)) {
        std::fprintf(stderr, "no window system: %s\n", error.c_str());
        return 1;
    }
    int status = Road(seconds);
    for (int session : {60, 600})
        status |= SessionEnd(session);
    mx::StopWindowSystem();
    return status;
}
