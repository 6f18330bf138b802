// Colours, pens, brushes and the drawing modes the system's pictures are drawn with, with the numbers of the
// Windows drawing interface so that values stored or passed on as numbers keep their meaning.
#pragma once

#include "platform/base/WinTypes.h"

namespace mx {

// 0x00BBGGRR.
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
           (static_cast<COLORREF>(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF colour) {
    return static_cast<BYTE>(colour & 0xFF);
}
constexpr BYTE GetGValue(COLORREF colour) {
    return static_cast<BYTE>((colour >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF colour) {
    return static_cast<BYTE>((colour >> 16) & 0xFF);
}

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;

// Hatch styles: 8 x 8 patterns aligned to the picture's top-left corner.
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2; // top-left to bottom-right
constexpr int HS_BDIAGONAL = 3; // bottom-left to top-right
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;

// Background modes: whether text and the gaps of hatches and broken lines get the background colour.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Stretch modes. BLACKONWHITE, WHITEONBLACK and COLORONCOLOR all take the nearest source pixel (the first two
// only differ from it on monochrome pictures, which this system does not draw); HALFTONE averages.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// Options of ExtTextOut.
constexpr UINT ETO_CLIPPED = 0x0004;

// Font weights.
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// A point between pixels: (x, y) names the same place as the integer calls do, so (3.0, 4.0) is pixel (3, 4).
struct PointF {
    float x;
    float y;
};

struct Pen {
    int style = PS_SOLID;
    int width = 1; // pixels; 0 draws one pixel wide
    COLORREF colour = 0;

    static Pen Solid(int width, COLORREF colour) { return {PS_SOLID, width, colour}; }
    static Pen None() { return {PS_NULL, 0, 0}; }
};

struct Brush {
    enum class Kind { Hollow, Solid, Hatch };
    Kind kind = Kind::Solid;
    COLORREF colour = RGB(255, 255, 255);
    int hatch = HS_DIAGCROSS; // for Kind::Hatch

    static Brush SolidColour(COLORREF colour) { return {Kind::Solid, colour, HS_DIAGCROSS}; }
    static Brush Hatched(int hatchStyle, COLORREF colour) { return {Kind::Hatch, colour, hatchStyle}; }
    static Brush Hollow() { return {Kind::Hollow, 0, HS_DIAGCROSS}; }
};

} // namespace mx
