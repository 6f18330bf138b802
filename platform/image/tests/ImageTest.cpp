// The picture in memory: sizes, row order and padding of a device-independent bitmap, palette, pixel colours.
#include "platform/image/Image.h"

#include <gtest/gtest.h>

namespace mx {
namespace {

// Checks Image through its public calls: each test makes a picture with Create, then reads sizes,
// rows, palette or colours back. The row checks rest on one layout rule: y counts from the top,
// while Bits() points at the bottom row, so Row(y) lies (height - 1 - y) strides after Bits().
// Bytes are written through one view and read through another, so a flipped row order shows up as
// a wrong colour.
TEST(ImageTest, CreateMakesPaddedBottomUpRows) {
    struct Case {
        int width, height, bits, stride;
    };
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and get a stride
    // of 16, while 4 pixels of 8 bits need no padding.
    const Case cases[] = {
        {1, 1, 8, 4},   {4, 2, 8, 4},   {5, 3, 8, 8},  {1, 2, 24, 4},
        {3, 1, 24, 12}, {5, 4, 24, 16}, {2, 2, 32, 8},
    };
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.Create(c.width, c.height, c.bits)) << c.width << "x" << c.height << "x" << c.bits;
        EXPECT_FALSE(image.IsNull());
        EXPECT_EQ(image.Width(), c.width);
        EXPECT_EQ(image.Height(), c.height);
        EXPECT_EQ(image.BitsPerPixel(), c.bits);
        EXPECT_EQ(image.Stride(), c.stride) << c.width << "x" << c.bits;
        EXPECT_FALSE(image.HasAlpha());
        // The top row is the last in memory, the bottom row the lowest-addressed one.
        EXPECT_EQ(image.Row(0), image.Bits() + static_cast<std::ptrdiff_t>(c.height - 1) * c.stride);
        EXPECT_EQ(image.Row(c.height - 1), image.Bits());
        for (int y = 0; y < c.height; ++y)
            for (int i = 0; i < c.stride; ++i)
                ASSERT_EQ(image.Row(y)[i], 0);
    }
}

TEST(ImageTest, EightBitPicturesStartWithTheGreyPalette) {
    Image image;
    ASSERT_TRUE(image.Create(3, 2, 8));
    // Index i maps to grey level i, so an 8-bit pixel reads as its own brightness until the
    // palette is changed.
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD entry = image.Palette()[i];
        EXPECT_EQ(entry.rgbBlue, i);
        EXPECT_EQ(entry.rgbGreen, i);
        EXPECT_EQ(entry.rgbRed, i);
    }
}

TEST(ImageTest, BadSizesAndDepthsAreRefusedAndChangeNothing) {
    struct Case {
        int width, height, bits;
    };
    const Case cases[] = {
        {0, 5, 24},         {5, 0, 24}, {-1, 5, 24}, {5, -3, 8},
        {4, 4, 16},         {4, 4, 1},  {4, 4, 0},   {1 << 30, 2, 8}, // beyond the pixel limit
        {70000, 70000, 32},
    };
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.Create(2, 3, 24));
        // The marked byte tells a kept buffer from a new zeroed one of the same size.
        image.Row(1)[0] = 77;
        EXPECT_FALSE(image.Create(c.width, c.height, c.bits)) << c.width << "x" << c.height << "x" << c.bits;
        EXPECT_EQ(image.Width(), 2);
        EXPECT_EQ(image.Height(), 3);
        EXPECT_EQ(image.BitsPerPixel(), 24);
        EXPECT_EQ(image.Row(1)[0], 77);
    }
}

TEST(ImageTest, PixelColourCountsRowsFromTheTop) {
    Image grey;
    ASSERT_TRUE(grey.Create(2, 2, 8));
    grey.Palette()[9] = RGBQUAD{1, 2, 3, 0};
    grey.Row(0)[1] = 9;
    EXPECT_EQ(grey.PixelColor(1, 0).rgbBlue, 1);
    EXPECT_EQ(grey.PixelColor(1, 0).rgbGreen, 2);
    EXPECT_EQ(grey.PixelColor(1, 0).rgbRed, 3);
    // Row 1 still holds index 0, which is black in the grey palette; with the rows swapped this
    // would read 3.
    EXPECT_EQ(grey.PixelColor(1, 1).rgbRed, 0);

    Image colour;
    ASSERT_TRUE(colour.Create(3, 2, 24));
    // Of two rows, y = 1 is the bottom one and starts at Bits(); its third pixel lies 2 * 3 = 6
    // bytes in.
    std::uint8_t* bottomRight = colour.Bits() + 2 * 3;
    bottomRight[0] = 10; // blue
    bottomRight[1] = 20;
    bottomRight[2] = 30;
    const RGBQUAD c = colour.PixelColor(2, 1);
    EXPECT_EQ(c.rgbBlue, 10);
    EXPECT_EQ(c.rgbGreen, 20);
    EXPECT_EQ(c.rgbRed, 30);
    EXPECT_EQ(c.rgbReserved, 0);
    EXPECT_EQ(colour.PixelColor(2, 0).rgbRed, 0);

    Image wide;
    ASSERT_TRUE(wide.Create(2, 3, 32));
    std::uint8_t* topLeft = wide.Row(0);
    topLeft[0] = 4;
    topLeft[1] = 5;
    topLeft[2] = 6;
    topLeft[3] = 7;
    const RGBQUAD w = wide.PixelColor(0, 0);
    EXPECT_EQ(w.rgbBlue, 4);
    EXPECT_EQ(w.rgbGreen, 5);
    EXPECT_EQ(w.rgbRed, 6);
    EXPECT_EQ(w.rgbReserved, 7);
    // With three rows of 8 bytes the top row starts at byte 16.
    EXPECT_EQ(wide.Bits()[2 * wide.Stride()], 4);
}

TEST(ImageTest, DestroyEmptiesThePicture) {
    Image image;
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.Bits(), nullptr);
    ASSERT_TRUE(image.Create(4, 4, 32));
    image.Destroy();
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.Bits(), nullptr);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.BitsPerPixel(), 0);
    EXPECT_EQ(image.Stride(), 0);
}

} // namespace
} // namespace mx
