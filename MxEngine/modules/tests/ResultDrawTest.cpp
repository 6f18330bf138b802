// The result drawing on plain pictures, checked by pixels: palettes with a white background, the source
// pictures with the mask inversion, slot and delta images, the rules of the aura lines, the AI frame, the
// guide lines and the mark; small and odd-sized pictures are drawn inside their bounds only.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "MxEngine/modules/AuraStatBlock.h"
#include "MxEngine/modules/MxResultDraw.h"

namespace {

using mxdraw::Palette;

// An engine-like palette: entry i is (blue i, green 255 - i, red 1, fourth byte 0).
std::array<mx::RGBQUAD, 256> TestPalette() {
    std::array<mx::RGBQUAD, 256> p{};
    // Blue and green run in opposite directions, so no two entries share a colour and a pixel's
    // value tells which index it came from.
    for (int i = 0; i < 256; ++i)
        p[static_cast<std::size_t>(i)] = {static_cast<mx::BYTE>(i), static_cast<mx::BYTE>(255 - i), 1, 0};
    return p;
}

// Packs entry i the way a drawn pixel holds it, with blue in the low byte: Entry(7) is blue 7,
// green 248, red 1, so 0x0001F807.
std::uint32_t Entry(int i) {
    return static_cast<std::uint32_t>(i) | static_cast<std::uint32_t>(255 - i) << 8 | 1u << 16;
}

// A picture with a guard pixel after its end, so that a write past the picture shows.
struct Picture {
    // Allocates one pixel more than w * h and puts the guard there after the fill. The default
    // fill is not a test palette colour, so a pixel still holding it was not drawn.
    Picture(int w, int h, std::uint32_t fill = 0x11223344u)
        : width(w), height(h), pixels(static_cast<std::size_t>(w * h) + 1, fill) {
        pixels.back() = kGuard;
    }
    std::uint32_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
    bool GuardIntact() const { return pixels.back() == kGuard; }

    static constexpr std::uint32_t kGuard = 0xDEADBEEFu;
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

// Entry 0 does not come from the engine palette, where it is 0x01FF00 here; the flag alone chooses
// black or white for it.
TEST(ResultDraw, PaletteEntryZeroIsTheBackground) {
    const auto engine = TestPalette();
    EXPECT_EQ(mxdraw::MakePalette(engine.data(), false)[0], 0u);
    EXPECT_EQ(mxdraw::MakePalette(engine.data(), true)[0], 0xFFFFFFu);
    EXPECT_EQ(mxdraw::MakePalette(engine.data(), true)[7], Entry(7));
}

TEST(ResultDraw, SourcePicturesAndTheMaskInversion) {
    Picture out(3, 2);
    const unsigned char grey[6] = {0, 1, 128, 255, 7, 9};
    // The last two arguments are a half-open row range and both pointers address the whole
    // picture, so row 1 is read from grey[3] to grey[5].
    mxdraw::GreyRows(grey, out.pixels.data(), 3, 1, 2); // the second row only
    EXPECT_EQ(out.At(0, 0), 0x11223344u);
    EXPECT_EQ(out.At(0, 1), 0xFFFFFFu);
    EXPECT_EQ(out.At(1, 1), 0x070707u);
    EXPECT_EQ(out.At(2, 1), 0x090909u);

    const mx::tagRGBTRIPLE colour[2] = {{10, 20, 30}, {40, 50, 60}};
    // A mask value of 1 keeps its pixel and 0 inverts it: (40, 50, 60) becomes blue 255, green
    // 205, red 195. Blue is set to full, not inverted, which would give 215.
    const unsigned char mask[2] = {1, 0};
    Picture masked(2, 1);
    mxdraw::ColourRows(colour, mask, masked.pixels.data(), 2, 0, 1);
    EXPECT_EQ(masked.At(0, 0), 0x1E140Au);                                   // (b, g, r, 0)
    EXPECT_EQ(masked.At(1, 0), (255u - 60) << 16 | (255u - 50) << 8 | 255u); // (255, 255 - g, 255 - r, 0)
    mxdraw::ColourRows(colour, nullptr, masked.pixels.data(), 2, 0, 1);
    EXPECT_EQ(masked.At(1, 0), 0x3C3228u);
    EXPECT_TRUE(out.GuardIntact());
    EXPECT_TRUE(masked.GuardIntact());
}

TEST(ResultDraw, SlotAndDeltaImagesInPaletteColours) {
    // The engine palette is a temporary that ends with this statement, so the lines below rely on
    // Palette not pointing into it.
    const Palette palette = mxdraw::MakePalette(TestPalette().data(), true);
    // The index is the value's low byte, so 259 gives 3 and -1 gives 255, and negative values stay
    // inside the table too.
    const short values[5] = {0, 1, 255, 256 + 3, -1};
    Picture slot(5, 1);
    mxdraw::PaletteRows(values, palette, slot.pixels.data(), 5, 0, 1);
    EXPECT_EQ(slot.At(0, 0), 0xFFFFFFu); // white background
    EXPECT_EQ(slot.At(1, 0), Entry(1));
    EXPECT_EQ(slot.At(2, 0), Entry(255));
    EXPECT_EQ(slot.At(3, 0), Entry(3)); // values wrap mod 256
    EXPECT_EQ(slot.At(4, 0), Entry(255));

    Picture overlay(5, 1, 0x123456u);
    mxdraw::OverlayRows(values, palette, overlay.pixels.data(), 5, 0, 1);
    EXPECT_EQ(overlay.At(0, 0), 0x123456u); // a zero value keeps the picture
    EXPECT_EQ(overlay.At(3, 0), Entry(3));

    // One value for each way to an index: 0.4 rounds down, 2.5 and 3.5 are ties, 300 is clamped to
    // 255, and -2 and NaN end at 0.
    const float delta[7] = {0.0f, 0.4f, 2.5f, 3.5f, 300.0f, -2.0f, std::nanf("")};
    Picture rounded(7, 1);
    mxdraw::DeltaRows(delta, false, palette, rounded.pixels.data(), 7, 0, 1);
    const int wantRounded[7] = {0, 0, 2, 4, 255, 0, 0}; // ties to even
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(rounded.At(x, 0), x == 0 || wantRounded[x] == 0 ? 0xFFFFFFu : Entry(wantRounded[x])) << x;
    // Binary mode judges the delta itself, not its rounded index: 0.4, -2 and NaN showed the
    // background above but take entry 255 here, and only an exact 0 stays black.
    Picture binary(7, 1);
    mxdraw::DeltaRows(delta, true, mxdraw::MakePalette(TestPalette().data(), false), binary.pixels.data(), 7,
                      0, 1);
    EXPECT_EQ(binary.At(0, 0), 0u);
    for (int x = 1; x < 7; ++x)
        EXPECT_EQ(binary.At(x, 0), Entry(255)) << x;
    for (const Picture* p : {&slot, &overlay, &rounded, &binary})
        EXPECT_TRUE(p->GuardIntact());
}

// An aura block for a width x height picture whose rows all have the same record.
AuraStatBlock Block(int width, int height, const tagAURA_STAT_LINE& row, float scale) {
    AuraStatBlock block;
    block.lines.SetSize(static_cast<std::size_t>(height), true);
    for (tagAURA_STAT_LINE& line : block.lines)
        line = row;
    block.centre = width / 2;
    block.drawScale = scale;
    return block;
}

tagAURA_STAT_LINE Row(int left, int right, int leftColour, int rightColour, int leftMean, int rightMean) {
    // Value initialisation zeroes the members that are not set below, so two records differ only
    // in the six arguments.
    tagAURA_STAT_LINE r{};
    r.smoothLeftEdge = left;
    r.smoothRightEdge = right;
    r.leftCount = 1;
    r.rightCount = 1;
    r.leftColour = leftColour;
    r.rightColour = rightColour;
    r.leftMean = leftMean;
    r.rightMean = rightMean;
    return r;
}

// The columns of row y that hold colour.
std::vector<int> Columns(Picture& p, int y, std::uint32_t colour) {
    std::vector<int> columns;
    for (int x = 0; x < p.width; ++x)
        if (p.At(x, y) == colour)
            columns.push_back(x);
    return columns;
}

TEST(ResultDraw, AuraLinesRunOutwardsFromTheEdges) {
    const Palette palette = mxdraw::MakePalette(TestPalette().data(), false);
    const int w = 80, h = 70;
    struct Case {
        tagAURA_STAT_LINE row;
        float scale;
        std::vector<int> left, right;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A line covers its edge pixel plus mean * scale pixels away from the centre, rounded. In the
    // first case 3 * 2 = 6 pixels lead from 20 down to 14, and 2 * 2 = 4 lead from 60 up to 64.
    for (const Case& c : std::vector<Case>{
             {Row(20, 60, 5, 6, 3, 2), 2.0f, {14, 15, 16, 17, 18, 19, 20}, {60, 61, 62, 63, 64}},
             {Row(20, 60, 5, 6, 3, 2), 0.0f, {20}, {60}},         // scale 0: the edge pixels alone
             {Row(20, 60, 5, 6, 3, 2), nan, {20}, {60}},          // a scale that is not a number draws none
             {Row(20, 60, 5, 6, 1, 1), 0.5f, {19, 20}, {60, 61}}, // 0.5 rounds away from zero
             {Row(20, 60, 0, 6, 3, 2), 1.0f, {}, {}},             // left colour 0 ends the row
             {Row(20, 60, 5, 0, 3, 2), 1.0f, {17, 18, 19, 20}, {}},
             {Row(2, 77, 5, 6, 10, 10), 1.0f, {0, 1, 2}, {77, 78, 79}}, // clipped at the picture's sides
             {Row(-1, 60, 5, 6, 3, 2), 1.0f, {}, {60, 61, 62}},         // no left edge
             {Row(20, 60, 300, 6, 1, 0), 1.0f, {19, 20}, {60}},         // colour indexes stay in the palette
         }) {
        Picture out(w, h);
        const AuraStatBlock block = Block(w, h, c.row, c.scale);
        // Rows 10 and 11 are drawn, the end row 12 being excluded. Row 10 serves to check the left
        // line, row 11 the right one and row 9 the limit.
        mxdraw::DrawAuraLines(block, palette, out.pixels.data(), w, h, 10, 12);
        const int leftColour = std::min(std::max(c.row.leftColour, 0), 255);
        EXPECT_EQ(Columns(out, 10, palette[static_cast<std::size_t>(leftColour)]), c.left)
            << c.row.smoothLeftEdge << " scale " << c.scale;
        // A left colour of 0 ends the row before its right line, while a right colour of 0 drops
        // the right line alone: the sixth case still has 17 to 20 on the left.
        EXPECT_EQ(Columns(out, 11, palette[static_cast<std::size_t>(c.row.rightColour)]),
                  c.row.leftColour == 0 || c.row.rightColour == 0 ? std::vector<int>{} : c.right);
        EXPECT_TRUE(Columns(out, 9, palette[5]).empty()); // outside the rows drawn
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(ResultDraw, AuraLinesNeedAMatchingBlock) {
    const Palette palette = mxdraw::MakePalette(TestPalette().data(), false);
    const tagAURA_STAT_LINE row = Row(20, 40, 5, 6, 3, 2);
    struct Case {
        int width, height, lines, centre;
        bool drawn, blended;
    };
    // Drawing needs more than 64 pixels on both sides, a record for each picture row and a centre
    // inside the picture; column 80 is the first one outside a width of 80.
    for (const Case& c : std::vector<Case>{{80, 70, 70, 40, true, true},
                                           {64, 70, 70, 30, false, false}, // 64 pixels or fewer
                                           {80, 64, 64, 40, false, false},
                                           {80, 70, 69, 40, false, false},  // one record short
                                           {80, 70, 70, 80, false, false},  // centre outside
                                           {80, 70, 70, 0, true, false}}) { // column 0: solid lines only
        // The second argument is the number of records, not the picture height. With 69 records
        // for 70 rows nothing may be drawn, not even row 0, which has its record.
        AuraStatBlock block = Block(c.width, c.lines, row, 1.0f);
        block.centre = c.centre;
        Picture solid(c.width, c.height);
        mxdraw::DrawAuraLines(block, palette, solid.pixels.data(), c.width, c.height, 0, c.height);
        EXPECT_EQ(!Columns(solid, 0, palette[5]).empty(), c.drawn) << c.width << "x" << c.height;
        Picture blended(c.width, c.height, 0x80808080u);
        mxdraw::BlendAuraLines(block, palette, blended.pixels.data(), c.width, c.height, 0, c.height);
        EXPECT_EQ(blended.At(20, 0) != 0x80808080u, c.blended) << c.width << "x" << c.height;
    }
}

TEST(ResultDraw, BlendedLinesHalveTheSumOfEachColourByte) {
    const Palette palette = mxdraw::MakePalette(TestPalette().data(), false);
    Picture out(80, 70, 0xAA102030u);
    // With both means 0 a line is its edge pixel alone, which leaves column 21 as an untouched
    // neighbour.
    const AuraStatBlock block = Block(80, 70, Row(20, 60, 5, 6, 0, 0), 1.0f);
    // At the left edge the halves come to 26, 141 and 8, remainders dropped, so 0xAA102030 turns
    // into 0xAA088D1A.
    mxdraw::BlendAuraLines(block, palette, out.pixels.data(), 80, 70, 0, 70);
    // Entry 5 is (blue 5, green 250, red 1): (0x30 + 5) / 2, (0x20 + 250) / 2, (0x10 + 1) / 2; the fourth
    // byte stays.
    EXPECT_EQ(out.At(20, 3),
              0xAAu << 24 | ((0x10u + 1) / 2) << 16 | ((0x20u + 250) / 2) << 8 | (0x30u + 5) / 2);
    EXPECT_EQ(out.At(21, 3), 0xAA102030u);
}

TEST(ResultDraw, AiFrameIsABandOfStripesAlongTheEdges) {
    const int w = 640, h = 480;
    struct Case {
        float value, threshold;
        std::uint32_t colour;
    };
    // At or above the threshold the frame is red, from 0 up to the threshold it is green, and a
    // negative value or NaN draws no frame.
    for (const Case& c : std::vector<Case>{{0.5f, 0.5f, 0xE00000u},
                                           {0.6f, 0.5f, 0xE00000u},
                                           {0.4f, 0.5f, 0x00E000u},
                                           {0.0f, 0.5f, 0x00E000u},
                                           {-0.1f, 0.5f, 0u},
                                           {std::nanf(""), 0.5f, 0u}}) {
        Picture out(w, h, 0u);
        mxdraw::DrawAiFrame(out.pixels.data(), w, h, c.value, c.threshold);
        ASSERT_TRUE(out.GuardIntact());
        if (c.colour == 0u) {
            EXPECT_EQ(Columns(out, 0, 0u).size(), static_cast<std::size_t>(w)) << c.value;
            continue;
        }
        // The band is 48 pixels: stripes where (i + j) / 4 is odd, on the top and bottom 48 rows and the left
        // and right 48 columns between them.
        for (const int i : {0, 5, 47, 48, 200, 431, 432, 479})
            for (const int j : {0, 3, 4, 8, 47, 48, 320, 591, 592, 639}) {
                const bool band = i < 48 || i >= 432 || j < 48 || j >= 592;
                // At i = 0, column 4 gives 1, a stripe, and column 8 gives 2, a gap. Pixel i =
                // 200, j = 591 has the odd number 197 but lies one column short of the right band,
                // so it stays 0.
                const bool stripe = (i + j) / 4 % 2 == 1;
                EXPECT_EQ(out.At(j, i), band && stripe ? c.colour : 0u)
                    << i << "," << j << " value " << c.value;
            }
    }
}

TEST(ResultDraw, GuideLinesAndMarkStayInsideThePicture) {
    Picture lines(10, 3, 0u);
    // The right line is at 3 * width / 4, multiplied first: 30 / 4 is 7, whereas 3 * (10 / 4)
    // would be 6.
    mxdraw::DrawGuideLines(lines.pixels.data(), 10, 3);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(Columns(lines, y, 0xFF8080u), (std::vector<int>{2, 7})) << y; // 10 / 4 and 30 / 4
    EXPECT_TRUE(lines.GuardIntact());

    struct Case {
        int width, height, x, y;
        int drawn;
    };
    // The mark reaches 3 pixels to each side of (x, y), 7 * 7 = 49 when nothing is cut off; at x =
    // -4 it ends at column -1, just outside. For the int limits x + 3 or y - 3 would overflow, so
    // the clipping cannot rest on such sums in int.
    for (const Case& c : std::vector<Case>{{20, 20, 10, 10, 49},
                                           {20, 20, 0, 0, 16}, // the 4 x 4 corner inside
                                           {20, 20, 19, 0, 16},
                                           {7, 3, 3, 1, 21},
                                           {1, 1, 0, 0, 1},
                                           {20, 20, std::numeric_limits<int>::max(), 0, 0},
                                           {20, 20, 5, std::numeric_limits<int>::min(), 0},
                                           {20, 20, -4, 5, 0}}) {
        Picture out(c.width, c.height, 0u);
        mxdraw::DrawMark(out.pixels.data(), c.width, c.height, c.x, c.y);
        int blue = 0;
        for (std::size_t p = 0; p + 1 < out.pixels.size(); ++p)
            blue += out.pixels[p] == 255u;
        EXPECT_EQ(blue, c.drawn) << c.x << "," << c.y;
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(ResultDraw, TinyAndOddPicturesAreDrawnWithinBounds) {
    const Palette palette = mxdraw::MakePalette(TestPalette().data(), false);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {7, 3}, {3, 7}}) {
        const std::vector<unsigned char> grey(static_cast<std::size_t>(w * h), 9);
        const std::vector<short> values(static_cast<std::size_t>(w * h), 300);
        Picture out(w, h);
        mxdraw::GreyRows(grey.data(), out.pixels.data(), w, 0, h);
        mxdraw::PaletteRows(values.data(), palette, out.pixels.data(), w, 0, h);
        mxdraw::DrawAiFrame(out.pixels.data(), w, h, 1.0f, 0.0f);
        mxdraw::DrawGuideLines(out.pixels.data(), w, h);
        const AuraStatBlock block = Block(w, h, Row(0, w - 1, 5, 6, 100, 100), 1.0f);
        mxdraw::DrawAuraLines(block, palette, out.pixels.data(), w, h, 0, h);
        EXPECT_TRUE(out.GuardIntact()) << w << "x" << h;
        // The guide lines were drawn after the frame, and aura lines leave pictures of 64 pixels
        // or fewer alone, so the guide colour has to be on top at w / 4: column 1 for width 7,
        // column 0 for the others.
        EXPECT_EQ(out.At(w / 4, h - 1), 0xFF8080u) << w << "x" << h;
    }
}

} // namespace
