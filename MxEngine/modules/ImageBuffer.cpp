/*
 * Reuses the picture the image already holds when size and depth match and replaces it otherwise,
 * so repeated calls with equal arguments keep one buffer.
 */
#include "MxEngine/modules/ImageBuffer.h"

std::uint8_t* PrepareImageBuffer(mx::Image& image, int width, int height, int bitsPerPixel) {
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
    // Comes before the check for 0, so a 0 argument also destroys the picture held so far.
    if (!image.IsNull() &&
        (image.Width() != width || image.Height() != height || image.BitsPerPixel() != bitsPerPixel))
        image.Destroy();
    if (width == 0 || height == 0 || bitsPerPixel == 0)
        return nullptr;
    if (image.IsNull() && !image.Create(width, height, bitsPerPixel))
        return nullptr;
    return image.Bits();
}
