// Picture files: files drawn by ImageMagick read as ImageMagick reads them (top row last in memory), our
// files read back by ImageMagick with the right size and colours, and every kind of bad file or path refused
// without harm to the picture held.
#include "platform/image/Image.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/Path.h"
#include "platform/image/tests/support/ImageMagick.h"

namespace mx {
namespace {

using Bytes = std::vector<unsigned char>;
using mx::test::MagickDraw;
using mx::test::MagickPixels;
using mx::test::MagickRead;
using mx::test::TempFolder;

// Checks loading, saving, encoding and decoding of pictures against ImageMagick as an independent
// reader and writer, and against files built or damaged by hand. DrawnPixels feeds ImageMagick for
// the reading tests, MakePicture feeds our own encoders for the writing tests, and
// ExpectSamePicture compares the two sides. Loads that may fail start from Sentinel, and
// ExpectSentinel then shows whether a refused file touched the picture. Tests work in the
// fixture's temporary folder, and those that need ImageMagick begin with MX_REQUIRE_IMAGEMAGICK.
constexpr int kDrawnWidth = 7; // 35 colours: more than a 4-bit palette holds, fewer than GIF's 256
constexpr int kDrawnHeight = 5;

// Raw pixels, top row first: every pixel a colour of its own, alpha in three steps.
Bytes DrawnPixels(bool alpha) {
    // Red tells the columns apart (10 to 220) and green the rows (5 to 245), so a swapped row,
    // column or channel shows. Blue falls from 250 to 250 - 120 - 120 = 10, so no value wraps
    // round.
    Bytes pixels;
    for (int y = 0; y < kDrawnHeight; ++y) {
        for (int x = 0; x < kDrawnWidth; ++x) {
            pixels.push_back(static_cast<unsigned char>(35 * x + 10));
            pixels.push_back(static_cast<unsigned char>(60 * y + 5));
            pixels.push_back(static_cast<unsigned char>(250 - 20 * x - 30 * y));
            if (alpha)
                pixels.push_back(static_cast<unsigned char>((x + y) % 3 * 120));
        }
    }
    return pixels;
}

// A file that cannot be opened reads as empty, with no error of its own.
Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening truncates, so a shorter file written over a longer one keeps no old tail. The temporary
// stream closes at the end of the statement, so the bytes are in the file before a test loads it.
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::wstring Wide(const std::filesystem::path& path) {
    return FromFsPath(path);
}

// Compares colour (and alpha when asked) of every pixel; reports the first difference only.
void ExpectSamePicture(const Image& ours, const MagickPixels& theirs, int tolerance, bool compareAlpha,
                       const std::string& label) {
    // The sizes must agree before the loops run, since these go by the other picture's size and
    // would ask ours for pixels it does not have. A failed assertion leaves only this function, so
    // the caller goes on with its next case.
    ASSERT_EQ(ours.Width(), theirs.width) << label;
    ASSERT_EQ(ours.Height(), theirs.height) << label;
    for (int y = 0; y < theirs.height; ++y) {
        for (int x = 0; x < theirs.width; ++x) {
            const RGBQUAD c = ours.PixelColor(x, y);
            // The bytes here are red, green, blue, alpha, while an RGBQUAD starts with blue, so
            // the channels are matched by field name and not by position.
            const unsigned char* m = theirs.At(x, y);
            const bool same = std::abs(c.rgbRed - m[0]) <= tolerance &&
                              std::abs(c.rgbGreen - m[1]) <= tolerance &&
                              std::abs(c.rgbBlue - m[2]) <= tolerance &&
                              (!compareAlpha || std::abs(c.rgbReserved - m[3]) <= tolerance);
            if (!same) {
                ADD_FAILURE() << label << ": pixel (" << x << ", " << y << ") is " << int{c.rgbRed} << ","
                              << int{c.rgbGreen} << "," << int{c.rgbBlue} << "," << int{c.rgbReserved}
                              << " but ImageMagick reads " << int{m[0]} << "," << int{m[1]} << ","
                              << int{m[2]} << "," << int{m[3]};
                return;
            }
        }
    }
}

// GoogleTest constructs a new fixture for each test, so folder_ lives exactly as long as one test.
// File only joins a name to the folder's path and creates nothing.
class ImageFilesTest : public ::testing::Test {
protected:
    TempFolder folder_{"mx_image_files_test"};
    std::filesystem::path File(const std::string& name) const { return folder_.Path() / name; }
};

// ImageMagick writes each file and then reads it back itself to give the reference. Whatever its
// options lose, such as colours or JPEG detail, is thus lost on both sides, and the comparison
// measures our decoder alone.
TEST_F(ImageFilesTest, FilesDrawnByImageMagickReadAsImageMagickReadsThem) {
    MX_REQUIRE_IMAGEMAGICK();
    // alphaInput chooses the raw pixels handed to ImageMagick. bits and alpha are what our loaded
    // picture must have, not what the file stores: a palette file still expects 24.
    struct Case {
        const char* label;
        bool alphaInput;
        std::vector<std::string> options;
        const char* coder; // output prefix, may be empty
        const char* name;
        int bits;
        bool alpha;
        int tolerance;
    };
    // Palette, grey and 16-bit files are expected as 24 bits, and files with transparency as 32.
    // The tolerance is 0 where the format is exact, 1 for 5-6-5 colours, whose widening to 8 bits
    // can round differently, and 2 for JPEG, where decoders may differ slightly.
    const Case cases[] = {
        {"PNG", false, {}, "", "rgb.png", 24, false, 0},
        {"PNG palette", false, {}, "PNG8:", "palette.png", 24, false, 0},
        {"PNG grey", false, {"-colorspace", "Gray"}, "", "grey.png", 24, false, 0},
        {"PNG 16-bit", false, {"-depth", "16"}, "PNG48:", "deep.png", 24, false, 0},
        {"PNG interlaced", false, {"-interlace", "PNG"}, "", "interlaced.png", 24, false, 0},
        {"PNG alpha", true, {}, "PNG32:", "alpha.png", 32, true, 0},
        {"PNG palette alpha", true, {}, "PNG8:", "palette_alpha.png", 32, true, 0},
        {"BMP", false, {}, "", "default.bmp", 24, false, 0},
        {"BMP3", false, {}, "BMP3:", "rgb.bmp", 24, false, 0},
        {"BMP 8-bit",
         false,
         {"-type", "Palette", "-compress", "None"},
         "BMP3:",
         "palette8.bmp",
         24,
         false,
         0},
        {"BMP 8-bit run lengths",
         false,
         {"-type", "Palette", "-compress", "RLE"},
         "BMP3:",
         "rle8.bmp",
         24,
         false,
         0},
        {"BMP 4-bit",
         false,
         {"-colors", "12", "-type", "Palette", "-compress", "None"},
         "BMP3:",
         "palette4.bmp",
         24,
         false,
         0},
        {"BMP 4-bit run lengths",
         false,
         {"-colors", "12", "-type", "Palette", "-compress", "RLE"},
         "BMP3:",
         "rle4.bmp",
         24,
         false,
         0},
        {"BMP 1-bit", false, {"-type", "Bilevel"}, "BMP3:", "bilevel.bmp", 24, false, 0},
        {"BMP 16-bit", false, {"-define", "bmp:subtype=RGB565"}, "", "rgb565.bmp", 24, false, 1},
        {"BMP alpha", true, {}, "", "alpha.bmp", 32, true, 0},
        {"GIF", false, {}, "", "plain.gif", 24, false, 0},
        {"GIF interlaced", false, {"-interlace", "GIF"}, "", "interlaced.gif", 24, false, 0},
        {"GIF transparent",
         true,
         {"-channel", "A", "-threshold", "50%", "+channel"},
         "",
         "clear.gif",
         32,
         true,
         0},
        {"JPEG", false, {"-quality", "100", "-sampling-factor", "1x1"}, "", "fine.jpg", 24, false, 2},
        {"JPEG 4:2:0", false, {"-quality", "80", "-sampling-factor", "2x2"}, "", "coarse.jpg", 24, false, 2},
        {"JPEG grey", false, {"-colorspace", "Gray"}, "", "grey.jpg", 24, false, 2},
        {"JPEG progressive", false, {"-interlace", "JPEG"}, "", "progressive.jpg", 24, false, 2},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = File(c.name);
        ASSERT_TRUE(MagickDraw(folder_.Path(), DrawnPixels(c.alphaInput), kDrawnWidth, kDrawnHeight,
                               c.alphaInput ? "rgba" : "rgb", c.options,
                               std::string(c.coder) + path.string()))
            << c.label;
        const MagickPixels theirs = MagickRead(path);
        ASSERT_EQ(theirs.width, kDrawnWidth) << c.label;
        // Byte 30 is the low byte of the BMP compression field: 1 for 8-bit and 2 for 4-bit run
        // lengths. Had the tool stored plain pixels, the case would pass without ever trying the
        // run-length reader.
        if (std::string(c.label).ends_with("run lengths")) {
            const Bytes file = ReadBytes(path);
            ASSERT_TRUE(file.size() > 30 && (file[30] == 1 || file[30] == 2))
                << c.label << " is not run-length encoded";
        }

        Image ours;
        std::string error;
        ASSERT_TRUE(ours.Load(Wide(path), error)) << c.label << ": " << error;
        EXPECT_EQ(ours.BitsPerPixel(), c.bits) << c.label;
        EXPECT_EQ(ours.HasAlpha(), c.alpha) << c.label;
        ExpectSamePicture(ours, theirs, c.tolerance, c.alpha, c.label);
        // The lowest-addressed row is the picture's bottom row.
        const unsigned char* bottomLeft = theirs.At(0, kDrawnHeight - 1);
        // Our rows start with blue and the reference with red, so index 0 goes against 2 and index
        // 2 against 0. Reading Bits directly checks the layout in memory, which PixelColor hides.
        EXPECT_NEAR(ours.Bits()[0], bottomLeft[2], c.tolerance) << c.label;
        EXPECT_NEAR(ours.Bits()[2], bottomLeft[0], c.tolerance) << c.label;
        // The file's bytes decoded in memory give the same picture.
        Image fromMemory;
        // The second way in must agree with the first: Load takes a path, Decode takes the bytes.
        ASSERT_TRUE(fromMemory.Decode(ReadBytes(path), error)) << c.label << ": " << error;
        ExpectSamePicture(fromMemory, theirs, c.tolerance, c.alpha, c.label);
    }
}

TEST_F(ImageFilesTest, TopDownBmpRowsArriveBottomUp) {
    Image source;
    ASSERT_TRUE(source.Create(3, 2, 24));
    source.Row(0)[0] = 200; // top-left blue
    source.Row(1)[2] = 100; // bottom-left red
    std::string error;
    const std::filesystem::path path = File("bottom_up.bmp");
    ASSERT_TRUE(source.Save(Wide(path), error)) << error;

    // The same picture with its rows stored top row first, as a negative height says.
    Bytes file = ReadBytes(path);
    // The pixels start after the 14-byte file header and the 40-byte info header.
    const std::size_t offset = 54;
    // Three pixels take 9 bytes, padded to 12 so that each row fills whole 4-byte units.
    const std::size_t stride = 12;
    Bytes topDown(file.begin(), file.begin() + offset);
    // The second stored row is the picture's top, so it goes first now and the first stored row
    // follows it. The headers stay as they were except for the height.
    topDown.insert(topDown.end(), file.begin() + offset + stride, file.begin() + offset + 2 * stride);
    topDown.insert(topDown.end(), file.begin() + offset, file.begin() + offset + stride);
    // The height is a signed 32-bit field at byte 22 (14 + 8). Its sign gives the row order, its
    // amount still the two rows.
    const std::int32_t negativeHeight = -2;
    std::memcpy(topDown.data() + 22, &negativeHeight, 4);
    WriteBytes(File("top_down.bmp"), topDown);

    Image read;
    ASSERT_TRUE(read.Load(Wide(File("top_down.bmp")), error)) << error;
    // A reader that ignored the sign would put the blue 200 in the lower row, so the last check
    // here expects 0 there.
    EXPECT_EQ(read.PixelColor(0, 0).rgbBlue, 200);
    EXPECT_EQ(read.PixelColor(0, 1).rgbRed, 100);
    EXPECT_EQ(read.PixelColor(0, 1).rgbBlue, 0);
}

// A picture of smooth gradients (so that JPEG's loss stays small) at a width that needs row padding.
Image MakePicture(int bits) {
    // A row of 33 pixels takes 99 bytes at 24 bits and 33 at 8 bits, padded to 100 and 36. An
    // encoder that took rows as tightly packed would slant the picture.
    constexpr int kWidth = 33;
    constexpr int kHeight = 17;
    Image image;
    EXPECT_TRUE(image.Create(kWidth, kHeight, bits));
    if (bits == 8) {
        // The three channels run differently, so a mixed-up order shows: index 10 is blue 10,
        // green 245 and red 10 / 2 + 60 = 65.
        for (int i = 0; i < 256; ++i)
            image.Palette()[i] =
                RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2 + 60), 0};
    }
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < kWidth; ++x) {
            if (bits == 8) {
                // The highest index is 4 * 32 + 3 * 16 = 176, so the gradient does not wrap round
                // and has no sharp edge.
                row[x] = static_cast<std::uint8_t>(4 * x + 3 * y);
                continue;
            }
            std::uint8_t* p = row + x * (bits / 8);
            // Blue and green both end at 224 (7 * 32 and 14 * 16) and red falls from 200 to 104,
            // so all three stay within a byte.
            p[0] = static_cast<std::uint8_t>(7 * x);       // blue
            p[1] = static_cast<std::uint8_t>(14 * y);      // green
            p[2] = static_cast<std::uint8_t>(200 - 3 * x); // red
            if (bits == 32)
                p[3] = 0; // as in host buffers: no alpha
        }
    }
    return image;
}

// Each saved file is checked three ways: by its own header bytes, by ImageMagick and by our Load.
// The outside reader matters, because a mistake shared by our writer and our reader would cancel
// out in a round trip.
TEST_F(ImageFilesTest, WrittenFilesReadBackInImageMagickAndHere) {
    MX_REQUIRE_IMAGEMAGICK();
    struct Case {
        int bits;
        const char* extension;
        int tolerance;
        int fileDepth; // PNG colour type, BMP bits per pixel; unused for JPEG and GIF
    };
    // The 8-bit GIF must be exact, since its palette fits the format. Deeper GIFs are left to the
    // Encode test, as they may lose colours. JPEG gets a tolerance of 6 for its loss.
    const Case cases[] = {
        {8, "png", 0, 3},   {24, "png", 0, 2}, {32, "png", 0, 2}, {8, "bmp", 0, 8},  {24, "bmp", 0, 24},
        {32, "bmp", 0, 32}, {8, "jpg", 6, 0},  {24, "jpg", 6, 0}, {32, "jpg", 6, 0}, {8, "gif", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.bits) + "-bit " + c.extension;
        const Image picture = MakePicture(c.bits);
        const std::filesystem::path path = File("written_" + std::to_string(c.bits) + "." + c.extension);
        std::string error;
        ASSERT_TRUE(picture.Save(Wide(path), error)) << label << ": " << error;

        const Bytes file = ReadBytes(path);
        // The checks below read fixed offsets up to 28, so a short file has to stop the test here.
        ASSERT_GT(file.size(), 30u) << label;
        if (std::string(c.extension) == "png") {
            // Type 3 is a palette and 2 is colour without alpha. The 32-bit picture expects 2,
            // because its fourth byte is not marked as alpha.
            EXPECT_EQ(file[25], c.fileDepth) << label << ": PNG colour type";
        } else if (std::string(c.extension) == "bmp") {
            EXPECT_EQ(file[28], c.fileDepth) << label << ": BMP bits per pixel";
        } else if (std::string(c.extension) == "gif") {
            EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "GIF") << label;
            EXPECT_EQ(file.back(), 0x3B) << label << ": the trailer";
        } else {
            EXPECT_TRUE(file[0] == 0xFF && file[1] == 0xD8) << label;
        }

        const MagickPixels theirs = MagickRead(path);
        ASSERT_EQ(theirs.width, picture.Width()) << label;
        ASSERT_EQ(theirs.height, picture.Height()) << label;
        // Opaque in every format: the fourth byte of a 32-bit picture without alpha is not transparency.
        ExpectSamePicture(picture, theirs, c.tolerance, false, label);
        // There are four bytes to a pixel, so index 3 is the first alpha and every fourth byte
        // after it the next. MakePicture sets that byte to 0 at 32 bits, so an encoder that stored
        // it as alpha would give an invisible picture.
        for (std::size_t i = 3; i < theirs.rgba.size(); i += 4)
            ASSERT_EQ(theirs.rgba[i], 255) << label << ": alpha";

        Image back;
        ASSERT_TRUE(back.Load(Wide(path), error)) << label << ": " << error;
        // Of these files only the 32-bit BMP keeps its depth when loaded. The palette files come
        // back as 24 bits, and so does the 32-bit picture saved as PNG or JPEG, which store its
        // colour alone.
        EXPECT_EQ(back.BitsPerPixel(), c.bits == 32 && std::string(c.extension) == "bmp" ? 32 : 24) << label;
        EXPECT_FALSE(back.HasAlpha()) << label;
        for (int y = 0; y < picture.Height(); ++y) {
            for (int x = 0; x < picture.Width(); ++x) {
                const RGBQUAD a = picture.PixelColor(x, y);
                const RGBQUAD b = back.PixelColor(x, y);
                ASSERT_NEAR(a.rgbRed, b.rgbRed, c.tolerance) << label << " at " << x << "," << y;
                ASSERT_NEAR(a.rgbGreen, b.rgbGreen, c.tolerance) << label << " at " << x << "," << y;
                ASSERT_NEAR(a.rgbBlue, b.rgbBlue, c.tolerance) << label << " at " << x << "," << y;
            }
        }
    }
}

// Alpha passes through our reader, our writer and our reader again. ImageMagick draws the first
// file and also reads the saved one, so a loss in either direction is caught.
TEST_F(ImageFilesTest, TransparencyRoundTripsThroughPng) {
    MX_REQUIRE_IMAGEMAGICK();
    const std::filesystem::path drawn = File("drawn_alpha.png");
    ASSERT_TRUE(MagickDraw(folder_.Path(), DrawnPixels(true), kDrawnWidth, kDrawnHeight, "rgba", {},
                           "PNG32:" + drawn.string()));
    Image picture;
    std::string error;
    ASSERT_TRUE(picture.Load(Wide(drawn), error)) << error;
    ASSERT_TRUE(picture.HasAlpha());

    const std::filesystem::path saved = File("saved_alpha.png");
    ASSERT_TRUE(picture.Save(Wide(saved), error)) << error;
    EXPECT_EQ(ReadBytes(saved)[25], 6) << "PNG colour type with alpha";
    ExpectSamePicture(picture, MagickRead(saved), 0, true, "saved alpha");

    Image back;
    ASSERT_TRUE(back.Load(Wide(saved), error)) << error;
    EXPECT_TRUE(back.HasAlpha());
    // DrawnPixels gives (1 + 0) % 3 * 120 = 120 and (2 + 0) % 3 * 120 = 240. Values between 0 and
    // 255 show that alpha is kept in grades and not merely as on or off.
    EXPECT_EQ(back.PixelColor(1, 0).rgbReserved, 120);
    EXPECT_EQ(back.PixelColor(2, 0).rgbReserved, 240);
}

TEST_F(ImageFilesTest, FormatFollowsTheExtensionInAnyCaseAndPathsMayUseBackslashes) {
    MX_REQUIRE_IMAGEMAGICK();
    std::filesystem::create_directories(File("sub"));
    // The name with two dots must be typed by its last extension, and the two names with
    // backslashes must land inside the folder sub, which therefore has to exist before the first
    // save.
    const std::pair<std::wstring, const char*> cases[] = {
        {L"upper.PNG", "PNG"},  {L"mixed.Jpeg", "JPEG"},   {L"short.JPG", "JPEG"},
        {L"upper.BMP", "BMP3"}, {L"sub\\back.png", "PNG"}, {L"sub\\dots.v2.bmp", "BMP3"},
    };
    const Image picture = MakePicture(24);
    for (const auto& [name, format] : cases) {
        // Joined with a backslash as well, so that the border between folder and name is tested in
        // all cases and not only in those under sub.
        const std::wstring path = Wide(folder_.Path()) + L"\\" + name;
        std::string error;
        ASSERT_TRUE(picture.Save(path, error)) << error;
        // The tool gets the native form of the path, so it finds the file only if Save read the
        // backslashes as separators. It prints format, width and height, and 33 17 is
        // MakePicture's size.
        const test::ToolRun identified =
            test::RunTool({test::kIdentify, "-format", "%m %w %h", ToFsPath(path).string()});
        EXPECT_EQ(identified.output, std::string(format) + " 33 17");
        Image back;
        EXPECT_TRUE(back.Load(path, error)) << error;
        EXPECT_EQ(back.Width(), 33);
    }
}

TEST_F(ImageFilesTest, EncodeGivesInMemoryTheBytesSaveWrites) {
    const Image picture = MakePicture(24);
    // Encode runs before Save has created the file, so the name serves it only for choosing the
    // format.
    for (const char* name : {"memory.png", "memory.jpg", "memory.bmp", "memory.gif"}) {
        std::string error;
        Bytes encoded;
        ASSERT_TRUE(picture.Encode(Wide(File(name)), encoded, error)) << name << ": " << error;
        ASSERT_TRUE(picture.Save(Wide(File(name)), error)) << name << ": " << error;
        EXPECT_EQ(encoded, ReadBytes(File(name))) << name;
        Image back;
        EXPECT_TRUE(back.Decode(encoded, error)) << name << ": " << error;
    }
    // A deeper picture of few colours keeps them exactly in a GIF.
    Image few;
    ASSERT_TRUE(few.Create(5, 3, 24));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            std::uint8_t* p = few.Row(y) + 3 * x;
            // Blue takes five values (1 to 201) and green three (3 to 157) with red fixed, which
            // makes 15 colours, well within a GIF's 256.
            p[0] = static_cast<std::uint8_t>(50 * x + 1);
            p[1] = static_cast<std::uint8_t>(77 * y + 3);
            p[2] = 201;
        }
    }
    std::string error;
    Bytes gif;
    ASSERT_TRUE(few.Encode(L".gif", gif, error)) << error;
    Image back;
    ASSERT_TRUE(back.Decode(gif, error)) << error;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const RGBQUAD a = few.PixelColor(x, y);
            const RGBQUAD b = back.PixelColor(x, y);
            EXPECT_EQ(std::tie(a.rgbRed, a.rgbGreen, a.rgbBlue), std::tie(b.rgbRed, b.rgbGreen, b.rgbBlue));
        }
    }
    // One of many colours gets the 256 a median cut picks: near on the whole, not exact.
    const Image many = MakePicture(32);
    ASSERT_TRUE(many.Encode(L".gif", gif, error)) << error;
    ASSERT_TRUE(back.Decode(gif, error)) << error;
    ASSERT_EQ(back.Width(), many.Width());
    // Sums the differences of all three channels. Divided by 3 * 33 * 17 = 1683 samples this is
    // the mean error per sample, so a few pixels may be far off while the picture as a whole must
    // stay close.
    double difference = 0;
    for (int y = 0; y < many.Height(); ++y) {
        for (int x = 0; x < many.Width(); ++x) {
            const RGBQUAD a = many.PixelColor(x, y);
            const RGBQUAD b = back.PixelColor(x, y);
            difference += std::abs(a.rgbRed - b.rgbRed) + std::abs(a.rgbGreen - b.rgbGreen) +
                          std::abs(a.rgbBlue - b.rgbBlue);
        }
    }
    EXPECT_LT(difference / (3.0 * many.Width() * many.Height()), 12.0);
    // Known content makes it visible if a refused Encode clears or resizes the caller's bytes.
    Bytes untouched = {1, 2, 3};
    EXPECT_FALSE(Image().Encode(L".png", untouched, error));
    EXPECT_EQ(untouched, (Bytes{1, 2, 3}));
    EXPECT_FALSE(error.empty());
}

TEST_F(ImageFilesTest, SaveRefusesWhatItCannotWriteAndCreatesNothing) {
    const Image picture = MakePicture(24);
    // Serves two cases: a target that is itself a folder, and a path whose only dot is in the
    // folder's name and so gives no extension.
    std::filesystem::create_directories(File("folder.png"));
    struct Case {
        const char* label;
        std::string name;
        // False where the path exists before the save, as the folder does; looking for a missing
        // file would then prove nothing.
        bool leavesNoFile;
    };
    const Case cases[] = {
        {"unknown extension", "picture.tif", true},
        {"no extension", "picture", true},
        {"dot in a folder name only", "folder.png/picture", true},
        {"extension not last", "picture.png.txt", true},
        {"missing folder", "missing/picture.png", true},
        {"a folder", "folder.png", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(picture.Save(Wide(File(c.name)), error)) << c.label;
        EXPECT_FALSE(error.empty()) << c.label;
        if (c.leavesNoFile) {
            EXPECT_FALSE(std::filesystem::exists(File(c.name))) << c.label;
        }
    }
    std::string error;
    EXPECT_FALSE(Image().Save(Wide(File("empty.png")), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(File("empty.png")));
    // GIF says its size in 16 bits.
    Image wide;
    // 0x10000 is 65536, one more than 16 bits can hold. A single row of 8-bit pixels keeps the
    // picture itself small.
    ASSERT_TRUE(wide.Create(0x10000, 1, 8));
    EXPECT_FALSE(wide.Save(Wide(File("wide.gif")), error));
    EXPECT_EQ(error, "picture too large for GIF");
    EXPECT_FALSE(std::filesystem::exists(File("wide.gif")));
}

// A save that cannot be finished (here: the file size limit of the saving process, as a full disk or a kill
// would stop it) leaves the file it was to replace as it was, and no partial file beside it.
TEST_F(ImageFilesTest, SaveReplacesAFileOnlyWithAWholeNewOne) {
    const std::filesystem::path path = File("kept.bmp");
    std::string error;
    ASSERT_TRUE(MakePicture(24).Save(Wide(path), error)) << error;
    const Bytes before = ReadBytes(path);
    Image large;
    // Needs 200 * 200 * 3 = 120000 bytes of pixels, far over the limit set below: the first file
    // has 54 + 17 * 100 = 1754 bytes, and 100 are added.
    ASSERT_TRUE(large.Create(200, 200, 24));
    // The limit holds for a whole process, and once the hard limit is lowered an ordinary process
    // cannot raise it again. A child takes it, so the save after the wait runs without it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process at the first write past the limit. Ignored, the
        // write fails with an error instead, and Save can return false and clean up.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(before.size() + 100),
                           static_cast<rlim_t>(before.size() + 100)};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string childError;
        // _exit leaves without running destructors or exit handlers, so the child neither cleans
        // up the fixture it shares with the parent nor goes on with the test run. The exit status
        // carries Save's result back.
        _exit(large.Save(Wide(path), childError) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1); // the save failed
    EXPECT_EQ(ReadBytes(path), before);
    // Only kept.bmp may be in the folder; a partial file left behind would make it two.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
        ++files;
    EXPECT_EQ(files, 1);
    // Without the limit the new picture takes the old one's place.
    ASSERT_TRUE(large.Save(Wide(path), error)) << error;
    Image read;
    ASSERT_TRUE(read.Load(Wide(path), error)) << error;
    EXPECT_EQ(read.Width(), 200);
}

// A picture that a failed load must leave as it was.
Image Sentinel() {
    // ExpectSentinel checks these same values, so the two have to change together.
    Image image;
    image.Create(1, 1, 24);
    image.Row(0)[0] = 123;
    return image;
}

void ExpectSentinel(const Image& image, const std::string& label) {
    EXPECT_EQ(image.Width(), 1) << label;
    EXPECT_EQ(image.Height(), 1) << label;
    EXPECT_EQ(image.BitsPerPixel(), 24) << label;
    EXPECT_EQ(image.Row(0)[0], 123) << label;
}

// The process's largest resident size so far, in bytes.
std::uint64_t PeakResidentBytes() {
    // Linux gives ru_maxrss in kilobytes, hence the factor. The value is a peak and does not fall,
    // so a difference between two calls shows only growth beyond what the process had already
    // reached.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// The check sum that PNG chunks carry, worked out one bit at a time: it starts with all ones and
// is inverted at the end. Speed does not matter for the 17 bytes it is used on.
std::uint32_t Crc32(const unsigned char* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero when it is not, so the
        // constant is applied or left out without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores the highest byte first. The shifts run 24, 16, 8, 0, so 16000 (0x3E80) goes out as 00
// 00 3E 80.
void PutBigEndian(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// A file's header claims more pixels than its data can hold: the decoder refuses it before it takes the
// memory (the process's peak grows by far less than the picture would need).
TEST_F(ImageFilesTest, PicturesThatClaimMoreThanTheirDataHoldsAreRefusedBeforeTheMemoryIsTaken) {
    std::string error;
    Image tiny;
    ASSERT_TRUE(tiny.Create(1, 1, 24));
    Bytes png;
    ASSERT_TRUE(tiny.Encode(L"tiny.png", png, error)) << error;
    // The header chunk (its type and 13 bytes from byte 12 on) now says 16000 x 16000, with its check sum.
    PutBigEndian(&png[16], 16000);
    PutBigEndian(&png[20], 16000);
    // The sum covers the 4-byte type and 13 bytes of data, and is stored right behind them at 12 +
    // 17 = 29. With the old sum libpng would refuse the header for that, and the test would not
    // reach the check of the size.
    PutBigEndian(&png[29], Crc32(&png[12], 17));

    // RLE8: 40-byte header, 256 colours, then runs of 255 pixels and the end of the picture.
    const std::int32_t width = 1114112;
    // Together about 280 million pixels, which is some 280 MB even at one byte each and so far
    // beyond the growth allowed below.
    const std::int32_t height = 252;
    // The two headers and 256 palette entries of 4 bytes make 1078 bytes. They start as zeros, so
    // fields not set below stay 0.
    Bytes bmp(14 + 40 + 1024, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Copies bytes, since offsets such as 10 and 14 are not aligned for a 32-bit write. The value
    // goes in the machine's own order, which on a little-endian machine is the order BMP wants.
    const auto put32 = [&bmp](std::size_t at, std::uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    put32(10, static_cast<std::uint32_t>(bmp.size())); // the pixel data follows the palette
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    bmp[26] = 1;
    bmp[28] = 8;
    put32(30, 1); // run lengths of 8-bit indices
    // 32 runs of two bytes and the two-byte end mark give the 66 bytes named in the expected
    // message. They describe only 32 * 255 = 8160 pixels.
    for (int run = 0; run < 32; ++run)
        bmp.insert(bmp.end(), {255, static_cast<unsigned char>(run)});
    bmp.insert(bmp.end(), {0, 1});
    // The file's size goes in last, because the runs have just changed it: 1078 + 66 = 1144.
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    ASSERT_LT(bmp.size(), 1200u);

    // Taken after both files are built, so that their own memory does not count as growth.
    const std::uint64_t before = PeakResidentBytes();
    Image picture = Sentinel();
    EXPECT_FALSE(picture.Decode(png, error));
    EXPECT_EQ(error, "PNG file of " + std::to_string(png.size()) + " bytes cannot hold 16000 x 16000 pixels");
    EXPECT_FALSE(picture.Decode(bmp, error));
    EXPECT_EQ(error, "BMP run lengths of 66 bytes cannot give 1114112 x 252 pixels");
    ExpectSentinel(picture, "refused");
    // The PNG would need 16000 * 16000 * 3 = 768 million bytes, so growth under 64 MB means that
    // neither picture was filled in.
    EXPECT_LT(PeakResidentBytes() - before, std::uint64_t{64} << 20);

    // A picture of one colour packs as tightly as deflate can, and still reads.
    Image plain;
    // About 18 million bytes of equal samples come close to the best ratio deflate can reach, so
    // this guards the other side: the size check must not turn away an honest file.
    ASSERT_TRUE(plain.Create(3001, 2000, 24));
    ASSERT_TRUE(plain.Encode(L"plain.png", png, error)) << error;
    ASSERT_TRUE(picture.Decode(png, error)) << error;
    EXPECT_EQ(picture.Width(), 3001);
    // A decoder writes every pixel; the padding of each row is still zero.
    EXPECT_EQ(picture.Row(0)[3 * 3001], 0);
    EXPECT_EQ(picture.Row(1999)[3 * 3001 + 2], 0);
}

// A save that was killed leaves its partial file; the next save of that name removes the partial files of
// processes that are gone, and leaves those of running processes and of other names.
TEST_F(ImageFilesTest, ASaveRemovesThePartialFilesOfItsNameThatKilledSavesLeft) {
    // Once waitpid has collected the child, its number belonged to a real process and is free
    // again, as after a killed save.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    // The parent of this test stands for another save still under way: it is alive and is not the
    // process that calls Save.
    const std::string running = std::to_string(getppid());
    // A partial file is named after its target, then .saving-, a process number and a further
    // number. The name holds a letter outside ASCII, written as its UTF-8 bytes, so the match must
    // work for such names too.
    const std::vector<std::string> removed = {"Bild-\xC3\xA9.png.saving-" + dead + "-3",
                                              "Bild-\xC3\xA9.png.saving-" + dead + "-17"};
    // In order: a process still running, no number where the process number belongs, another
    // picture's name, and no second number at the end. The last three must not be mistaken for
    // partial files of this name.
    const std::vector<std::string> kept = {"Bild-\xC3\xA9.png.saving-" + running + "-4",
                                           "Bild-\xC3\xA9.png.saving-x-1", "other.png.saving-" + dead + "-5",
                                           "Bild-\xC3\xA9.png.saving-" + dead};
    for (const std::string& name : removed)
        WriteBytes(File(name), Bytes(100, 1));
    for (const std::string& name : kept)
        WriteBytes(File(name), Bytes(100, 1));
    std::string error;
    ASSERT_TRUE(MakePicture(24).Save(Wide(File("Bild-\xC3\xA9.png")), error)) << error;
    for (const std::string& name : removed)
        EXPECT_FALSE(std::filesystem::exists(File(name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(File(name))) << name;
}

TEST_F(ImageFilesTest, UnreadableAndGarbageFilesFailAndKeepThePicture) {
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(7);
    const auto noise = [&random](std::size_t n) {
        Bytes bytes(n);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
        return bytes;
    };
    // Noise behind a proper signature gets past the recognition of the format and so reaches that
    // format's own decoder.
    const auto withHead = [&noise](const std::string& head, std::size_t n) {
        Bytes bytes(head.begin(), head.end());
        const Bytes rest = noise(n);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    // A valid 2 x 2 BMP to damage in one field at a time.
    Image small;
    ASSERT_TRUE(small.Create(2, 2, 24));
    std::string error;
    ASSERT_TRUE(small.Save(Wide(File("small.bmp")), error)) << error;
    const Bytes bmp = ReadBytes(File("small.bmp"));
    // Works on a copy, so each case has just one damaged field. size is 2 or 4 to match the field;
    // a wider write would spill into the next one.
    const auto bmpWith = [&bmp](std::size_t offset, std::uint32_t value, int size) {
        Bytes bytes = bmp;
        std::memcpy(bytes.data() + offset, &value, static_cast<std::size_t>(size));
        return bytes;
    };
    // A GIF whose screen claims 65535 x 65535 around a 1 x 1 frame, and one of 43 bytes whose 20000 x 16000
    // screen would take about a gigabyte.
    const Bytes hugeGif = {'G', 'I', 'F', '8', '9',  'a',  0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,
                           0,   0,   0,   0,   0xFF, 0xFF, 0xFF, ',',  0,    0,    0,    0,
                           1,   0,   1,   0,   0,    2,    2,    0x44, 0x01, 0,    ';'};
    Bytes gigabyteGif = hugeGif;
    // Width and height are at bytes 6 to 9, low byte first: 0x4E20 is 20000 and 0x3E80 is 16000.
    gigabyteGif[6] = 0x20;
    gigabyteGif[7] = 0x4E;
    gigabyteGif[8] = 0x80;
    gigabyteGif[9] = 0x3E;
    // Goes in before the closing ';' so that the file still ends with its trailer: 35 + 8 = 43.
    gigabyteGif.insert(gigabyteGif.end() - 1, 8, 0); // padding up to 43 bytes
    ASSERT_EQ(gigabyteGif.size(), 43u);

    struct Case {
        const char* label;
        Bytes bytes;
        // A text the message must contain, so a file refused for some other reason than the
        // intended one fails the case.
        const char* reason;
    };
    // The BMP offsets count from the start of the file: 10 is where the pixels begin, 14 the
    // header's size, 18 the width, 22 the height, 28 the depth and 30 the compression. The
    // undamaged file has 54 + 2 * 8 = 70 bytes, so pixels at 1000 lie beyond it. Run lengths are
    // refused here because the depth is still 24.
    const Case cases[] = {
        {"empty", {}, "not a PNG, JPEG, BMP or GIF"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG, JPEG, BMP or GIF"},
        {"noise", noise(1000), "not a PNG, JPEG, BMP or GIF"},
        {"PNG signature and noise", withHead("\x89PNG\r\n\x1a\n", 500), "bad PNG"},
        {"JPEG start and noise", withHead("\xFF\xD8\xFF", 500), "bad JPEG"},
        {"BMP signature and noise", withHead("BM", 500), "BMP"},
        {"GIF signature and noise", withHead("GIF89a", 500), "GIF"},
        {"BMP run-length compressed", bmpWith(30, 1, 4), "unsupported BMP compression"},
        {"BMP 12-byte header", bmpWith(14, 12, 4), "unsupported BMP header"},
        {"BMP depth 2", bmpWith(28, 2, 2), "unsupported BMP depth"},
        {"BMP zero width", bmpWith(18, 0, 4), "bad BMP picture size"},
        {"BMP zero height", bmpWith(22, 0, 4), "bad BMP picture size"},
        {"BMP claims 60000 wide", bmpWith(18, 60000, 4), "truncated"},
        {"BMP pixels beyond the file", bmpWith(10, 1000, 4), "truncated"},
        {"GIF screen beyond the limit", hugeGif, "larger than its file can hold"},
        {"GIF screen of a gigabyte in 43 bytes", gigabyteGif, "larger than its file can hold"},
    };
    for (const Case& c : cases) {
        // The extension names no picture format, so Load has to go by the content.
        const std::filesystem::path path = File("bad.bin");
        WriteBytes(path, c.bytes);
        Image image = Sentinel();
        std::string message;
        EXPECT_FALSE(image.Load(Wide(path), message)) << c.label;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.label << ": " << message;
        ExpectSentinel(image, c.label);
        // The same bytes in memory.
        message.clear();
        EXPECT_FALSE(image.Decode(c.bytes, message)) << c.label;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.label << ": " << message;
        ExpectSentinel(image, c.label);
    }

    Image image = Sentinel();
    std::string message;
    EXPECT_FALSE(image.Load(Wide(File("missing.png")), message));
    EXPECT_NE(message.find("cannot open"), std::string::npos) << message;
    ExpectSentinel(image, "missing file");
    // A folder can be opened on some systems and then fails only when read, so this asks just for
    // some message and not for a certain text.
    EXPECT_FALSE(image.Load(Wide(folder_.Path()), message));
    EXPECT_FALSE(message.empty());
    ExpectSentinel(image, "a folder");
}

// Files drawn by ImageMagick, cut short and damaged.
struct DrawnFile {
    // The part before the dot also becomes the test's name in the suite below, so it must differ
    // from one entry to the next.
    const char* name;
    std::vector<std::string> options;
    const char* coder;
};

// Each test of this class runs once for every DrawnFile in the suite below, with the fixture's
// folder and helpers at hand.
class DamagedFilesTest : public ImageFilesTest, public ::testing::WithParamInterface<DrawnFile> {
protected:
    // Draws the file and returns its bytes; empty when ImageMagick cannot.
    Bytes Draw(const std::filesystem::path& path) const {
        // Failure is passed on as an empty result, because GoogleTest's fatal assertions cannot be
        // used in a function that returns a value. The tests assert that the bytes are not empty.
        if (!MagickDraw(folder_.Path(), DrawnPixels(false), kDrawnWidth, kDrawnHeight, "rgb",
                        GetParam().options, GetParam().coder + path.string()))
            return {};
        return ReadBytes(path);
    }
};

TEST_P(DamagedFilesTest, CutFilesFailOrGiveTheWholePicture) {
    MX_REQUIRE_IMAGEMAGICK();
    const std::filesystem::path path = File(GetParam().name);
    const Bytes file = Draw(path);
    ASSERT_FALSE(file.empty());
    Image whole;
    std::string error;
    ASSERT_TRUE(whole.Load(Wide(path), error)) << error;

    const std::filesystem::path cut = File(std::string("cut_") + GetParam().name);
    // Tries every length from nothing to one byte short of the whole, so each boundary between
    // headers, tables and pixel data is cut once.
    for (std::size_t length = 0; length < file.size(); ++length) {
        WriteBytes(cut, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        Image image = Sentinel();
        const std::string label = std::string(GetParam().name) + " cut to " + std::to_string(length);
        // Both outcomes are allowed, but nothing between them: a refusal must leave the sentinel,
        // and a success must give the same rows as the whole file.
        if (!image.Load(Wide(cut), error)) {
            ExpectSentinel(image, label);
            continue;
        }
        // Only trailing records may go missing without harm.
        EXPECT_GT(length, file.size() / 2) << label;
        ASSERT_EQ(image.Width(), whole.Width()) << label;
        ASSERT_EQ(image.Height(), whole.Height()) << label;
        for (int y = 0; y < whole.Height(); ++y)
            ASSERT_EQ(std::memcmp(image.Row(y), whole.Row(y), static_cast<std::size_t>(whole.Stride())), 0)
                << label;
    }
}

// Looks for crashes and broken pictures, not for a certain result. Damage may hit a pixel value
// and leave a valid file, so a load may succeed as long as the picture's measures fit together.
TEST_P(DamagedFilesTest, DamagedBytesNeverBreakTheDecoder) {
    MX_REQUIRE_IMAGEMAGICK();
    const std::filesystem::path path = File(GetParam().name);
    const Bytes file = Draw(path);
    ASSERT_FALSE(file.empty());
    std::mt19937 random(11);
    const std::filesystem::path damaged = File(std::string("damaged_") + GetParam().name);
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = file;
        // One to four bytes are overwritten in each round. The same place may be drawn twice, or a
        // byte may get the value it had.
        const int hits = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < hits; ++i)
            bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
        WriteBytes(damaged, bytes);
        Image image = Sentinel();
        std::string error;
        if (image.Load(Wide(damaged), error)) {
            ASSERT_GE(image.Width(), 1);
            ASSERT_GE(image.Height(), 1);
            // Rows fill whole 32-bit units: 7 pixels of 24 bits give (168 + 31) / 32 * 4 = 24
            // bytes for 21 bytes of colour.
            ASSERT_EQ(image.Stride(), (image.Width() * image.BitsPerPixel() + 31) / 32 * 4);
        } else {
            ASSERT_FALSE(error.empty());
            ExpectSentinel(image, "damaged round " + std::to_string(round));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DamagedFilesTest,
    ::testing::Values(DrawnFile{"png.png", {}, ""}, DrawnFile{"jpeg.jpg", {}, ""},
                      DrawnFile{"progressive.jpg", {"-interlace", "JPEG"}, ""}, DrawnFile{"bmp.bmp", {}, ""},
                      DrawnFile{"rle8.bmp", {"-type", "Palette", "-compress", "RLE"}, "BMP3:"},
                      DrawnFile{"gif.gif", {}, ""}, DrawnFile{"interlaced.gif", {"-interlace", "GIF"}, ""}),
    [](const ::testing::TestParamInfo<DrawnFile>& info) {
        // GoogleTest allows no dot in a test's name, so interlaced.gif becomes interlaced.
        const std::string name = info.param.name;
        return name.substr(0, name.find('.'));
    });

} // namespace
} // namespace mx
