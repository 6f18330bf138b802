/*
 * Keeps a push button's text, font and pressed flag and draws the button from them. The setters
 * and the mouse handler change a field and invalidate; the next OnPaint turns the pressed,
 * disabled and focus states into ODS bits for DrawItem. The drawing steps learn of those states
 * from the bits alone, so an override sees the same state as the steps around it. A press only
 * sets the flag, and the release decides whether the parent is told of a click.
 */
#include "platform/window/Button.h"

#include "platform/window/WindowSystem.h"

namespace mx {

bool Button::Create(Window* parent, std::wstring_view text, const RECT& rect, int id, DWORD style) {
    text_ = text;
    pressed_ = false;
    return Window::Create(parent, rect, style, id);
}

void Button::SetText(std::wstring_view text) {
    text_ = text;
    Invalidate(false);
}

void Button::SetFont(const Font& font) {
    font_ = font;
    Invalidate(false);
}

SIZE Button::SizeToContent(bool calculateOnly) {
    // Measured in a picture of its own: the button need not have painted yet.
    Image scratch;
    scratch.Create(1, 1, 32);
    DrawContext dc(scratch);
    dc.SelectFont(font_);
    const SIZE text = dc.GetTextExtent(text_);
    // The margins count on both sides: a text of 40 by 14 pixels gives a button of 56 by 22.
    const SIZE fit{text.cx + 2 * kMarginX, text.cy + 2 * kMarginY};
    if (!calculateOnly && Handle() != nullptr) {
        const RECT now = WindowRect();
        // WindowRect is in screen coordinates but a child is moved in its parent's, so the corner
        // is converted first; without this the button would jump by the parent's screen position.
        const POINT topLeft =
            Parent() != nullptr ? Parent()->ScreenToClient({now.left, now.top}) : POINT{now.left, now.top};
        Move({topLeft.x, topLeft.y, topLeft.x + fit.cx, topLeft.y + fit.cy});
    }
    return fit;
}

void Button::DrawItem(DrawContext& dc, const RECT& rect, UINT state) {
    OnFillBackground(dc, rect);
    OnDrawBorder(dc, rect, state);
    OnDraw(dc, rect, state);
    if ((state & ODS_FOCUS) != 0)
        OnDrawFocusRect(dc, rect);
}

void Button::OnFillBackground(DrawContext& dc, const RECT& rect) {
    dc.FillSolidRect(rect, GetSysColor(COLOR_BTNFACE));
}

void Button::OnDrawBorder(DrawContext& dc, const RECT& rect, UINT state) {
    // The light and the dark line need a pixel each, so a smaller face gets no edge.
    if (rect.right - rect.left < 2 || rect.bottom - rect.top < 2)
        return;
    const bool sunken = (state & ODS_SELECTED) != 0;
    const COLORREF light = GetSysColor(sunken ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT);
    const COLORREF dark = GetSysColor(sunken ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW);
    dc.FillSolidRect({rect.left, rect.top, rect.right, rect.top + 1}, light);
    dc.FillSolidRect({rect.left, rect.top, rect.left + 1, rect.bottom}, light);
    // The dark lines come after the light ones and so take the two corners they share, bottom left
    // and top right.
    dc.FillSolidRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, dark);
    dc.FillSolidRect({rect.right - 1, rect.top, rect.right, rect.bottom}, dark);
}

void Button::OnDraw(DrawContext& dc, const RECT& rect, UINT state) {
    const Font previous = dc.SelectFont(font_);
    const SIZE size = dc.GetTextExtent(text_);
    const int shift = (state & ODS_SELECTED) != 0 ? 1 : 0;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor((state & ODS_DISABLED) != 0 ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    // In a face 100 pixels wide starting at 0, a text 40 wide begins at 30, or at 31 while
    // pressed.
    dc.TextOut(rect.left + (rect.right - rect.left - size.cx) / 2 + shift,
               rect.top + (rect.bottom - rect.top - size.cy) / 2 + shift, text_);
    dc.SelectFont(previous);
}

void Button::OnDrawFocusRect(DrawContext& dc, const RECT& rect) {
    dc.DrawFocusRect({rect.left + 3, rect.top + 3, rect.right - 3, rect.bottom - 3});
}

void Button::OnPaint(DrawContext& dc) {
    UINT state = 0;
    if (pressed_)
        state |= ODS_SELECTED;
    if (!IsEnabled())
        state |= ODS_DISABLED;
    if (HasFocus())
        state |= ODS_FOCUS;
    DrawItem(dc, ClientRect(), state);
}

bool Button::OnEraseBackground(DrawContext&) {
    return true;
} // the paint covers every pixel

bool Button::OnMouse(const MouseEvent& event) {
    switch (event.action) {
    case MouseAction::LeftDown:
    // The second press of a quick pair comes as a double click; treating it as a press lets its
    // release send a click too.
    case MouseAction::LeftDoubleClick:
        pressed_ = true;
        SetFocus();
        Invalidate(false);
        return true;
    case MouseAction::LeftUp: {
        // A release whose press did not begin on this button is left unhandled.
        if (!pressed_)
            return false;
        pressed_ = false;
        Invalidate(false);
        const RECT client = ClientRect();
        // The right and bottom edges are outside: in a button 80 wide, x = 79 still clicks and x =
        // 80 does not.
        const bool inside = event.point.x >= 0 && event.point.y >= 0 && event.point.x < client.right &&
                            event.point.y < client.bottom;
        // The flag is already cleared when the parent's handler runs, and no member is read after
        // it. The id travels in 16 bits, so 65537 would arrive as 1.
        if (inside && Parent() != nullptr)
            SendMessage(Parent()->Handle(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(Id()), BN_CLICKED),
                        reinterpret_cast<LPARAM>(Handle()));
        return true;
    }
    default:
        return false;
    }
}

} // namespace mx
