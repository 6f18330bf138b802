// The video window and its renderer.
#include "mxamcap/VideoWindow.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cstring>

#include "platform/window/WindowSystem.h"

namespace {

// Runs on the streaming thread for each new sample. It returns OK even for a frame it cannot use,
// so one bad frame is skipped and the stream goes on.
GstFlowReturn OnSample(GstAppSink* sink, gpointer window) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr)
        return GST_FLOW_OK;
    GstVideoInfo info;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer != nullptr &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto stride = static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
        // TakeFrame trusts the stride and height it is given, so the buffer must hold all rows
        // first. A 90 x 60 frame with a stride of 360 needs 21,600 bytes.
        if (map.size >= stride * static_cast<std::size_t>(GST_VIDEO_INFO_HEIGHT(&info)))
            static_cast<VideoWindow*>(window)->TakeFrame(map.data, GST_VIDEO_INFO_WIDTH(&info),
                                                         GST_VIDEO_INFO_HEIGHT(&info),
                                                         static_cast<int>(stride));
        gst_buffer_unmap(buffer, &map);
    }
    // The buffer and the caps belong to the sample, so it is released last, after the unmapping.
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace

VideoWindow::~VideoWindow() = default;

amcap::ElementRef VideoWindow::MakeRenderer() {
    amcap::ElementRef sink = amcap::ElementRef::Share(gst_element_factory_make("appsink", nullptr));
    if (!sink)
        return sink;
    // Four bytes per pixel, matching the 32-bit image that TakeFrame fills without any conversion.
    amcap::CapsRef caps(gst_caps_from_string("video/x-raw, format=BGRx"));
    // A renderer shows frames at their time and never queues what it could not show yet.
    g_object_set(sink.get(), "caps", caps.get(), "sync", TRUE, "max-buffers", 1, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, this, nullptr);
    // Noted here on the GUI thread, so that the streaming thread reads only this atomic value and
    // need not ask the window for its parent.
    notify_ = Parent() != nullptr ? Parent()->Handle() : nullptr;
    return sink;
}

void VideoWindow::TakeFrame(const std::uint8_t* data, int width, int height, int stride) {
    bool resized = false;
    {
        std::lock_guard hold(lock_);
        // The image is created anew only when the size changes; otherwise each frame overwrites
        // the one before.
        if (frame_.Width() != width || frame_.Height() != height) {
            if (!frame_.Create(width, height, 32))
                return;
            resized = true;
        }
        // Copied row by row because the two strides may differ: with a source stride of 384 and a
        // width of 90, 360 bytes are taken and 24 skipped.
        for (int y = 0; y < height; ++y)
            std::memcpy(frame_.Row(y), data + static_cast<std::size_t>(y) * stride,
                        static_cast<std::size_t>(width) * 4);
    }
    // Repaint and message come after the lock is released, as OnPaint and FrameSize take the same
    // lock. The message is posted, so the streaming thread does not wait for the GUI.
    Invalidate(false);
    if (resized)
        mx::PostMessage(notify_.load(), kFrameSizeChanged);
}

mx::SIZE VideoWindow::FrameSize() const {
    // Width and height are read under one lock, so they belong to the same frame.
    std::lock_guard hold(lock_);
    return {frame_.Width(), frame_.Height()};
}

void VideoWindow::Clear() {
    std::lock_guard hold(lock_);
    frame_.Destroy();
}

bool VideoWindow::OnEraseBackground(mx::DrawContext&) {
    return true; // the frame covers the whole window
}

void VideoWindow::OnPaint(mx::DrawContext& dc) {
    // Held while drawing, so that the streaming thread cannot replace the pixels halfway through
    // the picture.
    std::lock_guard hold(lock_);
    if (frame_.IsNull()) {
        dc.FillSolidRect(ClientRect(), mx::RGB(0, 0, 0));
        return;
    }
    // This mode drops surplus rows and columns when shrinking and does not blend them, which keeps
    // painting quick.
    dc.SetStretchBltMode(mx::COLORONCOLOR);
    dc.DrawImage(ClientRect(), frame_);
}
