// The hosts' picture tools: outlines in raw pixels of every depth and orientation, and raw pixels encoded as
// picture files that an outside tool reads back with the right size and unsheared rows.
#include "MxEngineEx/include/CMxEngineExTools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "platform/image/tests/support/ImageMagick.h"

namespace {

using CMxEngineExNS::CMxEngineExTools;

// The set pixels of a 32-bit raw picture as a picture of characters, row 0 first.
std::vector<std::string> Marks(const std::vector<std::uint32_t>& pixels, int width, int rows) {
    // Any value but 0 counts as set; these pictures show shape only, and the colours are checked
    // by other tests.
    std::vector<std::string> picture(rows, std::string(width, '.'));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[y * width + x] != 0)
                picture[y][x] = '#';
    return picture;
}

// The top and bottom rows run from left up to but not including right, while the sides stand on
// left and right themselves in the rows between. For {1, 1, 5, 4}, rows 1 and 4 cover columns 1 to
// 4, and rows 2 and 3 have marks at columns 1 and 5.
TEST(ImageToolsRectangle, DrawsTheOutlineItsCornersNameClippedToThePicture) {
    struct Case {
        const char* label;
        // In the order left, top, right, bottom, in pixels of an 8 x 6 picture; the values may lie
        // outside it or be exchanged.
        mx::RECT rect;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"inside", {1, 1, 5, 4}, {"........", ".####...", ".#...#..", ".#...#..", ".####...", "........"}},
        {"corners exchanged",
         {5, 4, 1, 1},
         {"........", ".####...", ".#...#..", ".#...#..", ".####...", "........"}},
        // The clipped bottom row is drawn; the sides stand at the last column.
        {"past the right and the bottom",
         {4, 3, 20, 20},
         {"........", "........", "........", "....####", "....#..#", "....####"}},
        // Rows end before rect.right, the right side stands on it.
        {"past the top-left",
         {-3, -2, 2, 2},
         {"##......", "#.#.....", "##......", "........", "........", "........"}},
        {"wholly to the left",
         {-9, 1, -2, 3},
         {"........", "........", "........", "........", "........", "........"}},
        {"wholly below",
         {1, 7, 5, 9},
         {"........", "........", "........", "........", "........", "........"}},
    };
    for (const Case& c : cases) {
        // A fresh canvas for each case, so that marks of an earlier outline cannot hide a missing
        // one.
        std::vector<std::uint32_t> pixels(8 * 6, 0);
        CMxEngineExTools::rectangle(pixels.data(), 8, 6, 32, c.rect, 0xFFu);
        EXPECT_EQ(Marks(pixels, 8, 6), c.expected) << c.label;
    }
}

TEST(ImageToolsRectangle, TheExampleOutlineOfAHundredPixelPicture) {
    std::vector<std::uint32_t> pixels(100 * 100, 0);
    CMxEngineExTools::rectangle(pixels.data(), 100, 100, 32, {10, 10, 20, 20}, 0x123456u);
    int set = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Two rows of 10 pixels. Column 20 is left out, so the right-hand corners stay unset.
            const bool row = (y == 10 || y == 20) && x >= 10 && x < 20;
            // The side columns cover rows 11 to 19 only, 9 pixels each.
            const bool side = y > 10 && y < 20 && (x == 10 || x == 20);
            // Each of the 10000 pixels is compared, so a stray pixel anywhere fails as surely as a
            // missing one.
            EXPECT_EQ(pixels[y * 100 + x], row || side ? 0x123456u : 0u) << x << "," << y;
            set += row || side;
        }
    }
    // 2 x 10 for the rows and 2 x 9 for the sides.
    EXPECT_EQ(set, 38);
}

TEST(ImageToolsRectangle, EachDepthTakesItsPartOfTheColourAndNegativeHeightsMirrorTheRows) {
    for (const int bpp : {8, 16, 24, 32}) {
        // Rows follow one another without padding here, so pixel x of memory row r starts at (r x
        // 5 + x) x bytes.
        const int bytes = bpp / 8;
        std::vector<std::uint8_t> pixels(5 * 4 * bytes, 0);
        // Row 0 of a negative-height picture is the last row in memory.
        CMxEngineExTools::rectangle(pixels.data(), 5, -4, bpp, {0, 0, 2, 0}, 0x11223344ul);
        // Top and bottom of the rectangle are both 0, which leaves a single line covering pixels 0
        // and 1.
        for (int x = 0; x < 2; ++x) {
            // With a height of -4, picture row 0 is memory row 3, hence the offset of 3 x 5
            // pixels.
            const std::uint8_t* pixel = pixels.data() + (3 * 5 + x) * bytes;
            // The colour is stored from its lowest byte upwards: 8 bits take 44, 16 bits 44 33, 24
            // bits 44 33 22 and 32 bits 44 33 22 11, all in hexadecimal.
            for (int i = 0; i < bytes; ++i)
                EXPECT_EQ(pixel[i], (0x11223344ul >> (8 * i)) & 0xFF) << bpp << " bits, byte " << i;
        }
        EXPECT_EQ(pixels[0], 0) << bpp << " bits: the first row in memory is the picture's last";
    }
    // Missing pixels, a depth of 12 and a negative width are each refused without a write. The
    // colour 1 would show in these bytes if one of the last two calls drew.
    std::uint8_t untouched[4] = {};
    CMxEngineExTools::rectangle(nullptr, 1, 1, 32, {0, 0, 1, 1}, 1);
    CMxEngineExTools::rectangle(untouched, 1, 1, 12, {0, 0, 1, 1}, 1);
    CMxEngineExTools::rectangle(untouched, -1, 1, 32, {0, 0, 1, 1}, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(untouched, untouched + 4), std::vector<std::uint8_t>(4, 0));
}

// The outcome of one pack_image call, copied out so that the library's buffer can be released at
// once.
struct Packed {
    std::vector<std::uint8_t> bytes;
    // Starts at -1, which no real size can be, so a size that was never written differs from one
    // set to 0.
    int size = -1;
    // Kept apart from the bytes, because an empty vector alone would not tell a null buffer from
    // an empty one.
    bool null = true;
};

Packed Pack(void* pixels, int width, int height, int bpp, const char* format) {
    // pack_image wants a writable string, so the literal is copied first. A null format is still
    // handed on as null, not as an empty text.
    std::string name = format != nullptr ? format : "";
    int size = -1;
    void* buffer = CMxEngineExTools::pack_image(pixels, width, height, bpp,
                                                format != nullptr ? name.data() : nullptr, &size);
    Packed packed;
    packed.size = size;
    packed.null = buffer == nullptr;
    if (buffer != nullptr)
        packed.bytes.assign(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
    // Released through the library that allocated it, and only after the bytes have been copied.
    // The call is also made for a null buffer.
    CMxEngineExTools::free_mem(buffer);
    return packed;
}

// Raw 24-bit pixels of a width that is no multiple of 4: pixel (x, y) of raw row y is (x, 40 y, 200).
std::vector<std::uint8_t> OddRows(int width, int rows) {
    // Stored as blue, green, red with no padding between rows: a row of 7 pixels takes 21 bytes,
    // where rows aligned to 4 bytes would take 24. Code that confuses the two shears the picture.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(),
                          {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(40 * y), 200});
    return pixels;
}

TEST(ImageToolsPack, OddWidthsComeOutUnshearedAsAnOutsideToolReadsThem) {
    MX_REQUIRE_IMAGEMAGICK();
    // The image tests' folder helper (its twin in platform/base/tests cannot be included beside it).
    mx::test::TempFolder folder("mx_image_tools");
    struct Case {
        const char* format;
        const char* identified;
    };
    // The format may be a bare ending, a file name or a full path with backslashes, in either case
    // of letters. An ending the packer does not know, such as "tif", comes out as BMP.
    const Case cases[] = {{"png", "PNG 7 3"},
                          {"shot.gif", "GIF 7 3"},
                          {"C:\\out\\shot.BMP", "BMP3 7 3"},
                          {"x.tif", "BMP3 7 3"},
                          {"JPG", "JPEG 7 3"}};
    std::vector<std::uint8_t> raw = OddRows(7, 3);
    for (const Case& c : cases) {
        const Packed packed = Pack(raw.data(), 7, 3, 24, c.format);
        ASSERT_FALSE(packed.null) << c.format;
        ASSERT_EQ(packed.size, static_cast<int>(packed.bytes.size()));
        // The file name has no ending, so it gives the outside tool no hint of the format.
        const std::filesystem::path file = folder.Path() / "packed";
        // The stream is a temporary that is closed at the end of the statement, so the bytes are
        // on file before the tool runs.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.bytes.data()), packed.size);
        EXPECT_EQ(mx::test::RunTool({mx::test::kIdentify, "-format", "%m %w %h", file.string()}).output,
                  c.identified)
            << c.format;
        // JPEG is lossy, so its pixels are not compared; format and size have been checked by
        // then.
        if (std::string(c.format) == "JPG")
            continue;
        // Raw row 0 is the picture's bottom row; every row starts with pixel x = 0.
        mx::Image back;
        std::string error;
        ASSERT_TRUE(back.Decode(packed.bytes, error)) << error;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 7; ++x) {
                // Raw rows count from the bottom and decoded ones from the top, so with 3 rows raw
                // row 0 is read at y 2.
                const mx::RGBQUAD pixel = back.PixelColor(x, 2 - y);
                EXPECT_NEAR(pixel.rgbBlue, x, 8) << c.format << " at " << x << "," << y;
                // Neighbouring rows differ by 40, well beyond the tolerance of 8, so exchanged
                // rows would show.
                EXPECT_NEAR(pixel.rgbGreen, 40 * y, 8) << c.format << " at " << x << "," << y;
                EXPECT_NEAR(pixel.rgbRed, 200, 8) << c.format << " at " << x << "," << y;
            }
        }
    }
}

TEST(ImageToolsPack, DepthsAndOrientations) {
    // 8-bit pixels are grey levels; 16-bit ones 5-5-5 colours; a negative height puts row 0 last in memory.
    std::uint8_t grey[3 * 2] = {0, 100, 200, 10, 20, 30};
    mx::Image back;
    std::string error;
    // With a positive height the first memory row is the bottom one, y 1 of 2, and its middle
    // value is 100.
    ASSERT_TRUE(back.Decode(Pack(grey, 3, 2, 8, "png").bytes, error)) << error;
    EXPECT_EQ(back.PixelColor(1, 1).rgbRed, 100);
    EXPECT_EQ(back.PixelColor(1, 1).rgbBlue, 100);
    ASSERT_TRUE(back.Decode(Pack(grey, 3, -2, 8, "png").bytes, error)) << error;
    // The same bytes with the height negated: the first memory row is now the top one, so y 1
    // shows the second, 10 20 30.
    EXPECT_EQ(back.PixelColor(1, 1).rgbRed, 20) << "the last memory row is row 0, the bottom";

    // Red sits in the top five of the 15 colour bits and blue in the lowest five, so 0x1F alone is
    // pure blue.
    const std::uint16_t red555 = 0x1F << 10;
    std::uint16_t colours[2] = {red555, 0x1F};
    ASSERT_TRUE(back.Decode(Pack(colours, 2, 1, 16, "png").bytes, error)) << error;
    // A full five-bit channel, 31, has to widen to 255 and not to 248, as a plain shift by three
    // bits would give.
    EXPECT_EQ(back.PixelColor(0, 0).rgbRed, 255);
    EXPECT_EQ(back.PixelColor(1, 0).rgbBlue, 255);
    EXPECT_EQ(back.PixelColor(1, 0).rgbRed, 0);

    std::uint32_t wide[5 * 3] = {};
    // Red is the third byte in memory, after blue and green. The first pixel of raw row 0 lands at
    // the bottom left, which is y 2 of 3 rows.
    wide[0] = 0x00FF0000;
    ASSERT_TRUE(back.Decode(Pack(wide, 5, 3, 32, "bmp").bytes, error)) << error;
    EXPECT_EQ(back.PixelColor(0, 2).rgbRed, 255);
}

TEST(ImageToolsPack, WithoutPixelsOrExtensionNothingComesOut) {
    std::vector<std::uint8_t> raw = OddRows(2, 2);
    // The dot in "C:\\a.b\\shot" belongs to a folder, so that name has no ending, just like "shot"
    // and the empty text.
    for (const char* format : {"shot", "C:\\a.b\\shot", ""}) {
        const Packed packed = Pack(raw.data(), 2, 2, 24, format);
        EXPECT_TRUE(packed.null) << format;
        // The size is set to 0 on this failure rather than left at the -1 it had before the call.
        EXPECT_EQ(packed.size, 0) << format;
    }
    // Missing pixels, a width of 0, a depth of 0 and a missing format each give no buffer on their
    // own, with the other arguments valid.
    EXPECT_TRUE(Pack(nullptr, 2, 2, 24, "png").null);
    EXPECT_TRUE(Pack(raw.data(), 0, 2, 24, "png").null);
    EXPECT_TRUE(Pack(raw.data(), 2, 2, 0, "png").null);
    EXPECT_TRUE(Pack(raw.data(), 2, 2, 24, nullptr).null);
    // Releasing null is allowed, so callers need not check the buffer of a failed call first.
    CMxEngineExTools::free_mem(nullptr);
}

} // namespace
