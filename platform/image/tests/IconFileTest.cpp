// Icon files: the picture nearest the wanted size, bitmap pictures with their transparency mask, PNG
// pictures, and files that are no icons.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/image/IconFile.h"

namespace mx {
namespace {

// Builds icon files byte by byte in memory, checks which of their pictures DecodeIcon gives for a
// wanted size, and checks that bad files are refused with a message and a null picture.
// BitmapPicture and PngPicture make the picture data, and IconFile puts the header and directory
// in front of it, writing its fields low byte first.
void Put16(std::vector<std::uint8_t>& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& bytes, unsigned value) {
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}

// A 16 x 16 picture of 24 bits, all blue, whose mask makes the top-left pixel transparent.
std::vector<std::uint8_t> BitmapPicture() {
    std::vector<std::uint8_t> bytes;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = 16;
    // Twice the 16 rows of the picture, because an icon's bitmap header counts the colour rows and
    // the mask rows together.
    info.biHeight = 32;
    info.biPlanes = 1;
    info.biBitCount = 24;
    bytes.resize(sizeof info);
    std::memcpy(bytes.data(), &info, sizeof info);
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 16; ++x)
            bytes.insert(bytes.end(), {255, 0, 0});
    for (int row = 0; row < 16; ++row) { // bottom-up: the last row is the picture's top
        // A mask row is 16 bits padded to 4 bytes, and the highest bit of its first byte is the
        // leftmost pixel.
        const std::uint8_t first = row == 15 ? 0x80 : 0x00;
        bytes.insert(bytes.end(), {first, 0, 0, 0});
    }
    return bytes;
}

std::vector<std::uint8_t> PngPicture(int size) {
    Image picture;
    EXPECT_TRUE(picture.Create(size, size, 24));
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(picture.Encode(L"a.png", bytes, error)) << error;
    return bytes;
}

std::vector<std::uint8_t> IconFile(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& pictures) {
    std::vector<std::uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, static_cast<unsigned>(pictures.size()));
    // The data starts after the 6-byte header and a 16-byte entry for each picture: 6 + 48 = 54
    // for three.
    unsigned offset = static_cast<unsigned>(6 + 16 * pictures.size());
    for (const auto& [size, bytes] : pictures) {
        file.insert(file.end(), {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size), 0, 0});
        Put16(file, 1);
        Put16(file, 24);
        Put32(file, static_cast<unsigned>(bytes.size()));
        Put32(file, offset);
        offset += static_cast<unsigned>(bytes.size());
    }
    for (const auto& picture : pictures)
        file.insert(file.end(), picture.second.begin(), picture.second.end());
    return file;
}

TEST(IconFile, ThePictureNearestTheWantedSizeWithItsTransparency) {
    const std::vector<std::uint8_t> file =
        IconFile({{16, BitmapPicture()}, {32, PngPicture(32)}, {48, PngPicture(48)}});
    struct Case {
        SIZE wanted;
        int width;
    };
    // 20 x 20 expects the 32 picture although 16 is closer in number: a larger picture goes before
    // a smaller one. 64 x 64 has none larger and gets the 48.
    for (const Case& c : {Case{{16, 16}, 16}, Case{{32, 32}, 32}, Case{{20, 20}, 32}, Case{{64, 64}, 48}}) {
        Image icon;
        std::string error;
        ASSERT_TRUE(DecodeIcon(file, c.wanted, icon, error)) << error;
        EXPECT_EQ(icon.Width(), c.width) << c.wanted.cx;
        EXPECT_EQ(icon.BitsPerPixel(), 32);
        EXPECT_TRUE(icon.HasAlpha());
    }
    Image small;
    std::string error;
    ASSERT_TRUE(DecodeIcon(file, {16, 16}, small, error));
    EXPECT_EQ(small.PixelColor(0, 0).rgbReserved, 0) << "masked out";
    EXPECT_EQ(small.PixelColor(1, 0).rgbReserved, 255);
    EXPECT_EQ(small.PixelColor(1, 0).rgbBlue, 255);
}

TEST(IconFile, FilesThatAreNoIconsOrWhosePicturesDoNotDecodeAreRefused) {
    std::vector<std::uint8_t> beyond = IconFile({{16, BitmapPicture()}});
    // Byte 18 is the low byte of the entry's data offset (6 + 12). The offset goes from 22 to 255,
    // so the 872 bytes of data would end at 1127 in a file of 894.
    beyond[18] = 0xFF; // the only picture lies past the file's end
    std::vector<std::uint8_t> broken = IconFile({{32, std::vector<std::uint8_t>(60, 7)}});
    const std::vector<std::uint8_t> cases[] = {{}, {0, 0, 1, 0}, {0, 0, 2, 0, 1, 0}, beyond, broken};
    for (const auto& bytes : cases) {
        Image icon;
        std::string error;
        EXPECT_FALSE(DecodeIcon(bytes, {16, 16}, icon, error)) << bytes.size();
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(icon.IsNull());
    }
    Image icon;
    std::string error;
    EXPECT_FALSE(LoadIcon(L"/nonexistent/a.ico", {16, 16}, icon, error));
}

} // namespace
} // namespace mx
