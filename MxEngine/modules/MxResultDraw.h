// The drawing of the result images into 32-bit pictures (0x00RRGGBB, row 0 first, width pixels a row): the
// source pictures, the slot and delta images in palette colours, the aura lines, the AI frame, the guide
// lines and the virtual-position mark. Each routine draws rows [first, end) of a width x height picture, so
// that the engine's workers can share a picture by rows; positions outside the picture are never written.
#pragma once

#include <array>
#include <cstdint>

#include "platform/base/WinTypes.h"

struct AuraStatBlock;

namespace mxdraw {

using Palette = std::array<std::uint32_t, 256>;

// The engine palette's 256 entries as pixels.
Palette EnginePalette(const mx::RGBQUAD* palette);
// A drawing palette: the engine palette with entry 0 white (0xFFFFFF) or black (0). Aura lines use it too:
// they never draw entry 0.
Palette MakePalette(const mx::RGBQUAD* palette, bool whiteBackground);

// Every pixel becomes (g, g, g, 0).
void GreyRows(const unsigned char* grey, std::uint32_t* out, int width, int first, int end);
// Pixels whose mask byte is not 0 (all pixels without a mask) copy (b, g, r, 0); the others become
// (255, 255 - g, 255 - r, 0).
void ColourRows(const mx::tagRGBTRIPLE* colour, const unsigned char* mask, std::uint32_t* out, int width,
                int first, int end);
// Pixels whose 16-bit value v is not 0 become palette entry v mod 256; the others keep the picture.
void OverlayRows(const short* image, const Palette& palette, std::uint32_t* out, int width, int first,
                 int end);
// Every pixel becomes palette entry v mod 256 of its 16-bit value.
void PaletteRows(const short* image, const Palette& palette, std::uint32_t* out, int width, int first,
                 int end);
// The delta image: entry 255 where the delta is not 0 and entry 0 elsewhere (binary), or entry
// min(delta, 255) rounded to nearest, ties to even.
void DeltaRows(const float* delta, bool binary, const Palette& palette, std::uint32_t* out, int width,
               int first, int end);

// A block's aura lines can be drawn into a width x height picture: both sides above 64 pixels, one line
// record per row, the centre column inside the picture (from column 1 on when blended).
bool AuraLinesFit(const AuraStatBlock& block, int width, int height, bool blended);
// Solid aura lines of a block's row records: from each side's smoothed edge, outwards, a line as long as the
// side's rounded mean times the block's drawing scale, in the side's colour. A left colour of 0 ends the
// row; a right colour of 0 draws nothing on the right.
void DrawAuraLines(const AuraStatBlock& block, const Palette& palette, std::uint32_t* out, int width,
                   int height, int first, int end);
// The same lines, each covered colour byte becoming the mean of its own and the line colour's (halved down);
// the fourth byte is kept.
void BlendAuraLines(const AuraStatBlock& block, const Palette& palette, std::uint32_t* out, int width,
                    int height, int first, int end);

// The AI frame: a band of height / 10 pixels along the four edges in diagonal stripes 4 pixels wide, red
// (0xE00000) when the value reaches the threshold, green (0x00E000) below it; nothing for a value below 0.
void DrawAiFrame(std::uint32_t* out, int width, int height, float value, float threshold);
// Columns width / 4 and 3 * width / 4 of every row become 0xFF8080.
void DrawGuideLines(std::uint32_t* out, int width, int height);
// The 7 x 7 pixels around (x, y) that lie inside the picture become pure blue (255).
void DrawMark(std::uint32_t* out, int width, int height, int x, int y);

} // namespace mxdraw
