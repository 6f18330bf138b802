/*
 * Draws a slider from filled rectangles and lets the mouse move it, keeping a position within a
 * range and an orientation. Channel gives the track's pixels, Thumb maps the position onto them
 * and PositionAt maps a pixel back, so painting and hit testing share one geometry. A mouse action
 * changes the position first and then tells the parent through a scroll message; the setters only
 * store and repaint.
 */
#include "platform/window/Slider.h"

#include <algorithm>

#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

// Half of this is less than kMargin, so a thumb centred on either end of the channel stays 3
// pixels inside the window.
constexpr int kThumbLength = 10; // along the channel
constexpr int kMargin = 8;       // the channel's ends keep this far from the window's edges

} // namespace

bool Slider::Create(Window* parent, const RECT& rect, int id, bool vertical, DWORD style) {
    vertical_ = vertical;
    dragging_ = false;
    return Window::Create(parent, rect, style, id);
}

void Slider::SetVertical(bool vertical) {
    vertical_ = vertical;
    Invalidate(true);
}

void Slider::SetRange(int minimum, int maximum, bool redraw) {
    min_ = minimum;
    // An inverted range collapses to its minimum (10 to 5 becomes 10 to 10), because std::clamp
    // needs its lower bound not above the upper one.
    max_ = std::max(minimum, maximum);
    pos_ = std::clamp(pos_, min_, max_);
    if (redraw)
        Invalidate(true);
}

void Slider::SetPos(int position) {
    pos_ = std::clamp(position, min_, max_);
    Invalidate(true);
}

// Zero or a negative frequency turns the ticks off.
void Slider::SetTicFreq(int frequency) {
    ticFrequency_ = std::max(0, frequency);
    Invalidate(true);
}

RECT Slider::Channel() const {
    const RECT client = ClientRect();
    if (vertical_) {
        const int x = (client.right - client.left) / 2;
        // The max keeps the channel from having a negative length in a window shorter than both
        // margins.
        return {x - 2, client.top + kMargin, x + 2, std::max(client.top + kMargin, client.bottom - kMargin)};
    }
    const int y = (client.bottom - client.top) / 2;
    return {client.left + kMargin, y - 2, std::max(client.left + kMargin, client.right - kMargin), y + 2};
}

RECT Slider::Thumb() const {
    const RECT channel = Channel();
    // At least 1, so an empty range divides safely and puts the thumb at the channel's start.
    const long long span = std::max(1, max_ - min_);
    const RECT client = ClientRect();
    if (vertical_) {
        const int y = channel.top + static_cast<int>((pos_ - min_) * (channel.bottom - channel.top) / span);
        return {client.left + 2, y - kThumbLength / 2, client.right - 2, y + kThumbLength / 2};
    }
    const int x = channel.left + static_cast<int>((pos_ - min_) * (channel.right - channel.left) / span);
    return {x - kThumbLength / 2, client.top + 2, x + kThumbLength / 2, client.bottom - 2};
}

int Slider::PositionAt(POINT point) const {
    const RECT channel = Channel();
    const long long length =
        std::max<long long>(1, vertical_ ? channel.bottom - channel.top : channel.right - channel.left);
    const long long offset = vertical_ ? point.y - channel.top : point.x - channel.left;
    // Adding half the length rounds to the nearest position: with a range of 0 to 10 over 100
    // pixels, offset 34 gives 3 and 37 gives 4. Points beyond the ends give the minimum or
    // maximum.
    const long long position =
        min_ + (std::clamp<long long>(offset, 0, length) * (max_ - min_) + length / 2) / length;
    return static_cast<int>(position);
}

void Slider::Notify(WORD code) {
    if (Parent() != nullptr)
        SendMessage(Parent()->Handle(), vertical_ ? WM_VSCROLL : WM_HSCROLL,
                    MAKEWPARAM(code, static_cast<WORD>(std::clamp(pos_, 0, 0xFFFF))),
                    reinterpret_cast<LPARAM>(Handle()));
}

void Slider::OnPaint(DrawContext& dc) {
    const RECT client = ClientRect();
    dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    const RECT channel = Channel();
    dc.FillSolidRect(channel, GetSysColor(COLOR_BTNSHADOW));
    if (ticFrequency_ > 0 && max_ > min_) {
        const long long span = max_ - min_;
        const COLORREF tick = GetSysColor(COLOR_BTNTEXT);
        // At most one tick per two pixels: a dense scale reads as a bar.
        const int length = vertical_ ? channel.bottom - channel.top : channel.right - channel.left;
        // With a span of 1000 over 100 pixels and a frequency of 1, the step becomes 20, which is
        // one tick every two pixels.
        const long long step = std::max<long long>(ticFrequency_, span * 2 / std::max(1, length));
        for (long long at = 0; at <= span; at += step) {
            const int offset = static_cast<int>(at * length / span);
            if (vertical_)
                dc.FillSolidRect(
                    {client.right - 4, channel.top + offset, client.right - 1, channel.top + offset + 1},
                    tick);
            else
                dc.FillSolidRect(
                    {channel.left + offset, client.bottom - 4, channel.left + offset + 1, client.bottom - 1},
                    tick);
        }
    }
    const RECT thumb = Thumb();
    dc.FillSolidRect(
        thumb, GetSysColor(IsEnabled() ? (dragging_ ? COLOR_HIGHLIGHT : COLOR_BTNHIGHLIGHT) : COLOR_BTNFACE));
    dc.FillSolidRect({thumb.left, thumb.bottom - 1, thumb.right, thumb.bottom},
                     GetSysColor(COLOR_3DDKSHADOW));
    dc.FillSolidRect({thumb.right - 1, thumb.top, thumb.right, thumb.bottom}, GetSysColor(COLOR_3DDKSHADOW));
}

bool Slider::OnMouse(const MouseEvent& event) {
    if (!IsEnabled())
        return false;
    switch (event.action) {
    case MouseAction::LeftDown:
    case MouseAction::LeftDoubleClick: {
        const RECT thumb = Thumb();
        const bool onThumb = event.point.x >= thumb.left && event.point.x < thumb.right &&
                             event.point.y >= thumb.top && event.point.y < thumb.bottom;
        SetFocus();
        // Set for a press anywhere, while dragging_ is set only for one on the thumb; the release
        // needs both to choose its messages.
        pressed_ = true;
        if (onThumb) {
            dragging_ = true;
            Invalidate(false);
            return true;
        }
        const int target = PositionAt(event.point);
        const int page = std::max(1, (max_ - min_) / 5);
        const bool up = target < pos_;
        // A page is a fifth of the range but never passes the click: in 0 to 100 at 50, a click at
        // 90 moves to 70 and one at 55 stops at 55.
        SetPos(up ? std::max(target, pos_ - page) : std::min(target, pos_ + page));
        Notify(up ? TB_PAGEUP : TB_PAGEDOWN);
        return true;
    }
    case MouseAction::Move:
        if (!dragging_)
            return false;
        SetPos(PositionAt(event.point));
        Notify(TB_THUMBTRACK);
        return true;
    case MouseAction::LeftUp:
        if (!pressed_)
            return false;
        pressed_ = false;
        // A drag ends with TB_THUMBPOSITION and then TB_ENDTRACK; a page click sends only the
        // latter here.
        if (dragging_) {
            dragging_ = false;
            SetPos(PositionAt(event.point));
            Notify(TB_THUMBPOSITION);
        }
        Invalidate(false);
        Notify(TB_ENDTRACK);
        return true;
    default:
        return false;
    }
}

} // namespace mx
