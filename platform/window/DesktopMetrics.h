// The desktop's measures that windows are laid out by: the virtual screen (all monitors together), the
// size of icons, the menu font and the display scale. Tests set their own, so that layouts and toolbar sizes
// come out the same on every machine.
#pragma once

#include <optional>

#include "platform/draw/DrawTypes.h"
#include "platform/window/WindowTypes.h"

namespace mx {

// A font as a LOGFONT describes it: height (negative: of the characters without their leading), weight,
// slant and underline.
struct FontSpec {
    int height = -12;
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
};

struct DesktopMetrics {
    // The union of every monitor's rectangle.
    RECT virtualScreen{0, 0, 1920, 1080};
    // SM_CXICON and SM_CYICON.
    SIZE icon{32, 32};
    // The font of menus.
    FontSpec menuFont;
    // Device pixels per layout pixel of the main window's display.
    double scale = 1.0;
};

// The test's measures when it set some; else the display's, or the defaults above without one.
DesktopMetrics GetDesktopMetrics();

namespace testing {
// Replaces the desktop's measures for GetDesktopMetrics; nothing gives them back.
void SetDesktopMetrics(std::optional<DesktopMetrics> metrics);
} // namespace testing

} // namespace mx
