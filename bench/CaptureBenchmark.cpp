// The cost of the capture road per frame: a test camera delivering YUY2 frames through the capture window's
// preview graph (colour conversion, the grab filter, the bitmap copy for the client, the client's callback),
// beside a plain GStreamer pipeline doing the same conversion from the same source, in the same run.
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/tests/support/TestDeviceProvider.h"

namespace {

// Both roads are told to send this many frames, and both divide their time by it, so a run that
// counts any other number is given up as -1.0.
constexpr int kFrames = 300;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

std::atomic<long> g_frames{0};
// Sums one byte from the middle of each frame, so that both roads really read the picture. The sum
// is never printed and may wrap.
std::atomic<unsigned> g_touched{0};

int CountFrame(void*, double, mx::BYTE* data, long size, const void*) {
    ++g_frames;
    g_touched += data[size / 2];
    return 0;
}

// Milliseconds per frame through the capture window's preview.
double RoadMsPerFrame(int width, int height) {
    TestDeviceSpec camera = Camera("Bench");
    camera.caps = "video/x-raw,format=YUY2,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
                  ",framerate=30/1";
    // The wait below ends only on EC_COMPLETE, so the camera has to run out of frames.
    camera.numBuffers = kFrames;
    SetTestDevices({camera});
    CAMCapWnd client;
    CAMCapWndBase& window = client.Base();
    window.VideoGrabber().SetInplaceMode(2);
    window.VideoGrabber().SetCallback(&CountFrame);
    window.UpdateDevices(true);
    window.SelectVideoDevice(0);
    if (!window.BuildPreviewGraph())
        return -1.0;
    // The counter is shared by both roads and by all runs, so it is cleared before the graph can
    // deliver anything.
    g_frames = 0;
    // Starting the graph is inside the timing: 30 ms of start-up would add 0.1 ms to each of the
    // 300 frames. The plain pipeline's start is timed too.
    const Clock::time_point start = Clock::now();
    if (!window.StartPreview(true, false))
        return -1.0;
    bool ended = false;
    while (!ended) {
        GraphEvent event;
        // Drains every waiting event on each pass. The or keeps the end once seen, even when other
        // events follow it.
        while (window.Gcap().graph->GetEvent(event))
            ended = ended || event.code == EC_COMPLETE;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Runs after the clock is read, so tearing the graph down is not counted.
    window.StopPreview();
    return g_frames == kFrames ? ms / kFrames : -1.0;
}

// Counts a frame only if it could be mapped, so an unreadable one makes the run return -1.0. The
// buffer belongs to the sink and is not released here.
void Touch(GstElement*, GstBuffer* buffer, GstPad*, gpointer) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        ++g_frames;
        g_touched += map.data[map.size / 2];
        gst_buffer_unmap(buffer, &map);
    }
}

// Milliseconds per frame through a plain pipeline: the same source and conversion, a sink that reads each
// frame.
double PlainMsPerFrame(int width, int height) {
    // fakesink emits handoff only with signal-handoffs=true, and sync=false keeps it from waiting
    // for each frame's time at 30 a second.
    const std::string description = "videotestsrc num-buffers=" + std::to_string(kFrames) +
                                    " ! video/x-raw,format=YUY2,width=" + std::to_string(width) +
                                    ",height=" + std::to_string(height) +
                                    ",framerate=30/1 ! videoconvert ! video/x-raw,format=BGR ! "
                                    "fakesink name=sink sync=false signal-handoffs=true";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    // The lookup returns a reference of its own, released once the handler is connected; the
    // pipeline keeps the sink alive. Connecting before PLAYING makes the first frame count.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(Touch), nullptr);
    gst_object_unref(sink);
    g_frames = 0;
    const Clock::time_point start = Clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks without a time limit until the stream ends or fails. After an error too few frames
    // were counted, and the last line returns -1.0.
    GstMessage* end = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    gst_message_unref(end);
    gst_object_unref(bus);
    // GStreamer requires an element to be in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return g_frames == kFrames ? ms / kFrames : -1.0;
}

} // namespace

int main() {
    RegisterTestDeviceProvider();
    std::printf("Per-frame cost, best of %d runs of %d frames (YUY2 test camera, 24-bit frames to the client)\n",
                kRuns, kFrames);
    std::printf("%-10s %14s %14s %10s\n", "size", "road ms/frame", "plain ms/frame", "road/plain");
    for (const auto& [width, height] : {std::pair{640, 480}, {1280, 720}}) {
        double road = 1e9, plain = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            // The two roads take turns, so a change in the machine's load touches both. A failed
            // run's -1.0 is below any real time, so the minimum keeps it and the table shows it.
            road = std::min(road, RoadMsPerFrame(width, height));
            plain = std::min(plain, PlainMsPerFrame(width, height));
        }
        std::printf("%4dx%-5d %14.3f %14.3f %10.2f\n", width, height, road, plain, road / plain);
    }
    return 0;
}
