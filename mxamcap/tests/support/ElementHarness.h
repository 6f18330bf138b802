// Runs buffers through one element in a small live pipeline (appsrc -> element -> appsink), so a test sees
// exactly what the element makes of each buffer.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mxamcap/GstHandles.h"

class ElementHarness {
public:
    // element: a floating or owned element; the harness takes a reference. inputCaps: caps of every buffer.
    ElementHarness(GstElement* element, const std::string& inputCaps);
    ~ElementHarness();
    ElementHarness(const ElementHarness&) = delete;
    ElementHarness& operator=(const ElementHarness&) = delete;

    // Whether the pipeline started.
    bool Started() const { return started_; }
    // Pushes one buffer with the given presentation time (nanoseconds) and returns the buffer that came out
    // (empty on a failure, with the reason in Error()).
    std::vector<std::uint8_t> Push(const std::vector<std::uint8_t>& bytes, std::uint64_t pts = 0);
    // Caps of the element's output after the first buffer.
    amcap::CapsRef OutputCaps() const;
    const std::string& Error() const { return error_; }

private:
    amcap::ElementRef pipeline_;
    GstElement* source_ = nullptr;
    GstElement* sink_ = nullptr;
    bool started_ = false;
    std::string error_;
};

// Registers the library's own elements once for the test program; asserts nothing.
void RegisterOwnFiltersForTests();
