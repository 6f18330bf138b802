// The capture library's 8-bit grey filter ("mxrgb8filter"): turns 24-bit colour video into 8-bit grey video,
// each grey level the largest of green, half of blue and half of red. Used as the compressor of captures
// recorded in 8-bit grey.
#pragma once

#include <gst/gst.h>

#include <cstdint>

#include "mxamcap/GstHandles.h"

class CRGB8Filter {
public:
    static constexpr const char* kFactoryName = "mxrgb8filter";

    static GType Type();
    // A new grey filter, or null while the library's filters are not registered.
    static amcap::ElementRef Create();

    // One row: width pixels of blue, green, red bytes to width grey bytes.
    static void ConvertRow(const std::uint8_t* bgr, std::uint8_t* grey, int width);
};
