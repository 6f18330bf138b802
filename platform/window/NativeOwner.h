// Inside the window layer: the toolkit window that a dialog or menu of a layer window belongs to.
#pragma once

class wxWindow;

namespace mx {

class Window;

// The owner's native window, else the program's main window's, else the toolkit's top window; null without
// a display. GUI thread.
wxWindow* NativeOwner(Window* owner);

} // namespace mx
