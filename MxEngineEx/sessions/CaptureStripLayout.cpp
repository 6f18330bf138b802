// Integer arithmetic throughout, so a layout is the same on every paint of the same sizes.
#include "MxEngineEx/sessions/CaptureStripLayout.h"

// Picks row or column by comparing the shapes of window and frame cross-multiplied, shares that
// side of the window evenly among the pictures, and shrinks the cell when its other side would not
// fit.
CaptureStripLayout LayOutCaptureStrip(int count, int windowWidth, int windowHeight, int frameWidth,
                                      int frameHeight) {
    CaptureStripLayout layout;
    if (count <= 0 || frameWidth <= 0 || frameHeight <= 0)
        return layout;
    const int c = frameWidth;
    const int d = frameHeight;
    if (static_cast<long long>(d) * windowWidth < static_cast<long long>(c) * windowHeight) {
        layout.column = true;
        layout.height = windowHeight / count - 5;
        layout.width = static_cast<int>(static_cast<long long>(c) * layout.height / d);
        if (windowWidth < layout.width) {
            layout.width = windowWidth;
            layout.height = static_cast<int>(static_cast<long long>(d) * windowWidth / c);
        }
        layout.stepY = layout.height + 5;
    } else {
        layout.width = windowWidth / count - 5;
        layout.height = static_cast<int>(static_cast<long long>(d) * layout.width / c);
        // Four 640 x 480 pictures in an 800 x 100 window: 800 / 4 - 5 = 195 wide would be 146
        // high, so height becomes 100, width 133 and stepX 138.
        if (windowHeight < layout.height) {
            layout.height = windowHeight;
            layout.width = static_cast<int>(static_cast<long long>(c) * windowHeight / d);
        }
        layout.stepX = layout.width + 5;
    }
    return layout;
}
