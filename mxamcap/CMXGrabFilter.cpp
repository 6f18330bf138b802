// The grab filter element, its grabber objects and the samples its callbacks see.
#include "mxamcap/CMXGrabFilter.h"

#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

// Shows each buffer of a GStreamer stream to the registered callbacks, which may change it in
// place before it moves on. Negotiation comes first: TransformCaps narrows the caps to the media
// type held in the element's state, and SetCaps stores the type agreed on and marks it as new.
// TransformIp then takes that type and the video layout under typeLock, wraps the buffer in a
// BufferSample and delivers it to each grabber under grabbersLock. Grabbers enter and leave the
// shared list by themselves as they are made and destroyed.
struct GrabFilterAccess {
    static void Deliver(CGrabFilterGrabber& grabber, double sampleTime, IMediaSample& sample) {
        if (grabber.callback_ != nullptr && grabber.callbackMode_ == 0)
            grabber.callback_->SampleCB(sampleTime, &sample);
    }
};

namespace {

// The C++ side of one grab filter element.
struct GrabFilterState {
    // Guards the grabber list and the grabbers' callbacks; held while the callbacks run.
    std::recursive_mutex grabbersLock;
    // The pointers own nothing. Each grabber adds itself in its constructor and removes itself in
    // its destructor, so none stays here past its life.
    std::vector<CGrabFilterGrabber*> grabbers;

    // Guards the media type and what is known of the connected stream.
    std::mutex typeLock;
    // One slot serves both directions: it holds the type the client asked for until SetCaps
    // replaces it with the type of the connection.
    AM_MEDIA_TYPE mediaType;
    bool typeChanged = false;
    std::optional<GstVideoInfo> videoInfo; // for raw video
};

// The parent struct must stay the first member, because GObject uses one pointer for the element
// and all its base types.
struct MXGrabFilterElement {
    GstBaseTransform parent;
    // Published once when the element is made; GStreamer hands the element to its streaming threads in ways
    // of its own, so the threads take it with an acquiring load.
    GrabFilterState* state;
};

struct MXGrabFilterElementClass {
    GstBaseTransformClass parentClass;
};

G_DEFINE_TYPE(MXGrabFilterElement, mx_grab_filter, GST_TYPE_BASE_TRANSFORM)

GrabFilterState& StateOf(gpointer element) {
    return *__atomic_load_n(&reinterpret_cast<MXGrabFilterElement*>(element)->state, __ATOMIC_ACQUIRE);
}

// These formats keep a picture in a single plane of whole-byte pixels, so rows can be copied as
// blocks. Video in other formats is offered as the buffer's plain bytes.
bool IsBitmapFormat(GstVideoFormat format) {
    switch (format) {
    case GST_VIDEO_FORMAT_BGR:
    case GST_VIDEO_FORMAT_BGRx:
    case GST_VIDEO_FORMAT_BGRA:
    case GST_VIDEO_FORMAT_RGB15:
    case GST_VIDEO_FORMAT_RGB16:
    case GST_VIDEO_FORMAT_GRAY8:
        return true;
    default:
        return false;
    }
}

// A buffer of the stream as a callback sees it; the buffer is mapped on first use.
class BufferSample final : public IMediaSample {
public:
    // The buffer is borrowed without a reference of its own, so a sample must not outlive the
    // TransformIp call that made it.
    BufferSample(GstBuffer* buffer, const std::optional<GstVideoInfo>& videoInfo,
                 std::optional<AM_MEDIA_TYPE> newType)
        : buffer_(buffer), newType_(std::move(newType)) {
        if (videoInfo && IsBitmapFormat(GST_VIDEO_INFO_FORMAT(&*videoInfo))) {
            info_ = *videoInfo;
            // The pixel stride is in bytes: BGR has 3 and gives 24 bits, BGRx has 4 and gives 32,
            // and RGB15 has 2 and gives 16 although one bit is unused.
            bits_ = static_cast<int>(GST_VIDEO_INFO_COMP_PSTRIDE(&info_, 0)) * 8;
            dibStride_ = DibStride(GST_VIDEO_INFO_WIDTH(&info_), bits_);
            bitmap_ = true;
        }
    }
    ~BufferSample() override {
        // Pointers from GetPointer end here, with the mapping they came from.
        if (frameMapped_)
            gst_video_frame_unmap(&frame_);
        if (bufferMapped_)
            gst_buffer_unmap(buffer_, &map_);
    }
    BufferSample(const BufferSample&) = delete;
    BufferSample& operator=(const BufferSample&) = delete;

    long GetSize() override {
        // The size follows from the layout alone, without mapping: a BGR frame of 5 x 2 has
        // 15-byte rows padded to 16, so 32 bytes.
        if (bitmap_)
            return static_cast<long>(dibStride_) * GST_VIDEO_INFO_HEIGHT(&info_);
        return MapBuffer() ? static_cast<long>(map_.size) : 0;
    }
    bool GetMediaType(AM_MEDIA_TYPE& type) override {
        // The type stays in the sample after it is read, so each grabber that gets this sample can
        // learn of the change.
        if (!newType_)
            return false;
        type = *newType_;
        return true;
    }
    bool IsLaidOutForClient() override { return !bitmap_; }
    std::uint8_t* GetPointer() override {
        if (bitmap_)
            return MapFrame() ? static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, 0)) : nullptr;
        return MapBuffer() ? map_.data : nullptr;
    }
    void CopyOut(std::uint8_t* destination) override {
        if (!bitmap_) {
            if (MapBuffer())
                std::memcpy(destination, map_.data, map_.size);
            return;
        }
        if (!MapFrame())
            return;
        ForEachRow([&](std::uint8_t* frameRow, std::size_t dibOffset, std::size_t bytes) {
            std::memcpy(destination + dibOffset, frameRow, bytes);
        });
    }
    void CopyIn(const std::uint8_t* source) override {
        if (!bitmap_) {
            if (MapBuffer())
                std::memcpy(map_.data, source, map_.size);
            return;
        }
        if (!MapFrame())
            return;
        ForEachRow([&](std::uint8_t* frameRow, std::size_t dibOffset, std::size_t bytes) {
            std::memcpy(frameRow, source + dibOffset, bytes);
        });
    }

private:
    // Visits each frame row with the offset of the same picture row in the bottom-up bitmap.
    template <typename Visit> void ForEachRow(Visit visit) {
        // Frame rows run top-down and bitmap rows bottom-up: with 480 rows, frame row 0 belongs at
        // offset 479 * dibStride_. The two strides may differ, so only the pixel bytes are visited
        // and the bitmap's padding is left alone.
        const int height = GST_VIDEO_FRAME_HEIGHT(&frame_);
        const int frameStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame_, 0);
        auto* rows = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, 0));
        const std::size_t bytes = static_cast<std::size_t>(GST_VIDEO_FRAME_WIDTH(&frame_)) * (bits_ / 8);
        for (int y = 0; y < height; ++y)
            visit(rows + static_cast<std::ptrdiff_t>(y) * frameStride,
                  static_cast<std::size_t>(height - 1 - y) * dibStride_, bytes);
    }
    bool MapFrame() {
        // A read-write mapping needs a writable buffer, which the base class provides because the
        // element works in place with passthrough off. A failed mapping is tried again on the next
        // use.
        if (!frameMapped_)
            frameMapped_ = gst_video_frame_map(&frame_, &info_, buffer_, GST_MAP_READWRITE);
        return frameMapped_;
    }
    bool MapBuffer() {
        if (!bufferMapped_)
            bufferMapped_ = gst_buffer_map(buffer_, &map_, GST_MAP_READWRITE);
        return bufferMapped_;
    }

    GstBuffer* buffer_;
    std::optional<AM_MEDIA_TYPE> newType_;
    bool bitmap_ = false;
    GstVideoInfo info_{};
    int bits_ = 0;
    int dibStride_ = 0;
    GstVideoFrame frame_{};
    bool frameMapped_ = false;
    GstMapInfo map_{};
    bool bufferMapped_ = false;
};

GstCaps* AllowedCaps(GrabFilterState& state) {
    std::lock_guard lock(state.typeLock);
    // The caps handle is a temporary that ends with this statement, so the caller gets a reference
    // of its own and has to drop it.
    return gst_caps_ref(CapsFromMediaType(state.mediaType).get());
}

// The direction is ignored because both pads carry the same caps.
GstCaps* TransformCaps(GstBaseTransform* trans, GstPadDirection, GstCaps* caps, GstCaps* filter) {
    GstCaps* allowed = AllowedCaps(StateOf(trans));
    GstCaps* result = gst_caps_intersect(caps, allowed);
    gst_caps_unref(allowed);
    if (filter != nullptr) {
        // With the filter as the first operand, the result keeps the filter's order of preference.
        GstCaps* filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = filtered;
    }
    return result;
}

gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps*) {
    GrabFilterState& state = StateOf(trans);
    std::lock_guard lock(state.typeLock);
    state.mediaType = MediaTypeFromCaps(incaps);
    state.typeChanged = true;
    GstVideoInfo info;
    // The layout is dropped for anything but raw video, so a later stream is not read with the
    // picture size of an earlier one.
    if (state.mediaType.majortype == MediaMajor::Video && gst_video_info_from_caps(&info, incaps))
        state.videoInfo = info;
    else
        state.videoInfo.reset();
    return TRUE;
}

GstFlowReturn TransformIp(GstBaseTransform* trans, GstBuffer* buffer) {
    GrabFilterState& state = StateOf(trans);
    double sampleTime = 0.0;
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        // A source may deliver samples before the start of its stream: their times are negative.
        guint64 streamTime = 0;
        const int sign = gst_segment_to_stream_time_full(&trans->segment, GST_FORMAT_TIME,
                                                         GST_BUFFER_PTS(buffer), &streamTime);
        sampleTime = sign * static_cast<double>(streamTime) / GST_SECOND;
    }
    std::optional<AM_MEDIA_TYPE> newType;
    std::optional<GstVideoInfo> videoInfo;
    {
        // The type is taken and its mark cleared under one lock, so a change is reported with one
        // buffer only. The lock is let go before the callbacks run, since a callback may ask for
        // GetConnectedMediaType, which takes the same lock.
        std::lock_guard lock(state.typeLock);
        if (state.typeChanged)
            newType = state.mediaType;
        state.typeChanged = false;
        videoInfo = state.videoInfo;
    }
    BufferSample sample(buffer, videoInfo, std::move(newType));
    std::lock_guard lock(state.grabbersLock);
    // Grabbers are served in the order they were made, and each sees the changes of those before
    // it. What a callback returns is dropped, so it cannot end the stream.
    for (CGrabFilterGrabber* grabber : state.grabbers)
        GrabFilterAccess::Deliver(*grabber, sampleTime, sample);
    return GST_FLOW_OK;
}

void Finalize(GObject* object) {
    // The state has to go before the parent's finalize runs, because that call frees the memory
    // the pointer is read from.
    delete __atomic_load_n(&reinterpret_cast<MXGrabFilterElement*>(object)->state, __ATOMIC_ACQUIRE);
    G_OBJECT_CLASS(mx_grab_filter_parent_class)->finalize(object);
}

void mx_grab_filter_class_init(MXGrabFilterElementClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "MXGrabFilter", "Filter/Video",
                                          "Hands every sample to its grabbers' callbacks", "Murvex");
    static GstStaticPadTemplate sinkTemplate =
        GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    static GstStaticPadTemplate srcTemplate =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    // Both pads accept any caps by template; the real limit is applied in TransformCaps.
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
    transformClass->transform_caps = TransformCaps;
    transformClass->set_caps = SetCaps;
    transformClass->transform_ip = TransformIp;
    // Input and output caps are the same here, so leaving this on would switch the element to
    // passthrough, where buffers are not made writable for the callbacks.
    transformClass->passthrough_on_same_caps = FALSE;
}

void mx_grab_filter_init(MXGrabFilterElement* element) {
    __atomic_store_n(&element->state, new GrabFilterState, __ATOMIC_RELEASE);
    // The callbacks may change the frame, so the filter writes in place and never passes buffers through.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(element), TRUE);
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(element), FALSE);
}

} // namespace

CGrabFilterGrabber::CGrabFilterGrabber(GstElement* filter) : filter_(amcap::ElementRef::Share(filter)) {
    // StateOf casts without a check, so the filter must be a grab filter element; QueryGrabber
    // tests this before it makes a grabber.
    GrabFilterState& state = StateOf(filter);
    std::lock_guard lock(state.grabbersLock);
    state.grabbers.push_back(this);
}

CGrabFilterGrabber::~CGrabFilterGrabber() {
    // The member filter_ is released only after this body, so the state and its lock last until
    // the lock is let go, even when this grabber held the last reference.
    GrabFilterState& state = StateOf(filter_.get());
    std::lock_guard lock(state.grabbersLock);
    state.grabbers.erase(std::remove(state.grabbers.begin(), state.grabbers.end(), this),
                         state.grabbers.end());
}

HRESULT CGrabFilterGrabber::SetMediaType(const AM_MEDIA_TYPE* type) {
    if (type == nullptr)
        return E_POINTER;
    GrabFilterState& state = StateOf(filter_.get());
    std::lock_guard lock(state.typeLock);
    // This takes effect when caps are next negotiated; a stream already connected is not
    // renegotiated by it.
    state.mediaType = *type;
    return S_OK;
}

HRESULT CGrabFilterGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) const {
    if (type == nullptr)
        return E_POINTER;
    GrabFilterState& state = StateOf(filter_.get());
    std::lock_guard lock(state.typeLock);
    *type = state.mediaType;
    return S_OK;
}

HRESULT CGrabFilterGrabber::SetCallback(ISampleGrabberCB* callback, int mode) {
    GrabFilterState& state = StateOf(filter_.get());
    // The lock is held while callbacks run, so a call from another thread waits for them. Once it
    // returns, the earlier callback gets no further samples from this grabber. The lock is
    // recursive, so a callback may also make this call itself.
    std::lock_guard lock(state.grabbersLock);
    callback_ = callback;
    callbackMode_ = mode;
    return S_OK;
}

GType CMXGrabFilter::Type() {
    return mx_grab_filter_get_type();
}

amcap::ElementRef CMXGrabFilter::Create() {
    return amcap::ElementRef::Share(gst_element_factory_make(kFactoryName, nullptr));
}

std::shared_ptr<CGrabFilterGrabber> CMXGrabFilter::QueryGrabber(GstElement* filter) {
    if (filter == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(filter, Type()))
        return nullptr;
    return std::make_shared<CGrabFilterGrabber>(filter);
}
