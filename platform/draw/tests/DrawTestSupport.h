// Small pictures for drawing tests and their pixels as COLORREF values.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/tests/TempFolder.h"
#include "platform/draw/DrawTypes.h"
#include "platform/image/Image.h"

namespace mx::test {

inline void SetColour(Image& picture, int x, int y, COLORREF colour) {
    std::uint8_t* pixel = picture.Row(y) + x * (picture.BitsPerPixel() / 8);
    pixel[0] = GetBValue(colour);
    pixel[1] = GetGValue(colour);
    pixel[2] = GetRValue(colour);
}

// A 32-bit picture of one colour.
inline Image Canvas(int width, int height, COLORREF colour) {
    Image picture;
    EXPECT_TRUE(picture.Create(width, height, 32));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetColour(picture, x, y, colour);
    return picture;
}

inline COLORREF ColourAt(const Image& picture, int x, int y) {
    const RGBQUAD pixel = picture.PixelColor(x, y);
    return RGB(pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue);
}

inline int Count(const Image& picture, COLORREF colour) {
    int count = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            count += ColourAt(picture, x, y) == colour;
    return count;
}

// A one-pixel picture of pure blue at half opacity, written by ImageMagick and read back as a file.
inline Image TranslucentBluePixel() {
    TempFolder folder;
    const std::string file = (folder / "blue.png").string();
    const std::string command = "convert -size 1x1 'xc:rgba(0,0,255,0.5)' 'png32:" + file + "'";
    Image picture;
    std::string error;
    EXPECT_EQ(std::system(command.c_str()), 0) << "ImageMagick (package imagemagick) is needed";
    EXPECT_TRUE(picture.Load(std::wstring(file.begin(), file.end()), error)) << error;
    EXPECT_TRUE(picture.HasAlpha());
    return picture;
}

} // namespace mx::test
