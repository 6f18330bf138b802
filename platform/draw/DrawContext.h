// Drawing into a 32-bit picture in memory, with the operations and the pixel rules of a Windows device
// context: a rectangle (left, top, right, bottom) covers the columns left to right - 1 and the rows top to
// bottom - 1; shapes are drawn without smoothing, so their pixels are exact; text is smoothed in grey.
//
// Window painting, off-screen bitmaps and printouts all draw through this class; windows present the picture
// afterwards (platform/window). Coordinates count y from the top of the picture, whatever the picture's rows
// are in memory. A context belongs to the thread that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/base/WinTypes.h"
#include "platform/draw/DrawTypes.h"
#include "platform/draw/Font.h"
#include "platform/image/Image.h"

namespace mx {

class DrawContext {
public:
    // Draws into target, which must hold a 32-bit picture; any other target gives a context that draws
    // nothing and measures every text as empty (IsValid() false). The picture must outlive the context and
    // keep its size while the context lives.
    explicit DrawContext(Image& target);
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    bool IsValid() const { return impl_ != nullptr; }
    int Width() const;
    int Height() const;

    // The state a device context keeps. A new context has a solid black pen one pixel wide, a solid white
    // brush, the default font, black text on a white, opaque background and the stretch mode BLACKONWHITE.
    // Each setter returns what it replaces.
    Pen SelectPen(const Pen& pen);
    Brush SelectBrush(const Brush& brush);
    Font SelectFont(const Font& font);
    COLORREF SetTextColor(COLORREF colour);
    COLORREF SetBkColor(COLORREF colour);
    int SetBkMode(int mode);         // TRANSPARENT or OPAQUE; other values are refused (the mode stays)
    int SetStretchBltMode(int mode); // BLACKONWHITE ... HALFTONE; other values are refused
    const Pen& CurrentPen() const;
    const Brush& CurrentBrush() const;
    const Font& CurrentFont() const;

    // Fills the rectangle with the brush (a hatch leaves its gaps alone in TRANSPARENT mode and paints them
    // with the background colour in OPAQUE mode); an empty or inverted rectangle fills nothing.
    void FillRect(const RECT& rect, const Brush& brush);
    void FillSolidRect(const RECT& rect, COLORREF colour);
    // Interior with the current brush, outline with the current pen. With no pen the filled area ends one
    // pixel short on the right and at the bottom, as on Windows.
    void Rectangle(const RECT& rect);
    // The ellipse inside the rectangle, filled and outlined like Rectangle.
    void Ellipse(const RECT& rect);
    // Lines with the current pen from the current position; the end point becomes the current position.
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polyline(const POINT* points, int count);
    // Straight lines through points at fractions of a pixel, in a solid colour, width pixels wide (at least
    // 1), unsmoothed like every other shape, with flat ends: what a line covers depends only on where its
    // points lie. The current position stays.
    void PolylineF(const PointF* points, int count, COLORREF colour, float width);
    // The dotted outline of a focus rectangle, drawn by inverting every other pixel, so drawing it twice
    // removes it.
    void DrawFocusRect(const RECT& rect);

    // One line of text (line breaks are drawn as they come, not followed) whose cell's top-left corner is at
    // (x, y), in the current font and text colour; in OPAQUE mode the cell is first filled with the
    // background colour.
    void TextOut(int x, int y, std::wstring_view text);
    // TextOut with options: ETO_CLIPPED keeps the text inside clip (null: no clipping).
    void ExtTextOut(int x, int y, UINT options, const RECT* clip, std::wstring_view text);
    // Width and height of the text's cell in the current font: the height is the font's ascent plus descent,
    // also for an empty text.
    SIZE GetTextExtent(std::wstring_view text);

    // Copies the part source of a picture (y from its top) into dest, stretched to fit with the stretch mode:
    // HALFTONE averages, the others take the nearest pixel. A negative width or height of dest mirrors the
    // picture. A picture with alpha is blended over what is there; others replace it.
    void DrawImage(const RECT& dest, const Image& picture, const RECT& source);
    void DrawImage(const RECT& dest, const Image& picture);
    void BitBlt(int x, int y, int width, int height, const Image& picture, int sourceX, int sourceY);
    // The same for pixels in a device-independent bitmap's layout: rows padded to 4 bytes, bottom-up when
    // biHeight is above 0, top-down when below; 8 (with palette, 256 entries), 24 or 32 bits per pixel,
    // uncompressed. Other formats draw nothing and answer false.
    bool StretchDIBits(const RECT& dest, const RECT& source, const void* bits, const BITMAPINFOHEADER& header,
                       const RGBQUAD* palette = nullptr);

    // Makes everything drawn so far visible in the picture (the destructor does it too).
    void Flush();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The largest rectangle of the proportions width : height centred in area: as wide as area when that makes it
// no higher than area, else as high. Empty for an empty area or size.
RECT FitInside(const RECT& area, int width, int height);

} // namespace mx
