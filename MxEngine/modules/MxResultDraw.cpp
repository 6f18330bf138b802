/*
 * Each routine turns one kind of input (grey or colour bytes, 16-bit images, float deltas, row
 * records) into pixels written straight into the caller's picture. The row routines run one flat
 * index from the start of row first to the start of row end, so calls for separate row ranges
 * touch separate pixels. Grey, colour, palette and delta rows overwrite every pixel of their
 * range, while overlays, aura lines, frame, guide lines and mark change only some, so they have to
 * come after the base layer. The aura routines check the block and cut the row range first; the
 * row routines take their range as given.
 */
#include "MxEngine/modules/MxResultDraw.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "MxEngine/modules/AuraStatBlock.h"
#include "MxEngine/modules/MxRounding.h"

namespace mxdraw {

namespace {

// Aura lines need a picture larger than this on both sides.
constexpr int kSmallestAuraSide = 64;

// Both factors are widened before the multiplication, so a large picture does not overflow int;
// row must not be negative.
std::size_t At(int row, int width) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
}

// Keeps any record colour inside the 256 palette entries; a negative one becomes 0, which the aura
// lines treat as no line.
int ColourIndex(int index) {
    return std::clamp(index, 0, 255);
}

// Each byte is taken out before adding, so a sum of up to 510 cannot carry into its neighbour:
// 0xFF with 0x00 gives 127.
std::uint32_t Blend(std::uint32_t pixel, std::uint32_t colour) {
    std::uint32_t out = pixel & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((((pixel >> shift) & 0xFFu) + ((colour >> shift) & 0xFFu)) / 2) << shift;
    return out;
}

// The aura lines of rows [first, end), each covered pixel set by paint(pixel, colour).
template <class Paint>
void AuraLines(const AuraStatBlock& block, const Palette& palette, std::uint32_t* out, int width, int first,
               int end, Paint paint) {
    const double scale = block.drawScale;
    for (int y = first; y < end; ++y) {
        const tagAURA_STAT_LINE& r = block.lines[static_cast<std::size_t>(y)];
        std::uint32_t* row = out + At(y, width);
        // Both ends are inclusive and cut to the row; from above to draws nothing, as happens with
        // a negative length.
        const auto span = [&](int from, int to, int colour) {
            for (int x = std::max(from, 0); x <= std::min(to, width - 1); ++x)
                row[x] = paint(row[x], palette[static_cast<std::size_t>(colour)]);
        };
        if (r.smoothLeftEdge >= 0 && r.leftCount != 0) {
            const int colour = ColourIndex(r.leftColour);
            // This skips the right side too, but only for a row that has a left edge and a left
            // count; without them the right line is still drawn.
            if (colour == 0)
                continue;
            // Limiting the length to width keeps a huge or infinite mean convertible, and
            // not-a-number gives 0, leaving just the edge pixel. A mean of 12.4 at scale 0.5 gives
            // 6, so an edge at 100 covers columns 94 to 100.
            const int length = RoundClamped(r.leftMean * scale, width);
            span(std::max(r.smoothLeftEdge - length, 0), r.smoothLeftEdge, colour);
        }
        if (r.smoothRightEdge >= 0 && r.rightCount != 0) {
            const int colour = ColourIndex(r.rightColour);
            if (colour != 0)
                span(r.smoothRightEdge, r.smoothRightEdge + RoundClamped(r.rightMean * scale, width), colour);
        }
    }
}

} // namespace

// Reads 256 entries and copies their four bytes unchanged, the fourth included.
Palette EnginePalette(const mx::RGBQUAD* palette) {
    Palette colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = std::bit_cast<std::uint32_t>(palette[i]);
    return colours;
}

Palette MakePalette(const mx::RGBQUAD* palette, bool whiteBackground) {
    Palette colours = EnginePalette(palette);
    // Overlays can still reach this entry: a value of 256 is not 0 but selects entry 0.
    colours[0] = whiteBackground ? 0xFFFFFFu : 0u;
    return colours;
}

void GreyRows(const unsigned char* grey, std::uint32_t* out, int width, int first, int end) {
    // The factor repeats the byte in the three colour positions without carries: 0x80 becomes
    // 0x808080.
    for (std::size_t p = At(first, width), last = At(end, width); p < last; ++p)
        out[p] = grey[p] * 0x010101u;
}

void ColourRows(const mx::tagRGBTRIPLE* colour, const unsigned char* mask, std::uint32_t* out, int width,
                int first, int end) {
    for (std::size_t p = At(first, width), last = At(end, width); p < last; ++p) {
        const mx::tagRGBTRIPLE& c = colour[p];
        const std::uint32_t pixel = c.rgbtBlue | static_cast<std::uint32_t>(c.rgbtGreen) << 8 |
                                    static_cast<std::uint32_t>(c.rgbtRed) << 16;
        // The exclusive or inverts red and green, then blue is filled: 0x102030 becomes 0xEFDFFF.
        out[p] = mask == nullptr || mask[p] != 0 ? pixel : (pixel ^ 0x00FFFF00u) | 0xFFu;
    }
}

void OverlayRows(const short* image, const Palette& palette, std::uint32_t* out, int width, int first,
                 int end) {
    for (std::size_t p = At(first, width), last = At(end, width); p < last; ++p)
        if (image[p] != 0)
            out[p] = palette[static_cast<std::uint16_t>(image[p]) & 0xFFu];
}

void PaletteRows(const short* image, const Palette& palette, std::uint32_t* out, int width, int first,
                 int end) {
    // The unsigned cast keeps negative values inside the table: -1 selects entry 255, and 300
    // selects 44.
    for (std::size_t p = At(first, width), last = At(end, width); p < last; ++p)
        out[p] = palette[static_cast<std::uint16_t>(image[p]) & 0xFFu];
}

void DeltaRows(const float* delta, bool binary, const Palette& palette, std::uint32_t* out, int width,
               int first, int end) {
    for (std::size_t p = At(first, width), last = At(end, width); p < last; ++p) {
        const float d = delta[p];
        // Without binary, negative and not-a-number deltas stay at entry 0; 2.5 rounds to entry 2,
        // and the cut at 255 comes before the conversion.
        std::size_t index = 0;
        if (binary)
            index = d != 0.0f ? 255 : 0;
        else if (d > 0.0f)
            index = static_cast<std::size_t>(std::nearbyint(std::min(d, 255.0f)));
        out[p] = palette[index];
    }
}

// AuraLines indexes the records by row without a check of its own, so it depends on the size test
// here.
bool AuraLinesFit(const AuraStatBlock& block, int width, int height, bool blended) {
    return width > kSmallestAuraSide && height > kSmallestAuraSide &&
           block.lines.size() == static_cast<std::size_t>(height) && block.centre >= (blended ? 1 : 0) &&
           block.centre < width;
}

void DrawAuraLines(const AuraStatBlock& block, const Palette& palette, std::uint32_t* out, int width,
                   int height, int first, int end) {
    if (!AuraLinesFit(block, width, height, false))
        return;
    AuraLines(block, palette, out, width, std::max(first, 0), std::min(end, height),
              [](std::uint32_t, std::uint32_t colour) { return colour; });
}

void BlendAuraLines(const AuraStatBlock& block, const Palette& palette, std::uint32_t* out, int width,
                    int height, int first, int end) {
    if (!AuraLinesFit(block, width, height, true))
        return;
    // Blend reads the picture, so each row should be passed once per picture; a second pass would
    // pull it further towards the line colour.
    AuraLines(block, palette, out, width, std::max(first, 0), std::min(end, height), Blend);
}

void DrawAiFrame(std::uint32_t* out, int width, int height, float value, float threshold) {
    // Written as a negation so that not-a-number draws nothing either.
    if (!(value >= 0.0f))
        return;
    const std::uint32_t colour = value >= threshold ? 0xE00000u : 0x00E000u;
    // Below 10 rows the band is 0 and no frame appears.
    const int band = height / 10;
    const auto stripe = [&](int i, int from, int to) {
        std::uint32_t* row = out + At(i, width);
        for (int j = from; j < to; ++j)
            if ((i + j) / 4 % 2 == 1)
                row[j] = colour;
    };
    for (int i = 0; i < height; ++i) {
        if (i < band || i >= height - band) {
            stripe(i, 0, width);
        } else {
            stripe(i, 0, std::min(band, width));
            // The right band never starts before the left one ends: with a band of 48 and a width
            // of 60, the left takes columns 0 to 47 and the right 48 to 59.
            stripe(i, std::max(width - band, std::min(band, width)), width);
        }
    }
}

void DrawGuideLines(std::uint32_t* out, int width, int height) {
    if (width <= 0)
        return;
    const int left = width / 4;
    // The 64-bit product avoids overflow, and the result stays below width for any positive width.
    const int right = static_cast<int>(3LL * width / 4);
    for (int i = 0; i < height; ++i) {
        out[At(i, width) + static_cast<std::size_t>(left)] = 0xFF8080u;
        out[At(i, width) + static_cast<std::size_t>(right)] = 0xFF8080u;
    }
}

void DrawMark(std::uint32_t* out, int width, int height, int x, int y) {
    for (long long dy = -3; dy <= 3; ++dy)
        for (long long dx = -3; dx <= 3; ++dx) {
            // 64-bit positions let x or y lie near the limits of int; a mark at (0, 0) keeps 4 x 4
            // pixels.
            const long long px = x + dx;
            const long long py = y + dy;
            if (px >= 0 && px < width && py >= 0 && py < height)
                out[At(static_cast<int>(py), width) + static_cast<std::size_t>(px)] = 255u;
        }
}

} // namespace mxdraw
