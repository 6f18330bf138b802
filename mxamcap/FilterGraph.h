// A capture window's graph: one GStreamer pipeline, the filters (elements) added to it, the connections
// between them, and running and stopping it with bounded waits. The pipeline's bus becomes the graph's event
// queue, whose owner hears of each new event through a notification (the window's graph-event message).
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mxamcap/GstHandles.h"
#include "mxamcap/MediaType.h"

// Graph event codes.
constexpr long EC_COMPLETE = 1;   // every stream has ended
constexpr long EC_ERRORABORT = 3; // a stream stopped on an error; param1 the failure code
constexpr long EC_PAUSED = 14;    // the graph reached the paused state
constexpr long EC_DISPLAY_CHANGED = 22;
constexpr long EC_DEVICE_LOST = 31; // a capture device went away; source the device's filter, param2 0

struct GraphEvent {
    long code = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;
    amcap::ElementRef source; // the element that reported an error
};

class FilterGraph {
public:
    FilterGraph();
    ~FilterGraph();
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    GstElement* Pipeline() const { return pipeline_.get(); }

    // Adds a filter under a name of its own (an empty name lets GStreamer name it); false when the name is
    // taken or the filter is in another graph.
    bool AddFilter(GstElement* filter, const std::string& name);
    bool Contains(GstElement* filter) const;
    // Stops the filter and takes it out of the graph with its connections, and with the converters and
    // queues that Connect put into those connections.
    void RemoveFilter(GstElement* filter);
    // Removes every filter downstream of filter, deepest first; filter itself stays.
    void RemoveDownstream(GstElement* filter);
    // Connects an output to an input, putting the converters between them that their formats need (and a
    // decoder in front of compressed video); decouple puts a queue first, so that the input runs on a thread
    // of its own. False, with nothing left behind, when the two cannot meet.
    bool Connect(GstPad* output, GstPad* input, bool decouple = false);

    // A free input (direction GST_PAD_SINK) or output of a filter: its unconnected always-pad, or a new
    // request pad (a muxer's for the stream's major type). Null when it has none.
    static amcap::PadRef FreePad(GstElement* filter, GstPadDirection direction, MediaMajor major);
    // The highest-ranked decoder for caps, or null.
    static amcap::ElementRef MakeDecoder(const GstCaps* caps);

    // Runs (or pauses) the graph; S_OK once it got there within the time, else E_FAIL with the reason in
    // LastError().
    HRESULT Run(std::uint32_t timeoutMs);
    HRESULT Pause(std::uint32_t timeoutMs);
    // Ends every stream at its source and waits until the ends reach every sink, so that files are completed,
    // then stops. E_FAIL when a stream failed or the ends did not arrive in time; the graph is stopped in any
    // case.
    HRESULT StopWhenReady(std::uint32_t timeoutMs);
    // Stops at once (what is on its way is dropped, and so are the events not yet taken).
    HRESULT Stop();
    GstState State() const;

    // The media's duration and the position of the stream, in seconds; false when the graph cannot tell.
    bool Duration(double& seconds) const;
    bool Position(double& seconds) const;
    // Moves the stream to the position (exactly, not to a key frame). A graph that is not paused or running
    // yet takes it when it next starts. False when the graph refuses (a live stream).
    bool SetPosition(double seconds, std::uint32_t timeoutMs);

    // Frames the sources inside filter dropped, as far as they report it.
    long DroppedFrames(GstElement* filter) const;

    // Events: the owner's notification runs on whichever thread queued the event.
    void SetNotify(std::function<void()> notify);
    // The oldest queued event (no wait); false when none is queued.
    bool GetEvent(GraphEvent& event);
    // Text of the last failure the graph reported.
    std::string LastError() const;

private:
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    void HandleMessage(GstMessage* message);
    HRESULT ChangeState(GstState state, std::uint32_t timeoutMs);
    bool Seek(double seconds, std::uint32_t timeoutMs);
    bool ConnectChain(GstPad* output, GstPad* input, const std::vector<amcap::ElementRef>& chain);

    amcap::ElementRef pipeline_;
    // Set once the graph is built; the bus's threads take the graph through GStreamer, so they check it
    // first.
    std::atomic<bool> built_{false};
    std::vector<GstElement*> inserted_; // the converters and queues of connections, while in the graph

    mutable std::mutex mutex_; // guards what follows, written by the streaming threads
    std::condition_variable ended_;
    std::deque<GraphEvent> events_;
    std::function<void()> notify_;
    bool endSeen_ = false;
    bool errorSeen_ = false;
    bool stopping_ = false;
    std::string lastError_;
    std::vector<std::pair<amcap::ElementRef, long>> dropped_; // the latest count of each reporting element
    std::optional<double> pendingPosition_;
};
