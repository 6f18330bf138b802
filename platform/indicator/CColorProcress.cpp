// The value indicator's drawing: the bar with its number text, fixed text and extra lines, the lamps, and the
// hatched overlay column.
#include "platform/indicator/CColorProcress.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

// Draws a value indicator as a bar or a pair of lamps, with a hatched column on top when there is
// a second value. Setters edit the shared settings under paintLock_ and merely raise
// redrawPending_; the timer started in OnCreate turns that flag into a repaint. OnPaint goes
// through DrawAny and Draw to DrawBar or DrawLamps, then adds DrawOverlay. These methods take
// paintLock_ again while already holding it, so it has to be a recursive lock. The three fonts are
// kept between paints and rebuilt when the size changes or after a long fixed text shrank them.
constexpr int kFontWeight = mx::FW_NORMAL;

// value formatted with a format whose only conversion is an 'f' or 'F' (at is its letter), halves of the last
// digit rounded away from zero: the C library rounds an exact binary half to even, so 42.25 would show as
// "42.2". Other floating conversions are formatted as they stand.
std::wstring FormatFixed(const std::wstring& format, std::size_t at, float value) {
    double shown = value;
    if (format[at] == L'f' || format[at] == L'F') {
        // Six digits is what printf uses when a format names no precision. A point counts only
        // between the percent sign and the letter; one further on belongs to the text after the
        // number.
        int precision = 6;
        const std::size_t percent = format.rfind(L'%', at);
        const std::size_t point = format.find(L'.', percent);
        if (point != std::wstring::npos && point < at)
            precision = static_cast<int>(std::wcstol(format.c_str() + point + 1, nullptr, 10));
        // A float times a power of ten up to 10^22 is exact in double, and so is its rounding; beyond 2^52
        // the number has no fraction left to round.
        if (precision <= 22) {
            // For 42.25 at precision 1 this is 422.5; adding a half and taking the floor gives
            // 423, shown as 42.3. The magnitude is rounded and the sign put back, so -42.25
            // becomes -42.3.
            const double scaled = static_cast<double>(value) * std::pow(10.0, precision);
            if (std::isfinite(scaled) && std::fabs(scaled) < 0x1p52)
                shown =
                    std::copysign(std::floor(std::fabs(scaled) + 0.5), scaled) / std::pow(10.0, precision);
        }
    }
    return mx::FormatCW(format.c_str(), shown);
}

// "%0.3f" without its trailing zeros and point.
std::wstring ShortFraction(float value) {
    std::wstring text = FormatFixed(L"%0.3f", 4, value);
    // "0.500" becomes "0.5" and "10.000" becomes "10": the point stops the loop before it reaches
    // zeros of the whole part.
    while (!text.empty() && text.back() == L'0')
        text.pop_back();
    if (!text.empty() && text.back() == L'.')
        text.pop_back();
    return text;
}

// The lines of text between its "\n" separators.
std::vector<std::wstring> Lines(std::wstring_view text) {
    // Empty parts are kept, so two separators in a row leave a blank line, and an empty text
    // yields one empty line.
    std::vector<std::wstring> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(L'\n', start);
        lines.emplace_back(text.substr(start, end == std::wstring_view::npos ? text.npos : end - start));
        if (end == std::wstring_view::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace

CColorProcress::CColorProcress(int segments) {
    // A count of zero or less still gives one record, the one the bar and the lamps read.
    settings_.values.assign(static_cast<std::size_t>(std::max(segments, 1)), ValueRecord{});
}

void CColorProcress::MarkForRedraw() {
    // Only a flag is set here, so callers on a hot path pay no drawing cost. They hold paintLock_,
    // which also guards the flag.
    if (Handle() != nullptr && settings_.autoRedraw)
        redrawPending_ = true;
}

void CColorProcress::Change(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(paintLock_);
    // The callback runs with the lock held, so no paint sees half of its changes. Marking comes
    // afterwards so that a callback switching autoRedraw is judged by the new setting.
    change(settings_);
    MarkForRedraw();
}

void CColorProcress::SetSegmentValue(float value, int index) {
    std::lock_guard lock(paintLock_);
    if (index < 0 || index >= static_cast<int>(settings_.values.size()))
        return;
    // The value is stored as given, even outside its range; DrawBar limits the bar's length when
    // it draws.
    settings_.values[static_cast<std::size_t>(index)].value = value;
    MarkForRedraw();
}

void CColorProcress::SetSegmentRange(float minimum, float maximum, int index) {
    std::lock_guard lock(paintLock_);
    if (index < 0 || index >= static_cast<int>(settings_.values.size()))
        return;
    ValueRecord& record = settings_.values[static_cast<std::size_t>(index)];
    // Setting the same range again causes no repaint, whereas SetSegmentValue marks one even for
    // an equal value.
    if (record.minimum == minimum && record.maximum == maximum)
        return;
    record.minimum = minimum;
    record.maximum = maximum;
    MarkForRedraw();
}

CColorProcress::Settings CColorProcress::Current() const {
    std::lock_guard lock(paintLock_);
    return settings_;
}

std::wstring CColorProcress::LastValueText() const {
    std::lock_guard lock(paintLock_);
    // This is the number from the latest DrawBar, empty if it was hidden; drawing lamps leaves it
    // untouched.
    return lastValueText_;
}

bool CColorProcress::OnCreate() {
    SetTimer(kRedrawTimer, 40);
    return true;
}

void CColorProcress::OnTimer(mx::UINT_PTR id) {
    if (id != kRedrawTimer) {
        Window::OnTimer(id);
        return;
    }
    bool repaint = false;
    {
        std::lock_guard lock(paintLock_);
        // A timerEnd of 0 means no time limit. Once the limit has passed the timer stops, but a
        // change already pending is still painted in this last tick.
        if (settings_.timerEnd != 0 && mx::GetTickCount64() > settings_.timerEnd) {
            KillTimer(kRedrawTimer);
            settings_.timerEnd = 0;
        }
        // The flag is taken and cleared in one locked step, so many changes between two ticks cost
        // one repaint, and a change arriving later raises it anew.
        repaint = redrawPending_;
        redrawPending_ = false;
    }
    if (repaint)
        RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
}

void CColorProcress::OnSize(int width, int height) {
    bool lamps = false;
    bool autoRedraw = false;
    {
        std::lock_guard lock(paintLock_);
        // While the flag that lockFlag points to is nonzero, a resize neither rebuilds the fonts
        // nor repaints.
        if (settings_.lockFlag != nullptr && *settings_.lockFlag != 0)
            return;
        SetFontSize(FontSizeFor(width, height));
        lamps = settings_.lampMode;
        autoRedraw = settings_.autoRedraw;
    }
    // DrawLamps paints no background, so the old circles must be erased first. DrawBar covers its
    // whole rectangle and needs no erasing.
    if (lamps)
        RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
    else if (autoRedraw)
        RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
}

bool CColorProcress::OnEraseBackground(mx::DrawContext& dc) {
    dc.FillSolidRect(ClientRect(), 0xFFFFFF);
    return true;
}

void CColorProcress::OnPaint(mx::DrawContext& dc) {
    std::lock_guard lock(paintLock_);
    const mx::RECT client = ClientRect();
    if (client.right <= client.left || client.bottom <= client.top)
        return;
    // The window's picture is already off the screen: it is shown once the paint is over.
    DrawAny(dc, client, false, false);
    // DrawAny draws either the base picture or the overlay, so the overlay needs its own call, and
    // it must come second to lie on top.
    if (settings_.values.size() >= 2)
        DrawOverlay(dc, client);
}

// The owner hears of clicks on the control, at the control's own coordinates.
bool CColorProcress::OnMouse(const mx::MouseEvent& event) {
    if ((event.action == mx::MouseAction::LeftDown || event.action == mx::MouseAction::LeftUp) &&
        Parent() != nullptr)
        Parent()->OnMouse(event);
    return false;
}

void CColorProcress::DrawAny(mx::DrawContext& dc, const mx::RECT& rect, bool fitFonts, bool overlay) {
    std::lock_guard lock(paintLock_);
    if (overlay)
        DrawOverlay(dc, rect);
    else
        Draw(dc, rect, fitFonts);
}

void CColorProcress::Draw(mx::DrawContext& dc, const mx::RECT& rect, bool fitFonts) {
    std::lock_guard lock(paintLock_);
    if (settings_.lampMode) {
        DrawLamps(dc, rect);
        return;
    }
    // Window paints pass fitFonts as false and use the fonts that OnSize made; a caller drawing
    // into another rectangle asks for fonts of that size.
    if (fitFonts)
        SetFontSize(FontSizeFor(rect.right - rect.left, rect.bottom - rect.top));
    DrawBar(dc, rect);
    // Fonts fitted to this rectangle must not stay for the next window paint, which would use them
    // without checking their size.
    if (fitFonts) {
        mainFont_.ReleaseDrawFont();
        secondFont_.ReleaseDrawFont();
        thirdFont_.ReleaseDrawFont();
    }
}

int CColorProcress::FontSizeFor(int width, int height) {
    // A 60 x 240 control gets min(40, 15) = 15 and a 200 x 20 one min(25, 20) = 20. A square takes
    // the second formula.
    return width < height ? std::min(height / 6, width / 4) : std::min(width / 8, height);
}

void CColorProcress::SetFontSize(int size) {
    std::lock_guard lock(paintLock_);
    // With size 20, fontScale 1 and secondFontFactor 0.5 the fonts are 20, 10 and 6, as fractions
    // are cut off.
    const int second = static_cast<int>(std::fabs(settings_.fontScale * settings_.secondFontFactor) * size);
    mainFont_.CreateDrawFont(static_cast<int>(size * settings_.fontScale), kFontWeight);
    secondFont_.CreateDrawFont(second, kFontWeight);
    thirdFont_.CreateDrawFont(second * 2 / 3, kFontWeight);
}

std::wstring CColorProcress::NumberText(float value, float maximum) const {
    // Values of ten times the maximum or more show no number. The negated comparison also catches
    // NaN, which compares false with everything.
    if (!settings_.showValue || !(value < 10 * maximum))
        return {};
    std::size_t at = 0;
    if (!settings_.valueFormat.empty() && mx::SingleConversion(settings_.valueFormat, &at) == L'f')
        return FormatFixed(settings_.valueFormat, at, value);
    // Without a usable format the maximum sets the digits: 0.25 of 1 shows "0.25", 42.25 of 100
    // shows "42.3", and 42.25 of 500 shows "42".
    if (maximum <= 1)
        return ShortFraction(value);
    return FormatFixed(maximum <= 100 ? L"%0.1f" : L"%0.0f", 4, value);
}

mx::COLORREF CColorProcress::FillColour(float value, float minimum) const {
    if (value <= minimum)
        return settings_.backgroundColour;
    const std::map<float, mx::COLORREF>& thresholds = settings_.thresholds;
    if (thresholds.empty())
        return settings_.barColour;
    if (settings_.stepColours) {
        // upper_bound finds the first threshold greater than the value, so the one before it
        // applies. With thresholds 10 and 50, a value of 50 takes the colour of 50, 49 that of 10,
        // and 5 the plain bar colour.
        auto above = thresholds.upper_bound(value);
        return above == thresholds.begin() ? settings_.barColour : std::prev(above)->second;
    }
    // The nearest threshold; of two equally near the greater.
    mx::COLORREF colour = settings_.barColour;
    float best = INFINITY;
    for (const auto& [threshold, thresholdColour] : thresholds) {
        const float distance = std::fabs(threshold - value);
        // The map runs in ascending order, so accepting an equal distance lets the greater
        // threshold win: 30 between 10 and 50 takes the colour of 50.
        if (distance <= best) {
            best = distance;
            colour = thresholdColour;
        }
    }
    return colour;
}

void CColorProcress::DrawBar(mx::DrawContext& dc, const mx::RECT& rect) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // SetFontSize makes all three fonts together, so testing the main one is enough. After a
    // shrink the full size is tried again, since the text or the control may have changed.
    if (mainFont_.Get() == nullptr || fontsShrunk_) {
        SetFontSize(FontSizeFor(width, height));
        fontsShrunk_ = false;
    }
    const mx::Font previousFont = dc.SelectFont(*mainFont_.Get());
    dc.SetTextColor(settings_.textColour);
    dc.SetBkMode(mx::TRANSPARENT);

    const ValueRecord record = settings_.values.empty() ? ValueRecord{} : settings_.values.front();
    float minimum = record.minimum;
    float maximum = record.maximum;
    const float value = record.value;
    // Reversing mirrors the value within its range: 30 in 0 to 100 fills 70. The number and the
    // fill colour still use the unmirrored value.
    float shown = settings_.reversed ? maximum - value + minimum : value;
    // An inverted range is replaced by an empty bar over 0 to 1. This must precede std::clamp,
    // whose behaviour is undefined when the lower bound exceeds the upper.
    if (maximum < minimum) {
        minimum = 0.0f;
        maximum = 1.0f;
        shown = 0.0f;
    }
    shown = std::clamp(shown, minimum, maximum);

    const std::wstring number = NumberText(value, maximum);
    lastValueText_ = number;
    const std::wstring& fixed = settings_.fixedText;
    mx::SIZE fixedSize = dc.GetTextExtent(fixed);
    const mx::SIZE numberSize = number.empty() ? fixedSize : dc.GetTextExtent(number);
    // A fixed text that does not fit makes the fonts smaller step by step, down to a tenth.
    for (int step = 10; !fixed.empty() && fixedSize.cx > width && step <= 98; step += 2) {
        // The first pass, at step 10, repeats the full size; step 20 halves both sides. The
        // rebuilt font has to be selected again before measuring.
        SetFontSize(FontSizeFor(width * 10 / step, height * 10 / step));
        fontsShrunk_ = true;
        dc.SelectFont(*mainFont_.Get());
        fixedSize = dc.GetTextExtent(fixed);
    }
    const mx::SIZE box{std::max(fixedSize.cx, numberSize.cx), std::max(fixedSize.cy, numberSize.cy)};

    const mx::COLORREF fill = FillColour(value, minimum);
    const float span = maximum - minimum;
    if (width > height) {
        // In a range of 0 to 100, a value of 25 on a bar 200 wide puts the edge 50 pixels from the
        // left. A zero span would divide by zero, so the bar is left empty.
        const int x = span == 0 ? rect.left : rect.left + static_cast<int>((shown - minimum) * width / span);
        if (x > rect.left)
            dc.FillSolidRect({rect.left, rect.top, x, rect.bottom}, fill);
        if (x < rect.right)
            dc.FillSolidRect({x, rect.top, rect.right, rect.bottom}, settings_.backgroundColour);
    } else {
        // A tall or square bar fills from the bottom, so y is the upper edge of the filled part
        // and the background takes the rest above it.
        const int y =
            span == 0 ? rect.bottom : rect.bottom - static_cast<int>((shown - minimum) * height / span);
        if (y < rect.bottom)
            dc.FillSolidRect({rect.left, y, rect.right, rect.bottom}, fill);
        if (y > rect.top)
            dc.FillSolidRect({rect.left, rect.top, rect.right, y}, settings_.backgroundColour);
    }

    int x = 0;
    int y = 0;
    const int centredY = rect.top + (height - box.cy) / 2;
    switch (settings_.textAlignment) {
    case 0:
        x = rect.left;
        y = centredY;
        break;
    case 1:
        x = rect.left + (width - box.cx) / 2;
        y = centredY;
        break;
    case 2:
        x = rect.right - box.cx;
        y = centredY;
        break;
    default:
        break;
    }
    dc.TextOut(x, y, fixed.empty() ? number : fixed);

    if (!settings_.extraText.empty()) {
        dc.SelectFont(*secondFont_.Get());
        int offset = 0;
        // Lines are centred across a tall bar, or across a wide one when extraLinesAcrossWideBar
        // is set; the flag reverses the choice for both shapes.
        const bool centredAcross = (height > width) != settings_.extraLinesAcrossWideBar;
        for (const std::wstring& line : Lines(settings_.extraText)) {
            const mx::SIZE size = dc.GetTextExtent(line);
            if (centredAcross)
                dc.TextOut(rect.left + (width - size.cx) / 2, rect.top + size.cy / 2 + offset, line);
            else
                dc.TextOut(rect.left + size.cy / 2, rect.top + (height - size.cy) / 2 + offset, line);
            offset += size.cy * 5 / 4;
            // Only the first line uses the second font; all later ones use the smaller third.
            dc.SelectFont(*thirdFont_.Get());
        }
    }
    // The caller's font goes back in, so the context does not keep one of ours selected after we
    // rebuild or release it.
    dc.SelectFont(previousFont);
}

void CColorProcress::DrawOverlay(mx::DrawContext& dc, const mx::RECT& rect) {
    std::lock_guard lock(paintLock_);
    if (settings_.values.size() < 2)
        return;
    const ValueRecord& record = settings_.values[1];
    const float span = record.maximum - record.minimum;
    // An empty range has no height to show.
    if (!(span > 0))
        return;
    // The column grows from the bottom whatever the bar's direction: 20 in a range of 0 to 50
    // covers 40 of 100 pixel rows.
    const long hatch = std::lround((record.value - record.minimum) * (rect.bottom - rect.top) / span);
    if (hatch <= 0)
        return;
    // A value beyond the maximum would reach above the rectangle, so the column stops at its top.
    const int top = static_cast<int>(std::max<long>(rect.bottom - hatch, rect.top));
    // In transparent mode the bar stays visible between the hatch lines.
    const int mode = dc.SetBkMode(mx::TRANSPARENT);
    const mx::Brush previous = dc.SelectBrush(mx::Brush::Hatched(mx::HS_DIAGCROSS, settings_.hatchColour));
    dc.Rectangle({rect.left + 2, top, rect.right - 2, rect.bottom});
    dc.SelectBrush(previous);
    dc.SetBkMode(mode);
}

void CColorProcress::DrawLamps(mx::DrawContext& dc, const mx::RECT& rect) {
    const int height = rect.bottom - rect.top;
    // All sizes follow from the height: at 80 the circles are 60 across, each begins 40 from the
    // centre line, and the pen is 3 wide.
    const int d = height * 3 / 4;
    const int o = 2 * d / 3;
    const int c = (rect.left + rect.right) / 2;
    const int top = rect.top + (height - d) / 2;
    const int bottom = rect.bottom - (height - d) / 2;
    const int penWidth = std::max(1, height * 3 / 80);
    const float value = settings_.values.empty() ? 0.0f : settings_.values.front().value;
    // A value exactly at the threshold already counts as an alarm.
    const bool alarm = value >= settings_.lampThreshold;

    const mx::Pen previousPen = dc.SelectPen(mx::Pen::Solid(penWidth, 0x000080));
    // Colours are stored as blue, green, red from the high byte down, so 0x0000E0 is red. One lamp
    // is lit at a time: the right one red on alarm, otherwise the left one green.
    const mx::Brush previousBrush = dc.SelectBrush(mx::Brush::SolidColour(alarm ? 0x0000E0 : 0xFFFFFF));
    dc.Ellipse({c + o, top, c + o + d, bottom});
    dc.SelectPen(mx::Pen::Solid(penWidth, 0x008000));
    dc.SelectBrush(mx::Brush::SolidColour(alarm ? 0xFFFFFF : 0x00E000));
    dc.Ellipse({c - o - d, top, c - o, bottom});
    dc.SelectPen(previousPen);
    dc.SelectBrush(previousBrush);
}
