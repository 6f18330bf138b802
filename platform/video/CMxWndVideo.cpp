// The video window player over a GStreamer playbin whose video sink is an application sink: the sink's
// pictures are copied into the window's newest picture and the window is asked to paint; the end and the
// errors come from the playbin's bus and are told on the GUI thread.
#include "platform/video/CMxWndVideo.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>
#include <mutex>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

// Plays a file by building a playbin in Open, publishing it in playbin_ once its first picture is
// ready, and taking it apart in Close. Streaming threads store pictures and bus notes under
// pictureMutex_ and busMutex_, then post a message to the window; the GUI thread picks them up in
// OnMessage, repaints and calls OnPosition. mutex_ guards the playbin and its state. Where two
// locks are needed, mutex_ is taken before busMutex_, and notices are given with no lock held.
constexpr double kNanosecondsPerSecond = 1e9;

// Initialises GStreamer once per process. A failure is kept in why, so later calls report the same
// reason without trying again.
bool StartGStreamer(std::string& error) {
    static std::once_flag once;
    static bool started = false;
    static std::string why;
    std::call_once(once, [] {
        GError* failure = nullptr;
        started = gst_init_check(nullptr, nullptr, &failure);
        if (!started)
            why = failure != nullptr ? failure->message : "GStreamer cannot start";
        g_clear_error(&failure);
    });
    if (!started)
        error = why;
    return started;
}

// The text of an error message.
std::string ErrorText(GstMessage* message) {
    GError* failure = nullptr;
    gst_message_parse_error(message, &failure, nullptr);
    // The text is copied before g_clear_error frees the message it comes from.
    std::string text = failure != nullptr ? failure->message : "the video cannot be played";
    g_clear_error(&failure);
    return text;
}

// The text of the first error the playbin put on its bus, or fallback.
std::string BusError(GstElement* playbin, const char* fallback) {
    GstBus* bus = gst_element_get_bus(playbin);
    // This does not wait: it takes an error already queued, discarding other messages ahead of it,
    // or returns null and leaves the fallback.
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    std::string text = fallback;
    if (message != nullptr) {
        text = ErrorText(message);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
}

// Turns GStreamer time into seconds: 1500000000 gives 1.5. Zero and negative values, such as an
// unknown time of -1, give 0.
double Seconds(gint64 nanoseconds) {
    return nanoseconds > 0 ? static_cast<double>(nanoseconds) / kNanosecondsPerSecond : 0.0;
}

} // namespace

CMxWndVideo::CMxWndVideo() = default;

CMxWndVideo::~CMxWndVideo() {
    // The sink's callbacks and the bus handler hold a bare pointer to this object, so the
    // streaming must end before the members are destroyed.
    Close();
}

// Builds the playbin in a local variable and holds mutex_ only to record the outcome. The queries
// therefore do not block during the wait, which may last ten seconds, and they see nothing open
// until the file has proved playable.
bool CMxWndVideo::Open(const std::wstring& path) {
    Close();
    std::string error;
    if (!StartGStreamer(error)) {
        std::lock_guard lock(mutex_);
        error_ = error;
        return false;
    }
    const std::string file = mx::ToFsPath(path).native();
    GError* failure = nullptr;
    gchar* uri = gst_filename_to_uri(file.c_str(), &failure);
    g_clear_error(&failure);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // Any of the three may be missing, so each is released only if it was made. A missing uri
    // decides which error is told.
    if (uri == nullptr || playbin == nullptr || sink == nullptr) {
        g_free(uri);
        if (playbin != nullptr)
            gst_object_unref(playbin);
        if (sink != nullptr)
            gst_object_unref(sink);
        std::lock_guard lock(mutex_);
        error_ = uri == nullptr ? "no file name: " + file : "the GStreamer playbin or appsink is missing";
        return false;
    }
    // The window paints 32-bit pixels in the order B, G, R; the sink keeps only the newest picture, so a
    // window that paints late shows the present, not a backlog.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
    // With sync on, pictures arrive at their time on the clock and not as fast as they are
    // decoded. The BGRx caps fix four bytes a pixel, which TakePicture relies on when it copies
    // rows.
    g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    // The preroll callback delivers the first picture while the playbin is only paused, so an
    // opened video shows a picture before Play. The pulled sample belongs to TakePicture, which
    // releases it.
    callbacks.new_preroll = [](GstAppSink* appSink, gpointer self) {
        static_cast<CMxWndVideo*>(self)->TakePicture(gst_app_sink_pull_preroll(appSink));
        return GST_FLOW_OK;
    };
    callbacks.new_sample = [](GstAppSink* appSink, gpointer self) {
        static_cast<CMxWndVideo*>(self)->TakePicture(gst_app_sink_pull_sample(appSink));
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    // The playbin takes over the sink here, so from now on releasing the playbin is enough.
    g_object_set(playbin, "uri", uri, "video-sink", sink, nullptr);
    g_free(uri);

    // The bus's errors and the end are told on the GUI thread. The sync handler runs before the bus queues
    // the message, so it writes down what came itself: the GUI thread may look before the queue has it.
    {
        // Cleared before the playbin can post anything, so an end or error of the previous file is
        // not taken for one of this file.
        std::lock_guard lock(busMutex_);
        busEnded_ = false;
        busError_.clear();
    }
    GstBus* bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer self) {
            static_cast<CMxWndVideo*>(self)->NoteBusMessage(message);
            // PASS leaves the message in the bus's queue, where the timed wait below looks for it.
            return GST_BUS_PASS;
        },
        this, nullptr);
    gst_object_unref(bus);

    // The first picture decoded and waiting at the sink proves the file plays; a file that cannot play puts
    // an error on the bus instead.
    bool prerolled = false;
    // Pausing makes the playbin decode up to the first picture. This usually goes on in other
    // threads and returns ASYNC, so the result has to be awaited on the bus.
    const GstStateChangeReturn change = gst_element_set_state(playbin, GST_STATE_PAUSED);
    if (change == GST_STATE_CHANGE_SUCCESS) {
        prerolled = true;
    } else if (change == GST_STATE_CHANGE_ASYNC) {
        GstBus* waited = gst_element_get_bus(playbin);
        GstMessage* message = gst_bus_timed_pop_filtered(
            waited, kOpenWaitMs * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
        if (message != nullptr) {
            prerolled = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE;
            if (!prerolled)
                error = ErrorText(message);
            gst_message_unref(message);
        } else {
            error = "the file did not open in time";
        }
        gst_object_unref(waited);
    } else {
        error = BusError(playbin, "the file cannot be played");
    }
    // The stream count is known only after preroll. A file with sound alone prerolls without an
    // error and is turned away by this count.
    gint videoStreams = 0;
    if (prerolled)
        g_object_get(playbin, "n-video", &videoStreams, nullptr);
    if (!prerolled || videoStreams < 1) {
        if (prerolled)
            error = "the file holds no video";
        // An element must be in the NULL state before its last reference goes; this also stops the
        // threads that call back into this object.
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
        std::lock_guard lock(mutex_);
        error_ = mx::WideToUtf8(path) + ": " + error;
        return false;
    }
    std::lock_guard lock(mutex_);
    playbin_ = playbin;
    playing_ = false;
    ended_ = false;
    error_.clear();
    return true;
}

bool CMxWndVideo::Play() {
    std::lock_guard lock(mutex_);
    // Only FAILURE counts as refusal. A change still under way, ASYNC, is accepted, so playing_
    // may be true shortly before the pictures move.
    if (playbin_ == nullptr || gst_element_set_state(playbin_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return false;
    playing_ = true;
    return true;
}

bool CMxWndVideo::Play(const std::wstring& path) {
    return Open(path) && Play();
}

bool CMxWndVideo::Pause() {
    std::lock_guard lock(mutex_);
    if (playbin_ == nullptr || gst_element_set_state(playbin_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return false;
    playing_ = false;
    return true;
}

void CMxWndVideo::Stop() {
    Close();
}

// Takes the playbin out under the lock and shuts it down after releasing it. Other threads see the
// player as closed at once, and a second Close finds null and returns.
void CMxWndVideo::Close() {
    GstElement* playbin = nullptr;
    {
        std::lock_guard lock(mutex_);
        playbin = std::exchange(playbin_, nullptr);
        playing_ = false;
    }
    if (playbin == nullptr)
        return;
    // Setting the playbin to NULL ends its streaming threads, the only callers of OnSample.
    gst_element_set_state(playbin, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(playbin);
}

bool CMxWndVideo::IsOpen() const {
    std::lock_guard lock(mutex_);
    return playbin_ != nullptr;
}

bool CMxWndVideo::IsPlaying() const {
    std::lock_guard lock(mutex_);
    // Reaching the end leaves playing_ set. ended_ is what turns this false, and only once the GUI
    // thread has handled the bus message.
    return playing_ && !ended_;
}

double CMxWndVideo::GetPosition() const {
    std::lock_guard lock(mutex_);
    gint64 position = 0;
    if (playbin_ == nullptr || !gst_element_query_position(playbin_, GST_FORMAT_TIME, &position))
        return 0.0;
    return Seconds(position);
}

double CMxWndVideo::GetLength() const {
    std::lock_guard lock(mutex_);
    gint64 length = 0;
    if (playbin_ == nullptr || !gst_element_query_duration(playbin_, GST_FORMAT_TIME, &length))
        return 0.0;
    return Seconds(length);
}

std::string CMxWndVideo::LastError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void CMxWndVideo::OnPosition(double, double) {}

// Owns the sample and releases it on every path. Frames whose caps cannot be read or whose buffer
// cannot be mapped are dropped, and the window keeps its earlier picture.
void CMxWndVideo::TakePicture(GstSample* sample) {
    if (sample == nullptr)
        return;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
        const int width = GST_VIDEO_FRAME_WIDTH(&frame);
        const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
        const auto* pixels = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        {
            std::lock_guard lock(pictureMutex_);
            if (picture_.Width() != width || picture_.Height() != height)
                picture_.Create(width, height, 32);
            if (!picture_.IsNull()) {
                // Copied row by row because the frame's stride may be larger than the pixels need:
                // a width of 64 copies 256 bytes, then steps by the stride.
                for (int y = 0; y < height; ++y)
                    std::memcpy(picture_.Row(y), pixels + static_cast<std::size_t>(y) * stride,
                                static_cast<std::size_t>(width) * 4);
                picturePosition_ = GST_BUFFER_PTS_IS_VALID(buffer)
                                       ? Seconds(static_cast<gint64>(GST_BUFFER_PTS(buffer)))
                                       : 0.0;
            }
        }
        gst_video_frame_unmap(&frame);
        mx::PostMessage(Handle(), kPictureMessage);
    }
    gst_sample_unref(sample);
}

bool CMxWndVideo::OnEraseBackground(mx::DrawContext&) {
    return true; // the paint covers the whole window
}

void CMxWndVideo::OnPaint(mx::DrawContext& dc) {
    const mx::RECT client = ClientRect();
    dc.FillSolidRect(client, mx::RGB(0, 0, 0));
    // Held while drawing, because the streaming thread overwrites these same pixels with the next
    // picture.
    std::lock_guard lock(pictureMutex_);
    if (!picture_.IsNull())
        dc.DrawImage(mx::FitInside(client, picture_.Width(), picture_.Height()), picture_);
}

mx::LRESULT CMxWndVideo::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    switch (message) {
    case kPictureMessage: {
        Invalidate(false);
        double position = 0.0;
        {
            // The position is copied out so that the lock is free during OnPosition: an override
            // may repaint at once, and OnPaint takes the same lock. Each picture posts its own
            // message but the newest position is read, so two notices can carry the same one.
            std::lock_guard lock(pictureMutex_);
            position = picturePosition_;
        }
        OnPosition(position, GetLength());
        return 0;
    }
    case kBusMessage:
        TakeBusMessages();
        return 0;
    default:
        return Window::OnMessage(message, wParam, lParam);
    }
}

void CMxWndVideo::NoteBusMessage(GstMessage* message) {
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR)
        return;
    {
        std::lock_guard lock(busMutex_);
        // An error counts as an end too, since the video plays no further after it.
        busEnded_ = true;
        if (type == GST_MESSAGE_ERROR)
            busError_ = ErrorText(message);
    }
    mx::PostMessage(Handle(), kBusMessage);
}

void CMxWndVideo::TakeBusMessages() {
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        // A message may still be waiting when the file has been closed or failed to open. With no
        // playbin it is dropped, so a failed Open gives no end notice.
        if (playbin_ == nullptr)
            return;
        std::lock_guard busLock(busMutex_);
        if (!busEnded_)
            return;
        if (!busError_.empty())
            error_ = busError_;
        // The end, or an error after which the video plays no further: told once.
        ended = !std::exchange(ended_, true);
    }
    // Called after both locks are released, since GetLength takes mutex_ itself.
    if (ended)
        OnPosition(kEndPosition, GetLength());
}
