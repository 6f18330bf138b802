// The centred text field: a wxTextCtrl on the display, the layer's own field headless.
#include "platform/window/TextField.h"

#include <wx/textctrl.h>

#include "platform/window/Dialog.h"
#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {

// Carries text both ways between the field and the toolkit's control: SetText writes into the
// control, and the control's text events come back through TextField::Typed. The toolkit may
// destroy the control before this object goes; control_ is null from then on and the calls here do
// nothing.
class TextField::Native {
public:
    Native(TextField& owner, wxWindow* parent)
        : control_(new wxTextCtrl(parent, wxID_ANY, wxString(owner.Text()), wxPoint(0, 0),
                                  parent->GetClientSize(), wxTE_CENTRE | wxBORDER_SUNKEN)) {
        control_->Bind(wxEVT_TEXT, [this, &owner](wxCommandEvent& event) {
            event.Skip();
            if (!setting_)
                owner.Typed(control_->GetValue().ToStdWstring());
        });
        control_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
            event.Skip();
            // Destroy events climb from child windows to their parents, so only the control's own
            // event may clear the pointer.
            if (event.GetEventObject() == control_)
                control_ = nullptr;
        });
    }
    ~Native() {
        if (control_ != nullptr)
            control_->Destroy();
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    void SetText(const std::wstring& text) {
        if (control_ == nullptr)
            return;
        // Marks the write as the program's, so that a text event raised during it is not taken for
        // typing; TextField::SetText calls the change handler itself.
        setting_ = true;
        control_->ChangeValue(wxString(text));
        setting_ = false;
    }
    void Resize(int width, int height) {
        if (control_ != nullptr)
            control_->SetSize(0, 0, width, height);
    }
    void SetFont(const FontRequest& request) {
        if (control_ == nullptr || request.height == 0)
            return;
        // A cell height in pixels; the toolkit's pixel size is the character height, near 3/4 of the cell.
        const int pixels = request.height > 0 ? request.height * 3 / 4 : -request.height;
        // A height of 16 gives 12 pixels, and so does -12. A height of 1 would round down to 0, so
        // at least 1 is asked for.
        wxFont font(wxSize(0, std::max(1, pixels)), wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL,
                    request.weight >= FW_BOLD ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        control_->SetFont(font);
    }
    void Focus() {
        if (control_ != nullptr)
            control_->SetFocus();
    }

private:
    wxTextCtrl* control_;
    bool setting_ = false;
};

TextField::TextField() = default;

// Window's destructor does not call OnDestroy, so the control is dropped here, while the field it
// refers to still exists.
TextField::~TextField() {
    native_.reset();
}

bool TextField::Create(Window* parent, const RECT& rect, int id, DWORD style) {
    return Window::Create(parent, rect, style, id);
}

// Runs once the peer exists and before the first OnSize. Text set earlier reaches the control
// through Native's constructor.
bool TextField::OnCreate() {
    if (wxWindow* native = NativeWindow(*this)) {
        native_ = std::make_unique<Native>(*this, native);
        native_->SetFont(font_.Request());
    }
    return true;
}

void TextField::OnDestroy() {
    native_.reset();
}

void TextField::OnSize(int width, int height) {
    if (native_)
        native_->Resize(width, height);
}

void TextField::SetText(std::wstring_view text) {
    text_ = text;
    if (native_)
        native_->SetText(text_);
    Invalidate(true);
    // Runs even when the new text equals the old one, and after text_ is stored, so the handler
    // can read Text(). A handler that calls SetText unconditionally would recurse without end.
    if (onChange_)
        onChange_();
}

void TextField::SetFont(const Font& font) {
    font_ = font;
    if (native_)
        native_->SetFont(font_.Request());
    Invalidate(true);
}

void TextField::Typed(std::wstring text) {
    text_ = std::move(text);
    if (onChange_)
        onChange_();
}

bool TextField::OnEraseBackground(DrawContext&) {
    return true;
} // the paint covers every pixel

void TextField::OnPaint(DrawContext& dc) {
    const RECT client = ClientRect();
    PaintFieldFrame(dc, *this);
    const Font previous = dc.SelectFont(font_);
    const SIZE size = dc.GetTextExtent(text_);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(IsEnabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    const RECT inside{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    // A text wider than the field starts left of it and is cut equally at both ends: 140 pixels in
    // a field of 100 start at -20.
    dc.ExtTextOut((client.right - static_cast<int>(size.cx)) / 2,
                  (client.bottom - static_cast<int>(size.cy)) / 2, ETO_CLIPPED, &inside, text_);
    dc.SelectFont(previous);
}

LRESULT TextField::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // On the display the toolkit's control takes the keyboard itself.
    if (message != WM_CHAR || !IsEnabled() || native_)
        return Window::OnMessage(message, wParam, lParam);
    const wchar_t typed = static_cast<wchar_t>(wParam);
    std::wstring text = text_;
    if (typed == VK_BACK) {
        // Backspace on an empty text counts as taken, but nothing changed, so the change handler
        // is not called.
        if (text.empty())
            return 1;
        text.pop_back();
    } else if (typed < L' ' || typed == 0x7F) {
        // Other control characters, such as Enter and Tab, are answered as not handled.
        return 0;
    } else {
        text.push_back(typed);
    }
    Typed(std::move(text));
    Invalidate(false);
    return 1;
}

void TextField::Focus() {
    SetFocus();
    // Comes after SetFocus(), so that the keyboard ends up in the control and not in the layer
    // window around it.
    if (native_)
        native_->Focus();
    Invalidate(false);
}

bool TextField::OnMouse(const MouseEvent& event) {
    if (event.action != MouseAction::LeftDown)
        return false;
    Focus();
    return true;
}

} // namespace mx
