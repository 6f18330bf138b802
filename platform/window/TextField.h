// A one-line text field whose text is centred: on the display the toolkit's own text control inside the
// layer window (typing, selection, the clipboard and input methods as the desktop has them); headless the
// layer keeps the text, takes typed characters (WM_CHAR, VK_BACK) and draws it. Changes are the same in
// both: SetText and the user's typing update Text() and call the change handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/draw/Font.h"
#include "platform/window/Window.h"

namespace mx {

class TextField : public Window {
public:
    TextField();
    ~TextField() override;

    bool Create(Window* parent, const RECT& rect, int id, DWORD style = WS_CHILD | WS_VISIBLE);
    void SetText(std::wstring_view text);
    const std::wstring& Text() const { return text_; }
    void SetFont(const Font& font);
    const Font& GetFont() const { return font_; }
    // The keyboard focus for the field (on the display: for the toolkit's control in it).
    void Focus();
    // Called after every change of the text, typed or set.
    void SetChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

    std::wstring ClassName() const override { return L"Edit"; }

    class Native;

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnPaint(DrawContext& dc) override;
    bool OnEraseBackground(DrawContext& dc) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnMouse(const MouseEvent& event) override;

private:
    // The text as the user changed it.
    void Typed(std::wstring text);

    std::wstring text_;
    Font font_;
    std::function<void()> onChange_;
    std::unique_ptr<Native> native_;
};

} // namespace mx
