// Inside the window layer: the toolkit window that a dialog or menu of a layer window belongs to.
#pragma once

class wxBitmap;
class wxDC;
class wxWindow;

namespace mx {

class Image;
class Window;

// The owner's native window, else the program's main window's, else the toolkit's top window; null without
// a display. GUI thread.
wxWindow* NativeOwner(Window* owner);

// The window's own toolkit window, for the toolkit's docking manager and notebook; null without a display or
// a window. GUI thread.
wxWindow* NativeWindow(Window& window);
// Lets the toolkit lay the child window out (see WindowPeer::FollowNativeLayout).
void FollowNativeLayout(Window& window, bool follow);
// Draws a picture of the layer (rows bottom-up in memory) with its top-left corner at (x, y) of a drawing
// context that draws with cairo; false when the context does not.
bool Present(wxDC& dc, const Image& picture, int x, int y);

// The picture as a toolkit bitmap (alpha from 32-bit pictures that have it, else opaque); the null bitmap
// for an empty picture.
wxBitmap ToBitmap(const Image& picture);

} // namespace mx
