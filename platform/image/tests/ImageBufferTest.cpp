// Picture buffers made to size, and pictures encoded in memory by kind.
#include "platform/image/ImageBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/image/tests/support/EncodingSignature.h"

namespace {

using mx::ImageSaveToMemory;
using mx::PrepareImageBuffer;

TEST(ImageBuffer, MakesKeepsAndRefusesPictures) {
    mx::Image image;
    EXPECT_EQ(PrepareImageBuffer(image, -1, -1, -1), nullptr);
    EXPECT_EQ(PrepareImageBuffer(image, 640, 0, 8), nullptr);
    std::uint8_t* bits = PrepareImageBuffer(image, 640, 480, 8);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits, image.Bits());
    EXPECT_EQ(image.Width(), 640);
    EXPECT_EQ(image.Height(), 480);
    EXPECT_EQ(image.BitsPerPixel(), 8);
    EXPECT_EQ(image.Palette()[200].rgbRed, 200);
    EXPECT_EQ(image.Palette()[200].rgbBlue, 200);
    // The bottom row of the picture comes first.
    EXPECT_EQ(bits, image.Row(479));
    bits[0] = 77;
    // Negative arguments keep the picture as it is.
    EXPECT_EQ(PrepareImageBuffer(image, -1, -1, -1), bits);
    EXPECT_EQ(bits[0], 77);
    // Another size makes another picture.
    ASSERT_NE(PrepareImageBuffer(image, 64, 48, 24), nullptr);
    EXPECT_EQ(image.BitsPerPixel(), 24);
    EXPECT_EQ(image.Width(), 64);
    // A 0 argument drops the picture it does not match.
    EXPECT_EQ(PrepareImageBuffer(image, 0, 48, 24), nullptr);
    EXPECT_TRUE(image.IsNull());
}

TEST(ImageBuffer, PicturesEncodeInMemoryByKind) {
    mx::Image picture;
    ASSERT_TRUE(picture.Create(7, 5, 24));
    picture.Row(1)[3] = 200;
    const std::pair<int, const char*> kinds[] = {{1, "JPEG"}, {2, "PNG"}, {3, "GIF"}, {0, "BMP"}, {9, "BMP"}};
    for (const auto& [kind, format] : kinds) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(ImageSaveToMemory(picture, bytes, kind)) << kind;
        EXPECT_EQ(mx::test::EncodingSignature(bytes), format) << kind;
        mx::Image back;
        std::string error;
        EXPECT_TRUE(back.Decode(bytes, error)) << error;
        EXPECT_EQ(back.Width(), 7);
        EXPECT_EQ(back.Height(), 5);
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(ImageSaveToMemory(mx::Image(), bytes, 2));
}

} // namespace
