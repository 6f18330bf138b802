// A window of the window layer: a child window under a host window (or a top-level window), with the message
// handlers a subclass overrides, timers by id, posted messages, painting into a picture of its own and
// tooltips.
//
// The C++ object belongs to whoever made it; Create makes the window itself and Destroy ends it (the object
// lives on and may create a window again). Destroying a window first runs its OnDestroy, then destroys its
// children, then drops its timers and the messages still queued for it. Deleting an object whose window still
// exists destroys the window without calling the subclass's OnDestroy (the subclass is gone by then), so
// owners destroy such windows first.
//
// Threads: windows are created, moved, shown, re-parented, painted and destroyed on the GUI thread only (the
// thread that started the window system); from other threads those calls do nothing and answer false.
// Invalidate, SetTimer, KillTimer, Handle and the message functions of WindowSystem.h work from any thread.
// Every handler runs on the GUI thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw/DrawContext.h"
#include "platform/image/Image.h"
#include "platform/window/CommandMap.h"
#include "platform/window/WindowTypes.h"

namespace mx {

class WindowPeer;

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // A child of parent (a created window) at rect in the parent's client coordinates. style: WS_VISIBLE
    // shows it. False when the window exists already, the parent has no window, the window system is not
    // started or the caller is not on the GUI thread, or OnCreate refused.
    bool Create(Window* parent, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE, int id = 0);
    // A top-level window whose client area lies at rect on the screen.
    bool CreateTopLevel(std::wstring_view title, const RECT& rect, DWORD style = WS_VISIBLE);
    // False when there is no window (or not on the GUI thread).
    bool Destroy();

    // Null while no window exists; any thread.
    HWND Handle() const { return handle_.load(); }
    // The window object of a handle, null for a handle whose window no longer exists. GUI thread.
    static Window* FromHandle(HWND handle);

    int Id() const { return id_; }
    // The window's text: the title of a top-level window, the caption a host shows for a child window.
    void SetWindowText(std::wstring_view text) { text_ = text; }
    const std::wstring& WindowText() const { return text_; }
    Window* Parent() const { return parent_; }
    const std::vector<Window*>& Children() const { return children_; }
    // Moves the window under another parent (null: the desktop window) at the same position in its new
    // parent's client area; returns the old parent, null on failure.
    Window* SetParent(Window* parent);

    // rect in the parent's client coordinates (on the screen for a top-level window). A change of size calls
    // OnSize before Move returns and repaints the whole window.
    bool Move(const RECT& rect);
    // SW_HIDE hides; SW_SHOWMAXIMIZED fills the parent's client area with a child window; the other commands
    // show. Answers whether the window was visible before.
    bool Show(int showCommand);
    // Shown, and all its parents too.
    bool IsVisible() const;
    // Disabled windows receive no mouse input.
    void Enable(bool enabled);
    bool IsEnabled() const { return enabled_; }

    // (0, 0, width, height).
    RECT ClientRect() const;
    // The window's rectangle on the screen.
    RECT WindowRect() const;
    POINT ClientToScreen(POINT point) const;
    POINT ScreenToClient(POINT point) const;

    // Marks the whole window for painting; erase runs OnEraseBackground first. Any thread: the paint happens
    // on the GUI thread.
    void Invalidate(bool erase = true);
    // Paints now when the window is marked (GUI thread; elsewhere it is Invalidate).
    void Update();
    // RDW_INVALIDATE, RDW_ERASE and RDW_UPDATENOW, as combinations of Invalidate and Update.
    void RedrawWindow(UINT flags);

    // Starts or restarts timer id of this window: OnTimer(id) every periodMs (at least 10 ms), read on the
    // injectable clock. Late ticks are not made up: a timer that was due several times fires once. Any
    // thread.
    bool SetTimer(UINT_PTR id, UINT periodMs);
    bool KillTimer(UINT_PTR id);

    // Tooltips: while enabled, every mouse move asks OnToolHitTest which tool lies under the pointer; when
    // the tool changes the old tip goes and the new tool's text (if any) is shown.
    void EnableToolTips(bool enabled);
    void CancelToolTips();
    // The text of the tip this window shows now, empty for none.
    const std::wstring& CurrentToolTip() const { return toolTip_; }

    // Gives the window the keyboard focus.
    void SetFocus();
    bool HasFocus() const;

    // Calls the parent's OnMouse with the same event, its point in the parent's client coordinates; false
    // without a parent.
    bool ForwardMouseToParent(const MouseEvent& event);

    CommandMap& Commands() { return commands_; }
    const CommandMap& Commands() const { return commands_; }

    // The picture the window last painted (its client size); empty before the first paint.
    const Image& Picture() const { return picture_; }

    // Class name reported for the window with the keyboard focus ("Edit" for text entry fields).
    virtual std::wstring ClassName() const { return L"MxWindow"; }

    // Handlers. Defaults: OnCreate accepts; OnClose destroys the window; OnCommand and OnUpdateCommand ask
    // Commands(); OnEraseBackground fills with the system window colour; the rest do nothing.
    virtual bool OnCreate() { return true; }
    virtual void OnDestroy() {}
    virtual void OnSize(int width, int height);
    // Show made the window visible or hid it.
    virtual void OnShowWindow(bool show);
    virtual void OnTimer(UINT_PTR id);
    virtual bool OnEraseBackground(DrawContext& dc);
    virtual void OnPaint(DrawContext& dc);
    virtual void OnClose();
    virtual bool OnCommand(int id);
    virtual bool OnUpdateCommand(CommandUI& command);
    // Any other message sent or posted to the window, WM_USER + n among them.
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Mouse input; true when handled.
    virtual bool OnMouse(const MouseEvent& event);
    virtual ToolHit OnToolHitTest(POINT point);

private:
    friend class WindowCore;

    bool CreateWindow(Window* parent, const RECT& rect, DWORD style, int id, std::wstring_view title);
    void DestroyWindow(bool notify);

    std::atomic<HWND> handle_{nullptr};
    int id_ = 0;
    std::wstring text_;
    Window* parent_ = nullptr;
    std::vector<Window*> children_;
    RECT rect_{0, 0, 0, 0};
    bool visible_ = false;
    bool enabled_ = true;
    bool topLevel_ = false;
    bool destroying_ = false;
    Image picture_;
    bool toolTipsEnabled_ = false;
    int toolId_ = -1;
    std::wstring toolTip_;
    CommandMap commands_;
    std::unique_ptr<WindowPeer> peer_;
};

// Offers a command to the window, then to its parents in turn, until one handles it.
bool RouteCommand(Window& window, int id);
// The same for the update handlers; false when none knows the command.
bool RouteUpdateCommand(Window& window, CommandUI& command);

} // namespace mx
