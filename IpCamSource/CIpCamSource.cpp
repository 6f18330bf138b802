// The camera source element over GStreamer's push source.
#include "IpCamSource/CIpCamSource.h"

#include <gst/base/gstpushsrc.h>

#include <memory>
#include <mutex>

#include "IpCamSource/CIpCamSourceStream.h"
#include "IpCamSource/ReaderSupport.h"
#include "platform/base/Text.h"
#include "platform/net/Address.h"

namespace {

// Implements a live push source that turns the stream of one camera entry into timed buffers.
// Setting the index builds a new stream for that entry, starting the element starts its reader,
// and each fill waits for the sample's time on the pipeline clock and then copies the latest
// picture. The state lock guards the stream object, while a separate wait lock guards only the
// pending clock wait and the flushing flag. No lock is held during the wait itself, so that
// unlocking can cancel it at once. Times inside the stream are in units of 100 ns and are
// multiplied by 100 for GStreamer.
enum { PROP_0, PROP_INDEX };

// Kept behind a pointer because GObject allocates the element as zeroed memory and runs no C++
// constructors or destructors on it. It is made in the instance initialiser and deleted in
// Finalize.
struct SourceState {
    // Serialises making and destroying the stream with what reads it.
    std::recursive_mutex lock;
    unsigned index = 0;
    std::unique_ptr<CIpCamSourceStream> stream;

    // Samples before the start of the stream (a negative tShift) need a segment that starts later than 0:
    // its start is the first sample's distance from 0, so that running times stay the stream's times.
    std::int64_t segmentStartNs = 0;
    // Set by Start and cleared by the first Fill, so the segment goes out once per start and ahead
    // of the first sample.
    bool segmentPending = false;

    std::mutex waitLock; // the pacing wait, which unlock cancels
    // Not null only while WaitForRunningTime has a wait under way. That function owns the
    // reference; Unlock merely unschedules the id.
    GstClockID wait = nullptr;
    // Stays set from Unlock to UnlockStop, so a wait that is about to begin is refused as well as
    // one in progress.
    bool flushing = false;
};

struct IpCamSourceElement {
    GstPushSrc parent;
    // Published once when the element is made, read by GStreamer's threads with an acquiring load.
    SourceState* state;
};

struct IpCamSourceElementClass {
    GstPushSrcClass parentClass;
};

G_DEFINE_TYPE(IpCamSourceElement, mx_ipcam_source, GST_TYPE_PUSH_SRC)

SourceState& StateOf(gpointer element) {
    return *__atomic_load_n(&reinterpret_cast<IpCamSourceElement*>(element)->state, __ATOMIC_ACQUIRE);
}

// The stream with the filter lock held for as long as it is used, so that it cannot go meanwhile.
class LockedStream {
public:
    // As a temporary it holds the lock until the end of the full expression, so a reference such
    // as the one from Entry() must not be kept beyond that statement unless the LockedStream is a
    // named object.
    explicit LockedStream(gpointer element) : state_(StateOf(element)), lock_(state_.lock) {}
    CIpCamSourceStream* operator->() const { return state_.stream.get(); }
    SourceState& State() const { return state_; }

private:
    // Has to be declared before lock_, since members are initialised in declaration order and the
    // lock is taken through the state.
    SourceState& state_;
    std::lock_guard<std::recursive_mutex> lock_;
};

void LoadEntry(SourceState& state, unsigned index) {
    std::lock_guard lock(state.lock);
    state.index = index;
    // The old stream is destroyed first, which ends its reader, so the old and the new stream
    // never exist side by side. Assigning the new one directly would build it before releasing the
    // old.
    state.stream.reset();
    state.stream = std::make_unique<CIpCamSourceStream>(LoadIpCamSourceEntry(index));
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* property) {
    if (id != PROP_INDEX) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
        return;
    }
    // The stream of a running element stays as it is.
    if (GST_STATE(object) >= GST_STATE_PAUSED) {
        GST_WARNING_OBJECT(object, "the camera index changes only while the source is not running");
        return;
    }
    // Setting the index it already has still loads the entry anew and replaces the stream.
    LoadEntry(StateOf(object), g_value_get_uint(value));
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* property) {
    if (id != PROP_INDEX) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
        return;
    }
    SourceState& state = StateOf(object);
    std::lock_guard lock(state.lock);
    g_value_set_uint(value, state.index);
}

GstCaps* GetCaps(GstBaseSrc* source, GstCaps* filter) {
    GstCaps* caps = CIpCamSourceStream::MediaCaps(LockedStream(source)->Entry());
    if (filter != nullptr) {
        // The filter comes first so that its order of preference wins. The result is a new
        // reference, possibly to empty caps, so the stream's own caps are released.
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

gboolean SetCaps(GstBaseSrc* source, GstCaps* caps) {
    return LockedStream(source)->CheckMediaType(caps) ? TRUE : FALSE;
}

// One pool of buffers of the sample size; a pool that grants less fails the negotiation.
gboolean DecideAllocation(GstBaseSrc* source, GstQuery* query) {
    // Includes the row padding: 639 pixels take 1917 bytes, padded to 1920 per row.
    const auto size = static_cast<guint>(LockedStream(source)->SampleSize());
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstBufferPool* pool = nullptr;
    guint offered = 0;
    guint min = 0;
    guint max = 0;
    // Remembered separately from the pool pointer, because a proposal may carry a size and limits
    // without a pool. Its slot in the query is then overwritten rather than a second one added.
    const bool suggested = gst_query_get_n_allocation_pools(query) > 0;
    if (suggested)
        gst_query_parse_nth_allocation_pool(query, 0, &pool, &offered, &min, &max);
    if (pool == nullptr)
        pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    // At least one buffer is asked for even if the proposal says 0; a maximum of 0 means no limit.
    gst_buffer_pool_config_set_params(config, caps, size, std::max(min, 1u), max);
    // A pool that cannot take the configuration exactly may adjust it instead, so the second
    // attempt starts from what the pool now holds and goes on only if that still meets the
    // requested values.
    if (!gst_buffer_pool_set_config(pool, config)) {
        config = gst_buffer_pool_get_config(pool);
        if (!gst_buffer_pool_config_validate_params(config, caps, size, std::max(min, 1u), max) ||
            !gst_buffer_pool_set_config(pool, config)) {
            gst_object_unref(pool);
            return FALSE;
        }
    }
    config = gst_buffer_pool_get_config(pool);
    guint granted = 0;
    gst_buffer_pool_config_get_params(config, nullptr, &granted, nullptr, nullptr);
    gst_structure_free(config);
    if (granted < size) {
        gst_object_unref(pool);
        return FALSE;
    }
    if (suggested)
        gst_query_set_nth_allocation_pool(query, 0, pool, size, std::max(min, 1u), max);
    else
        gst_query_add_allocation_pool(query, pool, size, 1, max);
    // The query holds its own reference to the pool.
    gst_object_unref(pool);
    return TRUE;
}

gboolean Start(GstBaseSrc* source) {
    const LockedStream stream(source);
    const IpCamSourceEntry& entry = stream->Entry();
    // Written as a negated comparison so that a rate that is not a number is refused too. The size
    // limits match those under which the stream allocates its frame, so a started element has one.
    if (!(entry.fps > 0.0f) || entry.w <= 0 || entry.h <= 0 || entry.w > ipcam::kMaxOutputWidth ||
        entry.h > ipcam::kMaxOutputHeight) {
        GST_ELEMENT_ERROR(source, RESOURCE, SETTINGS,
                          ("IP camera %u (%s) has no usable picture: %d x %d at %g frames per second "
                           "(1 x 1 to %d x %d at more than 0).",
                           entry.index, mx::WideToUtf8(entry.name).c_str(), entry.w, entry.h, entry.fps,
                           ipcam::kMaxOutputWidth, ipcam::kMaxOutputHeight),
                          ("address %s", mx::WideToUtf8(mx::AddressForDisplay(entry.url)).c_str()));
        return FALSE;
    }
    stream->StartReader();
    // Read only after StartReader, which sets the stream time to the entry's shift. A shift of
    // -500 ms gives -5,000,000 units here and a segment start of 500,000,000 ns.
    const std::int64_t first = stream->StreamTime();
    stream.State().segmentStartNs = first < 0 ? -first * 100 : 0;
    stream.State().segmentPending = first < 0;
    return TRUE;
}

gboolean Stop(GstBaseSrc* source) {
    LockedStream(source)->StopReader();
    return TRUE;
}

gboolean Unlock(GstBaseSrc* source) {
    SourceState& state = StateOf(source);
    std::lock_guard lock(state.waitLock);
    state.flushing = true;
    // Done under the wait lock, so the waiter cannot release the id in the meantime.
    if (state.wait != nullptr)
        gst_clock_id_unschedule(state.wait);
    return TRUE;
}

gboolean UnlockStop(GstBaseSrc* source) {
    SourceState& state = StateOf(source);
    std::lock_guard lock(state.waitLock);
    state.flushing = false;
    return TRUE;
}

// A live source delivers a sample no earlier than its running time.
GstFlowReturn WaitForRunningTime(GstBaseSrc* source, GstClockTime runningTime) {
    // Without a clock the sample goes out unpaced.
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(source));
    if (clock == nullptr)
        return GST_FLOW_OK;
    SourceState& state = StateOf(source);
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(source));
    // The clock counts absolute time, so the running time is added to the base time of the
    // element.
    GstClockID wait = gst_clock_new_single_shot_id(clock, base + runningTime);
    gst_object_unref(clock);
    {
        std::lock_guard lock(state.waitLock);
        // The flag is tested under the same lock that publishes the id. An Unlock therefore either
        // is noticed here or finds the id to cancel; with two separate steps it could fall between
        // them and the wait would run its full length.
        if (state.flushing) {
            gst_clock_id_unref(wait);
            return GST_FLOW_FLUSHING;
        }
        state.wait = wait;
    }
    const GstClockReturn result = gst_clock_id_wait(wait, nullptr);
    {
        std::lock_guard lock(state.waitLock);
        // Withdrawn under the lock before the reference is dropped, so Unlock never reaches a
        // released id.
        state.wait = nullptr;
    }
    gst_clock_id_unref(wait);
    // A time already past also counts as success, so a late sample is delivered immediately.
    return result == GST_CLOCK_UNSCHEDULED ? GST_FLOW_FLUSHING : GST_FLOW_OK;
}

GstFlowReturn Fill(GstPushSrc* push, GstBuffer* buffer) {
    GstBaseSrc* source = GST_BASE_SRC(push);
    std::int64_t segmentStart = 0;
    std::int64_t start = 0;
    {
        // This scope ends before the wait and releases the state lock.
        const LockedStream stream(source);
        SourceState& state = stream.State();
        segmentStart = state.segmentStartNs;
        if (state.segmentPending) {
            GstSegment segment;
            gst_segment_init(&segment, GST_FORMAT_TIME);
            segment.start = static_cast<guint64>(segmentStart);
            segment.position = segment.start;
            gst_base_src_new_segment(source, &segment);
            state.segmentPending = false;
        }
        // Only read here; FillBuffer is what advances it. A cancelled wait thus consumes no sample
        // time.
        start = stream->StreamTime() * 100;
    }
    // The wait holds no lock: unlock cancels it.
    if (start > 0) {
        const GstFlowReturn waited = WaitForRunningTime(source, static_cast<GstClockTime>(start));
        if (waited != GST_FLOW_OK)
            return waited;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return GST_FLOW_ERROR;
    CIpCamSourceStream::SampleTimes times;
    // Copied after the wait, so the sample carries the newest picture at its delivery time rather
    // than the one from before it.
    const bool filled = LockedStream(source)->FillBuffer(map.data, map.size, times);
    gst_buffer_unmap(buffer, &map);
    if (!filled) {
        GST_ELEMENT_ERROR(source, STREAM, FAILED, ("The sample buffer cannot hold a picture."), (nullptr));
        return GST_FLOW_ERROR;
    }
    // The segment start shifts negative stream times to 0 or above. With a shift of -500 ms the
    // first sample gets 500,000,000 - 500,000,000 = 0, and the sample at stream time 0 gets
    // 500,000,000 ns, which is the segment start and so running time 0.
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(segmentStart + times.start * 100);
    GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>((times.end - times.start) * 100);
    if (times.discontinuity)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    return GST_FLOW_OK;
}

gboolean Query(GstBaseSrc* source, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        // Reports a live source with one frame interval as both minimum and maximum latency: at 25
        // frames per second 400,000 units, or 40 ms.
        const auto frame = static_cast<GstClockTime>(LockedStream(source)->AvgTimePerFrame() * 100);
        gst_query_set_latency(query, TRUE, frame, frame);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(mx_ipcam_source_parent_class)->query(source, query);
}

void Finalize(GObject* object) {
    SourceState* state =
        __atomic_load_n(&reinterpret_cast<IpCamSourceElement*>(object)->state, __ATOMIC_ACQUIRE);
    {
        // After the last user of the stream has let go of the filter lock.
        std::lock_guard lock(state->lock);
        state->stream.reset();
    }
    // The guard above must have been released by now, since the mutex it unlocks is part of the
    // state.
    delete state;
    G_OBJECT_CLASS(mx_ipcam_source_parent_class)->finalize(object);
}

void mx_ipcam_source_class_init(IpCamSourceElementClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    // GObject checks the range before it calls SetProperty, so only indexes from 0 to 19 arrive
    // there.
    g_object_class_install_property(
        objectClass, PROP_INDEX,
        g_param_spec_uint(
            "index", "Camera index", "The IP camera entry the source streams", 0, kIpCamSourceTemplates - 1,
            0,
            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));

    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "IpCamSource", "Source/Video",
                                          "An IP camera of the machine's camera entries", "Murvex");
    // The static template must outlive this call. Its largest size repeats kMaxOutputWidth and
    // kMaxOutputHeight and has to change together with them.
    static GstStaticPadTemplate sourceTemplate = GST_STATIC_PAD_TEMPLATE(
        "src", GST_PAD_SRC, GST_PAD_ALWAYS,
        GST_STATIC_CAPS("video/x-raw, format=(string)BGR, width=(int)[1,1920], height=(int)[1,1080], "
                        "framerate=(fraction)[0/1,2147483647/1]"));
    gst_element_class_add_static_pad_template(elementClass, &sourceTemplate);

    GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(klass);
    baseClass->get_caps = GetCaps;
    baseClass->set_caps = SetCaps;
    baseClass->decide_allocation = DecideAllocation;
    baseClass->start = Start;
    baseClass->stop = Stop;
    baseClass->unlock = Unlock;
    baseClass->unlock_stop = UnlockStop;
    baseClass->query = Query;
    // With only fill provided, the base class allocates the buffers itself, using the pool settled
    // in DecideAllocation.
    GST_PUSH_SRC_CLASS(klass)->fill = Fill;
}

void mx_ipcam_source_init(IpCamSourceElement* element) {
    auto* state = new SourceState;
    // Entry 0 matches the default of the property. Loading it here means there is a stream from
    // the beginning, which is why LockedStream does not test for null.
    LoadEntry(*state, 0);
    // Stored only once the state is complete; the release pairs with the acquiring load in
    // StateOf, so another thread that sees the pointer sees the finished state.
    __atomic_store_n(&element->state, state, __ATOMIC_RELEASE);
    gst_base_src_set_live(GST_BASE_SRC(element), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(element), GST_FORMAT_TIME);
}

} // namespace

GType CIpCamSource::Type() {
    return mx_ipcam_source_get_type();
}
