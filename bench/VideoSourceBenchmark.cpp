// The video source's costs, on the headless window system with test cameras:
//  - the intake road per 640 x 480 RGB24 frame (the child cores' threads, the host call, the engine's image)
//    with 0, 1 and 2 children, beside a plain loop of AddImage with the same frames;
//  - recording a camera into a session per frame (process CPU time), beside appsrc ! avimux ! filesink with
//    frames of the same size;
//  - the process's resident memory before and after 10,000 recorded frames.
//   bench_video_source
#include <gst/gst.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MxEngineEx/tests/support/VideoCore.h"
#include "platform/base/tests/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using videotest::SessionFolder;
using videotest::VideoCore;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kIntakeFrames = 300;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Runs the window layer until the condition holds or timeoutMs pass.
bool Until(const std::function<bool()>& condition, int timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        mx::ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Frame {
    Frame() {
        header.biSize = sizeof header;
        header.biWidth = kWidth;
        header.biHeight = kHeight;
        header.biBitCount = 24;
        header.biPlanes = 1;
        data.resize(static_cast<std::size_t>(kWidth) * kHeight * 3);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<mx::BYTE>(i * 7);
    }
    mx::BITMAPINFOHEADER header{};
    std::vector<mx::BYTE> data;
};

TestDeviceSpec BenchCamera(bool live) {
    TestDeviceSpec camera = Camera("Bench");
    camera.live = live;
    camera.caps = "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1";
    return camera;
}

// Milliseconds per frame through a parent's intake with the given number of children; and, with plain, the
// same frames handed straight to the parent's engine.
void Intake(mx::HWND host, int children, double& roadMs, double& plainMs) {
    std::vector<std::unique_ptr<VideoCore>> cores;
    for (int i = 0; i <= children; ++i) {
        cores.push_back(std::make_unique<VideoCore>(std::vector<std::wstring>{}, i));
        if (i > 0)
            cores.back()->facade.SetParent(&cores[0]->facade);
    }
    for (auto& core : cores)
        core->facade.Start(host);
    VideoCore& parent = *cores[0];
    // The camera gives the window its RGB24 frames; then the frames are the benchmark's.
    parent.Video().OpenDocument(L"*VIDEO:Bench");
    Until([&] { return parent.Video().HasFrameSize() && parent.Hub().halt.load() == 0; }, 10000);
    parent.Video().StopVideo();
    Frame frame;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kIntakeFrames; ++i)
        parent.Video().OnVideoFrame(1.0 + i / 30.0, frame.data.data(), static_cast<long>(frame.data.size()),
                                    &frame.header);
    roadMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kIntakeFrames;
    start = Clock::now();
    for (int i = 0; i < kIntakeFrames; ++i)
        parent.Hub().engine.AddImage(frame.data.data(), kWidth, kHeight, 24,
                                     1.0 + (kIntakeFrames + i) / 30.0);
    plainMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kIntakeFrames;
    for (auto it = cores.rbegin(); it != cores.rend(); ++it)
        (*it)->facade.Stop();
}

// Milliseconds of process CPU time per frame of appsrc ! avimux ! filesink with raw 640 x 480 frames.
double PlainRecordingMs(const std::filesystem::path& file, int frames) {
    const std::string description =
        "appsrc name=src is-live=false format=time caps=video/x-raw,format=BGR,width=" +
        std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
        ",framerate=30/1 ! avimux ! filesink location=\"" + file.string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (pipeline == nullptr) {
        std::fprintf(stderr, "no pipeline: %s\n", error != nullptr ? error->message : "?");
        return -1;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    Frame frame;
    const double cpu = ProcessCpuSeconds();
    for (int i = 0; i < frames; ++i) {
        GstBuffer* buffer = gst_buffer_new_memdup(frame.data.data(), frame.data.size());
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(i, GST_SECOND, 30);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, 30);
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(source, "push-buffer", buffer, &flow);
        gst_buffer_unref(buffer);
    }
    GstFlowReturn ended = GST_FLOW_OK;
    g_signal_emit_by_name(source, "end-of-stream", &ended);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_message_unref(gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    const double ms = (ProcessCpuSeconds() - cpu) * 1000.0 / frames;
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(source);
    gst_object_unref(pipeline);
    return ms;
}

// Records the camera into sessions until frames have been taken; prints CPU time per frame and the resident
// memory before and after.
void Recording(mx::HWND host, const std::filesystem::path& folder, bool live, int frames) {
    SetTestDevices({BenchCamera(live)});
    VideoCore core;
    int taken = 0;
    core.base.accept = [&taken](const unsigned char*) {
        ++taken;
        return true;
    };
    core.facade.Start(host);
    SessionFolder sessions(folder);
    sessions.Connect(&core.facade);
    core.Video().OpenDocument(L"*VIDEO:Bench");
    Until([&] { return core.Video().HasFrameSize() && core.Hub().halt.load() == 0; }, 10000);
    const long before = ResidentKb();
    const double cpu = ProcessCpuSeconds();
    const int first = taken;
    if (!core.Video().AVI_Start()) {
        std::fprintf(stderr, "the recording did not start\n");
        return;
    }
    // The memory on the way, to tell growth that levels off from growth per frame.
    for (int part = 1; part <= 4; ++part) {
        Until([&] { return taken - first >= frames * part / 4; }, 600000);
        if (!live)
            std::printf("resident memory after %5d recorded frames: %ld kB\n", taken - first, ResidentKb());
    }
    core.Video().AVI_Stop();
    const int recorded = taken - first;
    std::printf("recording %s camera   %6.3f ms CPU per frame (%d frames, process CPU time)\n",
                live ? "a live" : "a fast", (ProcessCpuSeconds() - cpu) * 1000.0 / recorded, recorded);
    if (!live)
        std::printf("resident memory          %ld kB before, %ld kB after %d recorded frames\n", before,
                    ResidentKb(), recorded);
    sessions.Connect(nullptr);
    core.facade.Stop();
}

} // namespace

int main() {
    // Settings and locks of the benchmark's own.
    mx::test::TempFolder folder;
    setenv("XDG_CONFIG_HOME", (folder.Path() / "user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (folder.Path() / "machine").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    RegisterTestDeviceProvider();
    if (!mx::StartWindowSystem(mx::WindowSystemChoice::Headless)) {
        std::fprintf(stderr, "no window system\n");
        return 1;
    }
    mx::Window host;
    host.CreateTopLevel(L"video source benchmark", {0, 0, 640, 480});
    SetTestDevices({BenchCamera(true)});
    for (int children : {0, 1, 2}) {
        double road = 0;
        double plain = 0;
        Intake(host.Handle(), children, road, plain);
        std::printf("intake, %d children        %6.3f ms per frame   plain AddImage %6.3f ms per frame\n",
                    children, road, plain);
    }
    std::printf("appsrc ! avimux ! filesink %6.3f ms CPU per frame\n",
                PlainRecordingMs(folder.Path() / "plain.avi", 300));
    Recording(host.Handle(), folder.Path() / "live", true, 150);
    Recording(host.Handle(), folder.Path() / "fast", false, 10000);
    host.Destroy();
    mx::StopWindowSystem();
    return 0;
}
