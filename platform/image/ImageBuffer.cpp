// Picture buffers and in-memory encodings.
#include "platform/image/ImageBuffer.h"

#include <string>

namespace mx {

// Gives callers a pixel buffer of a wanted shape and encodes pictures in a format picked by
// number. A picture that already fits keeps its pixels and palette; one that does not is destroyed
// first, so a 0 or a refused size leaves it empty. Encoding passes a bare extension to
// Image::Encode.
std::uint8_t* PrepareImageBuffer(Image& image, int width, int height, int bitsPerPixel) {
    if (width < 0 || height < 0 || bitsPerPixel < 0) {
        if (image.IsNull())
            return nullptr;
        if (width < 0)
            width = image.Width();
        if (height < 0)
            height = image.Height();
        if (bitsPerPixel < 0)
            bitsPerPixel = image.BitsPerPixel();
    }
    if (!image.IsNull() &&
        (image.Width() != width || image.Height() != height || image.BitsPerPixel() != bitsPerPixel))
        image.Destroy();
    if (width == 0 || height == 0 || bitsPerPixel == 0)
        return nullptr;
    if (image.IsNull() && !image.Create(width, height, bitsPerPixel))
        return nullptr;
    return image.Bits();
}

bool ImageSaveToMemory(const Image& picture, std::vector<std::uint8_t>& bytes, int kind) {
    // The leading dot is needed, as Encode finds the format by it.
    const wchar_t* format = kind == 1 ? L".jpg" : kind == 2 ? L".png" : kind == 3 ? L".gif" : L".bmp";
    std::string error;
    return picture.Encode(format, bytes, error) && !bytes.empty();
}

} // namespace mx
