// The picture tools: outlines drawn straight into raw pixels, and raw pixels encoded through the platform's
// picture files.
#include "MxEngineEx/include/CMxEngineExTools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"
#include "platform/image/Image.h"

namespace CMxEngineExNS {
namespace {

bool IsRawDepth(int bpp) {
    return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Bytes of one raw row.
std::size_t RawRowBytes(int width, int bpp) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp / 8);
}

// The memory row of picture row y.
std::uint8_t* RawRow(void* pixels, int width, int height, int bpp, int y) {
    const int rows = std::abs(height);
    const int memoryRow = height > 0 ? y : rows - 1 - y;
    return static_cast<std::uint8_t*>(pixels) + static_cast<std::size_t>(memoryRow) * RawRowBytes(width, bpp);
}

void SetPixel(std::uint8_t* row, int x, int bpp, unsigned long colour) {
    const int bytes = bpp / 8;
    std::uint8_t* pixel = row + static_cast<std::size_t>(x) * bytes;
    for (int i = 0; i < bytes; ++i)
        pixel[i] = static_cast<std::uint8_t>(colour >> (8 * i));
}

// The file name whose extension gives the encoding a format text names: a three-character text is the
// extension itself; a longer one is a file name whose extension follows its last "." (after the last folder
// separator). "png", "jpg" and "gif" are themselves (in any case), every other extension is BMP.
std::optional<std::wstring> EncodedName(std::wstring_view name) {
    std::wstring extension;
    if (name.size() == 3) {
        extension = name;
    } else {
        const std::size_t dot = name.find_last_of(L"./\\");
        if (dot == std::wstring_view::npos || name[dot] != L'.')
            return std::nullopt;
        extension = name.substr(dot + 1);
    }
    extension = mx::LowerCase(extension);
    if (extension == L"png" || extension == L"jpg" || extension == L"gif")
        return L"." + extension;
    return L".bmp";
}

// One raw row into a row of the picture: the picture's rows are padded to 4 bytes, the raw rows are not, so
// the rows are copied one by one. 5-5-5 pixels become 24-bit colour.
void CopyRawRow(const std::uint8_t* from, std::uint8_t* to, int width, int bpp) {
    if (bpp != 16) {
        std::memcpy(to, from, RawRowBytes(width, bpp));
        return;
    }
    for (int x = 0; x < width; ++x, from += 2, to += 3) {
        const unsigned value = from[0] | (from[1] << 8);
        const auto expand = [](unsigned five) {
            return static_cast<std::uint8_t>((five << 3) | (five >> 2));
        };
        to[0] = expand(value & 0x1F);
        to[1] = expand((value >> 5) & 0x1F);
        to[2] = expand((value >> 10) & 0x1F);
    }
}

} // namespace

void CMxEngineExTools::rectangle(void* pixels, int width, int height, int bpp, const mx::RECT& rect,
                                 unsigned long colour) {
    if (pixels == nullptr || width < 1 || height == 0 || !IsRawDepth(bpp))
        return;
    const int rows = std::abs(height);
    const int top = std::max(0, std::min(rect.top, rect.bottom));
    const int bottom = std::min(std::max(rect.top, rect.bottom), rows - 1);
    const int left = std::max(0, std::min(rect.left, rect.right));
    const int right = std::min(std::max(rect.left, rect.right), width);
    // Wholly outside the picture: nothing, not even a clipped side.
    if (top > bottom || std::max(rect.left, rect.right) < 0 || left >= width)
        return;
    if (left < right) {
        for (const int y : {top, bottom}) {
            std::uint8_t* row = RawRow(pixels, width, height, bpp, y);
            for (int x = left; x < right; ++x)
                SetPixel(row, x, bpp, colour);
        }
    }
    const int rightColumn = std::min(right, width - 1);
    for (int y = top + 1; y < bottom; ++y) {
        std::uint8_t* row = RawRow(pixels, width, height, bpp, y);
        SetPixel(row, left, bpp, colour);
        SetPixel(row, rightColumn, bpp, colour);
    }
}

void* CMxEngineExTools::pack_image(void* pixels, int width, int height, int bpp, char* format, int* size) {
    if (size != nullptr)
        *size = 0;
    if (pixels == nullptr || width < 1 || height == 0 || !IsRawDepth(bpp) || format == nullptr)
        return nullptr;
    const std::optional<std::wstring> encodedName = EncodedName(mx::Utf8ToWide(format));
    if (!encodedName)
        return nullptr;
    try {
        mx::Image picture;
        const int rows = std::abs(height);
        if (!picture.Create(width, rows, bpp == 16 ? 24 : bpp))
            return nullptr;
        // The picture's lowest memory row is its bottom row, as raw row 0 is.
        for (int y = 0; y < rows; ++y)
            CopyRawRow(RawRow(pixels, width, height, bpp, y), picture.Row(rows - 1 - y), width, bpp);
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!picture.Encode(*encodedName, bytes, error) || bytes.empty() ||
            bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            return nullptr;
        auto* buffer = new std::uint8_t[bytes.size()];
        std::memcpy(buffer, bytes.data(), bytes.size());
        if (size != nullptr)
            *size = static_cast<int>(bytes.size());
        return buffer;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CMxEngineExTools::free_mem(void* p) {
    delete[] static_cast<std::uint8_t*>(p);
}

} // namespace CMxEngineExNS
