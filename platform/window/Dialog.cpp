/*
 * Runs dialog boxes on top of the layer's windows, and handles the label and text field placed in
 * them. CreateBox makes and shows the window; DoModal adds a disabled owner, a test hook and a
 * loop that ends once ended_ is set or the handle is gone. A text field turns Return and Escape
 * into WM_COMMAND for its parent, and OnCommand leads IDOK and IDCANCEL to OnOK and OnCancel,
 * whose defaults end in EndDialog. The testing functions drive the same code with sent characters
 * and injected mouse events.
 */
#include "platform/window/Dialog.h"

#include <algorithm>
#include <mutex>

#include "platform/window/WindowCore.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"

namespace mx {
namespace {

struct ModalHook {
    std::mutex lock;
    std::function<void(Dialog&)> hook;
};

ModalHook& TheModalHook() {
    static ModalHook hook;
    return hook;
}

// Goes by the class name, not the C++ type, so a control class takes part in focus moves by
// answering "Edit" or "Button"; a Static is passed over.
bool TakesFocus(const Window* window) {
    const std::wstring kind = window->ClassName();
    return window->IsEnabled() && window->IsVisible() && (kind == L"Edit" || kind == L"Button");
}

} // namespace

Dialog::Dialog(std::wstring caption, SIZE clientSize)
    : caption_(std::move(caption)), clientSize_(clientSize) {}

Dialog::~Dialog() {
    Destroy();
}

bool Dialog::CreateBox(Window* owner) {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread() || core.Backend() == nullptr)
        return false;
    // Reset on each call, so one object can be shown again; IDCANCEL stays the answer if the
    // window goes without EndDialog.
    ended_ = false;
    result_ = IDCANCEL;
    const RECT over =
        owner != nullptr && owner->Handle() != nullptr ? owner->WindowRect() : core.Backend()->ScreenRect();
    // An owner from x 100 to 900 and a box 300 wide give 100 + (800 - 300) / 2 = 350. A box wider
    // than an owner at the left edge would start below 0 and is held at 0.
    const LONG left = std::max<LONG>(0, over.left + (over.right - over.left - clientSize_.cx) / 2);
    const LONG top = std::max<LONG>(0, over.top + (over.bottom - over.top - clientSize_.cy) / 2);
    if (!CreateTopLevel(caption_, {left, top, left + clientSize_.cx, top + clientSize_.cy}, 0))
        return false;
    if (!OnInitDialog()) {
        Destroy();
        return false;
    }
    Show(SW_SHOW);
    for (Window* child : Children())
        if (TakesFocus(child)) {
            child->SetFocus();
            break;
        }
    return true;
}

int Dialog::DoModal(Window* owner) {
    if (!CreateBox(owner))
        return -1;
    // Only an owner found enabled is enabled again later, so a second box over the same owner
    // leaves it disabled for the first.
    const bool ownerEnabled = owner != nullptr && owner->IsEnabled();
    if (ownerEnabled)
        owner->Enable(false);
    // The hook is copied under the lock and called without it: it may set another hook or open a
    // further box, and both take this non-recursive lock.
    std::function<void(Dialog&)> hook;
    {
        std::lock_guard guard(TheModalHook().lock);
        hook = TheModalHook().hook;
    }
    if (hook)
        hook(*this);
    // With nobody to answer, the endless wait below would never finish.
    if (!ended_ && Handle() != nullptr && (hook || WindowCore::Get().Kind() != WindowSystemKind::Display))
        EndDialog(IDCANCEL);
    RunMessageLoopUntil([this] { return ended_ || Handle() == nullptr; }, INFINITE);
    // The owner's window may have gone during the loop, but the owner object itself must outlive
    // this call.
    if (ownerEnabled && owner->Handle() != nullptr)
        owner->Enable(true);
    Destroy();
    return result_;
}

void Dialog::EndDialog(int result) {
    // Both values are stored before Destroy, so code that runs while the window goes already sees
    // the box as ended.
    result_ = result;
    ended_ = true;
    Destroy();
}

Window* Dialog::Control(int id) const {
    const auto found = std::find_if(Children().begin(), Children().end(),
                                    [id](const Window* child) { return child->Id() == id; });
    return found != Children().end() ? *found : nullptr;
}

void Dialog::FocusNextControl() {
    const std::vector<Window*>& children = Children();
    const auto focused =
        std::find_if(children.begin(), children.end(), [](Window* c) { return c->HasFocus(); });
    const std::size_t start =
        focused != children.end() ? static_cast<std::size_t>(focused - children.begin()) : 0;
    // With four children and the focus on index 2, the order tried is 3, 0, 1, 2. Without children
    // the body never runs, so there is no division by zero.
    for (std::size_t step = 1; step <= children.size(); ++step) {
        Window* next = children[(start + step) % children.size()];
        if (TakesFocus(next)) {
            next->SetFocus();
            return;
        }
    }
}

bool Dialog::OnCommand(int id) {
    if (id == IDOK) {
        // Return in a text field stands for the OK button, which must then take clicks.
        const Window* ok = Control(IDOK);
        // A box without an OK button still accepts Return; with a disabled one the command counts
        // as handled but does nothing.
        if (ok == nullptr || ok->IsEnabled())
            OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return OnDialogCommand(id);
}

bool Static::Create(Window* parent, std::wstring_view text, const RECT& rect, int id) {
    text_ = text;
    return Window::Create(parent, rect, WS_CHILD | WS_VISIBLE, id);
}

void Static::SetText(std::wstring_view text) {
    text_ = text;
    Invalidate(true);
}

void Static::OnPaint(DrawContext& dc) {
    // The font goes in before measuring, since the extent depends on it. Text 14 high in a client
    // area of 20 is drawn at y 3.
    const Font previous = dc.SelectFont(font_);
    const SIZE size = dc.GetTextExtent(text_);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    dc.TextOut(0, (ClientRect().bottom - size.cy) / 2, text_);
    dc.SelectFont(previous);
}

Edit::~Edit() {
    Wipe();
}

bool Edit::Create(Window* parent, const RECT& rect, int id, bool password) {
    password_ = password;
    Wipe();
    return Window::Create(parent, rect, WS_CHILD | WS_VISIBLE, id);
}

void Edit::SetText(std::wstring_view text) {
    // Copied before Wipe, because the view may point into text_ itself, as in SetText(Text()).
    const std::wstring kept(text.substr(0, std::min(text.size(), limit_)));
    Wipe();
    text_ = kept;
    Changed();
}

void Edit::Wipe() {
    // The characters themselves, not only the length: a password must not linger in freed memory.
    std::fill(text_.begin(), text_.end(), L'\0');
    text_.clear();
}

void Edit::Changed() {
    Invalidate(true);
    if (onChange_)
        onChange_();
}

void PaintFieldFrame(DrawContext& dc, const Window& field) {
    const RECT client = field.ClientRect();
    dc.FillSolidRect(client, GetSysColor(field.IsEnabled() ? COLOR_WINDOW : COLOR_BTNFACE));
    const COLORREF frame = GetSysColor(field.HasFocus() ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW);
    dc.FillSolidRect({client.left, client.top, client.right, client.top + 1}, frame);
    dc.FillSolidRect({client.left, client.bottom - 1, client.right, client.bottom}, frame);
    dc.FillSolidRect({client.left, client.top, client.left + 1, client.bottom}, frame);
    dc.FillSolidRect({client.right - 1, client.top, client.right, client.bottom}, frame);
}

void Edit::OnPaint(DrawContext& dc) {
    const RECT client = ClientRect();
    PaintFieldFrame(dc, *this);
    const std::wstring shown = password_ ? std::wstring(text_.size(), L'*') : text_;
    const Font previous = dc.SelectFont(font_);
    // An empty field measures a space to get a line height for the caret; the width of that space
    // is left out of the caret position below.
    const SIZE size = dc.GetTextExtent(shown.empty() ? std::wstring(L" ") : shown);
    const int y = (client.bottom - size.cy) / 2;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(IsEnabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    dc.TextOut(4, y, shown);
    if (HasFocus()) {
        const int caret = 4 + (shown.empty() ? 0 : static_cast<int>(size.cx));
        dc.FillSolidRect({caret, y, caret + 1, y + static_cast<int>(size.cy)}, GetSysColor(COLOR_WINDOWTEXT));
    }
    dc.SelectFont(previous);
}

// Answers 1 for a character taken and 0 for one left to others; the display back end passes the
// native event on when it gets 0.
LRESULT Edit::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_CHAR || !IsEnabled())
        return Window::OnMessage(message, wParam, lParam);
    const wchar_t typed = static_cast<wchar_t>(wParam);
    auto* box = dynamic_cast<Dialog*>(Parent());
    switch (typed) {
    case VK_BACK:
        if (!text_.empty()) {
            text_.back() = L'\0';
            text_.pop_back();
            Changed();
        }
        return 1;
    case VK_TAB:
        if (box != nullptr)
            box->FocusNextControl();
        return 1;
    case VK_RETURN:
    case VK_ESCAPE:
        // Sent, not posted, so the box may already have ended when this returns; nothing of the
        // field is touched afterwards.
        if (Parent() != nullptr)
            SendMessage(Parent()->Handle(), WM_COMMAND, typed == VK_RETURN ? IDOK : IDCANCEL);
        return 1;
    default:
        if (typed < L' ' || typed == 0x7F)
            return 0;
        // A full field drops the character but still counts it as taken.
        if (text_.size() < limit_) {
            text_.push_back(typed);
            Changed();
        }
        return 1;
    }
}

bool Edit::OnMouse(const MouseEvent& event) {
    if (event.action != MouseAction::LeftDown)
        return false;
    SetFocus();
    Invalidate(false);
    return true;
}

namespace testing {

void SetModalDialogHook(std::function<void(Dialog&)> hook) {
    std::lock_guard guard(TheModalHook().lock);
    TheModalHook().hook = std::move(hook);
}

// Goes to the window by its handle, whether or not it has the focus. A "\r" in the text acts as
// Return, since VK_RETURN has the same value.
void TypeText(Window& window, std::wstring_view text) {
    for (const wchar_t character : text)
        SendMessage(window.Handle(), WM_CHAR, static_cast<WPARAM>(character));
}

void Click(Window& window) {
    const RECT client = window.ClientRect();
    const POINT centre{client.right / 2, client.bottom / 2};
    InjectMouse(window, {MouseAction::LeftDown, centre, MK_LBUTTON, 0});
    InjectMouse(window, {MouseAction::LeftUp, centre, 0, 0});
}

} // namespace testing
} // namespace mx
