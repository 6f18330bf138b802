// JPEG through the TurboJPEG interface, which writes and reads bottom-up rows with any padding directly.
#include <turbojpeg.h>

#include <memory>

#include "platform/image/ImageCodecs.h"

namespace mx {
namespace {

// Turns JPEG bytes into a 24-bit picture and a picture into JPEG bytes, both in memory. Decoding
// reads the header first, sizes the picture from it and then lets the library fill the rows.
// Encoding first puts an 8-bit picture through its palette and then compresses. Failures come back
// as false with a text in error, and the two deleters release the library's handle and output
// buffer on every way out.
struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

// tjCompress2 allocates its output with the library's own allocator, so the buffer goes back
// through tjFree and not through delete.
struct TjFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// Pictures, results and masks carry single-pixel detail; full chroma keeps coloured lines sharp.
constexpr int kJpegQuality = 90;
constexpr int kJpegSubsampling = TJSAMP_444;

// JPEG has no colour map: 8-bit pictures are stored through their palette.
Image PaletteToColour(const Image& image, std::string& error) {
    Image colour;
    if (!ImageCodecs::CreateFor(colour, image.Width(), image.Height(), 24, error,
                                ImageCodecs::Pixels::Unwritten))
        return colour;
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* from = image.Row(y);
        std::uint8_t* to = colour.Row(y);
        for (int x = 0; x < image.Width(); ++x, to += 3) {
            const RGBQUAD& entry = image.Palette()[from[x]];
            to[0] = entry.rgbBlue;
            to[1] = entry.rgbGreen;
            to[2] = entry.rgbRed;
        }
    }
    return colour;
}

} // namespace

// The size is tested first, so a file of two bytes is not read past its end.
bool ImageCodecs::IsJpeg(FileData file) {
    return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
}

bool ImageCodecs::DecodeJpeg(FileData file, Image& image, std::string& error) {
    const TjHandle decoder(tjInitDecompress());
    if (!decoder) {
        error = std::string("cannot start the JPEG decoder: ") + tjGetErrorStr2(nullptr);
        return false;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), file.data(), file.size(), &width, &height, &subsampling,
                            &colourspace) != 0) {
        error = std::string("bad JPEG file: ") + tjGetErrorStr2(decoder.get());
        return false;
    }
    if (!CreateFor(image, width, height, 24, error, Pixels::Unwritten))
        return false;
    // Warnings (a truncated or damaged stream) fail too: the picture would be partly made up.
    if (tjDecompress2(decoder.get(), file.data(), file.size(), image.Bits(), width, image.Stride(), height,
                      TJPF_BGR, TJFLAG_BOTTOMUP) != 0) {
        error = std::string("bad JPEG file: ") + tjGetErrorStr2(decoder.get());
        // Some rows may be written by now, so the picture is dropped and not left half filled.
        image.Destroy();
        return false;
    }
    return true;
}

bool ImageCodecs::EncodeJpeg(const Image& image, Bytes& file, std::string& error) {
    const bool paletted = image.BitsPerPixel() == 8;
    const Image converted = paletted ? PaletteToColour(image, error) : Image();
    if (paletted && converted.IsNull())
        return false;
    const Image& source = paletted ? converted : image;

    const TjHandle encoder(tjInitCompress());
    if (!encoder) {
        error = std::string("cannot start the JPEG encoder: ") + tjGetErrorStr2(nullptr);
        return false;
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Palettes are gone by here, so what is not 24-bit goes in as BGRX, whose fourth byte the
    // compressor ignores.
    const int pixelFormat = source.BitsPerPixel() == 24 ? TJPF_BGR : TJPF_BGRX;
    const int result =
        tjCompress2(encoder.get(), source.Bits(), source.Width(), source.Stride(), source.Height(),
                    pixelFormat, &jpeg, &size, kJpegSubsampling, kJpegQuality, TJFLAG_BOTTOMUP);
    // Takes the buffer before the result is looked at, so that it is freed on the failing path
    // too.
    const std::unique_ptr<unsigned char, TjFree> owned(jpeg);
    if (result != 0) {
        error = std::string("cannot encode JPEG: ") + tjGetErrorStr2(encoder.get());
        return false;
    }
    file.assign(jpeg, jpeg + size);
    return true;
}

} // namespace mx
