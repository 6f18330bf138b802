/*
 * Draws shapes, text and pictures into a 32-bit Image in the manner of a GDI device context, using
 * cairo and Pango. The context keeps its state in Impl: the selected pen, brush and font, colours,
 * modes and current position, which the drawing calls read. Cairo writes straight into the image's
 * memory, so the image must outlive the context, and Flush comes before its pixels are read
 * directly. Pictures and raw bitmaps both go through Impl::Blit. A context on an unsuitable image
 * has no Impl, and its calls do nothing.
 */
#include "platform/draw/DrawContext.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/base/Text.h"
#include "platform/draw/FontLookup.h"

namespace mx {
namespace {

constexpr double kPi = 3.14159265358979323846;

// cairo's pixels are 0xAARRGGBB words.
std::uint32_t Opaque(COLORREF colour) {
    // A COLORREF holds red in its lowest byte, so red and blue change places: RGB(255, 128, 0)
    // becomes 0xFFFF8000.
    return 0xFF000000u | (std::uint32_t{GetRValue(colour)} << 16) | (std::uint32_t{GetGValue(colour)} << 8) |
           GetBValue(colour);
}

void SetColour(cairo_t* cr, COLORREF colour) {
    cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

bool HatchBit(int style, int x, int y) {
    switch (style) {
    case HS_HORIZONTAL:
        return y == 7;
    case HS_VERTICAL:
        return x == 7;
    case HS_FDIAGONAL:
        return x == y;
    case HS_BDIAGONAL:
        return x + y == 7;
    case HS_CROSS:
        return x == 7 || y == 7;
    default: // HS_DIAGCROSS
        return x == y || x + y == 7;
    }
}

// The 8 x 8 tile of a hatch, repeated from the picture's top-left corner; the gaps are transparent unless
// they take the background colour.
cairo_pattern_t* HatchPattern(int style, COLORREF colour, bool fillGaps, COLORREF background) {
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    // Cairo wants a flush before its pixels are touched directly and cairo_surface_mark_dirty
    // afterwards, or it may go on with stale contents.
    cairo_surface_flush(tile);
    unsigned char* data = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x)
            row[x] = HatchBit(style, x, y) ? Opaque(colour) : (fillGaps ? Opaque(background) : 0u);
    }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    // The pattern holds its own reference to the tile. The pattern itself belongs to the caller,
    // who must destroy it.
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

RECT Normalized(const RECT& rect) {
    // Puts the edges in order: {10, 5, 2, 9} becomes {2, 5, 10, 9}.
    return {std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
            std::max(rect.top, rect.bottom)};
}

// Each thread draws text through its own Pango font map, which must hear of every change of the process's
// private font files before it looks a face up.
void RefreshFontMapOfThisThread() {
    thread_local std::uint64_t seen = 0;
    // Read once, before the map is told: a change that comes in meanwhile gives a higher number
    // and is caught by the next call.
    const std::uint64_t now = PrivateFontGeneration();
    if (now == seen)
        return;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    // Pango can run on other font systems, whose maps do not have this call.
    if (PANGO_IS_FC_FONT_MAP(map))
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    seen = now;
}

// Pixels in memory, row 0 first: bottom-up rows hold the picture's last row first.
struct PixelSource {
    // Borrowed: the memory must last as long as a surface that reads it in place.
    const std::uint8_t* bits;
    int width;
    int height;
    int stride;
    int bitsPerPixel;
    bool bottomUp;
    const RGBQUAD* palette; // 8-bit only; null: grey
    bool alpha;             // 32-bit only
};

// A cairo surface over the pixels, converted into rows of its own unless they can be read as they are.
struct SourceSurface {
    explicit SourceSurface(const PixelSource& source) {
        const cairo_format_t format = source.alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
        const int stride = cairo_format_stride_for_width(format, source.width);
        // Cairo ignores the top byte of RGB24, so 32-bit rows without alpha fit as they are if the
        // strides agree too. The const_cast is needed for cairo's signature; Blit uses the surface
        // as a source and does not draw on it.
        if (source.bitsPerPixel == 32 && !source.alpha && stride == source.stride) {
            surface = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(source.bits), format,
                                                          source.width, source.height, stride);
            return;
        }
        // Rows are counted in 32-bit words. A 24-bit row 5 pixels wide takes 16 bytes in the
        // source and 5 words, 20 bytes, here.
        converted.resize(static_cast<std::size_t>(stride / 4) * source.height);
        for (int y = 0; y < source.height; ++y) {
            const std::uint8_t* in = source.bits + static_cast<std::size_t>(y) * source.stride;
            std::uint32_t* out = converted.data() + static_cast<std::size_t>(y) * (stride / 4);
            for (int x = 0; x < source.width; ++x) {
                std::uint32_t b = 0, g = 0, r = 0, a = 255;
                if (source.bitsPerPixel == 8) {
                    // Without a palette the index itself is the grey level.
                    const RGBQUAD grey{in[x], in[x], in[x], 0};
                    const RGBQUAD& entry = source.palette != nullptr ? source.palette[in[x]] : grey;
                    b = entry.rgbBlue, g = entry.rgbGreen, r = entry.rgbRed;
                } else {
                    const int step = source.bitsPerPixel / 8;
                    // The bytes lie in memory as blue, green, red and, in 32-bit pixels, alpha.
                    b = in[x * step], g = in[x * step + 1], r = in[x * step + 2];
                    if (source.alpha) {
                        // cairo blends premultiplied colours.
                        a = in[x * step + 3];
                        // Adding 127 rounds to the nearest value: a blue of 200 at alpha 128 gives
                        // (25600 + 127) / 255 = 100. At alpha 0 the colour becomes 0.
                        b = (b * a + 127) / 255, g = (g * a + 127) / 255, r = (r * a + 127) / 255;
                    }
                }
                out[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(converted.data()),
                                                      format, source.width, source.height, stride);
    }
    // Runs before the members are destroyed, so the surface is gone before the rows it reads are
    // freed.
    ~SourceSurface() { cairo_surface_destroy(surface); }
    SourceSurface(const SourceSurface&) = delete;
    SourceSurface& operator=(const SourceSurface&) = delete;

    // Must not be resized once the surface exists, which points into it. It stays empty when the
    // source is read in place.
    std::vector<std::uint32_t> converted;
    cairo_surface_t* surface = nullptr;
};

PixelSource SourceOf(const Image& picture) {
    // An Image's rows are taken as bottom-up. Alpha is used only for a 32-bit picture that says it
    // has it; otherwise the fourth byte is ignored.
    return {picture.Bits(),           picture.Width(),
            picture.Height(),         picture.Stride(),
            picture.BitsPerPixel(),   true,
            picture.Palette().data(), picture.BitsPerPixel() == 32 && picture.HasAlpha()};
}

} // namespace

struct DrawContext::Impl {
    Impl(Image& picture, cairo_surface_t* targetSurface)
        : target(picture), surface(targetSurface), cr(cairo_create(surface)) {
        // Cairo's rows run from the lowest address down the picture; ours run up it, so the context flips y.
        cairo_matrix_t flip;
        // Maps y to Height - y: in a picture 100 high, the top row's centre at 0.5 goes to 99.5,
        // the last row in memory. Glyphs are flipped the same way and so read upright in the
        // picture.
        cairo_matrix_init(&flip, 1, 0, 0, -1, 0, picture.Height());
        cairo_set_matrix(cr, &flip);
        // Shapes get hard edges. Text has its own setting below and stays smoothed with grey
        // levels.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        // Comes before the Pango context, so that fonts added since this thread last drew can be
        // found.
        RefreshFontMapOfThisThread();
        text = pango_cairo_create_context(cr);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        // Without metric hinting the advances of the letters are not rounded to whole pixels.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(text, options);
        cairo_font_options_destroy(options);
    }
    ~Impl() {
        g_object_unref(text);
        cairo_destroy(cr);
        // Brings pending drawing into the image's memory before cairo lets go of it.
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Sets the brush as the source; false for a hollow brush.
    bool UseBrush(const Brush& fill) {
        switch (fill.kind) {
        case Brush::Kind::Hollow:
            return false;
        case Brush::Kind::Solid:
            SetColour(cr, fill.colour);
            return true;
        case Brush::Kind::Hatch: {
            // The gaps follow the background mode and colour at the time of drawing, not those at
            // the time the brush was selected.
            cairo_pattern_t* pattern = HatchPattern(fill.hatch, fill.colour, bkMode == OPAQUE, bkColour);
            cairo_set_source(cr, pattern);
            // The context took its own reference when the pattern was set.
            cairo_pattern_destroy(pattern);
            return true;
        }
        }
        return false;
    }

    // Strokes the current path with the pen (styled pens fill their gaps with the background colour in
    // OPAQUE mode) and clears the path.
    void StrokeWithPen(cairo_line_cap_t cap) {
        if (pen.style == PS_NULL) {
            // The path must go even when nothing is drawn, or the next shape would be added to it.
            cairo_new_path(cr);
            return;
        }
        // A width of 0 or less draws one pixel wide.
        cairo_set_line_width(cr, std::max(1, pen.width));
        cairo_set_line_cap(cr, cap);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        if (pen.style == PS_DASH || pen.style == PS_DOT) {
            // Lengths in pixels, drawn and left out in turn: 18 and 6 for a dash, 3 and 3 for a
            // dot. Styles other than these two are drawn as solid lines.
            const double dash[] = {pen.style == PS_DASH ? 18.0 : 3.0, pen.style == PS_DASH ? 6.0 : 3.0};
            if (bkMode == OPAQUE) {
                SetColour(cr, bkColour);
                // Lays an unbroken line in the background colour and keeps the path, so the dashes
                // drawn next leave that colour in their gaps.
                cairo_stroke_preserve(cr);
            }
            cairo_set_dash(cr, dash, 2, 0);
        }
        SetColour(cr, pen.colour);
        cairo_stroke(cr);
        // The dash pattern stays in the cairo context, and PolylineF strokes without setting one,
        // so it would come out dashed.
        cairo_set_dash(cr, nullptr, 0, 0);
    }

    // Fills the current path with the brush, keeping the path.
    void FillPathWithBrush() {
        // The path is left for StrokeWithPen, which outlines the same shape and then clears it.
        if (UseBrush(brush))
            cairo_fill_preserve(cr);
    }

    // A layout of the text in the current font.
    PangoLayout* Layout(std::wstring_view line) {
        // The caller owns the layout and must unref it.
        PangoLayout* layout = pango_layout_new(text);
        // Looking up a font is done once and kept until SelectFont drops the result.
        if (!fontDescription)
            fontDescription = SizedDescription(font, text);
        pango_layout_set_font_description(layout, fontDescription.get());
        // Line breaks in the text do not start a new line.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        const std::string utf8 = WideToUtf8(line);
        // Pango copies the text, so the local string may go when this returns. The explicit length
        // lets it be passed without a search for its end.
        pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
        return layout;
    }

    void Blit(const RECT& dest, const PixelSource& source, const RECT& part) {
        // A dest with its edges reversed gives a negative size, which mirrors the picture through
        // the matrix below. A size of 0 is refused because the scale divides by it, and part has
        // to have its edges in order.
        const double destWidth = dest.right - dest.left, destHeight = dest.bottom - dest.top;
        const double partWidth = part.right - part.left, partHeight = part.bottom - part.top;
        if (source.bits == nullptr || source.width <= 0 || source.height <= 0 || destWidth == 0 ||
            destHeight == 0 || partWidth <= 0 || partHeight <= 0)
            return;
        SourceSurface pixels(source);
        if (cairo_surface_status(pixels.surface) != CAIRO_STATUS_SUCCESS)
            return;
        // From a point of dest to the same point of the surface, whose rows are those of memory.
        const double sx = partWidth / destWidth, sy = partHeight / destHeight;
        cairo_matrix_t toSource;
        // Bottom-up rows are read from the end: with a height of 100, part.top 0, dest.top 10 and
        // sy 1, y = 10 maps to 100 and y = 11 to 99. The first row drawn is thus memory row 99,
        // the picture's top.
        if (source.bottomUp)
            cairo_matrix_init(&toSource, sx, 0, 0, -sy, part.left - dest.left * sx,
                              source.height - part.top + dest.top * sy);
        else
            cairo_matrix_init(&toSource, sx, 0, 0, sy, part.left - dest.left * sx, part.top - dest.top * sy);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(pixels.surface);
        cairo_pattern_set_matrix(pattern, &toSource);
        // Beyond the part the edge pixels go on, so that averaging at the border never darkens it.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // HALFTONE smooths when the size changes; the other modes take the nearest pixel.
        cairo_pattern_set_filter(pattern, stretchMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        // The matrix does the mirroring, so the area to fill is the plain rectangle.
        const RECT area = Normalized(dest);
        cairo_save(cr);
        // Pictures with alpha are blended over what is there; others replace it.
        cairo_set_operator(cr, source.alpha ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
        cairo_set_source(cr, pattern);
        cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
        cairo_fill(cr);
        // Drops the context's hold on the pattern along with the operator. The pattern is then
        // destroyed before pixels frees the rows it reads.
        cairo_restore(cr);
        cairo_pattern_destroy(pattern);
    }

    // Not owned: the image has to outlive this object, and its pixel memory must stay where it is.
    Image& target;
    // Owned, and declared before cr, because members are initialised in this order and cr is made
    // from it.
    cairo_surface_t* surface;
    cairo_t* cr;
    PangoContext* text = nullptr;
    Pen pen;
    Brush brush;
    Font font;
    FontDescriptionPtr fontDescription; // of font, looked up on first use
    COLORREF textColour = 0;
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    // Where the next LineTo starts.
    POINT position{0, 0};
};

DrawContext::DrawContext(Image& target) {
    // Leaves impl_ empty, which the methods check before they draw. Cairo can use the image's
    // memory directly only with 32 bits per pixel.
    if (target.IsNull() || target.BitsPerPixel() != 32)
        return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        target.Bits(), CAIRO_FORMAT_RGB24, target.Width(), target.Height(), target.Stride());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // A surface in an error state still has to be released.
        cairo_surface_destroy(surface);
        return;
    }
    // Impl takes over the surface and destroys it.
    impl_ = std::make_unique<Impl>(target, surface);
}

// Defined here, where Impl is complete, as the unique_ptr needs to delete it.
DrawContext::~DrawContext() = default;

int DrawContext::Width() const {
    return impl_ ? impl_->target.Width() : 0;
}
int DrawContext::Height() const {
    return impl_ ? impl_->target.Height() : 0;
}

Pen DrawContext::SelectPen(const Pen& pen) {
    // The Select calls return what was selected before, so that a caller can put it back. Without
    // a target they hand back the argument, which makes that harmless.
    if (!impl_)
        return pen;
    return std::exchange(impl_->pen, pen);
}

Brush DrawContext::SelectBrush(const Brush& brush) {
    if (!impl_)
        return brush;
    return std::exchange(impl_->brush, brush);
}

Font DrawContext::SelectFont(const Font& font) {
    if (!impl_)
        return font;
    // The cached description belongs to the old font; kept, it would go on being used for text in
    // the new one.
    impl_->fontDescription.reset();
    return std::exchange(impl_->font, font);
}

COLORREF DrawContext::SetTextColor(COLORREF colour) {
    // Without a target the result is 0, which is also the value of black.
    return impl_ ? std::exchange(impl_->textColour, colour) : 0;
}

COLORREF DrawContext::SetBkColor(COLORREF colour) {
    return impl_ ? std::exchange(impl_->bkColour, colour) : 0;
}

int DrawContext::SetBkMode(int mode) {
    if (!impl_)
        return 0;
    // An unknown mode changes nothing and returns the current one, while 0 means there is no
    // target.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return impl_->bkMode;
    return std::exchange(impl_->bkMode, mode);
}

int DrawContext::SetStretchBltMode(int mode) {
    if (!impl_)
        return 0;
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return impl_->stretchMode;
    return std::exchange(impl_->stretchMode, mode);
}

const Pen& DrawContext::CurrentPen() const {
    // A lasting default object, so that the reference returned stays valid without a target.
    static const Pen none;
    return impl_ ? impl_->pen : none;
}

const Brush& DrawContext::CurrentBrush() const {
    static const Brush none;
    return impl_ ? impl_->brush : none;
}

const Font& DrawContext::CurrentFont() const {
    static const Font none;
    return impl_ ? impl_->font : none;
}

void DrawContext::FillRect(const RECT& rect, const Brush& brush) {
    // Reversed edges draw nothing here, unlike Rectangle and Ellipse, which put them in order
    // first.
    if (!impl_ || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    cairo_t* cr = impl_->cr;
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (impl_->UseBrush(brush))
        cairo_fill(cr);
    // With a hollow brush nothing has used up the path, so it is cleared here.
    cairo_new_path(cr);
}

void DrawContext::FillSolidRect(const RECT& rect, COLORREF colour) {
    FillRect(rect, Brush::SolidColour(colour));
}

void DrawContext::Rectangle(const RECT& rect) {
    if (!impl_)
        return;
    const RECT r = Normalized(rect);
    cairo_t* cr = impl_->cr;
    const bool outlined = impl_->pen.style != PS_NULL;
    // Without an outline the fill stops one pixel short at the right and bottom: {0, 0, 10, 10}
    // fills 9 x 9 pixels. With a pen the fill takes all 10 x 10 and the outline is then drawn over
    // its edge.
    const int shrink = outlined ? 0 : 1;
    if (r.right - shrink > r.left && r.bottom - shrink > r.top && impl_->UseBrush(impl_->brush)) {
        cairo_rectangle(cr, r.left, r.top, r.right - shrink - r.left, r.bottom - shrink - r.top);
        cairo_fill(cr);
    }
    if (outlined && r.right > r.left && r.bottom > r.top) {
        // Through the centres of the outermost pixels, so that a one-pixel pen draws exactly them.
        cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
        impl_->StrokeWithPen(CAIRO_LINE_CAP_SQUARE);
    }
}

void DrawContext::Ellipse(const RECT& rect) {
    if (!impl_)
        return;
    const RECT r = Normalized(rect);
    // A width or height of 1 would make a scale of 0 below, a matrix that cannot be inverted and
    // puts the cairo context into a lasting error state.
    if (r.right - r.left < 2 || r.bottom - r.top < 2)
        return;
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_translate(cr, (r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    // Scales a unit circle to reach the centres of the outermost pixels: for {0, 0, 11, 11} the
    // centre is 5.5 and the radius 5, from 0.5 to 10.5.
    cairo_scale(cr, (r.right - r.left - 1) / 2.0, (r.bottom - r.top - 1) / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    // The path keeps its shape, while the pen is applied in the unscaled space; otherwise the
    // line's width would be stretched with the circle.
    cairo_restore(cr);
    impl_->FillPathWithBrush();
    impl_->StrokeWithPen(CAIRO_LINE_CAP_BUTT);
}

void DrawContext::MoveTo(int x, int y) {
    if (impl_)
        impl_->position = {x, y};
}

void DrawContext::LineTo(int x, int y) {
    if (!impl_)
        return;
    const POINT from = impl_->position;
    // The position moves on even if the line turns out to have no length.
    impl_->position = {x, y};
    const int dx = x - from.x, dy = y - from.y;
    // The number of pixels along the longer axis. From (0, 0) to (10, 5) it is 10, so one step is
    // (1, 0.5) and the line ends at (9, 4.5), half a pixel added to both when drawn.
    const int steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return;
    // The end point is not drawn: the line stops one step short of it, and square caps cover the pixels at
    // both ends of what remains.
    const double endX = x - static_cast<double>(dx) / steps, endY = y - static_cast<double>(dy) / steps;
    cairo_move_to(impl_->cr, from.x + 0.5, from.y + 0.5);
    if (steps == 1) {
        // Nothing remains but the start pixel, and cairo caps no line of length 0: a short line along the
        // row, as long as the pen is wide, covers what the square cap would.
        const double half = std::max(1, impl_->pen.width) / 2.0;
        cairo_move_to(impl_->cr, from.x + 0.5 - half, from.y + 0.5);
        cairo_line_to(impl_->cr, from.x + 0.5 + half, from.y + 0.5);
        impl_->StrokeWithPen(CAIRO_LINE_CAP_BUTT);
        return;
    }
    cairo_line_to(impl_->cr, endX + 0.5, endY + 0.5);
    impl_->StrokeWithPen(CAIRO_LINE_CAP_SQUARE);
}

void DrawContext::Polyline(const POINT* points, int count) {
    if (!impl_ || points == nullptr || count < 2)
        return;
    // LineTo moves the position, which a polyline must leave as it was. Its last point is not
    // drawn; an inner point is drawn as the start of the following segment. Segments are stroked
    // one by one, so a dash pattern starts afresh at each of them.
    const POINT kept = impl_->position;
    MoveTo(points[0].x, points[0].y);
    for (int i = 1; i < count; ++i)
        LineTo(points[i].x, points[i].y);
    impl_->position = kept;
}

void DrawContext::PolylineF(const PointF* points, int count, COLORREF colour, float width) {
    // Uses its own colour and width instead of the selected pen, and leaves the current position
    // alone. The points form one path, so corners are joined and the line runs up to its last
    // point.
    if (!impl_ || points == nullptr || count < 2)
        return;
    cairo_t* cr = impl_->cr;
    // Through the pixels' centres, as the integer lines go.
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (int i = 1; i < count; ++i)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    cairo_set_line_width(cr, std::max(1.0f, width));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    SetColour(cr, colour);
    cairo_stroke(cr);
}

void DrawContext::DrawFocusRect(const RECT& rect) {
    if (!impl_)
        return;
    const RECT r = Normalized(rect);
    // The pixels are changed directly in memory, so cairo has to finish its drawing first and be
    // told of the change at the end.
    cairo_surface_flush(impl_->surface);
    Image& picture = impl_->target;
    auto invert = [&](int x, int y) {
        // Takes every second pixel, those where x + y is even, which gives a dotted line. Pixels
        // outside the picture are skipped, as cairo's own clipping does not apply here.
        if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height() || (x + y) % 2 != 0)
            return;
        std::uint8_t* pixel = picture.Row(y) + x * 4;
        // Inverting is its own reverse: drawing the same rectangle again restores the picture. The
        // fourth byte is left alone.
        pixel[0] = static_cast<std::uint8_t>(~pixel[0]);
        pixel[1] = static_cast<std::uint8_t>(~pixel[1]);
        pixel[2] = static_cast<std::uint8_t>(~pixel[2]);
    };
    if (r.right > r.left && r.bottom > r.top) {
        for (int x = r.left; x < r.right; ++x) {
            invert(x, r.top);
            // In a rectangle one pixel high both edges are the same row, and a second inversion
            // would undo the first. The columns below have the same check.
            if (r.bottom - 1 != r.top)
                invert(x, r.bottom - 1);
        }
        // Leaves out the first and last row, whose corners the horizontal edges have already
        // inverted.
        for (int y = r.top + 1; y < r.bottom - 1; ++y) {
            invert(r.left, y);
            if (r.right - 1 != r.left)
                invert(r.right - 1, y);
        }
    }
    cairo_surface_mark_dirty(impl_->surface);
}

void DrawContext::TextOut(int x, int y, std::wstring_view text) {
    if (!impl_ || text.empty())
        return;
    cairo_t* cr = impl_->cr;
    PangoLayout* layout = impl_->Layout(text);
    if (impl_->bkMode == OPAQUE) {
        PangoRectangle cell;
        // Asks for the logical cell, with its full line height, not the box of the ink, so the
        // background does not change height with the letters.
        pango_layout_get_pixel_extents(layout, nullptr, &cell);
        cairo_rectangle(cr, x + cell.x, y + cell.y, cell.width, cell.height);
        SetColour(cr, impl_->bkColour);
        cairo_fill(cr);
    }
    cairo_move_to(cr, x, y);
    SetColour(cr, impl_->textColour);
    pango_cairo_show_layout(cr, layout);
    // Removes the current point that cairo_move_to set; the arc of a later Ellipse would otherwise
    // begin with a line drawn from here.
    cairo_new_path(cr);
    g_object_unref(layout);
}

void DrawContext::ExtTextOut(int x, int y, UINT options, const RECT* clip, std::wstring_view text) {
    if (!impl_)
        return;
    // ETO_CLIPPED is the one option acted on, and it needs a rectangle.
    const bool clipped = (options & ETO_CLIPPED) != 0 && clip != nullptr;
    if (clipped) {
        const RECT r = Normalized(*clip);
        // A cairo clip can only be narrowed, so the earlier one is brought back by restoring the
        // saved state. It limits the background cell as well as the letters.
        cairo_save(impl_->cr);
        cairo_rectangle(impl_->cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(impl_->cr);
    }
    TextOut(x, y, text);
    if (clipped)
        cairo_restore(impl_->cr);
}

SIZE DrawContext::GetTextExtent(std::wstring_view text) {
    if (!impl_)
        return {0, 0};
    // The same layout as in TextOut, so the size matches the cell filled there. An empty text has
    // no width but still has the height of a line.
    PangoLayout* layout = impl_->Layout(text);
    PangoRectangle cell;
    pango_layout_get_pixel_extents(layout, nullptr, &cell);
    g_object_unref(layout);
    return {cell.width, cell.height};
}

void DrawContext::DrawImage(const RECT& dest, const Image& picture, const RECT& source) {
    if (impl_ && !picture.IsNull())
        impl_->Blit(dest, SourceOf(picture), source);
}

void DrawContext::DrawImage(const RECT& dest, const Image& picture) {
    DrawImage(dest, picture, RECT{0, 0, picture.Width(), picture.Height()});
}

void DrawContext::BitBlt(int x, int y, int width, int height, const Image& picture, int sourceX,
                         int sourceY) {
    // Both rectangles have the same size, so the picture is not scaled. A width or height of 0 or
    // less draws nothing.
    DrawImage(RECT{x, y, x + width, y + height}, picture,
              RECT{sourceX, sourceY, sourceX + width, sourceY + height});
}

bool DrawContext::StretchDIBits(const RECT& dest, const RECT& source, const void* bits,
                                const BITMAPINFOHEADER& header, const RGBQUAD* palette) {
    constexpr DWORD kUncompressed = 0; // BI_RGB
    const int depth = header.biBitCount;
    // The smallest LONG is refused because its absolute value does not fit in a LONG, and abs is
    // applied to the height next.
    if (!impl_ || bits == nullptr || header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth <= 0 ||
        header.biHeight == 0 || header.biHeight == std::numeric_limits<LONG>::min() ||
        header.biCompression != kUncompressed || (depth != 8 && depth != 24 && depth != 32))
        return false;
    const int height = std::abs(header.biHeight);
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, 16 bytes. The wide type keeps the product from overflowing.
    const long long stride = (static_cast<long long>(header.biWidth) * depth + 31) / 32 * 4;
    if (stride > std::numeric_limits<int>::max() / 2)
        return false;
    // A positive height means bottom-up rows, a negative one top-down. Alpha is off, so the fourth
    // byte of 32-bit pixels is ignored.
    impl_->Blit(dest,
                PixelSource{static_cast<const std::uint8_t*>(bits), header.biWidth, height,
                            static_cast<int>(stride), depth, header.biHeight > 0, palette, false},
                source);
    // Tells that the bitmap's format was accepted; with an empty rectangle Blit has drawn nothing.
    return true;
}

void DrawContext::Flush() {
    // Has to be called before the image's pixels are read or written other than through this
    // context.
    if (impl_)
        cairo_surface_flush(impl_->surface);
}

RECT FitInside(const RECT& area, int width, int height) {
    // The wide type carries over to the products below, which could overflow an int.
    const long long areaWidth = area.right - area.left;
    const long long areaHeight = area.bottom - area.top;
    // Nothing fits, so the result is an empty rectangle at the area's top-left corner.
    if (areaWidth <= 0 || areaHeight <= 0 || width <= 0 || height <= 0)
        return {area.left, area.top, area.left, area.top};
    RECT fitted = area;
    // Compares the two shapes without dividing. A 100 x 100 picture in a 200 x 100 area gives
    // 10000 < 20000: the height decides, the width becomes 100 and the left edge moves in by 50.
    if (areaHeight * width < areaWidth * height) {
        const int w = static_cast<int>(areaHeight * width / height);
        fitted.left = area.left + static_cast<int>((areaWidth - w) / 2);
        fitted.right = fitted.left + w;
    } else {
        // A 200 x 100 picture in a 100 x 200 area becomes 50 high and starts 75 down. The division
        // rounds down, so a very flat picture can end up with a height of 0.
        const int h = static_cast<int>(areaWidth * height / width);
        fitted.top = area.top + static_cast<int>((areaHeight - h) / 2);
        fitted.bottom = fitted.top + h;
    }
    return fitted;
}

} // namespace mx
