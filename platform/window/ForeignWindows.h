// Windows of other programs on the X display: found by their title, their child controls told apart by the
// number each program stores in the "_MX_CONTROL_ID" property (a CARDINAL) of a control's window, the text a
// control shows in its WM_NAME, and the pixels a window shows. X11 has no controls of its own with numbers
// and texts, so a program that wants its controls read this way names them so.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

namespace mx {

// An X window id; 0 stands for none.
using ForeignWindow = unsigned long;

class ForeignWindows {
public:
    // A connection of its own to the display of $DISPLAY; null when none can be opened.
    static std::unique_ptr<ForeignWindows> Open();
    ~ForeignWindows();
    ForeignWindows(const ForeignWindows&) = delete;
    ForeignWindows& operator=(const ForeignWindows&) = delete;

    // The first top-level window whose title (its _NET_WM_NAME, else its WM_NAME) is exactly title; 0 when
    // there is none. Windows inside top-level windows are not looked at.
    ForeignWindow FindByTitle(std::wstring_view title);
    // Every window below window, parents before their children.
    std::vector<ForeignWindow> Descendants(ForeignWindow window);
    // The number of the window's "_MX_CONTROL_ID" property; nothing when it has none.
    std::optional<long> ControlId(ForeignWindow window);
    // The window's WM_NAME; empty when it has none or is gone.
    std::wstring Text(ForeignWindow window);
    // Whether the window still exists.
    bool Exists(ForeignWindow window);
    // The window's size, at (0, 0); empty when it is gone.
    RECT Rect(ForeignWindow window);
    // What the window shows (whatever lies over it on the screen included) as a 32-bit picture of its size;
    // false, with the picture empty, when the window is gone, not shown or has no area.
    bool Grab(ForeignWindow window, Image& picture);

private:
    struct Connection;
    explicit ForeignWindows(std::unique_ptr<Connection> connection);

    std::mutex lock_; // one request at a time on the connection
    std::unique_ptr<Connection> connection_;
};

} // namespace mx
