// The pixel buffer of a device-independent picture, made to a wanted size and depth.
#pragma once

#include <cstdint>

#include "platform/image/Image.h"

// Makes image a bottom-up picture of width x height at bitsPerPixel (an 8-bit one with the grey palette)
// unless it is one already, and returns its lowest-addressed row (the bottom row of the picture). A negative
// argument keeps the image's current value. Null when the size cannot be known (a negative argument and no
// picture) or made (a 0 argument, or what the image refuses).
std::uint8_t* PrepareImageBuffer(mx::Image& image, int width, int height, int bitsPerPixel);
