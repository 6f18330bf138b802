// Pictures in memory and their files (PNG, JPEG, BMP, GIF).
//
// Pixel layout, the same as a device-independent bitmap:
// - BitsPerPixel() 8: one byte per pixel, an index into Palette(); 24: B, G, R; 32: B, G, R, fourth byte.
// - Rows are bottom-up: Bits() is the lowest-addressed row and holds the bottom row of the picture, so the
//   picture's top row is the last row in memory. Row(y) counts y from the top of the picture.
// - Every row is padded to a multiple of 4 bytes: Stride() = ((width * bits + 31) / 32) * 4.
// - The fourth byte of a 32-bit pixel is alpha (0 transparent, 255 opaque) only when HasAlpha(); otherwise it
//   is unused and never written to a file as transparency.
//
// Load decodes any of the four formats, recognised by content, into 24 bits, or into 32 bits when the file
// carries transparency (PNG with an alpha channel or a transparent colour, GIF with a transparent colour, BMP
// with an alpha mask; HasAlpha() is then true) or stores 32-bit pixels (BMP). A GIF gives its first frame.
// Save encodes by the file name's extension, in any letter case: ".png", ".jpg" or ".jpeg", ".bmp", ".gif".
// PNG keeps 8-bit pictures colour-mapped and 32-bit ones with alpha when HasAlpha(); JPEG stores 24-bit
// colour; BMP stores the picture's own depth (8 bits with its palette); GIF stores 8-bit pictures with their
// palette and deeper ones with their own colours when they have no more than 256, else with 256 a median cut
// picks. Decode reads the same formats from bytes in memory, as Load reads them from a file. Paths may use
// "\" or "/". Failures return false with a text in error and leave the image as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/WinTypes.h"

namespace mx {

class Image {
public:
    // Larger pixel buffers are refused, so that a damaged file header cannot claim the machine's memory.
    static constexpr std::size_t kMaxPixelBytes = std::size_t{1} << 30;

    // A black picture (every byte 0, no alpha); 8-bit pictures get the grey palette, entry i = (i, i, i).
    // False, leaving the image as it was, for a width or height below 1, a depth other than 8, 24 or 32, or
    // a picture beyond kMaxPixelBytes.
    bool Create(int width, int height, int bitsPerPixel);
    // Back to the empty image.
    void Destroy();

    bool IsNull() const { return pixels_.empty(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bitsPerPixel_; }
    int Stride() const { return stride_; }
    bool HasAlpha() const { return hasAlpha_; }

    // Lowest-addressed row (the bottom row of the picture); null for the empty image.
    std::uint8_t* Bits() { return IsNull() ? nullptr : pixels_.data(); }
    const std::uint8_t* Bits() const { return IsNull() ? nullptr : pixels_.data(); }
    // Row y counted from the top of the picture, 0 <= y < Height().
    std::uint8_t* Row(int y) { return pixels_.data() + RowOffset(y); }
    const std::uint8_t* Row(int y) const { return pixels_.data() + RowOffset(y); }

    // Colours of 8-bit pixels.
    std::array<RGBQUAD, 256>& Palette() { return palette_; }
    const std::array<RGBQUAD, 256>& Palette() const { return palette_; }

    // Colour of pixel (x, y), y counted from the top; 8-bit pixels through the palette. rgbReserved is the
    // fourth byte of a 32-bit pixel, 0 at the other depths. Inside the picture only.
    RGBQUAD PixelColor(int x, int y) const;

    bool Load(std::wstring_view path, std::string& error);
    bool Decode(std::span<const std::uint8_t> data, std::string& error);
    bool Save(std::wstring_view path, std::string& error) const;
    // The file Save would write, in memory; the format comes from the extension of name (".png" will do).
    bool Encode(std::wstring_view name, std::vector<std::uint8_t>& bytes, std::string& error) const;

private:
    friend struct ImageCodecs; // the decoders mark transparency

    // Leaves new bytes as they are: the decoders write every pixel, and zeroing a large picture first would
    // cost as much again.
    template <class T> struct UninitializedAllocator : std::allocator<T> {
        template <class U> struct rebind { using other = UninitializedAllocator<U>; };
        template <class U> void construct(U* place) noexcept { ::new (static_cast<void*>(place)) U; }
        template <class U, class... Args> void construct(U* place, Args&&... args) {
            ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
        }
    };

    std::size_t RowOffset(int y) const {
        return static_cast<std::size_t>(height_ - 1 - y) * static_cast<std::size_t>(stride_);
    }

    int width_ = 0;
    int height_ = 0;
    int bitsPerPixel_ = 0;
    int stride_ = 0;
    bool hasAlpha_ = false;
    std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>> pixels_;
    std::array<RGBQUAD, 256> palette_{};
};

} // namespace mx
