// What tests feed into the window layer and read back: input as the user would give it, and the message boxes
// the headless window system answered without showing them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/PropertyFrame.h"
#include "platform/window/Window.h"
#include "platform/window/WindowTypes.h"

namespace mx {
class Dialog;
}

namespace mx::testing {

// The way real mouse input goes: tooltips, enabled state, then the window's OnMouse. GUI thread.
void InjectMouse(Window& window, const MouseEvent& event);
// The way a real key press goes: the key hook first; true when it consumed the press. GUI thread.
bool InjectKeyDown(UINT virtualKey);

// The headless window system reports this key as held down (IsKeyDown) until it is let go.
void SetKeyDown(UINT virtualKey, bool down);

struct MessageBoxShown {
    std::wstring text;
    std::wstring caption;
    UINT type;
    int answer;
};
// The headless window system answers message boxes with this (0, the default: the first button of the box)
// and keeps a record of each.
void SetMessageBoxAnswer(int answer);
std::vector<MessageBoxShown> TakeMessageBoxesShown();
// While set, the script stands for the user of every headless message box: it runs while the box is open
// (it may let time pass and messages run meanwhile) and answers for it. An empty script removes it.
void SetMessageBoxScript(std::function<int(const MessageBoxShown&)> script);

// Runs for every dialog box shown modally, once the box is made and before its loop waits: a test types into
// it and clicks its buttons there. An empty hook removes it.
void SetModalDialogHook(std::function<void(Dialog&)> hook);
// Each character as the window receives it from the keyboard (WM_CHAR). GUI thread.
void TypeText(Window& window, std::wstring_view text);
// A press and release of the left button in the middle of the window, the way real mouse input goes.
void Click(Window& window);
// Property frames: while a script is set it stands for the user of every frame (headless or on the display):
// it edits the pages and answers IDOK or IDCANCEL. Without one, the headless window system accepts each frame
// as it was offered. Each frame shown is kept with its pages as offered and its answer.
struct PropertyFrameShown {
    std::wstring caption;
    POINT at; // on the screen
    std::vector<PropertyPage> pages;
    int answer;
};
void SetPropertyFrameScript(std::function<int(std::vector<PropertyPage>& pages)> script);
std::vector<PropertyFrameShown> TakePropertyFramesShown();

// What waits for a window: its queued messages, oldest first, and its timers with their periods.
struct QueuedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<QueuedMessage> QueuedMessages(HWND window);
std::map<UINT_PTR, UINT> Timers(HWND window);

} // namespace mx::testing
