// ICO: a header of three words (0, 1, the count), sixteen bytes per picture (width, height, colours,
// reserved, planes, bits, size, offset), then the pictures. A picture is a PNG file, or a bitmap's
// information header whose height counts the colour rows and the mask rows together, its palette, the colour
// rows and a one-bit AND mask (1 = transparent), each row padded to four bytes.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <tuple>
#include <vector>

#include "platform/base/Path.h"
#include "platform/image/IconFile.h"
#include "platform/image/ImageCodecs.h"

namespace mx {
namespace {

// Turns an icon file, on disk or in memory, into one 32-bit picture with alpha. LoadIcon reads the
// whole file and passes it to DecodeIcon, which wraps DecodeIco and turns a failed allocation into
// an error text. DecodeIco gathers the directory entries whose bytes lie inside the file, lets
// Choose pick one and sends its bytes to the PNG decoder or to DecodeBitmapEntry, which rewraps
// them as a BMP file and then applies the mask. The result is built in a local image and moved out
// last, so a failure leaves the caller's image as it was.
struct Entry {
    int width;
    int height;
    int bits;
    std::uint32_t size;
    std::uint32_t offset;
};

// Little-endian and read byte by byte, so at needs no alignment: the bytes 0x34 0x12 give 0x1234.
std::uint16_t Word(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would run into the sign bit.
std::uint32_t Dword(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// The entry nearest to wanted.
const Entry* Choose(const std::vector<Entry>& entries, SIZE wanted) {
    const Entry* best = nullptr;
    // The smaller tuple wins, compared from left to right. For a wanted 32 x 32, entries of 16, 48
    // and 64 pixels a side begin with (2, -256), (1, 2304) and (1, 4096), so 48 is taken. An entry
    // that is wider but lower than wanted counts as smaller.
    auto score = [&](const Entry& e) {
        const bool exact = e.width == wanted.cx && e.height == wanted.cy;
        const bool larger = e.width >= wanted.cx && e.height >= wanted.cy;
        // Exact first (more colours better), then the smallest larger, then the largest smaller.
        return exact    ? std::make_tuple(0, 0, -e.bits)
               : larger ? std::make_tuple(1, e.width * e.height, -e.bits)
                        : std::make_tuple(2, -e.width * e.height, -e.bits);
    };
    // The comparison is strict, so the first of two equal entries stays. An empty list gives null,
    // and the result points into entries, which must outlive it.
    for (const Entry& entry : entries)
        if (best == nullptr || score(entry) < score(*best))
            best = &entry;
    return best;
}

// The picture's size comes from the bitmap's own header; the directory entry served only for the
// choice.
bool DecodeBitmapEntry(ImageCodecs::FileData data, Image& image, std::string& error) {
    if (data.size() < sizeof(BITMAPINFOHEADER)) {
        error = "truncated icon picture";
        return false;
    }
    BITMAPINFOHEADER info;
    // Copied out because the picture may start at any offset, where the structure could be
    // misaligned.
    std::memcpy(&info, data.data(), sizeof info);
    // The height counts both parts, so 2 is the least that leaves a row after halving, and 8192
    // sets the same limit of 4096 as for the width.
    if (info.biSize < sizeof(BITMAPINFOHEADER) || info.biSize > data.size() || info.biWidth < 1 ||
        info.biWidth > 4096 || info.biHeight < 2 || info.biHeight > 8192) {
        error = "bad icon picture header";
        return false;
    }
    const int width = info.biWidth, height = info.biHeight / 2;
    // The palette takes four bytes an entry, and a biClrUsed of 0 means the full table: 16 entries
    // at 4 bits.
    const std::size_t colours =
        info.biBitCount <= 8 ? (info.biClrUsed != 0 ? info.biClrUsed : (std::size_t{1} << info.biBitCount))
                             : 0;
    // Both strides round up to whole groups of 32 bits: a row of 48 pixels takes 144 bytes at 24
    // bits and 8 bytes in the mask.
    const std::size_t colourStride = ((static_cast<std::size_t>(width) * info.biBitCount + 31) / 32) * 4;
    const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    const std::size_t colourBytes =
        info.biSize + colours * 4 + colourStride * static_cast<std::size_t>(height);
    // This must come before the copy below, which reads colourBytes from data. Only the colour
    // part has to be complete; a mask that is cut short counts as no mask.
    if (colours > 256 || colourBytes > data.size()) {
        error = "truncated icon picture";
        return false;
    }
    // The colour part as a BMP file of its own, so the BMP reader decodes every depth it knows.
    std::vector<std::uint8_t> bmp(sizeof(BITMAPFILEHEADER) + colourBytes);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfSize = static_cast<DWORD>(bmp.size());
    // A 4-bit picture with a 40-byte header and 16 colours has its pixels at 14 + 40 + 64 = 118.
    file.bfOffBits = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + info.biSize + colours * 4);
    std::memcpy(bmp.data(), &file, sizeof file);
    std::memcpy(bmp.data() + sizeof file, data.data(), colourBytes);
    // Written over the copied header: the height now counts the colour rows alone, and the image
    // size, which may have included the mask, becomes 0. The bytes of a longer header beyond this
    // structure stay as copied.
    BITMAPINFOHEADER colourInfo = info;
    colourInfo.biHeight = height;
    colourInfo.biSizeImage = 0;
    std::memcpy(bmp.data() + sizeof file, &colourInfo, sizeof colourInfo);
    Image colour;
    if (!ImageCodecs::DecodeBmp(bmp, colour, error))
        return false;
    const bool hasMask = data.size() >= colourBytes + maskStride * static_cast<std::size_t>(height);
    const std::uint8_t* mask = data.data() + colourBytes;
    // 32-bit pictures carry alpha; old ones leave it all 0 and rely on the mask.
    bool ownAlpha = false;
    // A single nonzero fourth byte makes the whole picture use its own alpha, and the mask is then
    // ignored.
    if (info.biBitCount == 32)
        for (int y = 0; y < height && !ownAlpha; ++y)
            for (int x = 0; x < width && !ownAlpha; ++x)
                ownAlpha = colour.Row(y)[x * 4 + 3] != 0;
    if (!ImageCodecs::CreateFor(image, width, height, 32, error))
        return false;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = image.Row(y);
        // Mask rows are bottom-up like the colour rows.
        const std::uint8_t* maskRow = mask + maskStride * static_cast<std::size_t>(height - 1 - y);
        // The leftmost pixel is the top bit of its mask byte, so x = 10 tests 0x20 in byte 1.
        // Without a complete mask or alpha of its own, each pixel becomes opaque.
        for (int x = 0; x < width; ++x, out += 4) {
            const RGBQUAD pixel = colour.PixelColor(x, y);
            out[0] = pixel.rgbBlue;
            out[1] = pixel.rgbGreen;
            out[2] = pixel.rgbRed;
            if (ownAlpha)
                out[3] = pixel.rgbReserved;
            else
                out[3] = hasMask && (maskRow[x / 8] & (0x80 >> (x % 8))) != 0 ? 0 : 255;
        }
    }
    ImageCodecs::MarkAlpha(image);
    return true;
}

} // namespace

bool ImageCodecs::DecodeIco(FileData file, SIZE wanted, Image& image, std::string& error) {
    if (file.size() < 6 || Word(file.data()) != 0 || Word(file.data() + 2) != 1) {
        error = "not an icon file";
        return false;
    }
    const std::size_t count = Word(file.data() + 4);
    // With the whole directory known to be there, the loop reads entries without further checks;
    // three entries need 6 + 48 = 54 bytes.
    if (count == 0 || file.size() < 6 + count * 16) {
        error = "truncated icon directory";
        return false;
    }
    std::vector<Entry> entries;
    for (std::size_t n = 0; n < count; ++n) {
        const std::uint8_t* at = file.data() + 6 + n * 16;
        // A width or height of 256 does not fit in a byte and is stored as 0.
        Entry entry{at[0] == 0 ? 256 : at[0], at[1] == 0 ? 256 : at[1], Word(at + 6), Dword(at + 8),
                    Dword(at + 12)};
        // A bad entry is skipped instead of failing the file, so the others can still be chosen.
        // The size is compared with what remains after offset because a 32-bit sum of the two
        // could wrap; the subtraction relies on the test of offset before it.
        if (entry.offset < 6 + count * 16 || entry.offset > file.size() ||
            entry.size > file.size() - entry.offset || entry.size == 0)
            continue;
        entries.push_back(entry);
    }
    const Entry* chosen = Choose(entries, wanted);
    if (chosen == nullptr) {
        error = "no icon picture inside the file";
        return false;
    }
    const FileData data = file.subspan(chosen->offset, chosen->size);
    Image decoded;
    if (IsPng(data)) {
        if (!DecodePng(data, decoded, error))
            return false;
        // A 32-bit picture without HasAlpha is rebuilt too, since its fourth byte has no meaning
        // and must become 255.
        if (decoded.BitsPerPixel() != 32 || !decoded.HasAlpha()) {
            // Every icon comes out the same way: 32 bits with alpha.
            Image opaque;
            if (!CreateFor(opaque, decoded.Width(), decoded.Height(), 32, error))
                return false;
            for (int y = 0; y < decoded.Height(); ++y)
                for (int x = 0; x < decoded.Width(); ++x) {
                    const RGBQUAD pixel = decoded.PixelColor(x, y);
                    std::uint8_t* out = opaque.Row(y) + x * 4;
                    out[0] = pixel.rgbBlue;
                    out[1] = pixel.rgbGreen;
                    out[2] = pixel.rgbRed;
                    out[3] = 255;
                }
            MarkAlpha(opaque);
            decoded = std::move(opaque);
        }
    } else if (!DecodeBitmapEntry(data, decoded, error)) {
        return false;
    }
    image = std::move(decoded);
    return true;
}

bool DecodeIcon(std::span<const std::uint8_t> file, SIZE wanted, Image& image, std::string& error) {
    try {
        return ImageCodecs::DecodeIco(file, wanted, image, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory decoding an icon";
        return false;
    }
}

bool LoadIcon(std::wstring_view path, SIZE wanted, Image& image, std::string& error) {
    std::ifstream in(ToFsPath(path), std::ios::binary);
    if (!in) {
        error = "cannot open the icon file";
        return false;
    }
    // Icons are small; a file beyond this is no icon of ours.
    constexpr std::streamoff kMaxIconFile = 16 << 20;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // A failed tellg gives -1, so the first test catches that as well as an empty file.
    if (length <= 0 || length > kMaxIconFile) {
        error = "not an icon file of a usable size";
        return false;
    }
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    in.read(reinterpret_cast<char*>(bytes.data()), length);
    return in && DecodeIcon(bytes, wanted, image, error);
}

} // namespace mx
