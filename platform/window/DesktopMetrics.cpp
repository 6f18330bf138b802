// The desktop's measures: every wxDisplay together, the system's icon size and menu font on the display.
#include "platform/window/DesktopMetrics.h"

#include <wx/display.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <mutex>

#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

// The lock guards the optional, since measures may be asked for from more than one thread.
struct Injected {
    std::mutex lock;
    std::optional<DesktopMetrics> metrics;
};

Injected& TheInjected() {
    static Injected injected;
    return injected;
}

DesktopMetrics FromDisplay() {
    DesktopMetrics metrics;
    wxRect all;
    // The first union with the empty rectangle gives the monitor itself. Two 1920 by 1080 monitors
    // at x = -1920 and x = 0 give {-1920, 0, 1920, 1080}, so the left edge can be negative.
    for (unsigned n = 0; n < wxDisplay::GetCount(); ++n)
        all.Union(wxDisplay(n).GetGeometry());
    if (!all.IsEmpty())
        metrics.virtualScreen = {all.x, all.y, all.x + all.width, all.y + all.height};
    const int iconX = wxSystemSettings::GetMetric(wxSYS_ICON_X),
              iconY = wxSystemSettings::GetMetric(wxSYS_ICON_Y);
    // A metric the system does not know is negative, and the default size then stays.
    if (iconX > 0 && iconY > 0)
        metrics.icon = {iconX, iconY};
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (font.IsOk()) {
        // A font 12 pixels high becomes -12, the sign FontSpec uses for character height.
        metrics.menuFont.height = -font.GetPixelSize().GetHeight();
        metrics.menuFont.weight = font.GetNumericWeight();
        metrics.menuFont.italic = font.GetStyle() == wxFONTSTYLE_ITALIC;
    }
    // Without a main window or its native window the scale stays 1.0.
    if (Window* main = GetMainWindow())
        if (wxWindow* native = NativeWindow(*main))
            metrics.scale = native->GetContentScaleFactor();
    return metrics;
}

} // namespace

DesktopMetrics GetDesktopMetrics() {
    {
        Injected& injected = TheInjected();
        std::lock_guard guard(injected.lock);
        // Injected measures win on every thread, and the lock is released before the display is
        // asked.
        if (injected.metrics)
            return *injected.metrics;
    }
    // Off the GUI thread the display is not queried and the caller gets the defaults.
    if (CurrentWindowSystem() == WindowSystemKind::Display && IsGuiThread())
        return FromDisplay();
    return {};
}

namespace testing {

void SetDesktopMetrics(std::optional<DesktopMetrics> metrics) {
    std::lock_guard guard(TheInjected().lock);
    TheInjected().metrics = metrics;
}

} // namespace testing
} // namespace mx
