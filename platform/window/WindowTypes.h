// Numbers and records of the window layer. Messages, styles, show commands, message-box flags and answers and
// system colour indexes keep the values of the Windows interface, so that the system's own message numbers
// (WM_USER + n) and stored settings mean what they always meant.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

namespace mx {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

constexpr WORD LOWORD(WPARAM value) {
    return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD HIWORD(WPARAM value) {
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(MAKEWPARAM(low, high));
}

// Messages that travel through the layer's queue or through SendMessage. Mouse input reaches windows as
// MouseEvent records instead. WM_SIZE (SIZE_RESTORED, width and height in the low and high words of lParam)
// calls OnSize without moving the window.
constexpr UINT WM_MOVE = 0x0003; // a top-level window moved on the screen (posted)
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_NOTIFY = 0x004E; // a control tells its parent: wParam the control's id, lParam the code
// A right click that its window left alone asks for a context menu, from that window up through its parents
// until one answers non-zero: wParam the clicked window's handle, lParam the point on the screen (x in the
// low, y in the high word, each signed).
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_KEYDOWN = 0x0100;
// A typed character (wParam) for the window with the keyboard focus, after the key hook let its key pass:
// letters as typed, VK_BACK, VK_TAB, VK_RETURN and VK_ESCAPE as those codes.
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
// A slider tells its parent (sent): the TB_ code in the low word of wParam, the position in the high word,
// the slider's handle in lParam.
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_USER = 0x0400; // private messages are WM_USER + n

// A message as the key hook sees it (and as Windows' MSG holds it); time in milliseconds of the tick count.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

constexpr WPARAM SIZE_RESTORED = 0;

// Notification of a button in the high word of WM_COMMAND's wParam.
constexpr WORD BN_CLICKED = 0;
// Notification of a list view in WM_NOTIFY's lParam: the selection changed.
constexpr LPARAM LVN_ITEMCHANGED = -101;

// Virtual keys the layer reports in WM_KEYDOWN (letters and digits are their upper-case ASCII codes).
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_NUMPAD0 = 0x60;
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F10 = 0x79;

// Window styles: WS_VISIBLE is honoured; the others are accepted and change nothing, because child windows
// here always clip their children and siblings.
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
// The style bit of a maximised top-level window (as the placement stores it).
constexpr DWORD WS_MAXIMIZE = 0x01000000;

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

// Redraw flags.
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_UPDATENOW = 0x0100;

// Message boxes: buttons, icons and answers.
constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_ABORTRETRYIGNORE = 0x02;
constexpr UINT MB_YESNOCANCEL = 0x03;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_RETRYCANCEL = 0x05;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// System colour indexes.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;

// System metrics: the size of a small icon.
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

// Key and button state of mouse input.
constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;
constexpr UINT MK_MBUTTON = 0x0010;

enum class MouseAction {
    Move,
    LeftDown,
    LeftUp,
    LeftDoubleClick,
    RightDown,
    RightUp,
    RightDoubleClick,
    MiddleDown,
    MiddleUp,
    MiddleDoubleClick,
    Wheel,
};

struct MouseEvent {
    MouseAction action = MouseAction::Move;
    POINT point{0, 0};  // client coordinates of the window that receives it
    UINT keys = 0;      // MK_ flags
    int wheelDelta = 0; // multiples of 120 per notch, positive away from the user
};

// The answer of a tooltip hit test: the tool under the point and its text; id -1 means no tool there.
struct ToolHit {
    int id = -1;
    std::wstring text;
};

// Result of the bounded message pump.
enum class PumpResult {
    Cancelled = 0, // a close request or an OK/Cancel command was taken off the queue
    Done = 1,      // nothing left, the window is gone, or the message limit was reached
};

} // namespace mx
