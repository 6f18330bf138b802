// The portrait the face tests search: a photograph that ships with Debian (python-matplotlib-data), decoded
// by the platform's codecs and laid out as the engine hands frames over.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/image/Image.h"

namespace mx::test {

// Rows bottom-up without padding.
struct Picture {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<unsigned char> pixels;
};

inline constexpr const char* kPortraitFile = MX_TEST_PORTRAIT;

// 24-bit (B, G, R); an empty picture when the file cannot be read as a colour picture.
inline Picture LoadPortrait() {
    Image image;
    std::string error;
    if (!image.Load(Utf8ToWide(kPortraitFile), error) || image.BitsPerPixel() != 24)
        return {};
    Picture picture{image.Width(), image.Height(), 24, {}};
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(picture.width);
    picture.pixels.resize(rowBytes * static_cast<std::size_t>(picture.height));
    for (int row = 0; row < picture.height; ++row) {
        std::memcpy(picture.pixels.data() + rowBytes * static_cast<std::size_t>(row),
                    image.Row(picture.height - 1 - row), rowBytes);
    }
    return picture;
}

} // namespace mx::test
