// The capture window's own costs: one redraw of the last frame (the copy of the grabber's frame and the
// fitted stretch into the window's picture) beside a plain cairo scaled paint of the same frame, and the
// processor time per played frame of a file beside a plain uridecodebin ! videoconvert ! appsink pipeline on
// the same file, with the process's memory after 10,000 frames of each. Run by hand; needs ffmpeg for the
// played file.
#include <cairo.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/PlaybackSource.h"
#include "mxamcap/tests/support/TestDeviceProvider.h"
#include "platform/base/Path.h"
#include "platform/base/System.h"
#include "platform/process/Process.h"
#include "platform/sound/SoundOutput.h"
#include "platform/window/WindowSystem.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRedraws = 10000;
constexpr int kPlayedFrames = 10000;
constexpr int kPlayedRate = 250; // frames per second of the played file, so that 10,000 frames take 40 s

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double MiB(std::uint64_t bytes) {
    return static_cast<double>(bytes) / 1048576.0;
}

int Accept(void*, double, mx::BYTE*, long, const void*) {
    return 1; // the window paints each accepted frame
}

// Microseconds per redraw of the window (800 x 600) painting the last frame of a camera of that size.
double RedrawMicroseconds(mx::Window& host, int width, int height, double& memoryMiB) {
    TestDeviceSpec camera = Camera("Bench");
    camera.caps = "video/x-raw,format=BGR,width=" + std::to_string(width) +
                  ",height=" + std::to_string(height) + ",framerate=30/1";
    camera.live = true;
    SetTestDevices({camera});
    CAMCapWnd client;
    CAMCapWndBase& window = client.Base();
    window.VideoGrabber().SetInplaceMode(0);
    client.SetCallbackVideo(&Accept);
    window.Create(&host, {0, 0, 800, 600});
    client.CmdDeviceVideo(0);
    client.CmdPreview();
    // Until the window has a frame of its own to draw.
    mx::RunMessageLoopUntil([&] { return client.GetFrameCount() > 5; }, 5000);
    mx::ProcessPendingMessages();
    const std::uint64_t before = mx::GetProcessMemoryBytes();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kRedraws; ++i) {
        window.Invalidate(false);
        window.Update();
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRedraws;
    memoryMiB = MiB(mx::GetProcessMemoryBytes()) - MiB(before);
    client.Stop();
    return us;
}

// Microseconds per plain cairo paint of a frame of that size scaled into 800 x 600 (nearest pixel).
double CairoMicroseconds(int width, int height) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4, 0x80);
    cairo_surface_t* source =
        cairo_image_surface_create_for_data(frame.data(), CAIRO_FORMAT_RGB24, width, height, width * 4);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 600);
    cairo_t* cr = cairo_create(target);
    const double scale = std::min(800.0 / width, 600.0 / height);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kRedraws; ++i) {
        cairo_save(cr);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_flush(target);
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRedraws;
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    return us;
}

// Processor milliseconds per frame of the file played through the capture window to the client's callback;
// memoryMiB: how much the process grew from the 100th frame (every plugin loaded by then) to the last.
double PlayedMilliseconds(mx::Window& host, const std::filesystem::path& file, double& memoryMiB) {
    CAMCapWnd client;
    CAMCapWndBase& window = client.Base();
    window.VideoGrabber().SetInplaceMode(2);
    client.SetCallbackVideo([](void*, double, mx::BYTE*, long, const void*) { return 0; });
    window.Create(&host, {0, 0, 800, 600});
    std::uint64_t before = 0;
    const double begun = ProcessorSeconds();
    if (!client.PlayAVI(mx::FromFsPath(file).c_str(), nullptr, -1))
        return -1.0;
    mx::RunMessageLoopUntil(
        [&] {
            if (before == 0 && client.GetFrameCount() >= 100)
                before = mx::GetProcessMemoryBytes();
            return !client.IsAVI();
        },
        10 * 60 * 1000);
    const double ms = (ProcessorSeconds() - begun) * 1000.0 / static_cast<double>(client.GetFrameCount());
    memoryMiB = MiB(mx::GetProcessMemoryBytes()) - MiB(before);
    return ms;
}

// The same for a plain pipeline that converts each frame to 24 bits and hands it to an application sink.
double PlainPlayedMilliseconds(const std::filesystem::path& file) {
    const std::string description = "uridecodebin uri=" + PlaybackUri(mx::FromFsPath(file)) +
                                    " ! videoconvert ! video/x-raw,format=BGR ! appsink name=sink sync=true";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    int frames = 0;
    const double begun = ProcessorSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        ++frames;
        gst_sample_unref(sample);
    }
    const double ms = (ProcessorSeconds() - begun) * 1000.0 / std::max(frames, 1);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return ms;
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known
    RegisterTestDeviceProvider();
    mx::StartWindowSystem(mx::WindowSystemChoice::Headless);
    mx::SetSoundBackend(mx::SoundBackend::Silent);
    mx::Window host;
    host.CreateTopLevel(L"bench", {0, 0, 800, 600});

    std::printf("Redraw of the last frame into 800 x 600, mean of %d\n", kRedraws);
    std::printf("%-10s %16s %16s %16s\n", "frame", "window us/redraw", "cairo us/paint", "MiB grown");
    for (const auto& [width, height] : {std::pair{640, 480}, {1280, 720}}) {
        double memory = 0;
        const double window = RedrawMicroseconds(host, width, height, memory);
        std::printf("%4dx%-5d %16.1f %16.1f %16.1f\n", width, height, window,
                    CairoMicroseconds(width, height), memory);
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench_capture_window_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& [width, height] : {std::pair{640, 480}, {1280, 720}}) {
        const std::filesystem::path file = folder / ("played_" + std::to_string(width) + ".avi");
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const auto ffmpeg =
            mx::SpawnProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc=size=" + size + ":rate=" + std::to_string(kPlayedRate), "-frames:v",
                              std::to_string(kPlayedFrames), "-c:v", "mjpeg", "-q:v", "5", file.string()});
        if (!ffmpeg || mx::WaitProcess(*ffmpeg) != 0) {
            std::printf("ffmpeg could not make the played file\n");
            break;
        }
        double memory = 0;
        const double road = PlayedMilliseconds(host, file, memory);
        const double plain = PlainPlayedMilliseconds(file);
        std::printf(
            "Played %s MJPEG, %d frames: window %.3f ms/frame, plain %.3f ms/frame (processor), memory "
            "from frame 100 to the last %+.1f MiB\n",
            size.c_str(), kPlayedFrames, road, plain, memory);
    }
    std::filesystem::remove_all(folder);
    host.Destroy();
    mx::StopWindowSystem();
    return 0;
}
