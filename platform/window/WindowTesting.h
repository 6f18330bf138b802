// What tests feed into the window layer and read back: input as the user would give it, and the message boxes
// the headless window system answered without showing them.
#pragma once

#include <string>
#include <vector>

#include "platform/window/Window.h"
#include "platform/window/WindowTypes.h"

namespace mx::testing {

// The way real mouse input goes: tooltips, enabled state, then the window's OnMouse. GUI thread.
void InjectMouse(Window& window, const MouseEvent& event);
// The way a real key press goes: the key hook first; true when it consumed the press. GUI thread.
bool InjectKeyDown(UINT virtualKey);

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

} // namespace mx::testing
