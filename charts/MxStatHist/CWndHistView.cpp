/*
 * Draws the stored histogram blocks of a frame, either as a stack of panels with curves and
 * legends or, in vector mode, as one chart of connected points. Render takes the frame's data
 * lock, refreshes the frequency range and then chooses between the two; the drawing methods take
 * the same recursive lock again, so they also work when called singly. Painting passes through
 * Draw, which honours visibility and suspension. A right click is mapped back to a panel with the
 * same layout that drawing uses and is reported to the host.
 */
#include "charts/MxStatHist/CWndHistView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "MxEngine/include/MxEngineVars.h"
#include "charts/MxStatHist/CMxStatHistBase.h"
#include "charts/MxStatHist/CWndHistFrame.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"

namespace {

constexpr mx::COLORREF kBlack = mx::RGB(0, 0, 0);
constexpr mx::COLORREF kWhite = mx::RGB(255, 255, 255);
constexpr mx::COLORREF kMinorGrid = mx::RGB(0, 127, 224);
constexpr mx::COLORREF kMajorGrid = mx::RGB(0, 0, 224);
constexpr mx::COLORREF kEvenItem = mx::RGB(0, 127, 0);
constexpr mx::COLORREF kOddItem = mx::RGB(127, 0, 0);
constexpr mx::COLORREF kPointWithoutColour = mx::RGB(224, 0, 0);
constexpr mx::COLORREF kLastFill = mx::RGB(192, 255, 192);
constexpr mx::COLORREF kFirstFill = mx::RGB(192, 192, 192);
// mx::RGB leaves the top byte zero, so this value cannot be a real colour. As a line colour it
// asks DrawArrow to choose one by direction; as a fill it means hollow.
constexpr mx::COLORREF kNone = 0xFFFFFFFFu;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBarbAngle = 0.5235987755982988; // 30 degrees
constexpr int kLangBuffer = 1024;
// A scale of more lines than this would draw nothing but lines (and would take its time doing so).
constexpr float kMostScaleLines = 100000.0f;

// Pixel positions of values that may come out of any float: far values stay far, and no value is undefined.
int Pixel(float value) {
    // NaN must be caught first: clamping lets it through, and converting it to int is undefined.
    // The bounds also leave room to add panel offsets without overflowing an int.
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, -1.0e6f, 1.0e6f));
}

int Round(double value) {
    return Pixel(static_cast<float>(std::round(value)));
}

std::wstring LegendDate(const OleDate& start, const OleDate& end) {
    DateTime time = FromOleDate(start);
    // A start date that is invalid or before 2000 counts as unset, and the end date stands in for
    // it. If that is invalid too, the legend line is empty.
    if (!time.IsValid() || time.year < 2000)
        time = FromOleDate(end);
    if (!time.IsValid())
        return {};
    return mx::FormatCW(L"%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                        time.minute, time.second);
}

bool ItemShown(const CWndHistFrame& frame, std::size_t k) {
    // Items alternate by position in the block: 0, 2, 4 follow the green switch and 1, 3, 5 the
    // red one.
    return k % 2 == 0 ? frame.showGreen : frame.showRed;
}

} // namespace

CWndHistView::CWndHistView(CWndHistFrame& owner) : frame_(owner) {}

CWndHistView::~CWndHistView() = default;

void CWndHistView::SelectFontOfHeight(mx::DrawContext& dc, int height) {
    font_.CreateDrawFontNormal(height);
    // When no font could be made, the context keeps the one it has.
    if (const mx::Font* font = font_.Get())
        dc.SelectFont(*font);
}

void CWndHistView::Draw(mx::DrawContext& dc) {
    // Only this path checks visibility and suspension. A direct call of Render draws regardless,
    // into the given rectangle or, for null, the client area.
    if (IsVisible() && !frame_.drawingSuspended)
        Render(dc, nullptr);
}

void CWndHistView::Render(mx::DrawContext& dc, const mx::RECT* rect) {
    // Held over the whole picture, so that the range, the number of panels and the curves come
    // from the same state of the lists while captures and saves go on in other threads.
    std::lock_guard guard(frame_.dataLock);
    // Must come before any panel, because every curve and axis is scaled by rangeX_.
    UpdateRangeX();
    if (frame_.vectorMode) {
        DrawVectors(dc, rect);
        return;
    }
    const std::vector<mx::RECT> panels = LayoutBlocks(rect);
    for (std::size_t i = 0; i < panels.size(); ++i)
        DrawBlock(dc, panels[i], static_cast<int>(i));
}

void CWndHistView::UpdateRangeX() {
    std::lock_guard guard(frame_.dataLock);
    float highest = 0.0f;
    for (const HistBlock& block : frame_.Shown())
        for (const tagHIST_ITEM& item : block)
            highest = std::max(highest, item.mFPS);
    // Rounds the highest frame rate up only when the next whole number is near: 49.8 becomes 50,
    // but 49.3 stays 49.3, as 0.7 of the axis would be left empty.
    const float up = std::ceil(highest);
    rangeX_ = up - highest < 0.5f ? up : highest;
}

std::vector<mx::RECT> CWndHistView::LayoutBlocks(const mx::RECT* rect) const {
    std::vector<mx::RECT> panels;
    const int n = static_cast<int>(frame_.Shown().size());
    // Also guards the division by n below.
    if (n == 0)
        return panels;
    const mx::RECT r = rect != nullptr ? *rect : ClientRect();
    // Panels share the height, but none is pitched taller than half the width. For 1000 x 810 and
    // two blocks the pitch is min(800 / 2, 500) = 400 and the height 380, which leaves a gap of 20
    // between the panels.
    const int pitch = std::min((r.bottom - r.top - 10) / n, (r.right - r.left) / 2);
    const int height = pitch * 19 / 20;
    for (int i = 0; i < n; ++i)
        panels.push_back({r.left + 5, r.top + 5 + i * pitch, r.right - 5, r.top + 5 + i * pitch + height});
    return panels;
}

void CWndHistView::DrawBlock(mx::DrawContext& dc, const mx::RECT& panel, int block) {
    std::lock_guard guard(frame_.dataLock);
    const BlockList& shown = frame_.Shown();
    // The list may have changed since the caller counted it when this is called without the lock,
    // so the index is checked again.
    if (block < 0 || block >= static_cast<int>(shown.size()))
        return;
    const HistBlock& items = *std::next(shown.begin(), block);
    const int left = panel.left, top = panel.top, right = panel.right, bottom = panel.bottom;
    const int width = right - left, height = bottom - top;

    const mx::Font previousFont = dc.CurrentFont();
    SelectFontOfHeight(dc, height / 25);
    const mx::Pen previousPen = dc.SelectPen(mx::Pen::Solid(1, kBlack));
    dc.Rectangle(panel);
    dc.SetTextColor(kBlack);
    dc.SetBkMode(mx::TRANSPARENT);

    dc.SelectPen({mx::PS_DOT, 1, kMinorGrid});
    // Lines at 20, 40, 60 and 80 percent. The limit lies just under 1 because repeated adding of
    // 0.2f need not land exactly on 1.
    for (float f = 0.2f; f < 0.999f; f += 0.2f) {
        const int y = bottom - static_cast<int>((height - 2) * f + 0.5f) - 1;
        dc.MoveTo(left + 1, y);
        dc.LineTo(right - 1, y);
    }
    // A range below 1 gets a step a hundred times finer, as steps of 0.25 would leave it almost
    // without lines.
    DrawScaleX(dc, panel, rangeX_ >= 1.0f ? 0.25f : 0.0025f, rangeX_);

    // Without a frequency axis (no item with a frame rate) there is nowhere to place a curve.
    const bool axis = rangeX_ > 0.0f && std::isfinite(rangeX_);
    std::vector<mx::POINT> points;
    for (std::size_t k = 0; axis && k < items.size(); ++k) {
        const tagHIST_ITEM& item = items[k];
        // A flat histogram has no span to scale by and would divide by zero, so it is skipped like
        // a hidden or empty one.
        if (!ItemShown(frame_, k) || item.raw.empty() || item.vMax == item.vMin)
            continue;
        const float d = static_cast<float>(item.raw.size());
        const float span = item.vMax - item.vMin;
        points.clear();
        for (std::size_t j = 0; j < item.raw.size(); ++j) {
            // Bin j stands for the frequency j * cFPS / d, placed on an axis of rangeX_. With 200
            // bins at 25 Hz, a range of 50 and a width of 800, bin 100 is 12.5 Hz and lies 200
            // pixels from the left.
            const float x =
                std::round(static_cast<float>(j) * static_cast<float>(width) * item.cFPS / (d * rangeX_) +
                           static_cast<float>(left));
            // Each curve is stretched to its own minimum and maximum: vMin lands one pixel above
            // the bottom edge and vMax one below the top. Heights of different items are therefore
            // not comparable.
            const int y =
                bottom - Pixel((item.raw[j] - item.vMin) * static_cast<float>(height - 2) / span + 0.5f) - 1;
            points.push_back({Pixel(x), y});
        }
        dc.SelectPen(mx::Pen::Solid(2, k % 2 == 0 ? kEvenItem : kOddItem));
        dc.Polyline(points.data(), static_cast<int>(points.size()));
    }
    dc.SelectPen(previousPen);
    dc.SelectFont(previousFont);
    DrawLegend(dc, panel, block);
}

void CWndHistView::DrawLegend(mx::DrawContext& dc, const mx::RECT& panel, int block) {
    std::lock_guard guard(frame_.dataLock);
    const BlockList& shown = frame_.Shown();
    if (block < 0 || block >= static_cast<int>(shown.size()))
        return;
    const HistBlock& items = *std::next(shown.begin(), block);
    if (items.empty())
        return;
    const int width = panel.right - panel.left, height = panel.bottom - panel.top;
    const int h = height / 25;
    SelectFontOfHeight(dc, h);
    dc.SetBkMode(mx::TRANSPARENT);
    // The text column starts at four fifths of the width; longer lines are clipped at the panel's
    // edge.
    const int x = panel.left + 4 * width / 5;
    int y = panel.top + height / 10;
    bool seconds = false;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const tagHIST_ITEM& item = items[k];
        if (item.id != 0) {
            // Counts even for a hidden item: one F6 or F8 item is enough to label the whole axis
            // in seconds.
            seconds = seconds || item.id == MX_VAR_HIST_F6 || item.id == MX_VAR_HIST_F8;
            if (ItemShown(frame_, k)) {
                dc.SetTextColor(k % 2 == 0 ? kEvenItem : kOddItem);
                const std::wstring lines[] = {
                    LegendDate(item.sDATE, item.eDATE),
                    mx::FormatCW(L"M: %f", static_cast<double>(item.M)),
                    mx::FormatCW(L"S: %f", static_cast<double>(item.S)),
                    mx::FormatCW(L"D: %f", static_cast<double>(item.D)),
                };
                for (const std::wstring& line : lines) {
                    dc.ExtTextOut(x, y, mx::ETO_CLIPPED, &panel, line);
                    y += h;
                }
            }
        }
        // Advances for every item, also hidden ones or those with id 0. A shown item thus takes
        // five line heights and any other takes one, which keeps a gap where a curve was switched
        // off.
        y += h;
    }
    dc.SetTextColor(kBlack);
    const std::wstring range =
        mx::FormatCW(L"%0.2f %ls", static_cast<double>(rangeX_), seconds ? L"s" : L"Hz");
    const mx::SIZE size = dc.GetTextExtent(range);
    dc.TextOut(panel.right - 1 - size.cx, panel.bottom - 1 - size.cy, range);
    dc.TextOut(panel.left + 1, panel.top, L"N 100%");
}

void CWndHistView::DrawScaleX(mx::DrawContext& dc, const mx::RECT& box, float step, float maximum) {
    // Written as a negated comparison so that a NaN ratio returns as well. A maximum of 0 passes
    // but draws nothing, since the loop ends before its first line.
    if (!(maximum / step <= kMostScaleLines))
        return;
    const int height = box.bottom - box.top, width = box.right - box.left;
    const mx::Pen previous = dc.CurrentPen();
    dc.SetTextColor(kBlack);
    int labelEnd = box.left;
    float g = step;
    for (int i = 1; g < maximum; ++i, g += step) {
        const int x = box.left + Round(width * g / maximum + 0.5);
        // Every fourth line is dashed and labelled: a step of 0.5 gives labels at 2, 4, 6 and so
        // on, a step of 0.25 at 1, 2, 3.
        const bool major = i % 4 == 0;
        dc.SelectPen({major ? mx::PS_DASH : mx::PS_DOT, 1, major ? kMajorGrid : kMinorGrid});
        dc.MoveTo(x, box.top);
        dc.LineTo(x, box.bottom);
        if (!major)
            continue;
        const std::wstring label = mx::FormatCW(g < 1.0f ? L"%0.2f" : L"%0.0f", static_cast<double>(g));
        const mx::SIZE size = dc.GetTextExtent(label);
        // Leaves out a label that would touch the one before it or the box's left edge; its grid
        // line is already drawn. With labelEnd at 100, a label 30 wide centred on 110 would begin
        // at 95 and is skipped.
        if (x - size.cx / 2 <= labelEnd)
            continue;
        dc.TextOut(x - size.cx / 2, box.bottom - height / 250 - size.cy, label);
        labelEnd = x - size.cx / 2 + size.cx;
        // Below the box stands the share of the maximum, so 2 on an axis of 10 reads 0.20. It is
        // skipped together with its label.
        const std::wstring fraction = mx::FormatCW(L"%0.2f", static_cast<double>(g / maximum));
        const mx::SIZE fractionSize = dc.GetTextExtent(fraction);
        dc.TextOut(x - fractionSize.cx / 2, box.bottom + height / 250, fraction);
    }
    dc.SelectPen(previous);
}

void CWndHistView::DrawScaleY(mx::DrawContext& dc, const mx::RECT& box, float step, float maximum) {
    if (!(maximum / step <= kMostScaleLines))
        return;
    const int height = box.bottom - box.top;
    const mx::Pen previous = dc.CurrentPen();
    dc.SetTextColor(kBlack);
    // The maximum itself gets no line. A step of 5 up to 100 therefore labels 20, 40, 60 and 80.
    for (int i = 1; static_cast<float>(i) * step < maximum; ++i) {
        const float v = static_cast<float>(i) * step;
        const int y = box.bottom - Round(height * v / maximum + 0.5) - 1;
        const bool major = i % 4 == 0;
        dc.SelectPen({major ? mx::PS_DASH : mx::PS_DOT, 1, major ? kMajorGrid : kMinorGrid});
        dc.MoveTo(box.left + 5, y);
        dc.LineTo(box.right - 5, y);
        if (!major)
            continue;
        // Every label of the vertical scale is drawn: they are far apart.
        const std::wstring label = mx::FormatCW(L"%0.0f", static_cast<double>(v));
        const mx::SIZE size = dc.GetTextExtent(label);
        // The value goes left of the axis and its share of the maximum right of it, both centred
        // on the line.
        dc.TextOut(box.left - height / 100 - size.cx, y - size.cy / 2, label);
        const std::wstring fraction = mx::FormatCW(L"%0.2f", static_cast<double>(v / maximum));
        const mx::SIZE fractionSize = dc.GetTextExtent(fraction);
        dc.TextOut(box.left + height / 100, y - fractionSize.cy / 2, fraction);
    }
    dc.SelectPen(previous);
}

// Draws a line from start to end with a two-barb head at the end and, on request, a circle around
// the start. Equal points draw the circle alone. The previous pen and brush are put back
// afterwards.
void CWndHistView::DrawArrow(mx::DrawContext& dc, mx::POINT start, mx::POINT end, int width,
                             mx::COLORREF colour, mx::COLORREF fill, bool circle, bool forceHead,
                             bool reversed) {
    const int w = std::max(width, 1);
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    const bool apart = start.x != end.x || start.y != end.y;
    // Defaults for coinciding points: they avoid dividing by a length of 0 and give the colour
    // choice below a direction of angle 0.
    double ux = 1.0, uy = 0.0, hx = 1.0, hy = 0.0;
    if (apart) {
        ux = dx / length;
        uy = dy / length;
        hx = 4.0 * w * ux;
        hy = 4.0 * w * uy;
    }
    // Without a colour the direction picks one from the engine's palette. The arccosine covers
    // only the upper half circle, so a line running down the screen is mirrored into the lower
    // half.
    if (colour == kNone) {
        // Screen y grows downwards, so the angle runs counter-clockwise as seen.
        double angle = std::acos(std::clamp(ux, -1.0, 1.0));
        if (uy > 0)
            angle = 2 * kPi - angle;
        // The full circle maps to 0 to 255: straight up is a quarter turn, 63.75, hence entry 64;
        // straight down is 191.25, hence entry 191.
        const int index = std::clamp(static_cast<int>(std::round(angle * 255 / (2 * kPi))), 0, 255);
        // Black remains when there is no engine or it has no palette.
        colour = kBlack;
        EngineAccess engine = frame_.base.Engine();
        if (engine) {
            if (const mx::RGBQUAD* palette = engine->GetPal()) {
                const mx::RGBQUAD& entry = palette[index];
                colour = mx::RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
            }
        }
    }
    const mx::Pen previousPen = dc.SelectPen(mx::Pen::Solid(w, colour));
    const mx::Brush previousBrush =
        dc.SelectBrush(fill == kNone ? mx::Brush::Hollow() : mx::Brush::SolidColour(fill));
    // Drawn before the line, so that a filled circle does not cover the line's beginning.
    if (circle)
        dc.Ellipse({start.x - 6 * w, start.y - 6 * w, start.x + 6 * w, start.y + 6 * w});
    if (apart) {
        dc.MoveTo(start.x, start.y);
        dc.LineTo(end.x, end.y);
        // A line no longer than a barb (4 * w) gets no head unless forced, since the head would
        // hide it.
        if (Round(length) > 4 * w || forceHead) {
            // Unreversed barbs continue past the end and open away from the start; reversed ones
            // lie back along the line as an ordinary arrow tip. For w = 1 and a reversed line to
            // the right they end 3 pixels back and 2 up or down.
            const double sign = reversed ? -1.0 : 1.0;
            for (const double angle : {kBarbAngle, -kBarbAngle}) {
                const double bx = hx * std::cos(angle) - hy * std::sin(angle);
                const double by = hx * std::sin(angle) + hy * std::cos(angle);
                dc.MoveTo(end.x, end.y);
                dc.LineTo(end.x + Round(sign * bx), end.y + Round(sign * by));
            }
        }
    }
    dc.SelectPen(previousPen);
    dc.SelectBrush(previousBrush);
}

// Joins the items of all shown blocks into one path over two fixed scales, each item being a point
// placed by its frequency and its deviation.
void CWndHistView::DrawVectors(mx::DrawContext& dc, const mx::RECT* rect) {
    std::lock_guard guard(frame_.dataLock);
    const BlockList& shown = frame_.Shown();
    if (shown.empty())
        return;
    const mx::RECT r = rect != nullptr ? *rect : ClientRect();
    // Margins for the labels around the plot. A 1500 x 800 rectangle at the origin gives a = 100,
    // b = 1425, c = 40 and d = 747.
    const int a = r.left + (r.right - r.left) / 15;
    const int b = r.right - (r.right - r.left) / 20;
    const int c = r.top + (r.bottom - r.top) / 20;
    const int d = r.bottom - (r.bottom - r.top) / 15;
    const int pw = b - a, ph = d - c;
    // Line width grows with the plot: 707 pixels on the shorter side give 2, and anything below
    // 600 stays at 1.
    const int e = std::max(std::min(pw, ph) / 300, 1);

    const mx::Pen previousPen = dc.SelectPen(mx::Pen::Solid(1, kBlack));
    dc.Rectangle(r);
    font_.CreateDrawFontNormal(ph / 25);
    // Both axes start in the lower left corner, and the reversed head gives them normal arrow
    // tips.
    DrawArrow(dc, {a, d}, {a, c}, e, kBlack, kWhite, false, false, true);
    DrawArrow(dc, {a, d}, {b, d}, e, kBlack, kWhite, false, false, true);
    // The scales' labels take the context's font and background as they are.
    const mx::RECT plot{a, c, b, d};
    DrawScaleX(dc, plot, 0.5f, 10.0f);
    DrawScaleY(dc, plot, 5.0f, 100.0f);
    dc.SetBkMode(mx::TRANSPARENT);
    dc.SetTextColor(kBlack);
    if (const mx::Font* font = font_.Get())
        dc.SelectFont(*font);

    const auto text = [&](const wchar_t* key) {
        wchar_t buffer[kLangBuffer] = {};
        // A text the host does not have becomes an empty label. The last character is then forced
        // to zero so that the string ends within the buffer whatever was written.
        if (!frame_.host.GetLang(key, buffer, kLangBuffer))
            buffer[0] = L'\0';
        buffer[kLangBuffer - 1] = L'\0';
        return std::wstring(buffer);
    };
    const std::wstring psy = text(L"STR_UNITS_PSY");
    const std::wstring ekkal = text(L"STR_UNITS_EKKAL");
    const mx::SIZE size1 = dc.GetTextExtent(psy);
    // Moves a unit text that is too wide for the left margin back inside, and the "I" beside it by
    // the same amount. With a = 100, e = 2 and a text 120 wide it would begin at -30, so both
    // shift by 30.
    const int shift = std::max(0, r.left - (a - 5 * e - size1.cx));
    dc.TextOut(a - 5 * e - size1.cx + shift, c, psy);
    const mx::SIZE size2 = dc.GetTextExtent(L"[%]");
    dc.TextOut(a - 5 * e - size2.cx, c + 5 * size2.cy / 4, L"[%]");
    dc.TextOut(a + 5 * e + shift, c, L"I");
    const mx::SIZE size3 = dc.GetTextExtent(ekkal);
    dc.TextOut(b - size3.cx, d - size3.cy - 5 * e, ekkal);
    const mx::SIZE size4 = dc.GetTextExtent(L"%");
    dc.TextOut(b - size4.cx, d + 5 * e, L"%");

    // Kept across blocks, so the first point of a block is joined to the last one drawn before it.
    bool havePrevious = false;
    mx::POINT previous{0, 0};
    for (const HistBlock& block : shown) {
        const std::size_t n = block.size();
        // A block with a single item is drawn only when it is the sole block.
        if (n == 0 || (n == 1 && shown.size() > 1))
            continue;
        bool firstOfBlock = true;
        for (std::size_t k = 0; k < n; ++k) {
            const tagHIST_ITEM& item = block[k];
            // mFPS is a divisor below, and the negated tests also reject NaN, so such an item
            // leaves no point and does not break the path.
            if (!(item.mFPS > 0.0f) || !(item.M >= 0.0f))
                continue;
            const bool last = k == n - 1;
            // Either the mean frequency as a share of mFPS or the position of the largest bin:
            // xMax = 51 lies at 51 / 255, a fifth of the width.
            const int x = frame_.vectorXByMean ? a + Pixel(std::round(pw * item.M / item.mFPS))
                                               : a + Round(item.xMax / 255.0 * pw);
            // The height falls as the deviation grows. With mFPS = 50 and S = 2 it is (50 - 10) /
            // 50, 80 percent of the plot; S above a fifth of mFPS would fall below the axis and is
            // clamped to it.
            const int y = std::clamp(d - Round((item.mFPS - 5.0 * item.S) * ph / item.mFPS) - 1, c, d);
            // A marker colour wins. Otherwise the first point of the chart and the last of each
            // block get a fixed colour, and the rest stay kNone, which DrawArrow turns into a
            // colour by direction.
            mx::COLORREF colour = kNone;
            if (item.cMarker != -1)
                colour = static_cast<mx::COLORREF>(item.cMarker);
            else if (last || !havePrevious)
                colour = kPointWithoutColour;
            const mx::COLORREF fill = last ? kLastFill : !havePrevious ? kFirstFill : kNone;
            // Blocks of ten or more items show circles only at the last and the selected item, so
            // that dense paths stay readable. The fill shows only where there is a circle.
            const bool circle = n < 10 || last || item.selected;
            // Forces a head at the block's first and last item and at every tenth; the others get
            // one only if their line is long enough.
            const bool head = firstOfBlock || last || k % 10 == 0;
            const mx::POINT point{x, y};
            // Runs from the new point back to the previous one, which puts the circle at the new
            // point. The very first point is passed as both ends and draws no line.
            DrawArrow(dc, point, havePrevious ? previous : point, e, colour, fill, circle, head, false);
            previous = point;
            havePrevious = true;
            firstOfBlock = false;
        }
    }
    dc.SelectPen(previousPen);
}

bool CWndHistView::OnEraseBackground(mx::DrawContext&) {
    // Reports the background as erased without painting, because OnPaint fills the whole client
    // area and a separate erase would only flicker.
    return true;
}

void CWndHistView::OnPaint(mx::DrawContext& dc) {
    dc.FillSolidRect(ClientRect(), kWhite);
    Draw(dc);
}

bool CWndHistView::OnMouse(const mx::MouseEvent& event) {
    // Only the release of the right button is handled here.
    if (event.action != mx::MouseAction::RightUp)
        return false;
    mx::POINT screen = ClientToScreen(event.point);
    if (frame_.vectorMode) {
        // The code tells the host what was clicked: 0 the vector chart, -1000 an empty window, and
        // -1, -2 and so on the first, second and following panels.
        frame_.host.OnRClick(0, &screen);
        return true;
    }
    std::vector<mx::RECT> panels;
    {
        // The lock covers the layout only and is released before the host is called, so captures
        // do not wait while the host handles the click.
        std::lock_guard guard(frame_.dataLock);
        panels = LayoutBlocks(nullptr);
    }
    if (panels.empty()) {
        frame_.host.OnRClick(-1000, &screen);
        return true;
    }
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const mx::RECT& p = panels[i];
        // Right and bottom edges are exclusive, as usual for rectangles. A click in the gap
        // between panels matches none: the host is not called, yet the event counts as handled.
        if (event.point.x >= p.left && event.point.x < p.right && event.point.y >= p.top &&
            event.point.y < p.bottom) {
            frame_.host.OnRClick(-static_cast<int>(i + 1), &screen);
            return true;
        }
    }
    return true;
}
