/*
 * Keeps the tree of windows: position, visibility, text and children live in the Window object,
 * while a peer made by the backend stands for it on the desktop. Creation registers a handle,
 * makes the peer, links the parent and then calls OnCreate and OnSize; destruction undoes this
 * from the children up. WindowCore holds what windows share, such as the handles, the focus and
 * the marks for painting. Calls that change the tree or reach the peer check for the GUI thread.
 * Mouse events and commands can be passed on to parent windows.
 */
#include "platform/window/Window.h"

#include <algorithm>

#include "platform/window/WindowCore.h"

namespace mx {

Window::Window() = default;

Window::~Window() {
    // No OnDestroy from here: the derived part is already gone, so a derived class must release
    // its own things in its destructor.
    DestroyWindow(false);
}

bool Window::Create(Window* parent, const RECT& rect, DWORD style, int id) {
    WindowCore& core = WindowCore::Get();
    if (parent == nullptr)
        parent = core.Desktop();
    if (parent == nullptr || parent->Handle() == nullptr)
        return false;
    return CreateWindow(parent, rect, style, id, {});
}

bool Window::CreateTopLevel(std::wstring_view title, const RECT& rect, DWORD style) {
    return CreateWindow(nullptr, rect, style, 0, title);
}

bool Window::CreateWindow(Window* parent, const RECT& rect, DWORD style, int id, std::wstring_view title) {
    WindowCore& core = WindowCore::Get();
    if (Handle() != nullptr || !core.IsGuiThread())
        return false;
    id_ = id;
    // Replaces text set before creation, and Create passes no title, so a child's text has to be
    // set after Create.
    text_ = title;
    rect_ = rect;
    visible_ = (style & WS_VISIBLE) != 0;
    topLevel_ = parent == nullptr;
    enabled_ = true;
    const HWND handle = core.Register(*this);
    // Set before the peer is made, so that the backend, which is given this window, finds it with
    // a handle. A failure below takes both steps back.
    handle_ = handle;
    peer_ = core.Backend()->CreatePeer(*this, parent != nullptr ? parent->peer_.get() : nullptr, rect,
                                       visible_, title);
    if (!peer_) {
        core.Unregister(handle);
        handle_ = nullptr;
        return false;
    }
    parent_ = parent;
    if (parent != nullptr)
        parent->children_.push_back(this);
    if (!OnCreate()) {
        // The window is fully linked by now, so a refusal by OnCreate goes through the whole
        // teardown, OnDestroy included.
        DestroyWindow(true);
        return false;
    }
    // Called for the initial size too, so a derived class can keep its layout in OnSize alone.
    OnSize(rect.right - rect.left, rect.bottom - rect.top);
    Invalidate(true);
    return true;
}

bool Window::Destroy() {
    if (Handle() == nullptr || destroying_ || !WindowCore::Get().IsGuiThread())
        return false;
    DestroyWindow(true);
    return true;
}

void Window::DestroyWindow(bool notify) {
    const HWND handle = Handle();
    if (handle == nullptr || destroying_)
        return;
    WindowCore& core = WindowCore::Get();
    // Blocks a second teardown when OnDestroy or a child calls Destroy() on this window again.
    destroying_ = true;
    if (notify)
        OnDestroy();
    // A copy, because each child erases itself from children_ as it goes. The child objects are
    // not deleted here, only their windows.
    const std::vector<Window*> children = children_;
    for (Window* child : children)
        child->DestroyWindow(true);
    core.Unregister(handle);
    if (core.MainWindow() == this)
        core.SetMainWindow(nullptr);
    if (core.Focus() == this)
        core.SetFocus(nullptr);
    if (parent_ != nullptr)
        std::erase(parent_->children_, this);
    // The native window goes on the GUI thread only. One left behind by another thread knows only the handle,
    // which no longer leads anywhere.
    if (core.IsGuiThread())
        peer_.reset();
    else
        static_cast<void>(peer_.release());
    handle_ = nullptr;
    parent_ = nullptr;
    children_.clear();
    picture_.Destroy();
    toolId_ = -1;
    toolTip_.clear();
    // Cleared at the end, so the same object can be created again.
    destroying_ = false;
}

void Window::SetWindowText(std::wstring_view text) {
    text_ = text;
    if (peer_ && topLevel_ && WindowCore::Get().IsGuiThread())
        peer_->SetTitle(text_);
}

Window* Window::FromHandle(HWND handle) {
    return WindowCore::Get().Find(handle);
}

Window* Window::SetParent(Window* parent) {
    WindowCore& core = WindowCore::Get();
    if (parent == nullptr)
        parent = core.Desktop();
    if (Handle() == nullptr || topLevel_ || parent == nullptr || parent->Handle() == nullptr ||
        !core.IsGuiThread())
        return nullptr;
    // Moving a window below itself or one of its descendants would close the parent chain into a
    // ring, and the loops that walk up it would never end.
    for (const Window* up = parent; up != nullptr; up = up->parent_)
        if (up == this)
            return nullptr; // under itself
    Window* old = parent_;
    if (old == parent)
        return old;
    std::erase(old->children_, this);
    parent->children_.push_back(this);
    parent_ = parent;
    peer_->SetParent(parent->peer_.get());
    // rect_ keeps its numbers but now counts from the new parent: a window at (10, 20) appears at
    // (10, 20) there.
    peer_->SetBounds(rect_);
    Invalidate(true);
    return old;
}

bool Window::Move(const RECT& rect) {
    if (Handle() == nullptr || !WindowCore::Get().IsGuiThread())
        return false;
    // Compared before rect_ is overwritten. From (0, 0, 100, 50) to (10, 10, 110, 60) the size
    // stays 100 x 50, so OnSize is not called.
    const bool resized = rect.right - rect.left != rect_.right - rect_.left ||
                         rect.bottom - rect.top != rect_.bottom - rect_.top;
    rect_ = rect;
    peer_->SetBounds(rect);
    if (resized) {
        OnSize(rect.right - rect.left, rect.bottom - rect.top);
        Invalidate(true);
    }
    return true;
}

bool Window::Show(int showCommand) {
    const bool was = visible_;
    if (Handle() == nullptr || !WindowCore::Get().IsGuiThread())
        return was;
    // A child has no maximised state of its own; it fills its parent's client area instead.
    if (showCommand == SW_SHOWMAXIMIZED && !topLevel_ && parent_ != nullptr)
        Move(parent_->ClientRect());
    visible_ = showCommand != SW_HIDE;
    // OnShowWindow reports changes only, and to this window alone. The answer is the earlier
    // state, not success.
    if (visible_ != was) {
        peer_->SetVisible(visible_);
        OnShowWindow(visible_);
    }
    return was;
}

bool Window::IsVisible() const {
    if (Handle() == nullptr)
        return false;
    // One hidden ancestor is enough to hide the window, even while its own flag says visible.
    for (const Window* up = this; up != nullptr; up = up->parent_)
        if (!up->visible_)
            return false;
    return true;
}

void Window::Enable(bool enabled) {
    // Only the flag changes; a window that draws itself by IsEnabled() shows the difference at its
    // next paint.
    enabled_ = enabled;
}

RECT Window::ClientRect() const {
    return {0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top};
}

RECT Window::WindowRect() const {
    const POINT origin = ClientToScreen({0, 0});
    return {origin.x, origin.y, origin.x + rect_.right - rect_.left, origin.y + rect_.bottom - rect_.top};
}

POINT Window::ClientToScreen(POINT point) const {
    for (const Window* window = this; window != nullptr; window = window->parent_) {
        // Offsets are added upwards until a window whose screen position its peer knows. A point
        // (5, 5) in a child at (10, 20), under a root at (100, 200), becomes (15, 25) and then
        // (115, 225).
        if (window->parent_ == nullptr || (window->peer_ && window->peer_->PlacedByToolkit())) {
            const POINT origin =
                window->peer_ ? window->peer_->ScreenOrigin() : POINT{window->rect_.left, window->rect_.top};
            return {point.x + origin.x, point.y + origin.y};
        }
        point.x += window->rect_.left;
        point.y += window->rect_.top;
    }
    return point;
}

POINT Window::ScreenToClient(POINT point) const {
    const POINT origin = ClientToScreen({0, 0});
    return {point.x - origin.x, point.y - origin.y};
}

void Window::Invalidate(bool erase) {
    WindowCore::Get().MarkForPaint(Handle(), erase);
}

void Window::Update() {
    WindowCore& core = WindowCore::Get();
    if (Handle() == nullptr)
        return;
    // From another thread nothing is painted here.
    if (core.IsGuiThread())
        core.UpdateNow(*this);
}

void Window::RedrawWindow(UINT flags) {
    // Marked before updating, so that the immediate paint covers it. RDW_ERASE counts only
    // together with RDW_INVALIDATE.
    if ((flags & RDW_INVALIDATE) != 0)
        Invalidate((flags & RDW_ERASE) != 0);
    if ((flags & RDW_UPDATENOW) != 0)
        Update();
}

bool Window::SetTimer(UINT_PTR id, UINT periodMs) {
    return WindowCore::Get().SetTimer(Handle(), id, periodMs);
}

bool Window::KillTimer(UINT_PTR id) {
    return WindowCore::Get().KillTimer(Handle(), id);
}

void Window::EnableToolTips(bool enabled) {
    toolTipsEnabled_ = enabled;
    if (!enabled)
        CancelToolTips();
}

void Window::CancelToolTips() {
    // Forgets the current tool even when no tip is showing; the peer is told only if there was
    // one.
    toolId_ = -1;
    if (toolTip_.empty())
        return;
    toolTip_.clear();
    if (peer_ && WindowCore::Get().IsGuiThread())
        peer_->SetToolTip(toolTip_);
}

void Window::SetFocus() {
    WindowCore& core = WindowCore::Get();
    if (Handle() == nullptr || !core.IsGuiThread())
        return;
    core.SetFocus(this);
    peer_->SetFocus();
}

bool Window::HasFocus() const {
    return Handle() != nullptr && WindowCore::Get().Focus() == this;
}

bool Window::ForwardMouseToParent(const MouseEvent& event) {
    if (parent_ == nullptr)
        return false;
    MouseEvent forwarded = event;
    // Goes through screen coordinates, so it also holds where the toolkit places one of the
    // windows. For a child at (10, 20), the point (5, 5) becomes (15, 25).
    forwarded.point = parent_->ScreenToClient(ClientToScreen(event.point));
    return parent_->OnMouse(forwarded);
}

void Window::OnSize(int, int) {}

void Window::OnShowWindow(bool) {}

void Window::OnTimer(UINT_PTR) {}

bool Window::OnEraseBackground(DrawContext& dc) {
    dc.FillSolidRect(ClientRect(), GetSysColor(COLOR_WINDOW));
    return true;
}

void Window::OnPaint(DrawContext&) {}

// The default closes at once; a window that wants to ask the user first overrides this.
void Window::OnClose() {
    Destroy();
}

bool Window::OnCommand(int id) {
    return commands_.Execute(id);
}

bool Window::OnUpdateCommand(CommandUI& command) {
    return commands_.Update(command);
}

// 0 means not handled here; TextField answers 1 for a character it takes.
LRESULT Window::OnMessage(UINT, WPARAM, LPARAM) {
    return 0;
}

bool Window::OnMouse(const MouseEvent&) {
    return false;
}

ToolHit Window::OnToolHitTest(POINT) {
    return {};
}

bool RouteCommand(Window& window, int id) {
    // Starts at the window itself and stops at the first one that handles the command, so a child
    // can take a command before its parents see it.
    for (Window* target = &window; target != nullptr; target = target->Parent())
        if (target->OnCommand(id))
            return true;
    return false;
}

bool RouteUpdateCommand(Window& window, CommandUI& command) {
    // Takes the same way up as RouteCommand. On false the contents of command should be ignored,
    // as ToolBar::UpdateStates does.
    for (Window* target = &window; target != nullptr; target = target->Parent())
        if (target->OnUpdateCommand(command))
            return true;
    return false;
}

} // namespace mx
