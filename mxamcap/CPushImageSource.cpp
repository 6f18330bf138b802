// The push source element: a bin of two application sources behind the pads "OutputVideo" and
// "OutputAudio". Frames are kept as GStreamer lays them out (top row first, rows padded to 4 bytes, which is
// a bottom-up picture's rows in the other order), so a frame put twice is not converted twice.
#include "mxamcap/CPushImageSource.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "mxamcap/CaptureUtilities.h"
#include "mxamcap/MediaType.h"

namespace {

// Feeds frames and sound blocks into a GStreamer pipeline from two application sources wrapped in
// one bin, each with a Pin holding its last data, format and counters. The put methods fill the
// Pin under its lock and call Send, which derives the times from the running index and ignores the
// caller's time. With a pull callback, NeedData fetches further data from the client instead.
// CountOut counts the buffers that leave, which is what WaitDelivered waits for. ChangeState sets
// the stopping flag that ends both kinds of waiting.
constexpr std::uint64_t kUnitsPerSecond = 10000000; // stream times in 100 ns units

// One pad's data, counters and times, under its lock.
struct Pin {
    // Client threads and the pipeline's streaming thread both use these fields.
    std::mutex lock;
    std::condition_variable delivered;
    GstElement* appsrc = nullptr; // owned by the bin
    bool video = true;
    std::uint64_t duration = kUnitsPerSecond / 25; // of a frame or of the last sound block
    // Also the index of the next frame or block. It moves together with sent, from which NeedData
    // numbers what it pulls.
    std::uint64_t put = 0;                         // frames or blocks put
    std::uint64_t sent = 0;                        // buffers handed to the application source
    // The difference to sent is what still waits in the application source.
    std::uint64_t out = 0;                         // buffers that left the element
    bool stopping = false;                         // the element stops running: pulls end
    CPushImageSource::PullCallback callback = nullptr;
    void* user = nullptr;
    std::wstring type = L"BMP";
    // Video: the last frame, top row first; audio: the last block.
    std::vector<std::uint8_t> data;
    int width = 0, height = 0, bits = 0, stride = 0;
    mx::WAVEFORMATEX format{};
    bool hasFormat = false;

    // Start times follow on from one another while duration stays the same: at 25 fps it is
    // 400000, so frame 3 starts at 1200000, or 0.12 s.
    std::uint64_t StartOf(std::uint64_t index) const { return index * duration; }
    // Hands a buffer of data's bytes to the application source at the times of sample index; under lock.
    void Send(std::uint64_t index, const std::uint8_t* bytes, std::size_t size) {
        // The bytes are copied into the buffer, so data can be overwritten by the next frame while
        // this one is still queued.
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        gst_buffer_fill(buffer, 0, bytes, size);
        // GStreamer counts in nanoseconds, hence the factor 100: 400000 units become 40000000 ns,
        // or 40 ms.
        GST_BUFFER_PTS(buffer) = StartOf(index) * 100;
        GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
        GST_BUFFER_DURATION(buffer) = duration * 100;
        ++sent;
        // The application source takes over the buffer, so it must not be released here.
        gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
    }
};

// The parent must stay the first member, because GObject casts the instance to it. The pins are
// held by pointer since GObject allocates the instance as raw zeroed memory and runs no C++
// constructors.
struct MXPushImageSource {
    GstBin parent;
    Pin* pins; // video, audio
};

struct MXPushImageSourceClass {
    GstBinClass parentClass;
};

// The macro defines the type function and the parent class pointer, and expects the class_init and
// init functions below under exactly these names.
G_DEFINE_TYPE(MXPushImageSource, mx_push_image_source, GST_TYPE_BIN)

Pin& VideoPin(GstElement* source) {
    return reinterpret_cast<MXPushImageSource*>(source)->pins[0];
}
Pin& AudioPin(GstElement* source) {
    return reinterpret_cast<MXPushImageSource*>(source)->pins[1];
}
// The pin look-up casts without a check, so the public methods call this first; it also turns away
// null.
bool IsPushSource(GstElement* source) {
    return source != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(source, mx_push_image_source_get_type());
}

// The depth picks the GStreamer format whose bytes lie as in a bitmap: blue first, with the fourth
// byte of 32 bits ignored. Other depths give null, by which PutImage refuses them.
const char* VideoFormatOf(int bits) {
    switch (bits) {
    case 8:
        return "GRAY8";
    case 24:
        return "BGR";
    case 32:
        return "BGRx";
    default:
        return nullptr;
    }
}

void SetVideoCaps(Pin& pin) {
    // The rate is worked back from the rounded duration, so caps and timestamps agree: 400000
    // units give 25/1.
    gint numerator = 0, denominator = 1;
    gst_util_double_to_fraction(static_cast<double>(kUnitsPerSecond) / static_cast<double>(pin.duration),
                                &numerator, &denominator);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, VideoFormatOf(pin.bits),
                                        "width", G_TYPE_INT, pin.width, "height", G_TYPE_INT, pin.height,
                                        "framerate", GST_TYPE_FRACTION, numerator, denominator, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(pin.appsrc), caps);
    // The application source keeps its own reference to the caps.
    gst_caps_unref(caps);
}

// With a pull callback the source asks it for each buffer after the first frame (sound from the first block
// on), again after a millisecond while it has nothing new; the element's stop ends the asking. Without one
// the puts feed the source.
void NeedData(GstAppSrc*, guint, gpointer data) {
    Pin& pin = *static_cast<Pin*>(data);
    std::unique_lock lock(pin.lock);
    // Video waits for a first put frame, because that supplies the size and caps. Sound needs only
    // a known block size, which PutSound sets even with null samples.
    while (pin.callback != nullptr && !pin.data.empty() && (pin.sent > 0 || !pin.video) && !pin.stopping) {
        const std::uint64_t index = pin.sent;
        // The callback fills a buffer of its own, since data must not be touched without the lock.
        std::vector<std::uint8_t> buffer(pin.data.size());
        // The callback gets seconds: at 25 fps, index 1 is asked for as 0.04 to 0.08.
        const double start = static_cast<double>(pin.StartOf(index)) / kUnitsPerSecond;
        const double end = static_cast<double>(pin.StartOf(index + 1)) / kUnitsPerSecond;
        const CPushImageSource::PullCallback callback = pin.callback;
        void* user = pin.user;
        // The client's code runs without the lock. It may take long or call a put method, which
        // would deadlock on this non-recursive mutex.
        lock.unlock();
        const int result = callback(user, start, end, buffer.data(), static_cast<int>(buffer.size()));
        lock.lock();
        // A result of 2 ends the stream and 0 delivers the buffer; other values mean nothing new
        // yet and lead to another try.
        if (result == 2) {
            gst_app_src_end_of_stream(GST_APP_SRC(pin.appsrc));
            return;
        }
        // The size is compared again because a sound block of another length may have been put
        // while the lock was free.
        if (result == 0 && buffer.size() == pin.data.size()) {
            if (pin.video) // the callback's rows are bottom-up
                for (int y = 0; y < pin.height; ++y)
                    std::memcpy(pin.data.data() + static_cast<std::size_t>(y) * pin.stride,
                                buffer.data() + static_cast<std::size_t>(pin.height - 1 - y) * pin.stride,
                                static_cast<std::size_t>(pin.stride));
            else
                pin.data = buffer;
            pin.put = index + 1;
            pin.Send(index, pin.data.data(), pin.data.size());
            return;
        }
        // Sleeping without the lock lets puts and SetStopping get in between two tries.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
}

// Runs in the streaming thread as a buffer leaves the application source. The waiters are woken
// after the lock is released, so they can take it at once, and the buffer passes on unchanged.
GstPadProbeReturn CountOut(GstPad*, GstPadProbeInfo*, gpointer data) {
    Pin& pin = *static_cast<Pin*>(data);
    {
        std::lock_guard lock(pin.lock);
        ++pin.out;
    }
    pin.delivered.notify_all();
    return GST_PAD_PROBE_OK;
}

void SetStopping(MXPushImageSource* self, bool stopping) {
    for (int i = 0; i < 2; ++i) {
        Pin& pin = self->pins[i];
        {
            // Setting the flag under the lock keeps a waiter from missing it between testing its
            // condition and falling asleep.
            std::lock_guard lock(pin.lock);
            pin.stopping = stopping;
        }
        pin.delivered.notify_all();
    }
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    auto* self = reinterpret_cast<MXPushImageSource*>(element);
    // The flag has to be set before the parent's change of state, which waits for the streaming
    // thread; a NeedData loop still asking its callback would hold that up. On the way up it is
    // cleared before streaming begins.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
        SetStopping(self, true);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        SetStopping(self, false);
    return GST_ELEMENT_CLASS(mx_push_image_source_parent_class)->change_state(element, transition);
}

void Finalize(GObject* object) {
    delete[] reinterpret_cast<MXPushImageSource*>(object)->pins;
    // The parent's finalize must come last, because it ends with the instance itself being freed.
    G_OBJECT_CLASS(mx_push_image_source_parent_class)->finalize(object);
}

void mx_push_image_source_class_init(MXPushImageSourceClass* klass) {
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "PushImage Source Filter", "Source/Video",
                                          "Delivers the pictures and sound blocks put into it", "Murvex");
    // The formats listed here must match the names VideoFormatOf returns. The templates are static
    // because the class goes on using them.
    static GstStaticPadTemplate videoTemplate =
        GST_STATIC_PAD_TEMPLATE(CPushImageSource::kVideoPad, GST_PAD_SRC, GST_PAD_ALWAYS,
                                GST_STATIC_CAPS("video/x-raw, format=(string){ GRAY8, BGR, BGRx }"));
    static GstStaticPadTemplate audioTemplate =
        GST_STATIC_PAD_TEMPLATE(CPushImageSource::kAudioPad, GST_PAD_SRC, GST_PAD_ALWAYS,
                                GST_STATIC_CAPS("audio/x-raw, layout=(string)interleaved"));
    gst_element_class_add_static_pad_template(elementClass, &videoTemplate);
    gst_element_class_add_static_pad_template(elementClass, &audioTemplate);
    elementClass->change_state = ChangeState;
    G_OBJECT_CLASS(klass)->finalize = Finalize;
}

void mx_push_image_source_init(MXPushImageSource* self) {
    // Index 0 is video and index 1 audio, as VideoPin and AudioPin expect. The array never moves,
    // so the pin addresses given to the callbacks stay valid until Finalize.
    self->pins = new Pin[2];
    self->pins[1].video = false;
    const char* names[2] = {CPushImageSource::kVideoPad, CPushImageSource::kAudioPad};
    for (int i = 0; i < 2; ++i) {
        Pin& pin = self->pins[i];
        pin.appsrc = gst_element_factory_make("appsrc", nullptr);
        // Time format is needed because Send stamps the buffers with times. A limit of 0 bytes
        // means the queue is never regarded as full.
        g_object_set(pin.appsrc, "format", GST_FORMAT_TIME, "max-bytes", guint64{0}, nullptr);
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = NeedData;
        gst_app_src_set_callbacks(GST_APP_SRC(pin.appsrc), &callbacks, &pin, nullptr);
        gst_bin_add(GST_BIN(self), pin.appsrc);
        GstPad* target = gst_element_get_static_pad(pin.appsrc, "src");
        gst_pad_add_probe(target, GST_PAD_PROBE_TYPE_BUFFER, CountOut, &pin, nullptr);
        // A pad inside a bin cannot be linked from outside, so a ghost pad shows it under the
        // public name.
        GstPad* ghost = gst_ghost_pad_new_from_template(
            names[i], target, gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), names[i]));
        // gst_element_get_static_pad returned a reference of our own; the ghost pad holds another.
        gst_object_unref(target);
        gst_element_add_pad(GST_ELEMENT(self), ghost);
    }
}

} // namespace

GType CPushImageSource::Type() {
    return mx_push_image_source_get_type();
}

// The result is empty while the factory is not registered, which CPushImageAVI takes as the sign
// to register and try again.
amcap::ElementRef CPushImageSource::Create() {
    return amcap::ElementRef::Share(gst_element_factory_make(kFactoryName, nullptr));
}

bool CPushImageSource::SetFrameRate(GstElement* source, float framesPerSecond) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!IsPushSource(source) || !(framesPerSecond > 0.0f))
        return false;
    Pin& pin = VideoPin(source);
    std::lock_guard lock(pin.lock);
    // Adding 0.5 rounds to the nearest unit: 30 fps gives 333333.
    pin.duration = static_cast<std::uint64_t>(static_cast<double>(kUnitsPerSecond) / framesPerSecond + 0.5);
    // Before the first frame there is no size to put into the caps, so PutImage sets them later.
    if (pin.bits != 0)
        SetVideoCaps(pin);
    return true;
}

void CPushImageSource::SetType(GstElement* source, const std::wstring& type) {
    if (!IsPushSource(source))
        return;
    Pin& pin = VideoPin(source);
    std::lock_guard lock(pin.lock);
    pin.type = type;
}

std::wstring CPushImageSource::GetType(GstElement* source) {
    if (!IsPushSource(source))
        return {};
    Pin& pin = VideoPin(source);
    std::lock_guard lock(pin.lock);
    return pin.type;
}

bool CPushImageSource::PutBitmapFile(GstElement* source, const mx::BYTE* bytes, int length, double time) {
    mx::Image picture;
    return length > 0 && ImageFromBytes(picture, bytes, static_cast<std::size_t>(length)) &&
           PutImage(source, picture, time);
}

bool CPushImageSource::PutImage(GstElement* source, const mx::Image& picture, double) {
    if (!IsPushSource(source) || picture.IsNull() || VideoFormatOf(picture.BitsPerPixel()) == nullptr)
        return false;
    Pin& pin = VideoPin(source);
    std::lock_guard lock(pin.lock);
    // A depth of 0 means no frame has been put yet. The first one fixes size, depth and row length
    // for the element's whole life, and later frames must match.
    if (pin.bits == 0) {
        pin.width = picture.Width();
        pin.height = picture.Height();
        pin.bits = picture.BitsPerPixel();
        pin.stride = picture.Stride();
        pin.data.resize(static_cast<std::size_t>(pin.stride) * pin.height);
        SetVideoCaps(pin);
    } else if (picture.Width() != pin.width || picture.Height() != pin.height ||
               picture.BitsPerPixel() != pin.bits) {
        return false;
    }
    for (int y = 0; y < pin.height; ++y)
        std::memcpy(pin.data.data() + static_cast<std::size_t>(y) * pin.stride, picture.Row(y),
                    static_cast<std::size_t>(pin.stride));
    // The index is taken before it is raised, so the first frame is number 0 and starts at time 0.
    pin.Send(pin.put++, pin.data.data(), pin.data.size());
    return true;
}

bool CPushImageSource::PutPixels(GstElement* source, const void* pixels, int width, int height,
                                 int bitsPerPixel, double) {
    if (!IsPushSource(source) || pixels == nullptr)
        return false;
    Pin& pin = VideoPin(source);
    std::lock_guard lock(pin.lock);
    // Raw pixels never set the format themselves: a picture must have gone through PutImage first,
    // since the row length used below comes from it.
    if (pin.bits == 0 || width != pin.width || height != pin.height || bitsPerPixel != pin.bits)
        return false;
    // Bottom-up rows, each padded to 4 bytes as in a bitmap.
    const auto* rows = static_cast<const std::uint8_t*>(pixels);
    // Turns the row order round: with 3 rows, the stored row 0 comes from the caller's row 2.
    for (int y = 0; y < pin.height; ++y)
        std::memcpy(pin.data.data() + static_cast<std::size_t>(y) * pin.stride,
                    rows + static_cast<std::size_t>(pin.height - 1 - y) * pin.stride,
                    static_cast<std::size_t>(pin.stride));
    pin.Send(pin.put++, pin.data.data(), pin.data.size());
    return true;
}

bool CPushImageSource::PutSound(GstElement* source, const mx::WAVEFORMATEX& format, const void* samples,
                                int length, double) {
    const char* sampleFormat = PcmFormatName(format.wBitsPerSample);
    if (!IsPushSource(source) || format.wFormatTag != 1 || format.nAvgBytesPerSec == 0 ||
        format.nChannels == 0 || format.nSamplesPerSec == 0 || sampleFormat == nullptr || length < 0)
        return false;
    Pin& pin = AudioPin(source);
    std::lock_guard lock(pin.lock);
    // The first 16 bytes are all the fields before cbSize, so a different cbSize alone does not
    // count as a new format.
    if (!pin.hasFormat || std::memcmp(&pin.format, &format, 16) != 0) {
        pin.format = format;
        pin.format.cbSize = 0; // plain PCM has no extra format bytes
        pin.hasFormat = true;
        GstCaps* caps =
            gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, sampleFormat, "layout", G_TYPE_STRING,
                                "interleaved", "rate", G_TYPE_INT, static_cast<int>(format.nSamplesPerSec),
                                "channels", G_TYPE_INT, static_cast<int>(format.nChannels), nullptr);
        gst_app_src_set_caps(GST_APP_SRC(pin.appsrc), caps);
        gst_caps_unref(caps);
    }
    // A length of 0 is a way to announce the format without a block.
    if (length == 0)
        return true;
    // The duration follows from the byte rate: 17640 bytes at 176400 bytes per second last 0.1 s,
    // or 1000000 units.
    pin.duration = static_cast<std::uint64_t>(
        static_cast<double>(length) * kUnitsPerSecond / format.nAvgBytesPerSec + 0.5);
    pin.data.resize(static_cast<std::size_t>(length));
    // Without samples the block size and duration are still kept, which is all NeedData needs to
    // start pulling sound.
    if (samples != nullptr) {
        std::memcpy(pin.data.data(), samples, pin.data.size());
        pin.Send(pin.put++, pin.data.data(), pin.data.size());
    }
    return true;
}

void CPushImageSource::SetVideoCallback(GstElement* source, PullCallback callback, void* user) {
    if (!IsPushSource(source))
        return;
    Pin& pin = VideoPin(source);
    std::lock_guard lock(pin.lock);
    // A null callback ends the pulling and leaves the feeding to the puts.
    pin.callback = callback;
    pin.user = user;
}

void CPushImageSource::SetAudioCallback(GstElement* source, PullCallback callback, void* user) {
    if (!IsPushSource(source))
        return;
    Pin& pin = AudioPin(source);
    std::lock_guard lock(pin.lock);
    pin.callback = callback;
    pin.user = user;
}

void CPushImageSource::WaitDelivered(GstElement* source, unsigned timeoutMs) {
    if (!IsPushSource(source))
        return;
    // The pins are waited for one after the other, each with the full timeout, so the call can
    // take twice timeoutMs. It returns quietly on a timeout or when the element stops.
    for (Pin* pin : {&AudioPin(source), &VideoPin(source)}) {
        std::unique_lock lock(pin->lock);
        pin->delivered.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [pin] { return pin->out >= pin->sent || pin->stopping; });
    }
}

void CPushImageSource::EndOfStream(GstElement* source) {
    if (!IsPushSource(source))
        return;
    // The end is queued behind the buffers already pushed, so they are still delivered. Both
    // sources must end, because a multiplexer finishes only when all its inputs have.
    for (Pin* pin : {&AudioPin(source), &VideoPin(source)})
        gst_app_src_end_of_stream(GST_APP_SRC(pin->appsrc));
}
