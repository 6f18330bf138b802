// What a program's main window needs beyond a plain window: its outer rectangle on the screen (with the menu
// bar, toolbars and the desktop's frame), maximising, and holding its repaints while it is rebuilt.
//
// Without a display the outer rectangle is the client rectangle on the screen and the maximised state is
// kept for the window, so that the same code runs headless.
#pragma once

#include "platform/window/Window.h"

namespace mx {

// Outer rectangle of a top-level window on the screen; empty for a window that does not exist.
RECT GetTopLevelRect(const Window& window);
// Moves and sizes the top-level window by its outer rectangle. GUI thread.
bool MoveTopLevel(Window& window, const RECT& outer);
// Maximises the top-level window, or gives it back its normal size. GUI thread.
bool MaximizeTopLevel(Window& window, bool maximize);
bool IsTopLevelMaximized(const Window& window);
// True holds the window's repaints until the matching false. GUI thread.
void LockWindowUpdate(Window& window, bool lock);

} // namespace mx
