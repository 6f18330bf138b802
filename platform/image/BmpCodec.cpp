// BMP: a file header, an information header, a palette and the rows of a device-independent bitmap, which
// is exactly the layout of Image, so writing copies the rows as they are.
// Read: headers of 40 bytes and their longer versions (52, 56, 108, 124 bytes); 1, 4 and 8 bits through a
// palette, plain or (4 and 8 bits) run-length encoded; 16 and 32 bits plain or with channel masks; 24 bits;
// bottom-up and top-down rows.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/image/ImageCodecs.h"

namespace mx {
namespace {

// Turns BMP files into Image pictures and back. DecodeBmp checks headers, palette and pixel data
// against the file's size before it creates the picture, then takes one of two paths: paletted
// files become one index per pixel, through UnpackIndices or ExpandRunLengths, and are looked up
// in the palette; deeper ones are copied or pass through a Channel per colour. Both paths place
// rows by the sign of the file's height. EncodeBmp writes a single form, uncompressed with a
// 40-byte header.
constexpr WORD kBmpSignature = 0x4D42; // "BM"
constexpr DWORD kUncompressed = 0;     // BI_RGB
constexpr DWORD kRunLength8 = 1;       // BI_RLE8
constexpr DWORD kRunLength4 = 2;       // BI_RLE4
constexpr DWORD kChannelMasks = 3;     // BI_BITFIELDS
constexpr std::size_t kFileHeaderBytes = sizeof(BITMAPFILEHEADER);
constexpr std::size_t kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);

// Copies instead of casting the pointer, because the address need not be aligned: the masks start
// at byte 14 + 40 = 54, which is not a multiple of 4.
DWORD ReadDword(const std::uint8_t* bytes) {
    DWORD value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// One colour channel of a 16- or 32-bit pixel, scaled to 0..255.
class Channel {
public:
    // For the mask 0x03E0 the shift is 5 and the maximum 31. A zero mask is handled apart because
    // countr_zero gives 32 for it, and shifting a 32-bit value by 32 is undefined.
    explicit Channel(DWORD mask)
        : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), max_(mask >> shift_) {}
    bool Present() const { return mask_ != 0; }
    std::uint8_t From(DWORD pixel) const {
        // An absent channel reads as 0, and the division below never sees a zero divisor.
        if (max_ == 0)
            return 0;
        // With the mask 0x03E0, pixel 0x0200 gives 16 * 255 / 31 = 131. The product needs 64 bits
        // because a mask may span up to 32. The masked value cannot exceed max_, so the result
        // fits a byte.
        return static_cast<std::uint8_t>(std::uint64_t{(pixel & mask_) >> shift_} * 255 / max_);
    }

private:
    DWORD mask_;
    int shift_;
    DWORD max_;
};

// One palette index per pixel from rows of 1, 4 or 8 bits (the leftmost pixel in the highest bits), in file
// row order.
void UnpackIndices(ImageCodecs::FileData data, int bits, int width, int height, std::uint64_t stride,
                   std::vector<std::uint8_t>& indices) {
    // The caller has already made sure that the data holds height rows of stride bytes; nothing is
    // checked again here.
    indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const int perByte = 8 / bits;
    const int indexMask = (1 << bits) - 1;
    std::uint8_t* to = indices.data();
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* from = data.data() + row * stride;
        for (int x = 0; x < width; ++x) {
            // At 4 bits, pixel 3 is in byte 1 with shift (2 - 1 - 1) * 4 = 0, the low half; at 1
            // bit, pixel 0 has shift 7, the highest bit.
            const int shift = (perByte - 1 - x % perByte) * bits;
            *to++ = static_cast<std::uint8_t>((from[x / perByte] >> shift) & indexMask);
        }
    }
}

// Expands run-length rows (bottom row first) into one palette index per pixel; pixels that the runs skip keep
// index 0, and runs beyond the picture are dropped.
bool ExpandRunLengths(ImageCodecs::FileData data, int bits, int width, int height,
                      std::vector<std::uint8_t>& indices, std::string& error) {
    indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    // The position may run far past the picture, since runs and moves add to it without a limit.
    // The wide type keeps it from overflowing, and put compares it with the size before each
    // write.
    long long x = 0;
    long long y = 0;
    const auto put = [&](std::uint8_t index) {
        if (x < width && y < height)
            indices[static_cast<std::size_t>(y * width + x)] = index;
        // The column advances even for a dropped pixel. Runs do not wrap: a row that is too long
        // loses its tail until an end-of-row code resets x.
        ++x;
    };
    // Four-bit runs alternate the high and the low half of their byte.
    const auto nibble = [](std::uint8_t byte, int i) {
        return static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F);
    };
    // This never exceeds data.size(), because each advance is checked first or capped. The
    // unsigned differences below rely on that.
    std::size_t at = 0;
    for (;;) {
        if (data.size() - at < 2) {
            error = "truncated BMP file";
            return false;
        }
        const int count = data[at];
        const int code = data[at + 1];
        at += 2;
        if (count > 0) {
            // At 4 bits, count 3 with code 0x5A puts the indexes 5, 10, 5; at 8 bits the code is
            // itself the repeated index.
            for (int i = 0; i < count; ++i)
                put(bits == 8 ? static_cast<std::uint8_t>(code) : nibble(static_cast<std::uint8_t>(code), i));
            continue;
        }
        switch (code) {
        case 0: // end of row
            x = 0;
            ++y;
            break;
        case 1: // end of picture
            // The only successful way out: data that stops without this code is reported as
            // truncated, even if all rows were filled.
            return true;
        case 2: // move right and up
            if (data.size() - at < 2) {
                error = "truncated BMP file";
                return false;
            }
            x += data[at];
            y += data[at + 1];
            at += 2;
            break;
        default: { // code pixels as they are, padded to whole 16-bit words
            // Five 4-bit pixels take (5 + 1) / 2 = 3 bytes, and one byte of padding follows to
            // make 4.
            const std::size_t bytes = bits == 8 ? code : (code + 1) / 2;
            if (data.size() - at < bytes) {
                error = "truncated BMP file";
                return false;
            }
            for (int i = 0; i < code; ++i)
                put(bits == 8 ? data[at + i] : nibble(data[at + i / 2], i));
            // The padding byte may be missing at the very end of the data. The cap then leaves the
            // position at the end, and the next pass reports the truncation.
            at += std::min(bytes + bytes % 2, data.size() - at);
            break;
        }
        }
    }
}

} // namespace

// Looks at the signature alone, so a true result says nothing about the rest of the file;
// DecodeBmp makes its own size checks.
bool ImageCodecs::IsBmp(FileData file) {
    return file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
}

// Failures found before CreateFor leave the image untouched and say why in error. The checks build
// on one another: header size, depth, compression and dimensions must be settled before the
// offsets and sizes computed from them mean anything.
bool ImageCodecs::DecodeBmp(FileData file, Image& image, std::string& error) {
    if (file.size() < kFileHeaderBytes + kInfoHeaderBytes) {
        error = "truncated BMP file";
        return false;
    }
    BITMAPFILEHEADER fileHeader;
    BITMAPINFOHEADER info;
    std::memcpy(&fileHeader, file.data(), kFileHeaderBytes);
    std::memcpy(&info, file.data() + kFileHeaderBytes, kInfoHeaderBytes);
    // The longer headers begin with the same 40 fields' bytes, so the structure read above serves
    // for all five sizes.
    if (info.biSize != 40 && info.biSize != 52 && info.biSize != 56 && info.biSize != 108 &&
        info.biSize != 124) {
        error = "unsupported BMP header of " + std::to_string(info.biSize) + " bytes";
        return false;
    }
    if (file.size() < kFileHeaderBytes + info.biSize) {
        error = "truncated BMP file";
        return false;
    }
    const int bits = info.biBitCount;
    const bool paletted = bits == 1 || bits == 4 || bits == 8;
    if (!paletted && bits != 16 && bits != 24 && bits != 32) {
        error = "unsupported BMP depth of " + std::to_string(bits) + " bits";
        return false;
    }
    const bool masked = info.biCompression == kChannelMasks;
    // Each run-length form belongs to one depth: 8-bit runs in a 4-bit file are refused as
    // unsupported compression.
    const bool runLengths =
        (info.biCompression == kRunLength8 && bits == 8) || (info.biCompression == kRunLength4 && bits == 4);
    if (info.biCompression != kUncompressed && !runLengths && !(masked && (bits == 16 || bits == 32))) {
        error = "unsupported BMP compression " + std::to_string(info.biCompression);
        return false;
    }
    // The sign of the height gives the row order, so negative values are valid. The lowest LONG is
    // refused because its magnitude does not fit the type.
    if (info.biWidth < 1 || info.biHeight == 0 || info.biHeight == std::numeric_limits<LONG>::min()) {
        error = "bad BMP picture size";
        return false;
    }
    const long long width = info.biWidth;
    const bool topDown = info.biHeight < 0;
    const long long height = topDown ? -static_cast<long long>(info.biHeight) : info.biHeight;
    if (topDown && runLengths) {
        error = "bad BMP: run-length rows are always bottom-up";
        return false;
    }

    // Masks follow a 40-byte header, and are part of the longer ones (alpha from 56 bytes on).
    const std::size_t maskOffset = kFileHeaderBytes + kInfoHeaderBytes;
    const bool masksAfterHeader = masked && info.biSize == 40;
    // Only the 40-byte header needs this check. From 52 bytes on, the three masks lie within the
    // header, whose full length was checked above.
    if (masksAfterHeader && file.size() < maskOffset + 12) {
        error = "truncated BMP file";
        return false;
    }
    // Without masks, 16-bit pixels hold five bits per colour. The defaults for other depths go
    // unused, since plain 24- and 32-bit rows are copied whole.
    const DWORD defaultRed = bits == 16 ? 0x7C00 : 0xFF0000;
    const DWORD defaultGreen = bits == 16 ? 0x03E0 : 0x00FF00;
    const DWORD defaultBlue = bits == 16 ? 0x001F : 0x0000FF;
    // One offset serves both layouts, as masks stored after a 40-byte header and masks inside a
    // longer one both start at byte 54.
    const std::uint8_t* masks = file.data() + maskOffset;
    const Channel red(masked ? ReadDword(masks) : defaultRed);
    const Channel green(masked ? ReadDword(masks + 4) : defaultGreen);
    const Channel blue(masked ? ReadDword(masks + 8) : defaultBlue);
    const Channel alpha(masked && info.biSize >= 56 ? ReadDword(masks + 12) : 0);

    // Indexes beyond the palette the file gives show black.
    std::array<RGBQUAD, 256> palette{};
    if (paletted) {
        const std::size_t capacity = std::size_t{1} << bits;
        // A 4-bit file that states 0 or 300 colours is taken to have all 16. The cap also keeps
        // the copy below within the 256 entries.
        const std::size_t count =
            info.biClrUsed == 0 || info.biClrUsed > capacity ? capacity : std::size_t{info.biClrUsed};
        const std::size_t paletteOffset = kFileHeaderBytes + info.biSize;
        if (file.size() < paletteOffset + count * sizeof(RGBQUAD)) {
            error = "truncated BMP file";
            return false;
        }
        std::memcpy(palette.data(), file.data() + paletteOffset, count * sizeof(RGBQUAD));
    }

    // subspan requires an offset no greater than the size. An offset equal to it gives empty pixel
    // data, which later checks handle.
    if (fileHeader.bfOffBits > file.size()) {
        error = "truncated BMP file";
        return false;
    }
    const FileData pixelData = file.subspan(fileHeader.bfOffBits);
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32
    // * 4 = 16 bytes.
    const std::uint64_t fileStride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    // Dividing instead of multiplying stride by height avoids overflow. The stride is at least 4
    // because the width is at least 1. Run-length rows have no fixed size, so they get the limit
    // below instead.
    if (!runLengths && pixelData.size() / fileStride < static_cast<std::uint64_t>(height)) {
        error = "truncated BMP file";
        return false;
    }
    // Run lengths may skip pixels, which keep index 0, so a few bytes can ask for a picture of any size: it
    // is held to what the runs can give, at most 255 pixels for each 2-byte run.
    if (runLengths && static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
                          pixelData.size() / 2 * 255 + static_cast<std::uint64_t>(width)) {
        // For 10 bytes and a width of 100 the limit is 10 / 2 * 255 + 100 = 1375 pixels, so 13
        // rows pass and 14 end here.
        error = "BMP run lengths of " + std::to_string(pixelData.size()) + " bytes cannot give " +
                std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    // Paletted and 16-bit files are widened to 24 bits. The pixels may start unwritten because the
    // loops below fill each row across its full width.
    if (!CreateFor(image, width, height, bits == 32 ? 32 : 24, error, Pixels::Unwritten))
        return false;
    const int w = image.Width();

    if (paletted) {
        std::vector<std::uint8_t> indices;
        if (runLengths) {
            if (!ExpandRunLengths(pixelData, bits, w, image.Height(), indices, error)) {
                // Nothing has been written to the picture yet, so it must not reach the caller
                // with its contents undefined.
                image.Destroy();
                return false;
            }
        } else {
            UnpackIndices(pixelData, bits, w, image.Height(), fileStride, indices);
        }
        for (int row = 0; row < image.Height(); ++row) {
            const std::uint8_t* from = indices.data() + static_cast<std::size_t>(row) * w;
            // Row 0 of the image is the top one. In a bottom-up file of height 4, file row 0 goes
            // to image row 3.
            std::uint8_t* to = image.Row(topDown ? row : image.Height() - 1 - row);
            for (int x = 0; x < w; ++x, to += 3) {
                // The index is a byte and the table has 256 entries, so no index can reach outside
                // it, whatever the file holds.
                const RGBQUAD& entry = palette[from[x]];
                to[0] = entry.rgbBlue;
                to[1] = entry.rgbGreen;
                to[2] = entry.rgbRed;
            }
        }
        return true;
    }

    for (int row = 0; row < image.Height(); ++row) {
        const std::uint8_t* from = pixelData.data() + row * fileStride;
        std::uint8_t* to = image.Row(topDown ? row : image.Height() - 1 - row);
        switch (bits) {
        case 24:
            // The file keeps blue, green, red in the same order as the image. Only the pixels are
            // copied, not the padding at the row's end.
            std::memcpy(to, from, static_cast<std::size_t>(w) * 3);
            break;
        case 32:
            // The fourth byte is carried over as it stands, but it is not treated as alpha:
            // without masks the alpha channel is absent.
            if (!masked) {
                std::memcpy(to, from, static_cast<std::size_t>(w) * 4);
                break;
            }
            for (int x = 0; x < w; ++x, to += 4) {
                const DWORD pixel = ReadDword(from + 4 * static_cast<std::size_t>(x));
                to[0] = blue.From(pixel);
                to[1] = green.From(pixel);
                to[2] = red.From(pixel);
                to[3] = alpha.From(pixel);
            }
            break;
        default: // 16
            for (int x = 0; x < w; ++x, to += 3) {
                // The low byte comes first. Bytes 0x00 0x7C make 0x7C00, which the default masks
                // turn into red 255, green 0 and blue 0.
                const DWORD pixel = DWORD{from[2 * x]} | DWORD{from[2 * x + 1]} << 8;
                to[0] = blue.From(pixel);
                to[1] = green.From(pixel);
                to[2] = red.From(pixel);
            }
            break;
        }
    }
    if (alpha.Present())
        MarkAlpha(image);
    return true;
}

// Writes the headers, the palette for 8-bit pictures, then the pixels. The output is touched only
// after the size check, so a refused picture leaves it as it was.
bool ImageCodecs::EncodeBmp(const Image& image, Bytes& file, std::string& error) {
    const std::size_t paletteBytes = image.BitsPerPixel() == 8 ? 256 * sizeof(RGBQUAD) : 0;
    const std::size_t pixelBytes = static_cast<std::size_t>(image.Stride()) * image.Height();
    // The pixels of an 8-bit picture start at 54 + 256 * 4 = 1078, those of deeper ones directly
    // at 54.
    const std::size_t offset = kFileHeaderBytes + kInfoHeaderBytes + paletteBytes;
    // The file header stores sizes in 32 bits; a larger total would be cut by the casts below.
    if (offset + pixelBytes > std::numeric_limits<DWORD>::max()) {
        error = "picture too large for BMP";
        return false;
    }
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = kBmpSignature;
    fileHeader.bfSize = static_cast<DWORD>(offset + pixelBytes);
    fileHeader.bfOffBits = static_cast<DWORD>(offset);
    BITMAPINFOHEADER info{};
    info.biSize = kInfoHeaderBytes;
    info.biWidth = image.Width();
    info.biHeight = image.Height(); // positive: bottom-up, as the rows are held
    info.biPlanes = 1;
    // A 32-bit picture is written without masks, so DecodeBmp restores its fourth bytes but does
    // not mark the result as having alpha.
    info.biBitCount = static_cast<WORD>(image.BitsPerPixel());
    info.biCompression = kUncompressed;
    info.biSizeImage = static_cast<DWORD>(pixelBytes);
    info.biClrUsed = paletteBytes == 0 ? 0 : 256;

    file.resize(offset + pixelBytes);
    std::memcpy(file.data(), &fileHeader, kFileHeaderBytes);
    std::memcpy(file.data() + kFileHeaderBytes, &info, kInfoHeaderBytes);
    if (paletteBytes != 0)
        std::memcpy(file.data() + kFileHeaderBytes + kInfoHeaderBytes, image.Palette().data(), paletteBytes);
    std::memcpy(file.data() + offset, image.Bits(), pixelBytes);
    return true;
}

} // namespace mx
