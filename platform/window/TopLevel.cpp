// The main window's outer rectangle and maximised state: the toolkit's frame on the display, the layer's
// own record headless.
#include "platform/window/TopLevel.h"

#include <wx/toplevel.h>

#include <set>

#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

// The headless windows shown maximised. GUI thread.
std::set<HWND>& HeadlessMaximized() {
    static std::set<HWND> windows;
    return windows;
}

// Null without a display, and also for a native window that is not top-level; the callers then
// fall back to the layer's own record. NativeWindow takes a non-const Window, hence the cast.
wxTopLevelWindow* Frame(const Window& window) {
    return dynamic_cast<wxTopLevelWindow*>(NativeWindow(const_cast<Window&>(window)));
}

} // namespace

RECT GetTopLevelRect(const Window& window) {
    if (window.Handle() == nullptr)
        return {0, 0, 0, 0};
    if (const wxTopLevelWindow* frame = Frame(window)) {
        const wxRect rect = frame->GetRect();
        return {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    }
    return window.WindowRect();
}

bool MoveTopLevel(Window& window, const RECT& outer) {
    if (window.Handle() == nullptr || !IsGuiThread())
        return false;
    if (wxTopLevelWindow* frame = Frame(window)) {
        // The toolkit normally reads -1 as "not given"; the flag makes it a real coordinate, as
        // for a window one pixel left of the screen's origin.
        frame->SetSize(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                       wxSIZE_ALLOW_MINUS_ONE);
        return true;
    }
    return window.Move(outer);
}

bool MaximizeTopLevel(Window& window, bool maximize) {
    if (window.Handle() == nullptr || !IsGuiThread())
        return false;
    if (wxTopLevelWindow* frame = Frame(window)) {
        frame->Maximize(maximize);
        return true;
    }
    // Only the state is recorded; the window's rectangle stays as it was. Repeating either call
    // changes nothing.
    if (maximize)
        HeadlessMaximized().insert(window.Handle());
    else
        HeadlessMaximized().erase(window.Handle());
    return true;
}

bool IsTopLevelMaximized(const Window& window) {
    if (window.Handle() == nullptr)
        return false;
    if (const wxTopLevelWindow* frame = Frame(window))
        return frame->IsMaximized();
    // The set has no lock, so another thread gets false and does not read it.
    return IsGuiThread() && HeadlessMaximized().count(window.Handle()) != 0;
}

void LockWindowUpdate(Window& window, bool lock) {
    wxWindow* native = IsGuiThread() ? NativeWindow(window) : nullptr;
    if (native == nullptr)
        return;
    // Freezes nest in the toolkit: two locks need two unlocks before painting resumes. The
    // IsFrozen test keeps an unlock without a lock from reaching Thaw.
    if (lock)
        native->Freeze();
    else if (native->IsFrozen())
        native->Thaw();
}

} // namespace mx
