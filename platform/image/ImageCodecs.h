// The file formats behind Image::Load and Image::Save; internal to the image library.
// Decoders fill a fresh image in the layout Image.h describes and leave it empty on failure; encoders produce
// the whole file in memory, so that nothing is written when encoding fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/image/Image.h"

namespace mx {

struct ImageCodecs {
    using Bytes = std::vector<std::uint8_t>;
    using FileData = std::span<const std::uint8_t>;

    static bool IsPng(FileData file);
    static bool IsJpeg(FileData file);
    static bool IsBmp(FileData file);
    static bool IsGif(FileData file);

    static bool DecodePng(FileData file, Image& image, std::string& error);
    static bool DecodeJpeg(FileData file, Image& image, std::string& error);
    static bool DecodeBmp(FileData file, Image& image, std::string& error);
    static bool DecodeGif(FileData file, Image& image, std::string& error);
    // The icon of an icon file (".ico") nearest to wanted, as 32 bits with alpha.
    static bool DecodeIco(FileData file, SIZE wanted, Image& image, std::string& error);

    static bool EncodePng(const Image& image, Bytes& file, std::string& error);
    static bool EncodeJpeg(const Image& image, Bytes& file, std::string& error);
    static bool EncodeBmp(const Image& image, Bytes& file, std::string& error);
    static bool EncodeGif(const Image& image, Bytes& file, std::string& error);

    // Makes the picture, or says why it cannot be made (too large, bad size). Pixels::Black zeroes every
    // byte; Pixels::Unwritten leaves the pixels to the caller, who writes each one, and zeroes only the rows'
    // padding.
    enum class Pixels { Black, Unwritten };
    static bool CreateFor(Image& image, long long width, long long height, int bitsPerPixel,
                          std::string& error, Pixels pixels = Pixels::Black);
    static void MarkAlpha(Image& image) { image.hasAlpha_ = true; }
};

} // namespace mx
