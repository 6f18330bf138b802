// The levels a capture prints into its pictures: red text at the bottom left, one line or four.
#include <gtest/gtest.h>

#include "MxEngineEx/sessions/CaptureStamp.h"

namespace {

struct Painted {
    int red = 0;   // pixels of exactly the level colour
    int other = 0; // pixels neither black nor a shade toward the level colour
    int top = 1 << 30;
};

Painted Count(const mx::Image& picture) {
    Painted painted;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const mx::RGBQUAD c = picture.PixelColor(x, y);
            if (c.rgbRed == 0 && c.rgbGreen == 0 && c.rgbBlue == 0)
                continue;
            painted.top = std::min(painted.top, y);
            if (c.rgbRed == 255 && c.rgbGreen == 64 && c.rgbBlue == 64)
                ++painted.red;
            else if (c.rgbGreen != c.rgbBlue || c.rgbRed < c.rgbGreen)
                ++painted.other;
        }
    return painted;
}

TEST(CaptureStamp, LevelsInRedAtTheBottomLeft) {
    mx::Image picture;
    ASSERT_TRUE(picture.Create(320, 240, 32));
    StampLevels(picture, {42.5, true, {1.0, 2.0, 3.0}});
    const Painted four = Count(picture);
    EXPECT_GT(four.red, 100);
    EXPECT_EQ(four.other, 0);
    // Four lines of pitch 40 from the bottom: the highest starts near 240 - 4 * 40.
    EXPECT_GE(four.top, 240 - 4 * 40);
    EXPECT_LT(four.top, 240 - 3 * 40);

    mx::Image single;
    ASSERT_TRUE(single.Create(320, 240, 32));
    StampLevels(single, {42.5, false, {}});
    const Painted one = Count(single);
    EXPECT_GT(one.red, 20);
    EXPECT_LT(one.red, four.red);
    EXPECT_GE(one.top, 240 - 40);

    // Another depth, or a picture too low for a line, is left alone.
    mx::Image grey;
    ASSERT_TRUE(grey.Create(64, 64, 24));
    StampLevels(grey, {1.0, true, {}});
    EXPECT_EQ(Count(grey).red + Count(grey).other, 0);
    mx::Image low;
    ASSERT_TRUE(low.Create(64, 7, 32));
    StampLevels(low, {1.0, true, {}});
    EXPECT_EQ(Count(low).red + Count(low).other, 0);
}

} // namespace
