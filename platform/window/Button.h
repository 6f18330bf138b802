// A push button drawn by the layer. Each paint runs DrawItem, whose steps (background, border, face with the
// text, focus frame) are virtual, so that a subclass can change one or draw between them, a hatch over the
// face for instance. A click (press and release inside the button) sends WM_COMMAND with the button's id and
// BN_CLICKED to the parent.
#pragma once

#include <string>
#include <string_view>

#include "platform/draw/Font.h"
#include "platform/window/Window.h"

namespace mx {

class Button : public Window {
public:
    // Item state bits, as an owner-drawn button receives them.
    static constexpr UINT ODS_SELECTED = 0x0001;
    static constexpr UINT ODS_DISABLED = 0x0004;
    static constexpr UINT ODS_FOCUS = 0x0010;

    bool Create(Window* parent, std::wstring_view text, const RECT& rect, int id,
                DWORD style = WS_CHILD | WS_VISIBLE);
    void SetText(std::wstring_view text);
    const std::wstring& Text() const { return text_; }
    void SetFont(const Font& font);
    bool IsPressed() const { return pressed_; }
    // The size that fits the text in the button's font with the face's margins around it; unless
    // calculateOnly the button takes that size (its top-left corner stays).
    SIZE SizeToContent(bool calculateOnly = false);

    std::wstring ClassName() const override { return L"Button"; }

protected:
    virtual void DrawItem(DrawContext& dc, const RECT& rect, UINT state);
    // The face in the button colour.
    virtual void OnFillBackground(DrawContext& dc, const RECT& rect);
    // A raised edge, sunken while pressed.
    virtual void OnDrawBorder(DrawContext& dc, const RECT& rect, UINT state);
    // The text, centred; grey when disabled, one pixel lower and to the right while pressed.
    virtual void OnDraw(DrawContext& dc, const RECT& rect, UINT state);
    virtual void OnDrawFocusRect(DrawContext& dc, const RECT& rect);

    void OnPaint(DrawContext& dc) override;
    bool OnEraseBackground(DrawContext& dc) override;
    bool OnMouse(const MouseEvent& event) override;

private:
    // Room between the face's edge and the text.
    static constexpr int kMarginX = 8;
    static constexpr int kMarginY = 4;

    std::wstring text_;
    Font font_;
    bool pressed_ = false;
};

} // namespace mx
