// The toolkit's own window behind a layer window, for the platform libraries that place a control of the
// toolkit inside a layer window (the web page host). Nothing above platform/ uses it.
#pragma once

namespace mx {

class Window;

// The wxWindow of the window on the display back end; null headless, or while the window does not exist.
// GUI thread.
void* NativeWindowOf(Window& window);

} // namespace mx
