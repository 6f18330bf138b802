// The device's source bin, its format and its stream control.
#include "mxamcap/CaptureSource.h"

#include <algorithm>

namespace {

// Wraps a device's element and a caps filter in a bin and exposes the filter's output as the bin's
// "capture" pad. Bind builds this chain and picks a first format; SetFormat later narrows the
// offered caps to one fixed format, which goes both to the filter and to current_, where GetFormat
// reads it. A probe on the pad decides for each buffer or buffer list whether it passes, using a
// time window that ControlStream writes and the streaming thread reads.
bool HasProperty(GstElement* element, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

// The structures of caps that are raw video, or all of them when none is.
amcap::CapsRef RawFirst(const GstCaps* caps) {
    // The merge takes over both the caps and the structure passed to it, hence the copied
    // structure and the reassigned pointer.
    GstCaps* raw = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        if (gst_structure_has_name(gst_caps_get_structure(caps, i), "video/x-raw"))
            raw = gst_caps_merge_structure(raw, gst_structure_copy(gst_caps_get_structure(caps, i)));
    // A camera that offers only JPEG, or a sound device, still needs candidates, so everything is
    // kept here.
    if (gst_caps_is_empty(raw)) {
        gst_caps_unref(raw);
        return amcap::CapsRef(gst_caps_copy(caps));
    }
    return amcap::CapsRef(raw);
}

// One fixed format of caps, as near as they allow to the given frame size, frame rate, sample rate and
// channel count.
amcap::CapsRef FixateNear(const GstCaps* caps, int width, int height, int fpsN, int fpsD, int rate,
                          int channels) {
    // Truncation keeps the first structure only, so the order of the caps decides which one is
    // fixed. The caps must not be empty, which both callers see to beforehand.
    GstCaps* fixed = gst_caps_truncate(gst_caps_copy(caps));
    fixed = gst_caps_make_writable(fixed);
    GstStructure* s = gst_caps_get_structure(fixed, 0);
    // Fields the structure lacks are skipped, so one list serves video and audio alike.
    for (const auto& [field, value] :
         {std::pair{"width", width}, {"height", height}, {"rate", rate}, {"channels", channels}})
        if (gst_structure_has_field(s, field))
            gst_structure_fixate_field_nearest_int(s, field, value);
    if (gst_structure_has_field(s, "framerate"))
        gst_structure_fixate_field_nearest_fraction(s, "framerate", fpsN, fpsD);
    // Settles whatever is still open, such as a list of pixel formats, and takes over the caps.
    return amcap::CapsRef(gst_caps_fixate(fixed));
}

// What a device delivers until told otherwise: raw video at or near 640 x 480 and 30 frames per second, or
// audio near 44,100 Hz mono.
amcap::CapsRef DefaultFormat(const GstCaps* offered) {
    amcap::CapsRef candidates = RawFirst(offered);
    amcap::CapsRef vga(gst_caps_from_string("video/x-raw, width=640, height=480; image/jpeg, width=640, "
                                            "height=480"));
    // Picks out the structures that allow exactly 640 x 480. Without this, a device listing 1920 x
    // 1080 first and 640 x 480 second would start at 1920 x 1080, because FixateNear looks at the
    // first structure only. For audio the intersection is empty and the candidates are used as
    // they are.
    amcap::CapsRef sized(gst_caps_intersect(candidates.get(), vga.get()));
    const GstCaps* chosen = gst_caps_is_empty(sized.get()) ? candidates.get() : sized.get();
    return FixateNear(chosen, 640, 480, 30, 1, 44100, 1);
}

} // namespace

std::shared_ptr<CaptureSource> CaptureSource::Bind(const DeviceMoniker& device, HRESULT& result) {
    amcap::ElementRef element = device.BindToObject(result);
    if (!element)
        return nullptr;
    std::shared_ptr<CaptureSource> source(new CaptureSource);
    source->devicePath_ = device.DevicePath();
    source->source_ = element;
    source->bin_ = amcap::ElementRef::Share(gst_bin_new(nullptr));
    source->format_ = amcap::ElementRef::Share(gst_element_factory_make("capsfilter", nullptr));
    gst_bin_add_many(GST_BIN(source->bin_.get()), element.get(), source->format_.get(), nullptr);
    gst_element_link(element.get(), source->format_.get());
    // The static pad comes with a reference of its own, given back once the ghost pad has been
    // made. The ghost pad is needed because a pad inside a bin cannot be linked directly to
    // elements outside it.
    GstPad* inner = gst_element_get_static_pad(source->format_.get(), "src");
    source->capturePad_ = amcap::PadRef::Share(gst_ghost_pad_new("capture", inner));
    gst_object_unref(inner);
    gst_element_add_pad(source->bin_.get(), source->capturePad_.get());
    // The probe owns a heap copy of the shared pointer, deleted together with the probe, so the
    // window outlives this object if the pad does. Only buffers and buffer lists are asked for,
    // which is why events are not held back.
    gst_pad_add_probe(
        source->capturePad_.get(),
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), OnBuffer,
        new std::shared_ptr<Window>(source->passed_),
        [](gpointer window) { delete static_cast<std::shared_ptr<Window>*>(window); });

    // With absent, empty or unrestricted caps no default is chosen: the filter stays open and
    // GetFormat fails until a SetFormat succeeds.
    source->offered_ = device.Caps();
    if (source->offered_ && !gst_caps_is_empty(source->offered_.get()) &&
        !gst_caps_is_any(source->offered_.get())) {
        source->current_ = DefaultFormat(source->offered_.get());
        g_object_set(source->format_.get(), "caps", source->current_.get(), nullptr);
    }
    result = S_OK;
    return source;
}

HRESULT CaptureSource::GetFormat(AM_MEDIA_TYPE& type) const {
    if (!current_)
        return E_FAIL;
    type = MediaTypeFromCaps(current_.get());
    return S_OK;
}

std::vector<AM_MEDIA_TYPE> CaptureSource::OfferedFormats() const {
    std::vector<AM_MEDIA_TYPE> formats;
    if (!offered_ || gst_caps_is_any(offered_.get()))
        return formats;
    // Takes over the candidate, fixes it and drops it when its kind is unknown or the same subtype
    // and format are already listed.
    auto add = [&](GstCaps* candidate) {
        amcap::CapsRef fixed(gst_caps_fixate(candidate));
        AM_MEDIA_TYPE type = MediaTypeFromCaps(fixed.get());
        const bool known = std::any_of(formats.begin(), formats.end(), [&](const AM_MEDIA_TYPE& other) {
            return other.subtype == type.subtype && other.format == type.format;
        });
        if (!known && type.majortype != MediaMajor::Null)
            formats.push_back(std::move(type));
    };
    for (guint i = 0; i < gst_caps_get_size(offered_.get()); ++i) {
        const GstStructure* offered = gst_caps_get_structure(offered_.get(), i);
        if (g_str_has_prefix(gst_structure_get_name(offered), "audio/x-raw")) {
            // Sound devices offer ranges; the usual rates of 16-bit sound within them are listed.
            for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000})
                for (const int channels : {1, 2}) {
                    GstCaps* wanted =
                        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate",
                                            G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr);
                    GstCaps* one = gst_caps_new_full(gst_structure_copy(offered), nullptr);
                    // The intersection leaves its inputs alone, so both are released here, while
                    // the result is either released or handed to add.
                    GstCaps* both = gst_caps_intersect(one, wanted);
                    gst_caps_unref(one);
                    gst_caps_unref(wanted);
                    if (gst_caps_is_empty(both))
                        gst_caps_unref(both);
                    else
                        add(both);
                }
            continue;
        }
        // Works on a copy, as the offered caps must stay as they are. A fixed size stays, while a
        // range is pinned near 640 x 480, so 160 to 1920 wide becomes 640.
        GstStructure* video = gst_structure_copy(offered);
        for (const auto& [field, value] : {std::pair{"width", 640}, {"height", 480}})
            if (gst_structure_has_field(video, field))
                gst_structure_fixate_field_nearest_int(video, field, value);
        if (gst_structure_has_field(video, "framerate"))
            gst_structure_fixate_field_nearest_fraction(video, "framerate", 30, 1);
        add(gst_caps_new_full(video, nullptr));
    }
    return formats;
}

bool CaptureSource::OffersCompressedVideo() const {
    if (!offered_)
        return false;
    for (guint i = 0; i < gst_caps_get_size(offered_.get()); ++i) {
        const gchar* name = gst_structure_get_name(gst_caps_get_structure(offered_.get(), i));
        // Every video type but raw counts, for example video/x-h264.
        if (g_str_has_prefix(name, "image/") ||
            (g_str_has_prefix(name, "video/") && !g_str_equal(name, "video/x-raw")))
            return true;
    }
    return false;
}

HRESULT CaptureSource::SetFormat(const AM_MEDIA_TYPE& type) {
    if (!offered_)
        return E_FAIL;
    amcap::CapsRef requested = CapsFromMediaType(type);
    // The frame rate is only a wish and would otherwise empty the intersection. Asked for 25 where
    // the device offers 15 and 30 at that size, it is removed here and FixateNear then settles on
    // 30.
    GstCaps* withoutRate = gst_caps_copy(requested.get());
    for (guint i = 0; i < gst_caps_get_size(withoutRate); ++i)
        gst_structure_remove_field(gst_caps_get_structure(withoutRate, i), "framerate");
    amcap::CapsRef candidates(gst_caps_intersect(offered_.get(), withoutRate));
    gst_caps_unref(withoutRate);
    if (gst_caps_is_empty(candidates.get()))
        return E_FAIL;
    // These stay in force when the request names no frame rate, since a failed lookup leaves them
    // unchanged.
    int fpsN = 30, fpsD = 1;
    if (const GstStructure* s =
            gst_caps_get_size(requested.get()) > 0 ? gst_caps_get_structure(requested.get(), 0) : nullptr)
        gst_structure_get_fraction(s, "framerate", &fpsN, &fpsD);
    int width = 640, height = 480, rate = 44100, channels = 1;
    if (const VIDEOINFOHEADER* vih = type.VideoInfo()) {
        width = vih->bmiHeader.biWidth;
        // A negative height marks a picture stored top-down; -480 means 480 lines.
        height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    }
    if (const mx::WAVEFORMATEX* wfx = type.WaveFormat()) {
        rate = static_cast<int>(wfx->nSamplesPerSec);
        channels = wfx->nChannels;
    }
    // Reached only with a match, so a refused request leaves both current_ and the filter alone.
    current_ = FixateNear(RawFirst(candidates.get()).get(), width, height, fpsN, fpsD, rate, channels);
    g_object_set(format_.get(), "caps", current_.get(), nullptr);
    return S_OK;
}

void CaptureSource::SuggestAllocatorProperties(int buffers, int bytesPerBuffer, int bytesPerSecond) {
    if (bytesPerSecond <= 0 || bytesPerBuffer <= 0)
        return;
    // Microseconds per buffer: 4410 bytes at 88200 bytes per second are 50000, and four such
    // buffers make a buffer-time of 200000. The 64-bit type prevents overflow in the product and
    // is also the width these properties expect from a variadic call.
    const gint64 latencyUs = static_cast<gint64>(bytesPerBuffer) * 1000000 / bytesPerSecond;
    GstElement* element = source_.get();
    if (HasProperty(element, "latency-time"))
        g_object_set(element, "latency-time", latencyUs, "buffer-time", latencyUs * buffers, nullptr);
    else if (HasProperty(element, "samplesperbuffer") && current_) {
        const AM_MEDIA_TYPE type = MediaTypeFromCaps(current_.get());
        // This element counts samples across all channels, so 4410 bytes of 16-bit mono become
        // 2205.
        if (const mx::WAVEFORMATEX* wfx = type.WaveFormat(); wfx != nullptr && wfx->nBlockAlign > 0)
            g_object_set(element, "samplesperbuffer", bytesPerBuffer / wfx->nBlockAlign, nullptr);
    }
}

void CaptureSource::ControlStream(std::int64_t start, std::int64_t stop) {
    // Converts 100 ns units to the nanoseconds of running time: 10,000,000 becomes one second.
    passed_->start = start > 0 ? start * 100 : 0;
    // kNever is tested first; as a negative number it would otherwise become 0, which holds back
    // everything.
    passed_->stop = stop == kNever ? kNever : (stop > 0 ? stop * 100 : 0);
}

GstPadProbeReturn CaptureSource::OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer window) {
    const Window& passed = **static_cast<std::shared_ptr<Window>*>(window);
    // Each bound is loaded once, so all the tests below see the same values even if ControlStream
    // runs meanwhile.
    const std::int64_t start = passed.start, stop = passed.stop;
    if (start == 0 && stop == kNever)
        return GST_PAD_PROBE_OK;
    if (stop == 0)
        return GST_PAD_PROBE_DROP;
    // For a list, the first buffer's time decides for the whole list.
    GstBuffer* buffer = (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) != 0
                            ? gst_buffer_list_get(GST_PAD_PROBE_INFO_BUFFER_LIST(info), 0)
                            : GST_PAD_PROBE_INFO_BUFFER(info);
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    guint64 running = GST_CLOCK_TIME_NONE;
    if (buffer != nullptr && event != nullptr) {
        const GstSegment* segment = nullptr;
        // The segment belongs to the event, so the event is released only after the running time
        // has been worked out.
        gst_event_parse_segment(event, &segment);
        running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    }
    if (event != nullptr)
        gst_event_unref(event);
    // A buffer without a usable time, or one that arrives before any segment, cannot be placed in
    // the window and passes.
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return GST_PAD_PROBE_OK;
    const auto time = static_cast<std::int64_t>(running);
    // The start is included and the stop is not: with a window from 1 s to 2 s, a frame at exactly
    // 2 s is dropped.
    return time >= start && (stop == kNever || time < stop) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}
