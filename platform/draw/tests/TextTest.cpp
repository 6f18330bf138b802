// Text drawn and measured in pictures in memory, with the fonts of TestFonts (DejaVu Sans alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/draw/DrawContext.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/draw/tests/TestFonts.h"

namespace mx {
namespace {

using test::Canvas;
using test::ColourAt;

// Draws short texts into small pictures in memory and judges them by their pixels and by the
// extents the context reports. Inked reduces a pixel to dark or light, WidestRun turns rows of
// such pixels into a measure of shape, and Written gives the tests a finished picture with
// black-on-white ink at (10, 5). Expected sizes are ranges or comparisons where glyph shapes
// decide, and exact where the cell itself is filled or left alone.
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Green alone stands for brightness, which works for grey shades on white: an edge pixel smoothed
// to 100 counts as ink, one at 200 does not. Text in other colours needs test::Count instead.
bool Inked(const Image& picture, int x, int y) {
    return GetGValue(ColourAt(picture, x, y)) < 128;
}

// The longest run of inked pixels in any row of [top, bottom).
int WidestRun(const Image& picture, int top, int bottom) {
    int widest = 0;
    for (int y = top; y < bottom; ++y) {
        int run = 0;
        for (int x = 0; x < picture.Width(); ++x) {
            // A light pixel resets the run, and the maximum is taken at each pixel, so a run that
            // ends at the right edge counts too.
            run = Inked(picture, x, y) ? run + 1 : 0;
            widest = std::max(widest, run);
        }
    }
    return widest;
}

// The text's cell starts at (10, 5), which callers repeat in their own arithmetic. The extent is
// measured with the same font still selected, so it belongs to the drawn text.
Image Written(const std::wstring& text, const Font& font, SIZE* extent = nullptr) {
    Image picture = Canvas(200, 60, kWhite);
    DrawContext dc(picture);
    dc.SelectFont(font);
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(10, 5, text);
    if (extent != nullptr)
        *extent = dc.GetTextExtent(text);
    return picture;
}

TEST(Text, HeightsFollowTheWindowsRuleForCellAndCharacterSizes) {
    Image picture = Canvas(4, 4, kWhite);
    DrawContext dc(picture);
    struct Case {
        // A positive height asks for the whole cell, a negative one for the em size, and 0 for the
        // default. So -20 gives about 20 * 1.164 = 23.3, inside 22 to 25, while 20 stays near 20.
        int height;
        int minimum, maximum; // of the measured cell height
    };
    // DejaVu Sans puts 1.164 em into ascent plus descent.
    const Case cases[] = {{20, 19, 21}, {40, 39, 41}, {-20, 22, 25}, {0, 15, 17}};
    for (const Case& c : cases) {
        dc.SelectFont(Font(FontRequest{c.height, FW_NORMAL, L"DejaVu Sans"}));
        const SIZE size = dc.GetTextExtent(L"Hg");
        EXPECT_GE(size.cy, c.minimum) << c.height;
        EXPECT_LE(size.cy, c.maximum) << c.height;
        EXPECT_EQ(dc.GetTextExtent(L"").cy, size.cy) << "an empty text has the font's height";
    }
    // The context still holds the font of the last case, height 0. Three letters are only required
    // to be wider than two, which leaves room for rounding of the advances.
    EXPECT_EQ(dc.GetTextExtent(L"").cx, 0);
    EXPECT_GT(dc.GetTextExtent(L"WWW").cx, 2 * dc.GetTextExtent(L"W").cx);
}

TEST(Text, InkStaysInsideTheCellAndStandsUpright) {
    SIZE extent{};
    const Image picture = Written(L"T", Font(FontRequest{40, FW_NORMAL, {}}), &extent);
    int inked = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (Inked(picture, x, y)) {
                // Counting the ink keeps the test from passing on an empty picture, where the
                // bounds check would never run.
                ++inked;
                EXPECT_TRUE(x >= 10 && x < 10 + extent.cx && y >= 5 && y < 5 + extent.cy) << x << "," << y;
            }
    EXPECT_GT(inked, 40);
    // The bar of the T is in the upper half of the cell, its stem alone in the lower.
    const int middle = 5 + extent.cy / 2;
    // With a cell 40 high the middle is row 25: rows 5 to 24 hold the bar, rows 25 to 44 the stem.
    // Upside down, the wide run would fall in the lower half and the comparison would fail.
    EXPECT_GT(WidestRun(picture, 5, middle), 3 * WidestRun(picture, middle, 5 + extent.cy));
}

TEST(Text, OpaqueBackgroundFillsTheCell) {
    Image picture = Canvas(100, 40, kWhite);
    SIZE extent{};
    {
        DrawContext dc(picture);
        dc.SetBkColor(RGB(255, 0, 0));
        // Spaces leave no ink, so each pixel of the cell keeps the pure background colour and the
        // count can be compared with the exact area. No background mode is set, so this also
        // checks that a new context fills.
        dc.TextOut(5, 5, L"  ");
        extent = dc.GetTextExtent(L"  ");
    }
    EXPECT_EQ(test::Count(picture, RGB(255, 0, 0)), extent.cx * extent.cy);
    EXPECT_EQ(ColourAt(picture, 5, 5), RGB(255, 0, 0));
    EXPECT_EQ(ColourAt(picture, 4, 5), kWhite);
}

TEST(Text, WeightAndColour) {
    SIZE normal{}, bold{};
    // Only the extents matter here; the returned pictures are dropped.
    Written(L"Hamburg", Font(FontRequest{20, FW_NORMAL, {}}), &normal);
    Written(L"Hamburg", Font(FontRequest{20, FW_BOLD, {}}), &bold);
    EXPECT_GT(bold.cx, normal.cx);

    Image picture = Canvas(100, 40, kWhite);
    {
        DrawContext dc(picture);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(0, 0, 255));
        dc.SelectFont(Font(FontRequest{30, FW_BOLD, {}}));
        dc.TextOut(5, 2, L"I");
    }
    // Count looks for the exact colour, so smoothed edge pixels do not help: the stem must have a
    // solid blue core.
    EXPECT_GT(test::Count(picture, RGB(0, 0, 255)), 20);
}

TEST(Text, AFaceThatIsNotInstalledFallsBackToTheDefault) {
    const Image missing = Written(L"Hamburg", Font(FontRequest{20, FW_NORMAL, L"Arial Unicode MS"}));
    const Image fallback = Written(L"Hamburg", Font(FontRequest{20, FW_NORMAL, {}}));
    EXPECT_GT(test::Count(missing, kWhite), 0);
    EXPECT_EQ(test::Count(missing, kWhite), test::Count(fallback, kWhite));
    // Equal counts could still hide shifted glyphs, hence the comparison pixel by pixel. ASSERT
    // stops at the first difference instead of reporting up to 200 * 60 of them.
    for (int y = 0; y < missing.Height(); ++y)
        for (int x = 0; x < missing.Width(); ++x)
            ASSERT_EQ(ColourAt(missing, x, y), ColourAt(fallback, x, y));
}

TEST(Text, ClippedTextStaysInsideItsRectangle) {
    Image whole = Canvas(60, 30, kWhite);
    Image clipped = Canvas(60, 30, kWhite);
    {
        DrawContext dc(whole);
        dc.SelectFont(Font(FontRequest{20, FW_NORMAL, L""}));
        dc.ExtTextOut(2, 2, 0, nullptr, L"WWWW");
    }
    {
        DrawContext dc(clipped);
        dc.SelectFont(Font(FontRequest{20, FW_NORMAL, L""}));
        // The right edge is exclusive: column 19 may hold ink, column 20 must stay white.
        const RECT box{0, 0, 20, 30};
        dc.ExtTextOut(2, 2, ETO_CLIPPED, &box, L"WWWW");
    }
    int inside = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (x >= 20)
                EXPECT_EQ(ColourAt(clipped, x, y), kWhite) << x << "," << y;
            else if (ColourAt(clipped, x, y) == ColourAt(whole, x, y) && ColourAt(whole, x, y) != kWhite)
                ++inside;
        }
    }
    EXPECT_GT(inside, 10) << "the part inside is drawn as without clipping";
    // If 100 inked pixels match inside the box, the unclipped picture must have fewer than 1800 -
    // 100 = 1700 white ones, so it holds ink that the box cut off.
    EXPECT_LT(test::Count(whole, kWhite), 60 * 30 - inside) << "the text reaches beyond the box unclipped";
}

} // namespace
} // namespace mx
