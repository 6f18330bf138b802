// The crop of incoming frames: sizes in multiples of eight, the centre counted from the bottom row, and the
// rectangle kept inside the frame.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "MxEngine/modules/CMXEngineCrop.h"

namespace {

TEST(Crop, SizesAreMultiplesOfEightAndZeroMeansTheWholeSide) {
    struct Case {
        int width, height;
        float fx, fy;
        int cw, ch;
        int wantWidth, wantHeight;
    };
    for (const Case& c : std::vector<Case>{
             {640, 480, 0.5f, 0.5f, 0, 0, 320, 240},
             {640, 480, 0.5f, 0.0f, 0, 0, 320, 480},
             {640, 480, 0.0f, 0.0f, 5, 0, 640, 480},   // 5 rounds down to 0: the full width
             {640, 480, 0.0f, 0.0f, 644, 0, 640, 480}, // no crop in that direction
             {642, 482, 0.0f, 0.0f, 0, 0, 640, 480},   // frames are cut to multiples of 8
             {7, 64, 0.0f, 0.0f, 0, 0, 0, 64},         // a side under 8 pixels holds no group of eight
             {640, 480, 0.0f, 0.0f, 100, 50, 96, 48},
             {640, 480, NAN, 0.5f, 0, 0, 640, 240}, // a fraction that is no number counts as none
             {640, 480, INFINITY, 0.0f, 96, 48, 96, 48},
             {640, 480, 1e30f, -1e30f, 0, 0, 640, 480}, // beyond the frame: the whole side
         }) {
        const CMXEngineCrop::Size s = CMXEngineCrop::CropSize(c.width, c.height, c.fx, c.fy, c.cw, c.ch);
        EXPECT_EQ(s.width, c.wantWidth) << c.width << "x" << c.height << " " << c.fx << "/" << c.cw;
        EXPECT_EQ(s.height, c.wantHeight) << c.width << "x" << c.height << " " << c.fy << "/" << c.ch;
    }
}

TEST(Crop, VerticalCentreCountsFromTheBottomRowAndZeroIsCentred) {
    struct Case {
        float px, py;
        int ix, iy;
        int x, y;
    };
    for (const Case& c : std::vector<Case>{{0.0f, 0.0f, 0, 0, 0, 0},
                                           {0.0f, 0.0f, 100, 479, 100, 0},
                                           {0.0f, 0.0f, 100, 1, 100, 478},
                                           {0.5f, 0.25f, 7, 7, 320, 359},
                                           {0.5f, 0.0f, 7, 7, 320, 0}}) {
        const CMXEngineCrop::Centre centre = CMXEngineCrop::CropCentre(640, 480, c.px, c.py, c.ix, c.iy);
        EXPECT_EQ(centre.x, c.x);
        EXPECT_EQ(centre.y, c.y);
    }
}

// Frame pixels of one byte that name their row, so that the buffer shows which rows it took.
std::vector<unsigned char> RowNamedFrame(int width, int height) {
    std::vector<unsigned char> f(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f[static_cast<std::size_t>(y * width + x)] = static_cast<unsigned char>(y * 16 + x % 16);
    return f;
}

// The default position (0, 0) crops 320 x 240 around the middle of a 640 x 480 frame.
TEST(Crop, TheDefaultPositionCropsAroundTheFrameCentre) {
    const int w = 640, h = 480;
    std::vector<unsigned char> frame(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame[static_cast<std::size_t>(y * w + x)] =
                static_cast<unsigned char>(y / 2 + (x >= 160 ? 1 : 0));
    const CMXEngineCrop::Size size = CMXEngineCrop::CropSize(w, h, 0.5f, 0.5f, 0, 0);
    ASSERT_EQ(size.width, 320);
    ASSERT_EQ(size.height, 240);
    const CMXEngineCrop::Centre centre = CMXEngineCrop::CropCentre(w, h, 0.0f, 0.0f, 0, 0);
    CMXEngineCrop crop;
    crop.Crop(frame.data(), w, h, 8, size.width, size.height, centre.x, centre.y);
    // Rows 120 .. 359 and columns 160 .. 479.
    EXPECT_EQ(crop.Data()[0], 120 / 2 + 1);
    EXPECT_EQ(crop.Data()[239 * 320 + 319], 359 / 2 + 1);
}

TEST(Crop, RectangleIsCentredOrMovedInsideTheFrame) {
    const int w = 24, h = 16;
    const auto frame = RowNamedFrame(w, h);
    struct Case {
        int cx, cy;
        int x0, y0;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 4, 4},      // both centres 0: the middle
                                           {0, h - 1, 4, 8},  // the bottom-counted centre at the top row
                                           {2, 0, 0, 4},      // near the left edge: moved in
                                           {23, 14, 8, 8}}) { // near the far corner: moved in
        CMXEngineCrop crop;
        crop.Crop(frame.data(), w, h, 8, 16, 8, c.cx, c.cy);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(crop.Data()[y * 16 + x], frame[static_cast<std::size_t>((c.y0 + y) * w + c.x0 + x)])
                    << c.cx << "," << c.cy << " at " << x << "," << y;
    }
}

// Positions from the settings that no frame holds: the rectangle still lies inside the frame, and no sum on
// the way overflows.
TEST(Crop, PositionsBeyondAnyFrameKeepTheRectangleInside) {
    const int w = 96, h = 64;
    const auto frame = RowNamedFrame(w, h);
    struct Case {
        float px, py;
        int ix, iy;
        int x0, y0;
    };
    for (const Case& c : std::vector<Case>{
             {0.0f, 0.0f, INT_MAX, 0, 16, 8},       // right edge, centred vertically
             {0.0f, 0.0f, -INT_MAX, INT_MAX, 0, 0}, // left edge, bottom row
             {0.0f, 0.0f, INT_MIN, INT_MIN, 0, 16},
             {NAN, 0.5f, 0, 0, 8, 7},           // no number: centred horizontally
             {INFINITY, -INFINITY, 0, 0, 8, 8}, // both no number: the pixel position (0, 0), centred
             {1e30f, -1e30f, 0, 0, 16, 16},
         }) {
        SCOPED_TRACE(std::to_string(c.px) + " " + std::to_string(c.py) + " " + std::to_string(c.ix) + " " +
                     std::to_string(c.iy));
        const CMXEngineCrop::Size size = CMXEngineCrop::CropSize(w, h, 0.0f, 0.0f, 80, 48);
        ASSERT_EQ(size.width, 80);
        ASSERT_EQ(size.height, 48);
        const CMXEngineCrop::Centre centre = CMXEngineCrop::CropCentre(w, h, c.px, c.py, c.ix, c.iy);
        CMXEngineCrop crop;
        crop.Crop(frame.data(), w, h, 8, size.width, size.height, centre.x, centre.y);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                ASSERT_EQ(crop.Data()[y * size.width + x],
                          frame[static_cast<std::size_t>((c.y0 + y) * w + c.x0 + x)])
                    << x << "," << y;
    }
}

TEST(Crop, ColourFramesCopyThreeBytesPerPixel) {
    const int w = 10, h = 9;
    std::vector<unsigned char> frame(static_cast<std::size_t>(w * h * 3));
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i * 7);
    CMXEngineCrop crop;
    crop.Crop(frame.data(), w, h, 24, 8, 8, 0, 0); // x0 = 1, y0 = 0
    for (int y = 0; y < 8; ++y)
        for (int b = 0; b < 24; ++b)
            ASSERT_EQ(crop.Data()[y * 24 + b], frame[static_cast<std::size_t>(y * w * 3 + 3 + b)]);
    crop.Clear();
    EXPECT_EQ(crop.Data(), nullptr);
}

} // namespace
