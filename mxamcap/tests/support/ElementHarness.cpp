// The one-element test pipeline.
#include "mxamcap/tests/support/ElementHarness.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <cstring>

#include "mxamcap/FilterRegistration.h"

// Feeds an element one buffer at a time and waits for its answer, so input and output stay paired
// as long as the element makes one buffer of each. The constructor builds and starts the pipeline,
// Push sends a buffer and pulls the next sample, and OutputCaps reads what was negotiated on the
// way. The pipeline owns the elements; source_ and sink_ are borrowed and live as long as
// pipeline_ does.
ElementHarness::ElementHarness(GstElement* element, const std::string& inputCaps) {
    pipeline_ = amcap::ElementRef::Share(gst_pipeline_new(nullptr));
    source_ = gst_element_factory_make("appsrc", nullptr);
    sink_ = gst_element_factory_make("appsink", nullptr);
    GstCaps* caps = gst_caps_from_string(inputCaps.c_str());
    g_object_set(source_, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(caps);
    g_object_set(sink_, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline_.get()), source_, element, sink_, nullptr);
    if (!gst_element_link_many(source_, element, sink_, nullptr)) {
        error_ = "the element does not link";
        return;
    }
    // The sink finishes its state change only with the first buffer, so an asynchronous answer is
    // normal here and only an outright failure counts as not started.
    started_ = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

ElementHarness::~ElementHarness() {
    if (pipeline_)
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

std::vector<std::uint8_t> ElementHarness::Push(const std::vector<std::uint8_t>& bytes, std::uint64_t pts) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
    gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
    GST_BUFFER_PTS(buffer) = pts;
    // The push takes over the buffer whatever it returns, so the failure path must not unref it.
    if (gst_app_src_push_buffer(GST_APP_SRC(source_), buffer) != GST_FLOW_OK) {
        error_ = "push refused";
        return {};
    }
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 5 * GST_SECOND);
    if (sample == nullptr) {
        GstBus* bus = gst_element_get_bus(pipeline_.get());
        // Does not wait: it takes an error already on the bus and discards the other messages
        // queued before it.
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        error_ = "no output";
        if (message != nullptr) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            error_ = error->message;
            g_error_free(error);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        return {};
    }
    // The buffer belongs to the sample, so its bytes are copied out before the sample is released.
    GstBuffer* out = gst_sample_get_buffer(sample);
    std::vector<std::uint8_t> result(gst_buffer_get_size(out));
    gst_buffer_extract(out, 0, result.data(), result.size());
    gst_sample_unref(sample);
    return result;
}

amcap::CapsRef ElementHarness::OutputCaps() const {
    GstPad* pad = gst_element_get_static_pad(sink_, "sink");
    // Null until caps have reached the sink, hence the need for a buffer first.
    amcap::CapsRef caps(gst_pad_get_current_caps(pad));
    gst_object_unref(pad);
    return caps;
}

void RegisterOwnFiltersForTests() {
    static const bool registered = RegisterOwnFilters(true) == S_OK;
    (void)registered;
}
