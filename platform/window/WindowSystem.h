// The window system a process runs its windows on: real windows on the display through wxWidgets (GTK 3), or
// the headless twin, which keeps the same windows, queue, timers and paints in memory without a screen, so
// that programs and tests run where no display exists.
//
// Both share one message queue: messages posted from any thread, timers driven by the injectable clock of
// platform/base, and WM_CLOSE or WM_COMMAND requests, dispatched on the GUI thread in the order they were
// posted, then the due timers, then (headless) the paints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/draw/DrawTypes.h"
#include "platform/image/Image.h"
#include "platform/window/WindowTypes.h"

namespace mx {

class Window;

enum class WindowSystemKind { None, Headless, Display };

enum class WindowSystemChoice {
    Automatic, // the display when one can be opened, else headless
    Display,   // the display or a failure
    Headless,
};

// Starts the window system on the calling thread, which becomes the GUI thread. A missing or unusable display
// makes Automatic start headless and makes Display fail with the reason in error (when not null). Starting
// again while started changes nothing and answers whether the running kind fits the choice. After the toolkit
// has started, LC_NUMERIC is "C" again, so numbers are written and read with a point.
bool StartWindowSystem(WindowSystemChoice choice, std::string* error = nullptr);
// Destroys every window still there and drops queued messages and timers. GUI thread.
void StopWindowSystem();
WindowSystemKind CurrentWindowSystem();
bool IsGuiThread();

// Queues a message for the window; false when the window does not exist. Any thread.
bool PostMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Hands the message to the window at once and returns the handler's answer (WM_COMMAND: 1 when handled); 0
// for a window that does not exist or a caller off the GUI thread (post from there instead).
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
bool IsWindow(HWND window);

// Dispatches what is queued, due or (headless) waiting to be painted, at most limit items; returns how many.
// GUI thread.
int ProcessPendingMessages(int limit = 100000);
// Deletes the window object once the message being handled now is done, at the next dispatch of the loop
// (a window may hand itself over from its own handlers, its window destroyed already). GUI thread.
void DeleteWindowLater(std::unique_ptr<Window> window);
// The bounded pump: dispatches the messages, due timers and (headless) paints of the window and its children
// only. It takes a WM_CLOSE, or a WM_COMMAND whose command is IDOK or IDCANCEL, off the queue without
// dispatching it and answers Cancelled; it answers Done when nothing is left, when the window no longer
// exists or after limit dispatched messages. GUI thread (elsewhere Done at once).
PumpResult PumpMessages(HWND window, int limit = 502);
// Runs the message loop until QuitMessageLoop, then answers its code. GUI thread.
int RunMessageLoop();
void QuitMessageLoop(int code = 0);
// Runs the message loop until done() holds (checked after each round of messages) or timeoutMs of the clock
// have passed; answers done(). GUI thread.
bool RunMessageLoopUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);

// The window that stands for the screen; windows created under it are not shown until they move under a
// window that is. Null while no window system runs.
Window* GetDesktopWindow();
// The program's main window as the GUI thread knows it; null on other threads.
void SetMainWindow(Window* window);
Window* GetMainWindow();

// A modal message box with MB_ buttons and icon; answers IDOK, IDCANCEL, IDYES ..., or 0 when no box could
// be shown (off the GUI thread, where the text goes to the event log instead, or without a window system).
int MessageBox(Window* owner, std::wstring_view text, std::wstring_view caption, UINT type = MB_OK);
// A splash screen: the picture centred on the screen, without a frame and above the program's windows, until
// CloseSplashScreen. Showing it again while it is shown changes nothing. Headless nothing appears, but the
// state is kept. False without a window system or off the GUI thread.
bool ShowSplashScreen(const Image& picture);
void CloseSplashScreen();
bool IsSplashScreenShown();
// The desktop's colour for a COLOR_ index; 0 for an unknown index.
COLORREF GetSysColor(int index);
UINT GetDoubleClickTime();
// The window colours the system's hosts and charts paint with, by colour id: 1-3 the colours of bar faces,
// shadows and highlights, 4 the active caption, 5 the highlight, 6-8 the window background, 9-10 the window
// text, taken from the desktop at the first call and kept for the process; any other id is black.
COLORREF GetWndColor(int id);
// SM_CXSMICON and SM_CYSMICON: 16; 0 for other indexes.
int GetSystemMetrics(int index);
// 96 times the content scale the toolkit gives the window's display (96 headless); 0 for a handle whose
// window does not exist. GUI thread (0 elsewhere).
UINT GetDpiForWindow(HWND window);
// Copies what the window shows (its client area with its children) into picture as 32 bits per pixel; false
// for a window that does not exist, is not shown or has no area.
bool CaptureWindow(HWND window, Image& picture);

// Whether the key (VK_ code) is held down right now, whichever window has the focus; false off the GUI
// thread.
bool IsKeyDown(UINT virtualKey);
// Sees every key press before any window does; answering true consumes it. An empty hook removes it. The
// message is WM_KEYDOWN with the virtual key in wParam and its time.
void SetKeyHook(std::function<bool(const MSG&)> hook);
// Class name of the window with the keyboard focus ("Edit" for a text entry field), empty when none has it.
std::wstring FocusedWindowClass();

} // namespace mx
