// The graph's pipeline, its connections and its states.
#include "mxamcap/FilterGraph.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/base/Clock.h"

namespace {

// True only if every alternative is raw video. A camera that offers raw and JPEG counts as
// compressed here, and so do caps without structures.
bool IsRawVideo(const GstCaps* caps) {
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        if (!gst_structure_has_name(gst_caps_get_structure(caps, i), "video/x-raw"))
            return false;
    return gst_caps_get_size(caps) > 0;
}

// Judges by the first alternative alone. "image/" is included because JPEG frames from a camera
// are named image/jpeg.
bool IsVideo(const GstCaps* caps) {
    if (gst_caps_get_size(caps) == 0)
        return false;
    const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    return g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/");
}

bool IsAudio(const GstCaps* caps) {
    return gst_caps_get_size(caps) > 0 &&
           g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
}

amcap::CapsRef QueryCaps(GstPad* pad) {
    return amcap::CapsRef(gst_pad_query_caps(pad, nullptr));
}

amcap::ElementRef Make(const char* factory) {
    return amcap::ElementRef::Share(gst_element_factory_make(factory, nullptr));
}

// The returned pad already carries a reference for the caller, hence Adopt. The pad is null if the
// element has none of that name.
amcap::PadRef StaticPad(GstElement* element, const char* name) {
    return amcap::PadRef::Adopt(gst_element_get_static_pad(element, name));
}

} // namespace

FilterGraph::FilterGraph() : pipeline_(amcap::ElementRef::Share(gst_pipeline_new(nullptr))) {
    GstBus* bus = gst_element_get_bus(pipeline_.get());
    // From here on messages reach the handler on whichever thread posts them, with this graph as
    // their argument.
    gst_bus_set_sync_handler(bus, OnBusMessage, this, nullptr);
    gst_object_unref(bus);
    // Pairs with the acquire load in HandleMessage: a thread that reads true also sees the fully
    // built members.
    built_.store(true, std::memory_order_release);
}

FilterGraph::~FilterGraph() {
    // Done first, so that messages caused by the shutdown below find no owner to notify.
    SetNotify(nullptr);
    // Going to the null state joins every streaming thread, so no message arrives after it.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline_.get());
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    // What the streaming threads did with the graph's state, they did under its lock.
    std::lock_guard lock(mutex_);
}

bool FilterGraph::AddFilter(GstElement* filter, const std::string& name) {
    // An element can have only one parent, so one that already sits in a bin is refused.
    if (filter == nullptr || GST_OBJECT_PARENT(filter) != nullptr)
        return false;
    if (!name.empty()) {
        // The search also looks inside nested bins, and a match comes with a reference that must
        // be released.
        if (GstElement* taken = gst_bin_get_by_name(GST_BIN(pipeline_.get()), name.c_str())) {
            gst_object_unref(taken);
            return false;
        }
        // Renaming has to come before the add, since GStreamer refuses to rename an object that
        // has a parent.
        gst_object_set_name(GST_OBJECT(filter), name.c_str());
    }
    return gst_bin_add(GST_BIN(pipeline_.get()), filter);
}

bool FilterGraph::Contains(GstElement* filter) const {
    return filter != nullptr && GST_OBJECT_PARENT(filter) == GST_OBJECT(pipeline_.get());
}

// Taking out a filter also takes out the run of inserted elements attached to it. In camera,
// queue, videoconvert, sink, removing the sink removes videoconvert and then the queue, and stops
// at the camera because it is not in inserted_. A filter that is null or not in this graph is
// ignored.
void FilterGraph::RemoveFilter(GstElement* filter) {
    if (!Contains(filter))
        return;
    // Neighbours are collected first, because gst_bin_remove unlinks the pads and the peers could
    // no longer be found. The references keep the neighbours alive through the recursion.
    std::vector<amcap::ElementRef> neighbours;
    for (GList* pad = GST_ELEMENT_PADS(filter); pad != nullptr; pad = pad->next) {
        amcap::PadRef peer = amcap::PadRef::Adopt(gst_pad_get_peer(GST_PAD(pad->data)));
        if (!peer)
            continue;
        amcap::ElementRef neighbour = amcap::ElementRef::Adopt(gst_pad_get_parent_element(peer.get()));
        if (std::find(inserted_.begin(), inserted_.end(), neighbour.get()) != inserted_.end())
            neighbours.push_back(neighbour);
    }
    // inserted_ holds plain pointers, so the entry must go before the bin gives up its reference
    // and the element may be freed.
    inserted_.erase(std::remove(inserted_.begin(), inserted_.end(), filter), inserted_.end());
    // An element must be in the null state before its last reference goes, and the bin no longer
    // manages its state once it is removed.
    gst_element_set_state(filter, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_.get()), filter);
    for (const amcap::ElementRef& neighbour : neighbours)
        RemoveFilter(neighbour.get());
}

void FilterGraph::RemoveDownstream(GstElement* filter) {
    if (filter == nullptr)
        return;
    // The pads are gathered before anything is changed, because releasing a request pad alters the
    // list the iterator walks and would make it stop with a resync.
    std::vector<amcap::PadRef> outputs;
    GstIterator* pads = gst_element_iterate_src_pads(filter);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        outputs.push_back(amcap::PadRef::Share(GST_PAD(g_value_get_object(&item))));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    for (const amcap::PadRef& output : outputs) {
        amcap::PadRef peer = amcap::PadRef::Adopt(gst_pad_get_peer(output.get()));
        if (!peer)
            continue;
        amcap::ElementRef downstream = amcap::ElementRef::Adopt(gst_pad_get_parent_element(peer.get()));
        if (!Contains(downstream.get()))
            continue;
        // Recursing before the unlink empties the branch from its far end.
        RemoveDownstream(downstream.get());
        // The link is cut before downstream is removed. If filter is itself an inserted converter,
        // as it can be in the recursion, RemoveFilter would otherwise find it as a neighbour and
        // remove it too.
        gst_pad_unlink(output.get(), peer.get());
        // Only pads made on request are released, such as the outputs of a tee; always-pads stay
        // for the next connection.
        if (GstPadTemplate* padTemplate = GST_PAD_PAD_TEMPLATE(output.get());
            padTemplate != nullptr && GST_PAD_TEMPLATE_PRESENCE(padTemplate) == GST_PAD_REQUEST)
            gst_element_release_request_pad(filter, output.get());
        RemoveFilter(downstream.get());
    }
}

// Looks at existing unlinked pads first and requests a new one only if there is none. A requested
// pad stays on the filter until it is released.
amcap::PadRef FilterGraph::FreePad(GstElement* filter, GstPadDirection direction, MediaMajor major) {
    if (filter == nullptr)
        return {};
    const char* prefix = major == MediaMajor::Video ? "video" : major == MediaMajor::Audio ? "audio" : "";
    // An unconnected pad named for the stream's kind first (a writer's "video" or "audio" input), then any.
    amcap::PadRef found;
    // Pass 0 accepts only names that start with the prefix and pass 1 accepts any unlinked pad.
    // Without a prefix, pass 0 matches nothing.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        GstIterator* pads = direction == GST_PAD_SINK ? gst_element_iterate_sink_pads(filter)
                                                      : gst_element_iterate_src_pads(filter);
        GValue item = G_VALUE_INIT;
        while (!found && gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
            GstPad* pad = GST_PAD(g_value_get_object(&item));
            gchar* name = gst_pad_get_name(pad);
            if (!gst_pad_is_linked(pad) &&
                (pass == 1 || (prefix[0] != '\0' && g_str_has_prefix(name, prefix))))
                found = amcap::PadRef::Share(pad);
            g_free(name);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(pads);
    }
    if (found)
        return found;
    // The first request template is kept as a fallback, and one whose name fits the stream
    // replaces it and ends the search. For audio, with "video_%u" listed before "audio_%u", the
    // first is chosen provisionally and then gives way to the second.
    GstPadTemplate* chosen = nullptr;
    for (const GList* item = gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(filter));
         item != nullptr; item = item->next) {
        GstPadTemplate* candidate = GST_PAD_TEMPLATE(item->data);
        if (GST_PAD_TEMPLATE_DIRECTION(candidate) != direction ||
            GST_PAD_TEMPLATE_PRESENCE(candidate) != GST_PAD_REQUEST)
            continue;
        if (prefix[0] != '\0' && g_str_has_prefix(GST_PAD_TEMPLATE_NAME_TEMPLATE(candidate), prefix)) {
            chosen = candidate;
            break;
        }
        if (chosen == nullptr)
            chosen = candidate;
    }
    if (chosen == nullptr)
        return {};
    return amcap::PadRef::Adopt(gst_element_request_pad(filter, chosen, nullptr, nullptr));
}

amcap::ElementRef FilterGraph::MakeDecoder(const GstCaps* caps) {
    // Decoders ranked below marginal are not considered, since GStreamer does not mean them to be
    // picked automatically.
    GList* decoders =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    // FALSE asks only that the input formats overlap with caps, not that they cover them all.
    GList* fitting = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    // The comparison sorts the highest rank to the front, so the first entry is the one created.
    fitting = g_list_sort(fitting, gst_plugin_feature_rank_compare_func);
    amcap::ElementRef decoder;
    if (fitting != nullptr)
        decoder =
            amcap::ElementRef::Share(gst_element_factory_create(GST_ELEMENT_FACTORY(fitting->data), nullptr));
    // The lists hold references to the factories, so they are freed only after the element has
    // been made.
    gst_plugin_feature_list_free(fitting);
    gst_plugin_feature_list_free(decoders);
    return decoder;
}

// Adds all elements, links them one after another from output, and joins the last to input. If any
// step fails, the whole chain is taken out again.
bool FilterGraph::ConnectChain(GstPad* output, GstPad* input, const std::vector<amcap::ElementRef>& chain) {
    for (const amcap::ElementRef& element : chain) {
        // A null element stands for one that could not be made, such as a missing decoder.
        // RemoveFilter ignores null elements and those not added yet, so the cleanup can run over
        // the whole chain.
        if (!element || !AddFilter(element.get(), "")) {
            for (const amcap::ElementRef& added : chain)
                RemoveFilter(added.get());
            return false;
        }
        inserted_.push_back(element.get());
    }
    GstPad* from = output;
    // Holds the reference to the pad that from points to while the next link is made.
    amcap::PadRef keep;
    bool linked = true;
    for (const amcap::ElementRef& element : chain) {
        amcap::PadRef sink = StaticPad(element.get(), "sink");
        linked = linked && gst_pad_link(from, sink.get()) == GST_PAD_LINK_OK;
        keep = StaticPad(element.get(), "src");
        from = keep.get();
    }
    if (linked) {
        // Asked only after the chain is linked, so the answer reflects what output can deliver
        // through the converters.
        amcap::CapsRef offered = QueryCaps(from);
        amcap::CapsRef accepted = QueryCaps(input);
        linked = gst_caps_can_intersect(offered.get(), accepted.get()) &&
                 gst_pad_link(from, input) == GST_PAD_LINK_OK;
    }
    if (!linked) {
        // Detaches output first. If its element is itself in inserted_, RemoveFilter would
        // otherwise treat it as a neighbour and remove it with the chain.
        if (!chain.empty()) {
            amcap::PadRef first = StaticPad(chain.front().get(), "sink");
            gst_pad_unlink(output, first.get());
        }
        for (const amcap::ElementRef& element : chain)
            RemoveFilter(element.get());
    }
    return linked;
}

// Converters are added only if the two pads share no format. A JPEG camera into a raw input gets a
// decoder and videoconvert, with a queue in front when decouple is set. Audio gets conversion and
// resampling but no decoder, so compressed audio fails at the first link.
bool FilterGraph::Connect(GstPad* output, GstPad* input, bool decouple) {
    if (output == nullptr || input == nullptr)
        return false;
    amcap::CapsRef offered = QueryCaps(output);
    amcap::CapsRef accepted = QueryCaps(input);
    std::vector<amcap::ElementRef> chain;
    if (decouple)
        chain.push_back(Make("queue"));
    if (!gst_caps_can_intersect(offered.get(), accepted.get())) {
        if (IsVideo(offered.get())) {
            if (!IsRawVideo(offered.get()))
                chain.push_back(MakeDecoder(offered.get()));
            chain.push_back(Make("videoconvert"));
        } else if (IsAudio(offered.get())) {
            chain.push_back(Make("audioconvert"));
            chain.push_back(Make("audioresample"));
        } else {
            // A queue made above has not been added to the pipeline yet, so it goes away with
            // chain.
            return false;
        }
    }
    if (chain.empty())
        return gst_pad_link(output, input) == GST_PAD_LINK_OK;
    return ConnectChain(output, input, chain);
}

// An asynchronous change is waited for, at most timeoutMs; 5000 becomes 5,000,000,000 ns.
// No-preroll counts as success, because live sources deliver no data while paused.
HRESULT FilterGraph::ChangeState(GstState state, std::uint32_t timeoutMs) {
    const GstStateChangeReturn change = gst_element_set_state(pipeline_.get(), state);
    if (change == GST_STATE_CHANGE_ASYNC) {
        const GstStateChangeReturn settled =
            gst_element_get_state(pipeline_.get(), nullptr, nullptr, timeoutMs * GST_MSECOND);
        if (settled == GST_STATE_CHANGE_SUCCESS || settled == GST_STATE_CHANGE_NO_PREROLL)
            return S_OK;
        std::lock_guard lock(mutex_);
        // An error from the bus may already have stored the real cause, which the general text
        // must not overwrite.
        if (lastError_.empty())
            lastError_ = settled == GST_STATE_CHANGE_ASYNC ? "the graph did not settle in time"
                                                           : "the graph refused to change its state";
        return E_FAIL;
    }
    if (change != GST_STATE_CHANGE_FAILURE)
        return S_OK;
    std::lock_guard lock(mutex_);
    if (lastError_.empty())
        lastError_ = "the graph refused to change its state";
    return E_FAIL;
}

HRESULT FilterGraph::Run(std::uint32_t timeoutMs) {
    {
        // Cleared before the state changes, since streaming threads can report as soon as it
        // begins. An end left from the last run would make StopWhenReady return without waiting.
        std::lock_guard lock(mutex_);
        endSeen_ = false;
        errorSeen_ = false;
        lastError_.clear();
    }
    // A seek needs a prerolled pipeline, so the graph goes through Pause, which takes the
    // position, before it plays.
    if (pendingPosition_) {
        const HRESULT paused = Pause(timeoutMs);
        if (FAILED(paused))
            return paused;
    }
    return ChangeState(GST_STATE_PLAYING, timeoutMs);
}

HRESULT FilterGraph::Pause(std::uint32_t timeoutMs) {
    const HRESULT result = ChangeState(GST_STATE_PAUSED, timeoutMs);
    // A position asked for before the graph could move is taken once it stands still with its first frames.
    if (result == S_OK && pendingPosition_) {
        // The exchange empties the stored position before the seek, so it is tried once only. A
        // refused seek does not change the result of the pause.
        const double position = *std::exchange(pendingPosition_, std::nullopt);
        Seek(position, timeoutMs);
    }
    return result;
}

// Converts seconds to nanoseconds, so 1.5 becomes 1,500,000,000. True means the seek was accepted;
// the wait that follows is bounded and its outcome is not reported.
bool FilterGraph::Seek(double seconds, std::uint32_t timeoutMs) {
    const auto at = static_cast<gint64>(seconds * GST_SECOND);
    if (!gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME,
                                 static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at))
        return false;
    // The flush makes the graph fetch its first frames again.
    gst_element_get_state(pipeline_.get(), nullptr, nullptr, timeoutMs * GST_MSECOND);
    return true;
}

bool FilterGraph::Duration(double& seconds) const {
    gint64 duration = 0;
    // A negative duration means unknown. On false, seconds keeps the caller's value.
    if (!gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &duration) || duration < 0)
        return false;
    seconds = static_cast<double>(duration) / GST_SECOND;
    return true;
}

bool FilterGraph::Position(double& seconds) const {
    gint64 position = 0;
    if (!gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &position) || position < 0)
        return false;
    seconds = static_cast<double>(position) / GST_SECOND;
    return true;
}

bool FilterGraph::SetPosition(double seconds, std::uint32_t timeoutMs) {
    if (seconds < 0)
        return false;
    // Below paused there is no stream to move, so the position is only stored, replacing an
    // earlier one. True then means that it was noted, not that the media can seek to it.
    if (State() < GST_STATE_PAUSED) {
        pendingPosition_ = seconds;
        return true;
    }
    return Seek(seconds, timeoutMs);
}

// Adds up the counts of filter itself and of every element nested in it: two sources in a bin with
// 3 and 2 dropped frames give 5.
long FilterGraph::DroppedFrames(GstElement* filter) const {
    std::lock_guard lock(mutex_);
    long dropped = 0;
    for (const auto& [element, count] : dropped_)
        if (element.get() == filter ||
            gst_object_has_as_ancestor(GST_OBJECT(element.get()), GST_OBJECT(filter)))
            dropped += count;
    return dropped;
}

HRESULT FilterGraph::Stop() {
    // Ready ends the streaming but, unlike the null state, lets elements keep the resources they
    // opened.
    const bool stopped = gst_element_set_state(pipeline_.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    // The streaming threads are gone: what they reported and the owner has not taken yet tells of a run that
    // is over, and would otherwise reach the graph the owner builds next in this one.
    std::lock_guard lock(mutex_);
    events_.clear();
    return stopped ? S_OK : E_FAIL;
}

GstState FilterGraph::State() const {
    GstState state = GST_STATE_NULL;
    // With a timeout of 0 the call does not wait. During a change it gives the state reached so
    // far, not the target.
    gst_element_get_state(pipeline_.get(), &state, nullptr, 0);
    return state;
}

HRESULT FilterGraph::StopWhenReady(std::uint32_t timeoutMs) {
    bool ended = true;
    if (State() >= GST_STATE_PAUSED) {
        {
            // The flag is set before the end is sent, so HandleMessage cannot mistake that end for
            // a natural one. The lock is released again first, because messages are handled on the
            // posting thread, possibly this one, and take the same mutex.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // Each source ends its stream from its own thread once it can: a source whose stream waits on another
        // (a multiplexer holds a stream back until every input has data) is not waited for here. A source
        // that failed ends nothing, but its failure ends the wait.
        gst_element_send_event(pipeline_.get(), gst_event_new_eos());
        std::unique_lock lock(mutex_);
        // An end that arrived earlier in this run, or an error, satisfies the condition at once.
        mx::GetClock().WaitFor(lock, ended_, timeoutMs, [this] { return endSeen_ || errorSeen_; });
        // An error outweighs an end: if both were seen, the stop counts as failed.
        ended = endSeen_ && !errorSeen_;
        if (!ended && lastError_.empty())
            lastError_ = "the streams did not end in time";
    }
    // Stop takes mutex_ itself, so the lock of the wait must have gone out of scope by now.
    const HRESULT stopped = Stop();
    // The flag is reset only after Stop, so an end that arrives late, after a timeout, still
    // raises no event.
    std::lock_guard lock(mutex_);
    stopping_ = false;
    return ended && stopped == S_OK ? S_OK : E_FAIL;
}

// HandleMessage calls a copy outside the lock, so a thread that took its copy before the change
// still calls the old function.
void FilterGraph::SetNotify(std::function<void()> notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

bool FilterGraph::GetEvent(GraphEvent& event) {
    std::lock_guard lock(mutex_);
    if (events_.empty())
        return false;
    // Events leave in the order they were queued. When there are none, the caller's event is left
    // untouched.
    event = events_.front();
    events_.pop_front();
    return true;
}

std::string FilterGraph::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

GstBusSyncReply FilterGraph::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
    static_cast<FilterGraph*>(self)->HandleMessage(message);
    gst_message_unref(message); // a dropped message is the handler's to free
    // Every message is dropped after handling, so nothing collects in the bus's own queue and
    // popping messages from the bus finds none.
    return GST_BUS_DROP;
}

void FilterGraph::HandleMessage(GstMessage* message) {
    if (!built_.load(std::memory_order_acquire))
        return;
    // The whole message is handled under the graph's lock, which the destructor takes once the streaming
    // threads are gone; only the owner's notification runs outside it.
    std::unique_lock lock(mutex_);
    std::optional<GraphEvent> event;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        // The newest error replaces the stored text, while ChangeState and StopWhenReady only fill
        // in an empty one.
        lastError_ = error != nullptr ? error->message : "stream error";
        g_clear_error(&error);
        errorSeen_ = true;
        // Wakes StopWhenReady, which would otherwise wait out its full time for an end that a
        // failed stream may never send.
        ended_.notify_all();
        // Messages can also come from objects that are not elements, such as pads; the event then
        // has no source.
        GstObject* origin = GST_MESSAGE_SRC(message);
        event = GraphEvent{EC_ERRORABORT, E_FAIL, 0,
                           GST_IS_ELEMENT(origin) ? amcap::ElementRef::Share(GST_ELEMENT(origin))
                                                  : amcap::ElementRef()};
        break;
    }
    case GST_MESSAGE_QOS: {
        guint64 processed = 0, dropped = 0;
        GstFormat format = GST_FORMAT_UNDEFINED;
        gst_message_parse_qos_stats(message, &format, &processed, &dropped);
        GstObject* origin = GST_MESSAGE_SRC(message);
        // Statistics in other formats count time or samples, not frames, and are skipped.
        if (format != GST_FORMAT_BUFFERS || !GST_IS_ELEMENT(origin))
            break;
        const amcap::ElementRef element = amcap::ElementRef::Share(GST_ELEMENT(origin));
        auto known = std::find_if(dropped_.begin(), dropped_.end(),
                                  [&](const auto& entry) { return entry.first == element; });
        // Each report carries the element's running total, so it replaces the stored number.
        // Reports of 4 and then 7 leave 7, not 11.
        if (known == dropped_.end())
            dropped_.emplace_back(element, static_cast<long>(dropped));
        else
            known->second = static_cast<long>(dropped);
        break;
    }
    // The pipeline posts this once all its sinks have reached the end, so one message covers every
    // stream.
    case GST_MESSAGE_EOS:
        endSeen_ = true;
        ended_.notify_all();
        // The end of a stop is the graph's own doing, not an event.
        if (!stopping_)
            event = GraphEvent{EC_COMPLETE, 0, 0, {}};
        break;
    case GST_MESSAGE_STATE_CHANGED: {
        // Every element in the pipeline reports its own changes; only those of the pipeline itself
        // describe the graph.
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline_.get()))
            break;
        GstState oldState, newState, pending;
        gst_message_parse_state_changed(message, &oldState, &newState, &pending);
        // Only a pause from playing that ends there counts. A start passes from ready to paused,
        // and a stop passes through paused with ready still pending; neither raises the event.
        if (newState == GST_STATE_PAUSED && oldState == GST_STATE_PLAYING &&
            pending == GST_STATE_VOID_PENDING)
            event = GraphEvent{EC_PAUSED, 0, 0, {}};
        break;
    }
    default:
        break;
    }
    if (!event)
        return;
    events_.push_back(*event);
    // The function is copied under the lock and called after the unlock. The owner may call
    // GetEvent from it, which takes the same non-recursive mutex and would deadlock otherwise.
    const std::function<void()> notify = notify_;
    lock.unlock();
    if (notify)
        notify();
}
