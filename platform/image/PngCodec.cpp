// PNG through libpng's simplified interface, which does every conversion (palette, grey, 16-bit, transparent
// colour) and reports bad data by return value rather than by long jumps.
#include <png.h>

#include <cstring>

#include "platform/image/ImageCodecs.h"

namespace mx {
namespace {

// png_image_free may run any number of times; it releases what the reader still holds after a failure.
struct PngImage : png_image {
    PngImage() : png_image{} { version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(this); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

// PNG has no 32-bit pixels without alpha: such a picture is stored as its colour alone.
Image ColourOnly(const Image& image, std::string& error) {
    Image colour;
    if (!ImageCodecs::CreateFor(colour, image.Width(), image.Height(), 24, error,
                                ImageCodecs::Pixels::Unwritten))
        return colour;
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* from = image.Row(y);
        std::uint8_t* to = colour.Row(y);
        for (int x = 0; x < image.Width(); ++x, from += 4, to += 3)
            std::memcpy(to, from, 3);
    }
    return colour;
}

// A PNG says its size in its header, so a file of some dozen bytes can ask for a gigabyte: the picture is
// held to what its data can inflate to. Its rows take at least a filter byte and their packed samples each
// (an interlaced file a few bytes more), and deflate gives at most 1032 bytes for each byte it takes
// (258-byte matches in under two bits each).
bool Inflatable(ImageCodecs::FileData file, std::uint64_t width, std::uint64_t height, std::string& error) {
    constexpr std::uint64_t kMostInflatedPerByte = 1032;
    constexpr std::size_t kBitDepth = 24; // in the header chunk after the signature, its length and its type
    constexpr std::size_t kColourType = 25;
    if (file.size() <= kColourType) {
        error = "bad PNG file: no header";
        return false;
    }
    std::uint64_t samples = 1;
    switch (file[kColourType]) {
    case 2: // colour
        samples = 3;
        break;
    case 4: // grey with alpha
        samples = 2;
        break;
    case 6: // colour with alpha
        samples = 4;
        break;
    default: // grey, palette
        break;
    }
    const std::uint64_t rowBytes = 1 + (width * samples * file[kBitDepth] + 7) / 8;
    if (height * rowBytes <= file.size() * kMostInflatedPerByte)
        return true;
    error = "PNG file of " + std::to_string(file.size()) + " bytes cannot hold " + std::to_string(width) +
            " x " + std::to_string(height) + " pixels";
    return false;
}

} // namespace

bool ImageCodecs::IsPng(FileData file) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return file.size() >= sizeof kSignature && std::memcmp(file.data(), kSignature, sizeof kSignature) == 0;
}

bool ImageCodecs::DecodePng(FileData file, Image& image, std::string& error) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) {
        error = std::string("bad PNG file: ") + png.message;
        return false;
    }
    if (!Inflatable(file, png.width, png.height, error))
        return false;
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // 16-bit samples are gamma-encoded like 8-bit ones in the files we meet; scale them, do not re-encode.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    if (!CreateFor(image, png.width, png.height, alpha ? 32 : 24, error, Pixels::Unwritten))
        return false;
    if (!png_image_finish_read(&png, nullptr, image.Bits(), -image.Stride(), nullptr)) {
        error = std::string("bad PNG file: ") + png.message;
        image.Destroy();
        return false;
    }
    if (alpha)
        MarkAlpha(image);
    return true;
}

bool ImageCodecs::EncodePng(const Image& image, Bytes& file, std::string& error) {
    const bool colourOnly = image.BitsPerPixel() == 32 && !image.HasAlpha();
    const Image converted = colourOnly ? ColourOnly(image, error) : Image();
    if (colourOnly && converted.IsNull())
        return false;
    const Image& source = colourOnly ? converted : image;

    PngImage png;
    png.width = static_cast<png_uint_32>(source.Width());
    png.height = static_cast<png_uint_32>(source.Height());
    std::uint8_t colourMap[256 * 3];
    switch (source.BitsPerPixel()) {
    case 8:
        png.format = PNG_FORMAT_BGR_COLORMAP;
        png.colormap_entries = 256;
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& entry = source.Palette()[i];
            colourMap[3 * i] = entry.rgbBlue;
            colourMap[3 * i + 1] = entry.rgbGreen;
            colourMap[3 * i + 2] = entry.rgbRed;
        }
        break;
    case 24:
        png.format = PNG_FORMAT_BGR;
        break;
    default:
        png.format = PNG_FORMAT_BGRA;
        break;
    }
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    file.resize(size);
    if (!png_image_write_to_memory(&png, file.data(), &size, 0, source.Bits(), -source.Stride(),
                                   source.BitsPerPixel() == 8 ? colourMap : nullptr)) {
        error = std::string("cannot encode PNG: ") + png.message;
        file.clear();
        return false;
    }
    file.resize(size);
    return true;
}

} // namespace mx
