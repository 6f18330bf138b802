// The pixel buffer of a picture made to a wanted size and depth, and pictures encoded in memory: the two
// picture services that the engine, the framework and the capture library share.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/image/Image.h"

namespace mx {

// Makes image a bottom-up picture of width x height at bitsPerPixel (an 8-bit one with the grey palette)
// unless it is one already, and returns its lowest-addressed row (the bottom row of the picture). A negative
// argument keeps the image's current value. Null when the size cannot be known (a negative argument and no
// picture) or made (a 0 argument, or what the image refuses).
std::uint8_t* PrepareImageBuffer(Image& image, int width, int height, int bitsPerPixel);

// The encoded picture: kind 1 JPEG, 2 PNG, 3 GIF, anything else BMP. False for an empty picture.
bool ImageSaveToMemory(const Image& picture, std::vector<std::uint8_t>& bytes, int kind);

} // namespace mx
