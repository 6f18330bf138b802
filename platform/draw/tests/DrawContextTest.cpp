// Shapes, hatches, lines and pictures drawn into pictures in memory, checked pixel by pixel against the rules
// of a Windows device context.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/draw/DrawContext.h"
#include "platform/draw/tests/DrawTestSupport.h"

namespace mx {
namespace {

using test::Canvas;
using test::ColourAt;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 224, 0);

// Rectangles are half-open: {2, 3, 6, 5} covers columns 2 to 5 and rows 3 and 4, which makes 8
// pixels. Whatever lies outside the 12 x 12 picture is cut off, so {-5, -5, 3, 2} leaves 3 x 2
// pixels and {8, 8, 40, 40} leaves 4 x 4.
TEST(DrawContext, FillCoversLeftToRightMinusOneAndNothingForEmptyRectangles) {
    struct Case {
        RECT rect;
        int filled; // pixels expected red
    };
    const Case cases[] = {
        {{2, 3, 6, 5}, 4 * 2},   {{6, 3, 2, 5}, 0}, // inverted
        {{2, 3, 2, 9}, 0},                          // empty
        {{-5, -5, 3, 2}, 3 * 2}, {{8, 8, 40, 40}, 4 * 4},
    };
    for (const Case& c : cases) {
        Image picture = Canvas(12, 12, kWhite);
        {
            // The context lives in a block of its own so that it is gone before the pixels are
            // read. A test that reads pixels while its context is still alive has to call Flush
            // first.
            DrawContext dc(picture);
            dc.FillSolidRect(c.rect, kRed);
        }
        int red = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                // For the inverted rectangle no x is both at least 6 and below 2, so every pixel
                // is expected to stay white.
                const bool inside =
                    x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
                EXPECT_EQ(ColourAt(picture, x, y), inside ? kRed : kWhite) << x << "," << y;
                red += ColourAt(picture, x, y) == kRed;
            }
        // The table's count is written out separately from the inside rule, so a mistake in that
        // rule shows up here.
        EXPECT_EQ(red, c.filled);
    }
}

TEST(DrawContext, RowsAreCountedFromTheTopWhateverTheMemoryOrder) {
    Image picture = Canvas(4, 4, kWhite);
    {
        DrawContext dc(picture);
        dc.FillSolidRect({0, 0, 4, 1}, kRed);
    }
    // The picture is bottom-up: its top row is the last one in memory.
    const std::uint8_t* lastRowInMemory = picture.Bits() + 3 * picture.Stride();
    // Pixel bytes run blue, green, red. Red has 255 at index 2 and 0 at index 0, while white has
    // 255 at both, so index 0 is what tells the two apart.
    EXPECT_EQ(lastRowInMemory[2], 255);
    EXPECT_EQ(lastRowInMemory[0], 0);
    EXPECT_EQ(picture.Bits()[2], 255);
    EXPECT_EQ(picture.Bits()[0], 255); // the bottom row stayed white
}

TEST(DrawContext, RectangleOutlinesItsOutermostPixelsWithThePenAndFillsInsideWithTheBrush) {
    Image picture = Canvas(20, 20, kWhite);
    {
        DrawContext dc(picture);
        dc.SelectPen(Pen::Solid(1, kBlue));
        dc.SelectBrush(Brush::SolidColour(kRed));
        dc.Rectangle({2, 3, 10, 8});
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            COLORREF expected = kWhite;
            // {2, 3, 10, 8} reaches column 9 and row 7, one short of right and bottom. Of its 8 x
            // 5 pixels the 22 on the edge take the pen and the 18 within take the brush.
            if (x >= 2 && x <= 9 && y >= 3 && y <= 7)
                expected = (x == 2 || x == 9 || y == 3 || y == 7) ? kBlue : kRed;
            ASSERT_EQ(ColourAt(picture, x, y), expected) << x << "," << y;
        }
}

// With a pen, {1, 1, 5, 5} would reach column and row 4. Without one the fill ends at 3, so the
// strip the outline would have taken on the right and bottom stays white.
TEST(DrawContext, RectangleWithoutAPenFillsOnePixelShortOnTheRightAndBottom) {
    Image picture = Canvas(10, 10, kWhite);
    {
        DrawContext dc(picture);
        dc.SelectPen(Pen::None());
        dc.SelectBrush(Brush::SolidColour(kRed));
        dc.Rectangle({1, 1, 5, 5});
    }
    EXPECT_EQ(ColourAt(picture, 1, 1), kRed);
    EXPECT_EQ(ColourAt(picture, 3, 3), kRed);
    EXPECT_EQ(ColourAt(picture, 4, 3), kWhite);
    EXPECT_EQ(ColourAt(picture, 3, 4), kWhite);
}

TEST(DrawContext, DiagonalCrossHatchRepeatsFromTheTopLeftAndItsGapsFollowTheBackgroundMode) {
    for (const int mode : {TRANSPARENT, OPAQUE}) {
        Image picture = Canvas(16, 16, kBlue);
        {
            DrawContext dc(picture);
            dc.SetBkMode(mode);
            dc.SetBkColor(kWhite);
            dc.FillRect({0, 0, 16, 16}, Brush::Hatched(HS_DIAGCROSS, kGreen));
        }
        // An opaque background paints the gaps in the background colour; a transparent one leaves
        // the blue picture showing through.
        const COLORREF gap = mode == OPAQUE ? kWhite : kBlue;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The pattern is an 8 x 8 tile starting at the picture's top left. Row 2, for
                // instance, has line pixels at x = 2, where tx equals ty, and at x = 5, where 2 +
                // 5 is 7; x = 10 and 13 repeat them.
                const int tx = x % 8, ty = y % 8;
                const bool line = tx == ty || tx + ty == 7;
                ASSERT_EQ(ColourAt(picture, x, y), line ? kGreen : gap) << mode << " at " << x << "," << y;
            }
    }
}

TEST(DrawContext, HatchedRectangleKeepsItsOutline) {
    Image picture = Canvas(24, 24, kWhite);
    {
        DrawContext dc(picture);
        dc.SetBkMode(TRANSPARENT);
        dc.SelectBrush(Brush::Hatched(HS_DIAGCROSS, kGreen));
        dc.Rectangle({0, 0, 24, 24});
    }
    EXPECT_EQ(ColourAt(picture, 0, 12), 0u); // black default pen
    EXPECT_EQ(ColourAt(picture, 23, 5), 0u);
    // (9, 9) is (1, 1) within the tile and lies on a diagonal. (10, 9) is (2, 1), on neither
    // diagonal, so it is a gap and keeps the white of the picture.
    EXPECT_EQ(ColourAt(picture, 9, 9), kGreen);
    EXPECT_EQ(ColourAt(picture, 10, 9), kWhite);
}

TEST(DrawContext, EllipseStaysInsideItsRectangle) {
    Image picture = Canvas(40, 30, kWhite);
    const RECT box{5, 5, 35, 25};
    {
        DrawContext dc(picture);
        dc.SelectPen(Pen::Solid(1, kBlue));
        dc.SelectBrush(Brush::SolidColour(kRed));
        dc.Ellipse(box);
    }
    EXPECT_EQ(ColourAt(picture, 20, 15), kRed);
    EXPECT_EQ(ColourAt(picture, 5, 15), kBlue);  // left end of the axis
    EXPECT_EQ(ColourAt(picture, 34, 15), kBlue); // right end: right - 1
    EXPECT_EQ(ColourAt(picture, 20, 5), kBlue);
    EXPECT_EQ(ColourAt(picture, 20, 24), kBlue);
    // The curve touches the box only around the ends of its axes, so the four corner pixels must
    // stay untouched although they belong to the box.
    for (const POINT corner : {POINT{5, 5}, POINT{34, 5}, POINT{5, 24}, POINT{34, 24}})
        EXPECT_EQ(ColourAt(picture, corner.x, corner.y), kWhite);
    // Checks that neither pen nor fill spills over: right and bottom are exclusive, so column 35
    // and row 25 already count as outside.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) {
                ASSERT_EQ(ColourAt(picture, x, y), kWhite) << x << "," << y;
            }
        }
    }
}

// The brush has the canvas colour, so the blue pixels counted are the pen's alone. A pen of width
// 3 should give about three times the pixels of width 1; asking for more than twice leaves room
// for how the curve falls on the pixel grid.
TEST(DrawContext, WidePenOutlinesAnEllipseWithMorePixels) {
    auto outline = [](int width) {
        Image picture = Canvas(40, 40, kWhite);
        {
            DrawContext dc(picture);
            dc.SelectPen(Pen::Solid(width, kBlue));
            dc.SelectBrush(Brush::SolidColour(kWhite));
            dc.Ellipse({5, 5, 35, 35});
        }
        return test::Count(picture, kBlue);
    };
    EXPECT_GT(outline(3), 2 * outline(1));
}

TEST(DrawContext, LinesLeaveOutTheirEndPoint) {
    Image picture = Canvas(12, 12, kWhite);
    {
        DrawContext dc(picture);
        dc.SelectPen(Pen::Solid(1, kRed));
        dc.MoveTo(2, 5);
        dc.LineTo(8, 5);
        dc.LineTo(8, 10);
    }
    // The first line leaves out its end (8, 5), but the second starts there and draws it, so row 5
    // is red from 2 to 8 without a hole. The second line's own end, (8, 10), stays white.
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(ColourAt(picture, x, 5), (x >= 2 && x <= 8) ? kRed : kWhite) << x;
    for (int y = 6; y < 12; ++y)
        EXPECT_EQ(ColourAt(picture, 8, y), y < 10 ? kRed : kWhite) << y;
}

TEST(DrawContext, LinesOfOneStepDrawTheirStartPixelInThePensWidth) {
    Image picture = Canvas(12, 12, kWhite);
    {
        DrawContext dc(picture);
        dc.SelectPen(Pen::Solid(1, kRed));
        // Three segments of one step each, straight and diagonal. Each draws just the point it
        // starts from, which gives three red pixels and leaves (4, 4) out.
        const POINT steps[] = {{2, 2}, {3, 2}, {4, 3}, {4, 4}};
        dc.Polyline(steps, 4);
        dc.SelectPen(Pen::Solid(3, kBlue));
        dc.MoveTo(8, 8);
        dc.LineTo(9, 8);
    }
    EXPECT_EQ(ColourAt(picture, 2, 2), kRed);
    EXPECT_EQ(ColourAt(picture, 3, 2), kRed);
    EXPECT_EQ(ColourAt(picture, 4, 3), kRed);
    EXPECT_EQ(ColourAt(picture, 4, 4), kWhite) << "the end point stays out";
    EXPECT_EQ(test::Count(picture, kRed), 3);
    // A line from (8, 8) to (9, 8) has only its start pixel to draw; at width 3 that becomes the 3
    // x 3 block centred on (8, 8), with nothing added for the excluded end.
    for (int y = 7; y <= 9; ++y)
        for (int x = 7; x <= 9; ++x)
            EXPECT_EQ(ColourAt(picture, x, y), kBlue) << x << "," << y;
    EXPECT_EQ(test::Count(picture, kBlue), 9);
}

TEST(DrawContext, PolylineDrawsEveryCornerButTheLastAndKeepsTheCurrentPosition) {
    Image picture = Canvas(12, 12, kWhite);
    {
        DrawContext dc(picture);
        dc.SelectPen(Pen::Solid(1, kRed));
        dc.MoveTo(0, 0);
        const POINT points[] = {{1, 1}, {6, 1}, {6, 6}};
        dc.Polyline(points, 3);
        dc.LineTo(0, 3); // from (0, 0)
    }
    EXPECT_EQ(ColourAt(picture, 1, 1), kRed);
    EXPECT_EQ(ColourAt(picture, 6, 1), kRed);
    EXPECT_EQ(ColourAt(picture, 6, 5), kRed);
    EXPECT_EQ(ColourAt(picture, 6, 6), kWhite);
    // Red here proves that LineTo started at (0, 0). Had Polyline moved the current position to
    // (6, 6), the line to (0, 3) would have missed this pixel.
    EXPECT_EQ(ColourAt(picture, 0, 2), kRed);
}

// The focus rectangle inverts every second pixel of its outline, so red (255, 0, 0) turns to (0,
// 255, 255) at (1, 1) while (2, 1) is skipped. Inverting the same pixels again restores them,
// which works only if both calls hit exactly the same ones.
TEST(DrawContext, FocusRectangleDrawnTwiceLeavesNoTrace) {
    Image picture = Canvas(10, 10, kRed);
    DrawContext dc(picture);
    dc.DrawFocusRect({1, 1, 9, 9});
    // The context stays alive between the two drawings, so its output has to be flushed before the
    // picture is read.
    dc.Flush();
    EXPECT_EQ(ColourAt(picture, 1, 1), RGB(0, 255, 255));
    EXPECT_EQ(ColourAt(picture, 2, 1), kRed);
    EXPECT_EQ(ColourAt(picture, 4, 4), kRed);
    dc.DrawFocusRect({1, 1, 9, 9});
    dc.Flush();
    EXPECT_EQ(test::Count(picture, kRed), 100);
}

TEST(DrawContext, PicturesStretchByNearestPixelOrByAveraging) {
    // A 2 x 2 picture: top row red, blue; bottom row green, white.
    Image source = Canvas(2, 2, kWhite);
    test::SetColour(source, 0, 0, kRed);
    test::SetColour(source, 1, 0, kBlue);
    test::SetColour(source, 0, 1, kGreen);
    Image picture = Canvas(8, 8, 0);
    {
        DrawContext dc(picture);
        dc.SetStretchBltMode(COLORONCOLOR);
        dc.DrawImage({0, 0, 8, 8}, source);
    }
    // Each source pixel grows to a 4 x 4 block: x = 0 to 3 comes from column 0 and x = 4 to 7 from
    // column 1, with no blending at the seam.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(ColourAt(picture, x, y), ColourAt(source, x / 4, y / 4)) << x << "," << y;

    // A black and white checkerboard shrunk to half: nearest keeps black or white, halftone gives grey.
    Image board = Canvas(16, 16, 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if ((x + y) % 2 == 0)
                test::SetColour(board, x, y, kWhite);
        }
    }
    for (const int mode : {COLORONCOLOR, HALFTONE}) {
        Image small = Canvas(8, 8, kRed);
        {
            DrawContext dc(small);
            dc.SetStretchBltMode(mode);
            dc.DrawImage({0, 0, 8, 8}, board);
        }
        const COLORREF middle = ColourAt(small, 4, 4);
        if (mode == HALFTONE) {
            // Each target pixel stands for 2 x 2 source pixels, two white and two black, whose
            // mean is about 128. The margin allows for the weights of the averaging filter, and
            // equal red and blue show that the result is a neutral grey.
            EXPECT_NEAR(GetRValue(middle), 128, 20);
            EXPECT_EQ(GetRValue(middle), GetBValue(middle));
        } else {
            // Nearest takes one source pixel as it is. Which neighbour it picks is left open, but
            // a mixed value would be wrong.
            EXPECT_TRUE(middle == 0 || middle == kWhite) << std::hex << middle;
        }
    }
}

TEST(DrawContext, PicturesKeepTheirOrientationMirrorAndCopyParts) {
    Image source = Canvas(4, 4, kWhite);
    test::SetColour(source, 0, 0, kRed); // top left
    struct Case {
        RECT dest;
        POINT redAt;
    };
    // Swapped edges mean mirroring for a picture, whereas FillSolidRect draws nothing for them. In
    // {0, 4, 4, 0} the top is below the bottom, so the red pixel of the top row lands in row 3.
    const Case cases[] = {
        {{0, 0, 4, 4}, {0, 0}},
        {{0, 4, 4, 0}, {0, 3}}, // upside down
        {{4, 0, 0, 4}, {3, 0}}, // mirrored left to right
    };
    for (const Case& c : cases) {
        Image picture = Canvas(4, 4, 0);
        {
            DrawContext dc(picture);
            dc.DrawImage(c.dest, source);
        }
        // Exactly one red pixel rules out a mirrored copy that is shifted by one or repeats an
        // edge.
        EXPECT_EQ(test::Count(picture, kRed), 1);
        EXPECT_EQ(ColourAt(picture, c.redAt.x, c.redAt.y), kRed);
    }
    Image picture = Canvas(6, 6, 0);
    {
        DrawContext dc(picture);
        // Copies the 2 x 2 pixels at the source's top left to columns 3 and 4, rows 2 and 3: one
        // red and three white. Column 5 lies beyond the copied part and stays black.
        dc.BitBlt(3, 2, 2, 2, source, 0, 0);
    }
    EXPECT_EQ(ColourAt(picture, 3, 2), kRed);
    EXPECT_EQ(ColourAt(picture, 4, 3), kWhite);
    EXPECT_EQ(ColourAt(picture, 5, 2), 0u);
    EXPECT_EQ(test::Count(picture, kWhite), 3);
}

TEST(DrawContext, PicturesOfEveryDepthAndTransparency) {
    Image grey;
    ASSERT_TRUE(grey.Create(2, 1, 8));
    // The bytes are palette indexes. Index 10 is expected to come out as grey 10 from the palette
    // that Create sets up, while entry 200 is replaced to show that the palette is used and not
    // the index itself.
    grey.Row(0)[0] = 10;
    grey.Row(0)[1] = 200;
    grey.Palette()[200] = RGBQUAD{0, 0, 255, 0}; // red
    Image colour;
    ASSERT_TRUE(colour.Create(2, 1, 24));
    // The second 24-bit pixel starts at byte 3 and its red is 2 further on. The first pixel is
    // never written and is expected to come out black.
    colour.Row(0)[3 + 2] = 255; // second pixel red
    const Image translucent = test::TranslucentBluePixel();

    Image picture = Canvas(2, 3, kWhite);
    {
        DrawContext dc(picture);
        dc.DrawImage({0, 0, 2, 1}, grey);
        dc.DrawImage({0, 1, 2, 2}, colour);
        dc.DrawImage({0, 2, 1, 3}, translucent);
    }
    EXPECT_EQ(ColourAt(picture, 0, 0), RGB(10, 10, 10));
    EXPECT_EQ(ColourAt(picture, 1, 0), kRed);
    EXPECT_EQ(ColourAt(picture, 0, 1), 0u);
    EXPECT_EQ(ColourAt(picture, 1, 1), kRed);
    // Blue at half opacity over white: red falls from 255 to about 127, while blue is 255 in both
    // and stays there. The small margins cover rounding of the opacity.
    const COLORREF blended = ColourAt(picture, 0, 2);
    EXPECT_NEAR(GetRValue(blended), 127, 2);
    EXPECT_NEAR(GetBValue(blended), 255, 1);
}

TEST(DrawContext, DeviceIndependentBitmapsTopDownAndBottomUp) {
    // Three rows of three 24-bit pixels, each row padded to 12 bytes; the first row in memory is red.
    std::vector<std::uint8_t> bits(3 * 12, 0);
    for (int x = 0; x < 3; ++x)
        bits[x * 3 + 2] = 255;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 3;
    header.biPlanes = 1;
    header.biBitCount = 24;
    for (const LONG height : {3, -3}) {
        header.biHeight = height;
        Image picture = Canvas(3, 3, kWhite);
        {
            DrawContext dc(picture);
            EXPECT_TRUE(dc.StretchDIBits({0, 0, 3, 3}, {0, 0, 3, 3}, bits.data(), header));
        }
        // Bottom-up memory holds the bottom row first; top-down the top row.
        const int redRow = height > 0 ? 2 : 0;
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(ColourAt(picture, 1, y), y == redRow ? kRed : 0u) << height << " row " << y;
    }
    // The copy keeps the height of the last pass, -3, which was accepted above, so the depth of 16
    // bits is the only reason left for the refusal.
    BITMAPINFOHEADER odd = header;
    odd.biBitCount = 16;
    Image picture = Canvas(3, 3, kWhite);
    DrawContext dc(picture);
    EXPECT_FALSE(dc.StretchDIBits({0, 0, 3, 3}, {0, 0, 3, 3}, bits.data(), odd));
    // Starting again from the accepted header makes the compression the only difference; the last
    // call then uses that header unchanged with null bits.
    odd = header;
    odd.biCompression = 1;
    EXPECT_FALSE(dc.StretchDIBits({0, 0, 3, 3}, {0, 0, 3, 3}, bits.data(), odd));
    EXPECT_FALSE(dc.StretchDIBits({0, 0, 3, 3}, {0, 0, 3, 3}, nullptr, header));
}

TEST(DrawContext, TargetsOtherThan32BitsDrawNothing) {
    Image colour;
    ASSERT_TRUE(colour.Create(4, 4, 24));
    Image empty;
    // A 24-bit picture and one that was never created both give an invalid context. Its calls can
    // still be made: they draw nothing and measure text as 0 wide.
    for (Image* target : {&colour, &empty}) {
        DrawContext dc(*target);
        EXPECT_FALSE(dc.IsValid());
        dc.FillSolidRect({0, 0, 4, 4}, kRed);
        dc.TextOut(0, 0, L"x");
        EXPECT_EQ(dc.GetTextExtent(L"x").cx, 0);
    }
    // Red fill would have put 255 in this byte.
    EXPECT_EQ(colour.Row(0)[2], 0);
}

// The first answer of each setter also shows the state a context starts in: opaque background,
// BLACKONWHITE stretching, black text, a black pen and a white brush.
TEST(DrawContext, StateSettersAnswerWhatTheyReplace) {
    Image picture = Canvas(2, 2, 0);
    DrawContext dc(picture);
    EXPECT_EQ(dc.SetBkMode(TRANSPARENT), OPAQUE);
    // A refused mode still answers the current one. The next call answers TRANSPARENT again, which
    // shows that 7 was not stored.
    EXPECT_EQ(dc.SetBkMode(7), TRANSPARENT); // refused
    EXPECT_EQ(dc.SetBkMode(OPAQUE), TRANSPARENT);
    EXPECT_EQ(dc.SetStretchBltMode(HALFTONE), BLACKONWHITE);
    EXPECT_EQ(dc.SetStretchBltMode(0), HALFTONE);
    EXPECT_EQ(dc.SetTextColor(kRed), 0u);
    EXPECT_EQ(dc.SetTextColor(0), kRed);
    EXPECT_EQ(dc.SelectPen(Pen::Solid(3, kRed)).colour, 0u);
    EXPECT_EQ(dc.CurrentPen().width, 3);
    EXPECT_EQ(dc.SelectBrush(Brush::Hollow()).colour, kWhite);
}

TEST(DrawContext, APictureFitsTheLargestCentredRectangleOfItsProportions) {
    struct Case {
        RECT area;
        int width;
        int height;
        RECT fitted;
    };
    // A square in 400 x 200 becomes 200 x 200 and the 200 columns left over are split into 100 on
    // each side. For 2 : 1 in 101 x 100 the height is 50.5, cut to 50, with 25 rows above. An area
    // or picture without width gives an empty rectangle at the area's top left corner.
    for (const Case& c : {
             Case{{0, 0, 400, 200}, 100, 100, {100, 0, 300, 200}}, // as high as the area
             Case{{0, 0, 200, 400}, 100, 50, {0, 150, 200, 250}},  // as wide as the area
             Case{{10, 20, 330, 260}, 640, 480, {10, 20, 330, 260}},
             Case{{0, 0, 101, 100}, 2, 1, {0, 25, 101, 75}},
             Case{{0, 0, 0, 100}, 2, 1, {0, 0, 0, 0}},
             Case{{5, 5, 50, 50}, 0, 10, {5, 5, 5, 5}},
         }) {
        const RECT fitted = FitInside(c.area, c.width, c.height);
        EXPECT_EQ(fitted.left, c.fitted.left);
        EXPECT_EQ(fitted.top, c.fitted.top);
        EXPECT_EQ(fitted.right, c.fitted.right);
        EXPECT_EQ(fitted.bottom, c.fitted.bottom);
    }
}

TEST(DrawContext, FractionalLinesCoverThePixelsTheirPointsName) {
    // A coordinate of 4.0 or 4.4 names column 4. Width 2 there takes columns 3 and 4, and a width
    // of 0.2 still colours one full column. The horizontal line from 2 to 6 leaves out its end,
    // column 6, as LineTo does.
    const struct {
        PointF from, to;
        float width;
        std::vector<int> columns; // red in row 5
    } cases[] = {
        {{4.0f, 0.0f}, {4.0f, 12.0f}, 1.0f, {4}},         {{4.4f, 0.0f}, {4.4f, 12.0f}, 1.0f, {4}},
        {{4.0f, 0.0f}, {4.0f, 12.0f}, 2.0f, {3, 4}},      {{4.0f, 0.0f}, {4.0f, 12.0f}, 0.2f, {4}},
        {{2.0f, 5.0f}, {6.0f, 5.0f}, 1.0f, {2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        Image picture = Canvas(12, 12, kWhite);
        {
            DrawContext dc(picture);
            const PointF line[] = {c.from, c.to};
            dc.PolylineF(line, 2, kRed, c.width);
        }
        std::vector<int> red;
        // Only pure red is collected, so a column that was merely blended with the white would be
        // missing from the list. Row 5 lies well inside the vertical lines, away from their ends.
        for (int x = 0; x < 12; ++x)
            if (ColourAt(picture, x, 5) == kRed)
                red.push_back(x);
        EXPECT_EQ(red, c.columns) << c.from.x << " width " << c.width;
    }
}

} // namespace
} // namespace mx
