// The capture sources' cost per frame beside what they stand on, in the same run:
// - the ffmpeg device (child process, pipe reader, bottom-up rows, the capture window's callback) at 640x480
//   beside a plain read of the same ffmpeg command's pipe;
// - the archive player (unzip, PNG decode, the capture window's callback) beside plain libpng decoding of the
//   same PNG bytes;
// - the AVI writer (push source, avimux, file) beside appsrc ! avimux ! filesink fed the same frames;
// - the peak memory of the process at the end.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <png.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CFFMPEGPlayer.h"
#include "mxamcap/CPushImageAVI.h"
#include "mxamcap/FrameArchive.h"
#include "platform/base/Path.h"
#include "platform/image/Image.h"
#include "platform/image/ImageBuffer.h"
#include "platform/process/Process.h"
#include "platform/window/WindowSystem.h"

namespace {

// Frames timed in each measurement. The two ffmpeg measurements ask for one more, since their
// first frame only starts the clock.
constexpr int kFrames = 300;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

using Clock = std::chrono::steady_clock;

std::atomic<long> g_frames{0};

// Only counts, so the callback itself adds next to nothing to the time per frame.
int CountFrame(void*, double, mx::BYTE*, long, const void*) {
    ++g_frames;
    return 0;
}

double Ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The ffmpeg device's frames through the capture window's callback, ms per frame after the first.
double FfmpegRoad() {
    mx::Window host;
    host.CreateTopLevel(L"bench", {0, 0, 640, 480});
    CAMCapWnd client;
    CAMCapWndBase& window = client.Base();
    window.VideoGrabber().SetInplaceMode(2);
    window.VideoGrabber().SetCallback(&CountFrame);
    window.Create(&host, {0, 0, 640, 480}, mx::WS_CHILD | mx::WS_VISIBLE);
    tagAMCAP_DEVICE record;
    // Source, size and rate have to match the command in FfmpegPlain, or the two figures would not
    // compare the same work.
    record.url = L"testsrc=size=640x480:rate=25";
    record.url_opt = L"-f lavfi";
    record.fps = 25;
    window.SetDeviceRecord(0, record);
    g_frames = 0;
    CFFMPEGPlayer player(&window, 0);
    if (!player.Start())
        return -1.0;
    // Waits for the first frame before starting the clock, which leaves the start of the child
    // process out of the figure.
    while (g_frames < 1)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const Clock::time_point start = Clock::now();
    // Frame 1 came before the clock started, so waiting for frame 301 times exactly 300 frames.
    while (g_frames < kFrames + 1)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double ms = Ms(start) / kFrames;
    host.Destroy();
    return ms;
}

// The same frames read from the same command's pipe, ms per frame after the first.
double FfmpegPlain() {
    mx::PipedProcess child;
    if (!child.Start({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25",
                      "-frames:v", std::to_string(kFrames + 1), "-f", "rawvideo", "-pix_fmt", "bgr24",
                      "pipe:1"},
                     ""))
        return -1.0;
    // Raw bgr24 output has no row padding or headers: 640 x 480 x 3 = 921,600 bytes a frame, so
    // frames can be told apart by counting bytes.
    const std::size_t frameBytes = static_cast<std::size_t>(kWidth) * kHeight * 3;
    std::vector<char> buffer(frameBytes);
    std::size_t total = 0;
    Clock::time_point start{};
    // A read may return less than a frame, so the loop counts bytes up to 301 frames, 277,401,600
    // in all. A result of 0 just leads to another read, and a negative one gives up the
    // measurement.
    while (total < frameBytes * (kFrames + 1)) {
        const long got = child.Read(mx::PipedStream::Output, buffer.data(), buffer.size(), 1000);
        if (got < 0)
            return -1.0;
        // True only for the read that completes the first frame: with 900,000 bytes so far and
        // 32,768 more, the total passes 921,600 and the clock starts. From then on the total is
        // too large for the first condition.
        if (total < frameBytes && total + static_cast<std::size_t>(got) >= frameBytes)
            start = Clock::now();
        total += static_cast<std::size_t>(got);
    }
    const double ms = Ms(start) / kFrames;
    // The time is already taken, so ending the child is not counted.
    child.Stop(1000);
    return ms;
}

// A 640x480 picture with some texture, as PNG bytes.
std::vector<std::uint8_t> TexturedPng() {
    mx::Image picture;
    mx::PrepareImageBuffer(picture, kWidth, kHeight, 24);
    // x runs over bytes, not pixels, so the three colours of a pixel differ. For x = 100 and y =
    // 10 it is 730 xor 9 = 723, stored as its low byte, 211.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth * 3; ++x)
            picture.Row(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 3) ^ (x / 11));
    std::vector<std::uint8_t> png;
    mx::ImageSaveToMemory(picture, png, 2);
    return png;
}

// Takes the frames at the delivery step in place of the base class, so the player can be built
// with a null window.
class CountingZipPlayer final : public CZipPlayer {
public:
    using CZipPlayer::CZipPlayer;
    // Runs while ZipRoad sleeps in its polling loop, thus on another thread, which is why both
    // counters are atomic.
    void DeliverFrame(mx::Image& image, double) override {
        touched += image.Bits()[0];
        ++g_frames;
    }
    std::atomic<unsigned> touched{0};
};

// The archive player's frames, entries 1 ms apart so that decoding sets the pace, ms per frame.
double ZipRoad(const std::vector<std::uint8_t>& png, const std::filesystem::path& archive) {
    {
        // Every entry holds the same PNG bytes, the ones ZipPlain decodes. Writing the archive is
        // finished and closed before the player opens it, and comes before the clock starts.
        FrameArchiveWriterState writer;
        std::wstring name = mx::FromFsPath(archive);
        for (int n = 0; n < kFrames; ++n)
            writer.Add(name, png.data(), static_cast<unsigned>(png.size()), n * 0.001, L".png");
        writer.Close();
    }
    CountingZipPlayer player(nullptr);
    g_frames = 0;
    // Opening the archive is part of the time, spread over the 300 frames.
    const Clock::time_point start = Clock::now();
    if (!player.Start(mx::FromFsPath(archive), 0.0))
        return -1.0;
    while (g_frames < kFrames)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double ms = Ms(start) / kFrames;
    // Stopping here, while the derived object is whole, matters because a virtual call made during
    // the base class's destruction would no longer reach the override above.
    player.Stop();
    return ms;
}

// The same bytes decoded by libpng into 24-bit rows, ms per frame.
double ZipPlain(const std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < kFrames; ++n) {
        // libpng's simplified reader needs a zeroed structure with the version set, and finishing
        // a read releases what it held, so each round starts with a new one.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
            return -1.0;
        // Has to be set between the two calls: beginning the read fills in the file's own format,
        // and finishing it converts to the one found here.
        image.format = PNG_FORMAT_BGR;
        // A row stride of 0 means tightly packed rows, here 1920 bytes each, which is what the
        // pixel buffer was sized for.
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            return -1.0;
    }
    return Ms(start) / kFrames;
}

// Each row is one grey level, n + y modulo 256, so every frame is the one before it moved by a
// row: frame 250 has the value 4 in row 10.
mx::Image Frame(int n) {
    mx::Image picture;
    mx::PrepareImageBuffer(picture, kWidth, kHeight, 24);
    for (int y = 0; y < kHeight; ++y)
        std::fill(picture.Row(y), picture.Row(y) + kWidth * 3, static_cast<std::uint8_t>(n + y));
    return picture;
}

double AviWriter(const std::vector<mx::Image>& frames, const std::filesystem::path& file) {
    std::u16string path;
    for (const char c : file.string())
        path.push_back(static_cast<char16_t>(c));
    std::vector<unsigned short> units(path.begin(), path.end());
    // The path is handed over as a bare pointer, so the terminating zero marks its end.
    units.push_back(0);
    const Clock::time_point start = Clock::now();
    CPushImageAVI writer;
    writer.SetFile(units.data(), 25.0f, false);
    for (const mx::Image& frame : frames)
        writer.PutImage(frame, 0.0);
    // Inside the timing, so that work left until the file is finished counts, as the wait for the
    // end of the stream does in AviPlain.
    writer.Stop();
    return Ms(start) / kFrames;
}

double AviPlain(const std::vector<mx::Image>& frames, const std::filesystem::path& file) {
    const Clock::time_point start = Clock::now();
    GstElement* pipeline = gst_parse_launch(
        ("appsrc name=src format=time ! avimux ! filesink location=" + file.string()).c_str(), nullptr);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // A row of 640 BGR pixels is 1920 bytes, already a multiple of four, so the layout GStreamer
    // assumes for these caps has no padding.
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGR,width=640,height=480,framerate=25/1");
    gst_app_src_set_caps(GST_APP_SRC(source), caps);
    // The source keeps its own hold on the caps, so this reference can go at once.
    gst_caps_unref(caps);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (int n = 0; n < kFrames; ++n) {
        const mx::Image& frame = frames[static_cast<std::size_t>(n)];
        const std::size_t size = static_cast<std::size_t>(frame.Stride()) * kHeight;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        for (int y = 0; y < kHeight; ++y)
            std::copy(frame.Row(y), frame.Row(y) + frame.Stride(), map.data + y * frame.Stride());
        gst_buffer_unmap(buffer, &map);
        // Multiplying before dividing keeps the time exact: frame 3 gets 120 ms. Frames follow
        // each other without gaps, as each lasts the same 40 ms.
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(n) * GST_SECOND / 25;
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 25;
        // Takes over the buffer, so it is not released here. By default appsrc queues without
        // blocking, so the loop may run ahead of the file writing.
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    }
    // Lets the muxer complete the file, and the wait below relies on it: without it no
    // end-of-stream message would come.
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const double ms = Ms(start) / kFrames;
    gst_message_unref(end);
    gst_object_unref(bus);
    gst_object_unref(source);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ms;
}

} // namespace

int main() {
    gst_init(nullptr, nullptr);
    CAMCapWnd::RegisterDLL(false, true);
    // Has to run before FfmpegRoad creates its host window.
    mx::StartWindowSystem(mx::WindowSystemChoice::Headless);
    std::printf("Per frame, %d frames of 640x480\n", kFrames);
    std::printf("%-28s %10s %10s %8s\n", "", "ms/frame", "plain", "ratio");
    // The two initialisers run one after the other, so the measurements do not compete for the
    // processor.
    const double road = FfmpegRoad(), plain = FfmpegPlain();
    std::printf("%-28s %10.3f %10.3f %8.2f\n", "ffmpeg device / its pipe", road, plain, road / plain);
    const std::filesystem::path archive = std::filesystem::temp_directory_path() / "bench_frames.zip";
    const std::vector<std::uint8_t> png = TexturedPng();
    const double zip = ZipRoad(png, archive), decode = ZipPlain(png);
    std::printf("%-28s %10.3f %10.3f %8.2f\n", "archive player / libpng", zip, decode, zip / decode);
    std::filesystem::remove(archive);
    // All frames are made beforehand and both writers get the same ones, so making them is in
    // neither time.
    std::vector<mx::Image> frames;
    for (int n = 0; n < kFrames; ++n)
        frames.push_back(Frame(n));
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const double writer = AviWriter(frames, folder / "bench_writer.avi");
    const double direct = AviPlain(frames, folder / "bench_plain.avi");
    std::printf("%-28s %10.3f %10.3f %8.2f\n", "AVI writer / appsrc!avimux", writer, direct, writer / direct);
    std::filesystem::remove(folder / "bench_writer.avi");
    std::filesystem::remove(folder / "bench_plain.avi");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, hence the division by 1024. It covers this process and not
    // the ffmpeg children. The source frames alone are 276,480,000 bytes, or 263.7 MiB, and are
    // printed beside it to show their share.
    std::printf("peak memory %.1f MiB (the %d source frames take %.1f MiB)\n", usage.ru_maxrss / 1024.0,
                kFrames, kFrames * 640.0 * 480 * 3 / 1048576.0);
    mx::StopWindowSystem();
    return 0;
}
