// The video file readers: uridecodebin into an application sink (the reader) or, through the client's
// callback, into avimux (the edit). The reader moves with flushing exact seeks while paused, so the frame at
// the wanted time arrives as the sink's preroll without playing anything.
#include "mxamcap/CAVIFileFrameSequence.h"

#include <gst/app/gstappsink.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mxamcap/AMCapCallbacks.h"
#include "mxamcap/FilterGraph.h"
#include "mxamcap/FilterRegistration.h"
#include "mxamcap/MediaRewrite.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

// Serves the frames of a video file by time from a GStreamer graph that is kept paused between
// moves, and rewrites a whole file through a client's callback. For the reader, SetFile builds the
// graph, and the moves, playing and position calls fail until it has. The sink hands each sample
// to Take on a streaming thread, which stores it turned upside down under the lock and wakes the
// caller waiting in SetFile or GetImage. The graph, play state and rate have no lock and belong to
// the client's thread. For the edit, Run blocks until the graph's end event has been taken, by
// itself or through OnNotify.
constexpr std::uint32_t kStateTimeoutMs = 10000;
constexpr auto kFrameWait = std::chrono::seconds(2);

} // namespace

// ---- the reader ----

struct CAVIFileFrameSequenceData {
    mutable std::mutex lock; // the frame, its size and the callback; never held while waiting for a frame
    std::condition_variable arrived;
    // Cleared by GetImage before it seeks and set by Take once a whole frame is stored.
    bool frameArrived = false;
    std::vector<std::uint8_t> frame; // bottom-up, rows padded to 4 bytes
    // Both are 0 until a frame is stored, and SetFile waits on that.
    int width = 0, height = 0;
    int bits = 24;
    CAVIFileFrameSequence::FrameCallback callback = nullptr;
    void* user = nullptr;

    // The graph, on the client's thread.
    std::unique_ptr<FilterGraph> graph;
    int play = 0;
    // 0.0 means that no rate was chosen and counts as normal speed. Stop leaves the rate alone, so
    // it carries over to the next file.
    double rate = 0.0;
    bool withAudio = false;

    void Take(GstSample* sample);
    bool ApplyRate();
};

// Copies one sample into the held frame and tells the client. It serves both sink callbacks. A
// sample without a size or a readable buffer is dropped before the lock is taken, so the frame
// held before stays.
void CAVIFileFrameSequenceData::Take(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int w = 0, h = 0;
    GstMapInfo map;
    if (buffer == nullptr || !gst_structure_get_int(s, "width", &w) ||
        !gst_structure_get_int(s, "height", &h) || w <= 0 || h <= 0 ||
        !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // Timestamps are in nanoseconds: 1,500,000,000 gives 1.5 s. A buffer without one reports 0.
    const double time =
        GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND : 0.0;
    std::unique_lock hold(lock);
    // Rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes for 15 bytes of colour. GStreamer pads its BGR rows the same way,
    // which lets whole rows be copied below.
    const std::size_t stride = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
    // A buffer too small for its stated size would be read past its end, so it leaves frameArrived
    // unset and the waiting caller goes on waiting.
    if (map.size >= stride * static_cast<std::size_t>(h)) {
        width = w;
        height = h;
        frame.resize(stride * static_cast<std::size_t>(h));
        // The first row of the sample goes last: with 3 rows, row 0 lands at offset 2 * stride.
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.data() + static_cast<std::size_t>(h - 1 - y) * stride, map.data + y * stride,
                        stride);
        frameArrived = true;
        // The client is called with the lock held, so it must not call GetImageCur, GetImageSize
        // or SetCallbackVideo from here: they take the same mutex and would deadlock. It gets the
        // held frame itself, so what it changes is what later copies contain.
        if (callback != nullptr)
            callback(user, time, frame.data(), width, height, bits);
    }
    // Released before the wake-up, so that the waiting thread can take the lock at once.
    hold.unlock();
    gst_buffer_unmap(buffer, &map);
    arrived.notify_all();
}

bool CAVIFileFrameSequenceData::ApplyRate() {
    if (!graph)
        return false;
    if (rate == 0.0 || rate == 1.0)
        return true;
    gint64 position = 0;
    gst_element_query_position(graph->Pipeline(), GST_FORMAT_TIME, &position);
    // Forward playing sets the segment's start to the present position and leaves its end alone. A
    // negative rate plays from the segment's stop down to its start, so there the position is
    // given as the stop. The flush throws away data already queued at the old rate.
    return gst_element_seek(graph->Pipeline(), rate, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            rate > 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE, rate > 0 ? position : 0,
                            rate > 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET, rate > 0 ? -1 : position);
}

CAVIFileFrameSequence::CAVIFileFrameSequence() : data_(new CAVIFileFrameSequenceData) {}

CAVIFileFrameSequence::~CAVIFileFrameSequence() {
    // The sink's callbacks hold data_ as a bare pointer, so the streaming threads must have ended
    // before it is deleted.
    Stop();
    delete data_;
}

// The old file is closed first, so a failed open leaves the reader with no file rather than with
// the previous one.
bool CAVIFileFrameSequence::SetFile(const wchar_t* path, bool withAudio) {
    Stop();
    const std::string uri = FileUri(path != nullptr ? path : L"");
    if (uri.empty() || !EnsureGStreamer())
        return false;
    // Held locally until it is complete: an early return destroys it and data_->graph stays empty.
    auto graph = std::make_unique<FilterGraph>();
    GstElement* source = gst_element_factory_make("uridecodebin", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (source == nullptr || sink == nullptr || !graph->AddFilter(source, "Source") ||
        !graph->AddFilter(sink, "SampleGrabber"))
        return false;
    // Both formats put blue first, the order the client's bitmaps use; videoconvert, linked in
    // front of the sink below, produces them.
    const std::string format = data_->bits == 32 ? "video/x-raw,format=BGRx" : "video/x-raw,format=BGR";
    GstCaps* sinkCaps = gst_caps_from_string(format.c_str());
    // With sync on, playing delivers each frame at its clock time instead of as fast as it
    // decodes. One queued buffer is enough, as the callbacks pull each sample when it is
    // announced.
    g_object_set(sink, "caps", sinkCaps, "sync", TRUE, "max-buffers", 1u, nullptr);
    gst_caps_unref(sinkCaps);
    GstAppSinkCallbacks callbacks{};
    // Called when a pause or a flushing seek has brought a frame to the sink. This is how GetImage
    // gets its frame without playing.
    callbacks.new_preroll = [](GstAppSink* appsink, gpointer self) {
        if (GstSample* sample = gst_app_sink_pull_preroll(appsink)) {
            static_cast<CAVIFileFrameSequenceData*>(self)->Take(sample);
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    };
    // Called for frames while playing. The frame that was prerolled comes again as the first
    // sample, so the client's callback can see it twice.
    callbacks.new_sample = [](GstAppSink* appsink, gpointer self) {
        if (GstSample* sample = gst_app_sink_pull_sample(appsink)) {
            static_cast<CAVIFileFrameSequenceData*>(self)->Take(sample);
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    };
    // The sink copies the callback table, so the local may go, but it keeps data_ as it is: data_
    // must outlive the graph.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, data_, nullptr);
    // The video goes converted to the sink; the sound, when wanted, to the sound output.
    g_object_set(source, "uri", uri.c_str(), nullptr);
    // The video goes converted to the sink; the sound to the sound output when wanted, else with every other
    // stream nowhere.
    struct Link {
        GstElement* sink;
        bool withAudio;
    };
    // uridecodebin creates its pads only once it has looked into the file, so the linking waits
    // for this signal. It can come on a streaming thread, which is why the Link is on the heap;
    // the closure's destroy function frees it.
    g_signal_connect_data(
        source, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, Link* link) {
            if (PadMedia(pad) == "video")
                LinkThrough(pad, {gst_element_factory_make("videoconvert", nullptr)}, link->sink);
            else if (PadMedia(pad) == "audio" && link->withAudio)
                LinkThrough(pad,
                            {gst_element_factory_make("audioconvert", nullptr),
                             gst_element_factory_make("audioresample", nullptr),
                             gst_element_factory_make("autoaudiosink", nullptr)},
                            nullptr);
            else
                LinkThrough(pad, {gst_element_factory_make("fakesink", nullptr)}, nullptr);
        }),
        new Link{sink, withAudio}, [](gpointer link, GClosure*) { delete static_cast<Link*>(link); },
        static_cast<GConnectFlags>(0));
    // Handed over before the pause, so that Stop in the failure branch destroys it.
    data_->graph = std::move(graph);
    data_->withAudio = withAudio;
    if (data_->graph->Pause(kStateTimeoutMs) != S_OK) {
        Stop();
        return false;
    }
    data_->play = 2;
    std::unique_lock hold(data_->lock);
    // Stop zeroed the width, so any other value means that this file's first frame has been
    // stored.
    data_->arrived.wait_for(hold, std::chrono::seconds(5), [this] { return data_->width != 0; });
    return true;
}

// A rate of 0 keeps the stored one. While the file is already playing the argument is not read;
// PutRate is the way to change a running file's speed.
bool CAVIFileFrameSequence::Play(double rate) {
    if (!data_->graph)
        return false;
    if (data_->play == 1)
        return true;
    if (rate != 0.0)
        data_->rate = rate;
    // Seeks before the graph runs, so that playing starts at the chosen rate.
    data_->ApplyRate();
    if (data_->graph->Run(kStateTimeoutMs) != S_OK)
        return false;
    data_->play = 1;
    return true;
}

bool CAVIFileFrameSequence::Pause() {
    if (!data_->graph)
        return false;
    if (data_->play != 2) {
        if (data_->graph->Pause(kStateTimeoutMs) != S_OK)
            return false;
        data_->play = 2;
    }
    return true;
}

bool CAVIFileFrameSequence::Stop() {
    // Must come before the lock: a streaming thread inside Take may be waiting for it, and joining
    // that thread while holding the lock would hang.
    data_->graph.reset(); // joins the streaming threads
    std::lock_guard hold(data_->lock);
    data_->frame.clear();
    data_->width = data_->height = 0;
    data_->frameArrived = false;
    data_->play = 0;
    return true;
}

int CAVIFileFrameSequence::GetPlay() const {
    return data_->play;
}

// Without a file this returns false but still stores the rate, which a later Play(0) uses.
bool CAVIFileFrameSequence::PutRate(double rate) {
    data_->rate = rate;
    return data_->graph && data_->ApplyRate();
}

double CAVIFileFrameSequence::GetRate() const {
    return data_->rate;
}

// Pauses if needed, seeks to the exact time and waits for Take to store the frame that the seek
// brings to the sink.
bool CAVIFileFrameSequence::GetImage(void* destination, unsigned long milliseconds) {
    if (!data_->graph)
        return false;
    {
        std::lock_guard hold(data_->lock);
        // Cleared ahead of the seek because the new frame may arrive before the seek call returns.
        // The lock is let go at once, since Take needs it to store that frame.
        data_->frameArrived = false;
    }
    if (data_->play != 2 && data_->graph->Pause(kStateTimeoutMs) != S_OK) {
        Stop();
        return false;
    }
    data_->play = 2;
    // Milliseconds to nanoseconds: 1500 becomes 1,500,000,000. The cast comes first so that the
    // product is computed in 64 bits.
    const auto at = static_cast<gint64>(milliseconds) * GST_MSECOND;
    // The wanted time goes in as the segment's start, which suits forward playing only, so a
    // stored rate of 0 or below is replaced by 1.0 here.
    if (!gst_element_seek(data_->graph->Pipeline(), data_->rate > 0.0 ? data_->rate : 1.0, GST_FORMAT_TIME,
                          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                          GST_SEEK_TYPE_SET, at, GST_SEEK_TYPE_NONE, -1)) {
        Stop();
        return false;
    }
    std::unique_lock hold(data_->lock);
    // The outcome of the wait is not tested: after a timeout the older frame, if there is one, is
    // still handed out.
    data_->arrived.wait_for(hold, kFrameWait, [this] { return data_->frameArrived; });
    if (data_->frame.empty())
        return false;
    // The caller's buffer must hold every padded row: 640 x 480 at 24 bits takes 1920 * 480 =
    // 921,600 bytes.
    if (destination != nullptr)
        std::memcpy(destination, data_->frame.data(), data_->frame.size());
    return true;
}

// Moves without copying; GetImageCur can fetch the frame afterwards.
bool CAVIFileFrameSequence::Jump(unsigned long milliseconds) {
    return GetImage(nullptr, milliseconds);
}

// Copies whatever frame Take stored last, without moving. The lock keeps a playing file from
// replacing it halfway through the copy.
bool CAVIFileFrameSequence::GetImageCur(void* destination) {
    std::lock_guard hold(data_->lock);
    if (data_->frame.empty() || destination == nullptr)
        return false;
    std::memcpy(destination, data_->frame.data(), data_->frame.size());
    return true;
}

int CAVIFileFrameSequence::GetImageSize(int* width, int* height) {
    std::lock_guard hold(data_->lock);
    if (width != nullptr)
        *width = data_->width;
    if (height != nullptr)
        *height = data_->height;
    return data_->width * data_->height;
}

int CAVIFileFrameSequence::GetBPP() const {
    return data_->bits;
}

bool CAVIFileFrameSequence::SetBPP(int bitsPerPixel) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return false;
    data_->bits = bitsPerPixel; // from the next SetFile
    return true;
}

// Rounds to the nearest millisecond: 1.2346 s becomes 1234.6 + 0.5, cut to 1235. On failure the
// seconds output is left untouched.
unsigned long CAVIFileFrameSequence::GetCurrentPos(double* seconds) {
    double position = 0.0;
    if (!data_->graph || !data_->graph->Position(position))
        return 0;
    if (seconds != nullptr)
        *seconds = position;
    return static_cast<unsigned long>(position * 1000.0 + 0.5);
}

// 0 stands both for no file and for a duration the graph cannot tell.
unsigned long CAVIFileFrameSequence::GetTotalTime() {
    double duration = 0.0;
    if (!data_->graph || !data_->graph->Duration(duration))
        return 0;
    return static_cast<unsigned long>(duration * 1000.0 + 0.5);
}

// The pointer is cast unchecked, so it must really have FrameCallback's signature. Function and
// user change together under the lock, so Take sees a matching pair. Null turns the calls off.
void CAVIFileFrameSequence::SetCallbackVideo(void* callback, void* user) {
    std::lock_guard hold(data_->lock);
    data_->callback = reinterpret_cast<FrameCallback>(callback);
    data_->user = user;
}

// ---- the edit ----

struct CAVIVideoEditData {
    mx::HWND notifyWindow = nullptr;
    unsigned notifyMessage = 1034;
    std::wstring sourcePath, outputPath;
    MediaRewrite::Hook video;

    std::mutex lock; // the rewrite and the finished flag, between Run and OnNotify
    std::condition_variable changed;
    std::unique_ptr<MediaRewrite> rewrite;
    bool finished = false;
    // Tells the two endings apart: finished is set by completion and by an error, this one only by
    // completion, and Run returns it.
    bool completed = false;

    // Takes the graph's waiting events, stopping it at its end; under lock.
    void TakeEvents();
};

// Empties the whole event queue, as one notification may stand for several events. A message
// handled after Run has ended finds no rewrite and does nothing.
void CAVIVideoEditData::TakeEvents() {
    if (!rewrite)
        return;
    GraphEvent event;
    while (rewrite->Graph().GetEvent(event)) {
        if (event.code == EC_COMPLETE || event.code == EC_ERRORABORT) {
            completed = event.code == EC_COMPLETE;
            finished = true;
        }
    }
    if (finished)
        rewrite->Graph().Stop();
}

CAVIVideoEdit::CAVIVideoEdit() : data_(new CAVIVideoEditData) {}

CAVIVideoEdit::~CAVIVideoEdit() {
    delete data_;
}

void CAVIVideoEdit::SetNotify(mx::HWND window, unsigned message) {
    data_->notifyWindow = window;
    data_->notifyMessage = message;
}

void CAVIVideoEdit::SetCallbackOnVideo(void* callback, void* user) {
    data_->video = {reinterpret_cast<AMCapFrameCallback>(callback), user};
}

// Opens the rewrite, starts its graph and sleeps until TakeEvents has seen the end. With a notify
// window only OnNotify takes events, so Run must not be called on that window's thread: it would
// block the very thread it waits for.
bool CAVIVideoEdit::Run(const wchar_t* sourcePath, const wchar_t* outputPath, int) {
    data_->sourcePath = sourcePath != nullptr ? sourcePath : L"";
    data_->outputPath = outputPath != nullptr ? outputPath : L"";
    std::unique_ptr<MediaRewrite> rewrite =
        MediaRewrite::Open(data_->sourcePath, data_->outputPath, data_->video, {});
    if (!rewrite)
        return false;
    header = rewrite->VideoHeader();
    // Each event is told to the notify window, whose thread takes it through OnNotify; without a window this
    // thread takes them.
    const mx::HWND window = data_->notifyWindow;
    const unsigned message = data_->notifyMessage;
    // The notifier takes no lock, because Run holds it while starting the graph. Window and
    // message are captured by value, so a later SetNotify affects only the next Run.
    rewrite->Graph().SetNotify([this, window, message] {
        // The parameter is this object's address, which OnNotify casts back, so the object must
        // outlive messages still in the queue.
        if (window != nullptr)
            mx::PostMessage(window, message, 0, reinterpret_cast<mx::LPARAM>(this));
        data_->changed.notify_all();
    });
    std::unique_lock hold(data_->lock);
    data_->rewrite = std::move(rewrite);
    data_->finished = data_->completed = false;
    bool ran = data_->rewrite->Graph().Run(kStateTimeoutMs) == S_OK;
    while (ran && !data_->finished) {
        if (window == nullptr)
            data_->TakeEvents();
        // Since the notifier signals without the lock, a signal can fall between the check and the
        // wait; the one-second limit makes the loop look again.
        if (!data_->finished)
            data_->changed.wait_for(hold, std::chrono::milliseconds(1000));
    }
    ran = ran && data_->completed;
    // Taken out under the lock but destroyed after it is released: a late OnNotify then finds null
    // and need not wait for the teardown.
    std::unique_ptr<MediaRewrite> done = std::move(data_->rewrite);
    hold.unlock();
    done.reset();
    return ran;
}

void CAVIVideoEdit::OnNotify(std::uint64_t instance) {
    auto* edit = reinterpret_cast<CAVIVideoEdit*>(instance);
    if (edit == nullptr)
        return;
    CAVIVideoEditData& data = *edit->data_;
    {
        std::lock_guard hold(data.lock);
        data.TakeEvents();
    }
    // Wakes Run, which rereads finished under the lock.
    data.changed.notify_all();
}
