// Icon files (".ico"): a directory of pictures of one icon at several sizes, each a PNG or a
// device-independent bitmap with a one-bit transparency mask below it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/image/Image.h"

namespace mx {

// The icon's picture nearest to wanted (the same size with the most colours, else the smallest larger one,
// else the largest), as 32 bits with alpha; false with the reason for a file that is no icon or whose picture
// does not decode. The picture keeps its own size.
bool DecodeIcon(std::span<const std::uint8_t> file, SIZE wanted, Image& image, std::string& error);
bool LoadIcon(std::wstring_view path, SIZE wanted, Image& image, std::string& error);

} // namespace mx
