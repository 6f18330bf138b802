// The camera source's costs: an RTSP stream read, decoded and scaled by the FFmpeg reader into the camera
// stream's frame sink, beside a plain GStreamer pipeline doing the same (rtspsrc ! decodebin ! videoconvert !
// videoscale ! appsink), per frame in CPU time of the whole process (the test server included in both); the
// sink's crop and scaling alone; the memory of 10,000 frames; and a variable read through the flat host
// interface beside the same read through the framework's facade.
#include <benchmark/benchmark.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "IpCamSource/CIpCamSourceStream.h"
#include "IpCamSource/CRTSPCamera.h"
#include "IpCamSource/tests/support/RtspTestServer.h"
#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineExAPI/MxEngineExAPI.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "platform/image/tests/support/ImageMagick.h"

namespace {

// H.264 files of 300 pictures at 25 per second, made once per size.
std::string EncodedFile(int width, int height) {
    static mx::test::TempFolder folder("bench_ipcam");
    const std::filesystem::path file =
        folder.Path() / (std::to_string(width) + "x" + std::to_string(height) + ".mp4");
    if (!std::filesystem::exists(file))
        mx::test::RunTool(
            {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25",
             "-frames:v", "300", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g",
             "25", file.string()});
    return file.string();
}

std::string FileServer(const std::string& file) {
    return "( filesrc location=" + file +
           " ! qtdemux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1 )";
}

IpCamSourceEntry Entry(int width, int height) {
    IpCamSourceEntry entry;
    entry.w = width;
    entry.h = height;
    entry.fps = 1000.0f; // the throttle stays out of the way
    return entry;
}

// The reader's pictures into a camera stream's frame sink, counted.
class SinkCounter : public CIPCameraCallback {
public:
    explicit SinkCounter(int width, int height) : stream_(Entry(width, height)) {}
    mx::SIZE GetRequestedSize() override { return stream_.GetRequestedSize(); }
    bool OnFrame(const unsigned char* pixels, int width, int height) override {
        stream_.SinkPicture(pixels, width, height, CRTSPCamera::kLayout);
        std::lock_guard hold(lock_);
        ++count_;
        arrived_.notify_all();
        return true;
    }
    void WaitForNext() {
        std::unique_lock hold(lock_);
        const std::uint64_t seen = count_;
        arrived_.wait_for(hold, std::chrono::seconds(5), [&] { return count_ > seen; });
    }
    std::uint64_t Count() {
        std::lock_guard hold(lock_);
        return count_;
    }

private:
    CIpCamSourceStream stream_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::uint64_t count_ = 0;
};

void BM_RtspToSink(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    RtspTestServer server(FileServer(EncodedFile(width, height)));
    SinkCounter sink(width, height);
    CRTSPCamera reader(&sink);
    reader.Start(server.WideUrl().c_str(), nullptr);
    for (auto _ : state)
        sink.WaitForNext();
    reader.Stop();
}
BENCHMARK(BM_RtspToSink)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Iterations(100)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_RtspPlainPipeline(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    RtspTestServer server(FileServer(EncodedFile(width, height)));
    const std::string description =
        "rtspsrc location=" + server.Url() +
        " latency=0 ! decodebin ! videoconvert ! videoscale ! video/x-raw,format=BGR,width=" +
        std::to_string(width) + ",height=" + std::to_string(height) + " ! appsink name=out sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (auto _ : state) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 5 * GST_SECOND);
        if (sample != nullptr)
            gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(out);
    gst_object_unref(pipeline);
}
BENCHMARK(BM_RtspPlainPipeline)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Iterations(100)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The sink's crop and scaling of one picture: whole rows, and a cropped band scaled to the output.
void BM_SinkCropAndScale(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool cropped = state.range(2) != 0;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 3, 0x5A);
    ipcam::OutputFrame out;
    out.Resize(width, height);
    const mx::RECT crop = cropped ? mx::RECT{width / 8, height / 8, width - width / 8, height - height / 8}
                                  : mx::RECT{0, 0, 0, 0};
    for (auto _ : state) {
        ipcam::CropAndScale(picture.data(), width, height, CRTSPCamera::kLayout, crop, out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_SinkCropAndScale)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1});

// Memory of the process after 100 and after 10,000 pictures from a file (read as fast as it decodes).
void BM_MemoryOverTenThousandFrames(benchmark::State& state) {
    for (auto _ : state) {
        SinkCounter sink(640, 480);
        CRTSPCamera reader(&sink);
        reader.Start(mx::Utf8ToWide(EncodedFile(640, 480)).c_str(), nullptr);
        while (sink.Count() < 100)
            sink.WaitForNext();
        const double early = static_cast<double>(mx::GetProcessMemoryBytes());
        while (sink.Count() < 10000)
            sink.WaitForNext();
        const double late = static_cast<double>(mx::GetProcessMemoryBytes());
        reader.Stop();
        state.counters["MiB_at_100"] = early / (1 << 20);
        state.counters["MiB_at_10000"] = late / (1 << 20);
    }
}
BENCHMARK(BM_MemoryOverTenThousandFrames)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MxApiGetVarF(benchmark::State& state) {
    CMxEngineExAPIc* object = MxAPI_CreateObject();
    MxAPI_Start(object);
    MxAPI_PutVarF(object, 1.5f, 102, 0, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(MxAPI_GetVarF(object, 102, 0, 1));
    MxAPI_DeleteObject(object);
}
BENCHMARK(BM_MxApiGetVarF);

void BM_FacadeGetVar(benchmark::State& state) {
    CMxEngineExNS::CMxEngineEx21 facade(0, 0);
    facade.PutVar(102, 0, mx::Variant::Float(1.5f), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(facade.GetVar(102, 0, mx::VT_R4, 1).fltVal());
}
BENCHMARK(BM_FacadeGetVar);

} // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
