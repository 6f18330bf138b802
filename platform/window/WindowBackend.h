// What the window layer needs of a window system: native windows for its windows and the few services of the
// desktop. The headless and the display back ends implement it; nothing outside platform/window sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw/DrawTypes.h"
#include "platform/image/Image.h"
#include "platform/window/PropertyFrame.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTypes.h"

namespace mx {

class Window;

// The native side of one window. Every call comes on the GUI thread.
class WindowPeer {
public:
    virtual ~WindowPeer() = default;
    // rect as the window keeps it: in the parent's client coordinates, or on the screen for a top-level
    // window's client area.
    virtual void SetBounds(const RECT& rect) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetParent(WindowPeer* parent) = 0;
    // Asks for a paint of the whole window; the display paints it later from its own loop.
    virtual void RequestPaint() = 0;
    // Carries out a requested paint now.
    virtual void PaintNow() = 0;
    // Where the top-left corner of the client area of a top-level window, or of a window the toolkit lays
    // out, is on the screen.
    virtual POINT ScreenOrigin() const = 0;
    // The window as it is on the screen.
    virtual bool Capture(Image& picture) = 0;
    // An empty text removes the tip.
    virtual void SetToolTip(const std::wstring& text) = 0;
    virtual void SetFocus() = 0;
    // Device pixels per layer pixel on the window's display.
    virtual double ContentScale() const = 0;
    // True: the toolkit lays the child window out (a docking pane, a notebook page) and the layer window
    // takes the place and size it gives.
    virtual void FollowNativeLayout(bool) {}
    // While the toolkit lays the window out, its place is in the coordinates of the toolkit's parent, which
    // may be none of the layer's windows (a notebook's page): its place on the screen is the toolkit's.
    virtual bool PlacedByToolkit() const { return false; }
    // The title of a top-level window.
    virtual void SetTitle(const std::wstring&) {}
    // The toolkit's own window (a wxWindow*) for the layer's dialogs and menus; null without one.
    virtual void* NativeHandle() const { return nullptr; }
};

class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    virtual WindowSystemKind Kind() const = 0;
    // parent null: a top-level window with that title.
    virtual std::unique_ptr<WindowPeer> CreatePeer(Window& window, WindowPeer* parent, const RECT& rect,
                                                   bool visible, std::wstring_view title) = 0;
    // Any thread: the GUI thread should look at the queue soon.
    virtual void Wake() = 0;
    // The earliest time (tick count in ms) a timer is due, or UINT64_MAX for none.
    virtual void ScheduleTimers(std::uint64_t dueTickMs) = 0;
    // Whether the layer paints windows from its own queue (headless) or the display asks for paints itself.
    virtual bool PaintsFromQueue() const = 0;
    virtual int MessageBox(Window* owner, std::wstring_view text, std::wstring_view caption, UINT type) = 0;
    virtual void ShowSplash(const Image& picture) = 0;
    virtual void CloseSplash() = 0;
    // at is on the screen; pages are not empty.
    virtual int PropertyFrame(Window* owner, POINT at, std::wstring_view caption,
                              std::vector<PropertyPage>& pages) = 0;
    virtual bool KeyDown(UINT virtualKey) const = 0;
    // Any thread.
    virtual COLORREF SysColor(int index) const = 0;
    virtual UINT DoubleClickTime() const = 0;
    virtual RECT ScreenRect() const = 0;
    // The focused native window that belongs to no layer window, by class name; empty when a layer window or
    // nothing has the focus.
    virtual std::wstring ForeignFocusClass() const = 0;
    // Runs the loop until Quit or, when done is set, until it holds or timeoutMs of the clock have passed.
    virtual bool Run(const std::function<bool()>& done, std::uint32_t timeoutMs) = 0;
    // Any thread.
    virtual void Quit() = 0;
};

std::unique_ptr<WindowBackend> MakeHeadlessBackend();
// Null, with the reason in error, when no display can be opened.
std::unique_ptr<WindowBackend> MakeDisplayBackend(std::string& error);

// The desktop's colours as Windows gives them by default, for a back end without a desktop of its own.
COLORREF DefaultSysColor(int index);

} // namespace mx
