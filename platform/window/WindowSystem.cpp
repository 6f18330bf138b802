/*
 * Puts plain functions in front of the one WindowCore of the process, so a caller needs neither
 * the core nor a back end at hand. Functions that call through the raw back end pointer or look a
 * window up by its handle check for the GUI thread first, since Start and Stop change that pointer
 * there. The colour, double-click and quit calls hold a shared back end instead, which keeps it
 * alive if Stop runs meanwhile. Only the splash flag and the colour table are kept here; other
 * state belongs to the core or the back end.
 */
#include "platform/window/WindowSystem.h"

#include <array>
#include <cmath>

#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/window/WindowCore.h"

namespace mx {

bool StartWindowSystem(WindowSystemChoice choice, std::string* error) {
    return WindowCore::Get().Start(choice, error);
}

void StopWindowSystem() {
    WindowCore::Get().Stop();
}

WindowSystemKind CurrentWindowSystem() {
    return WindowCore::Get().Kind();
}

bool IsGuiThread() {
    return WindowCore::Get().IsGuiThread();
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowCore::Get().Post(window, message, wParam, lParam);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread())
        return 0;
    // The pointer found is used at once and not kept, as the handler that runs inside Deliver may
    // destroy windows. The message goes past the queue, so it overtakes whatever was posted before
    // it.
    Window* target = core.Find(window);
    return target != nullptr ? core.Deliver(*target, message, wParam, lParam) : 0;
}

bool IsWindow(HWND window) {
    return WindowCore::Get().Exists(window);
}

int ProcessPendingMessages(int limit) {
    return WindowCore::Get().DispatchPending(limit);
}

void DeleteWindowLater(std::unique_ptr<Window> window) {
    WindowCore::Get().DeleteLater(std::move(window));
}

PumpResult PumpMessages(HWND window, int limit) {
    return WindowCore::Get().Pump(window, limit);
}

int RunMessageLoop() {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread())
        return 0;
    core.Backend()->Run({}, 0);
    // Taking the code also clears it, so a later loop does not stop on this request; 0 stands in
    // when the loop ended without one.
    return core.TakeQuit().value_or(0);
}

void QuitMessageLoop(int code) {
    WindowCore& core = WindowCore::Get();
    // The request is stored before the back end is told to quit, so a loop that stops on Quit
    // already finds the code for TakeQuit.
    core.RequestQuit(code);
    if (const std::shared_ptr<WindowBackend> backend = core.SharedBackend())
        backend->Quit();
}

bool RunMessageLoopUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    WindowCore& core = WindowCore::Get();
    // Off the GUI thread nothing is waited for: done is asked once and its answer returned. An
    // empty function answers false instead of being called.
    if (!core.IsGuiThread() || !done)
        return done && done();
    return core.Backend()->Run(done, timeoutMs);
}

Window* GetDesktopWindow() {
    return WindowCore::Get().Desktop();
}

void SetMainWindow(Window* window) {
    WindowCore& core = WindowCore::Get();
    if (core.IsGuiThread())
        core.SetMainWindow(window);
}

Window* GetMainWindow() {
    WindowCore& core = WindowCore::Get();
    return core.IsGuiThread() ? core.MainWindow() : nullptr;
}

int MessageBox(Window* owner, std::wstring_view text, std::wstring_view caption, UINT type) {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread()) {
        // Nobody can answer here; the message itself must not be lost.
        ReportEvent("Murvex", EventType::Warning, WideToUtf8(caption) + ": " + WideToUtf8(text));
        // 0 is none of the IDOK to IDNO answers (1 to 7), so a caller can tell that no choice was
        // made.
        return 0;
    }
    return core.Backend()->MessageBox(owner, text, caption, type);
}

namespace {
bool g_splashShown = false; // GUI thread
} // namespace

bool ShowSplashScreen(const Image& picture) {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread() || core.Backend() == nullptr)
        return false;
    // A second call while the splash is up keeps the first picture and still answers true.
    if (!g_splashShown)
        core.Backend()->ShowSplash(picture);
    g_splashShown = true;
    return true;
}

void CloseSplashScreen() {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread() || core.Backend() == nullptr || !g_splashShown)
        return;
    core.Backend()->CloseSplash();
    g_splashShown = false;
}

bool IsSplashScreenShown() {
    return g_splashShown;
}

COLORREF GetSysColor(int index) {
    const std::shared_ptr<WindowBackend> backend = WindowCore::Get().SharedBackend();
    // Without a back end the built-in default colours answer, so drawing code can ask before the
    // start and after the stop.
    return backend ? backend->SysColor(index) : DefaultSysColor(index);
}

UINT GetDoubleClickTime() {
    const std::shared_ptr<WindowBackend> backend = WindowCore::Get().SharedBackend();
    return backend ? backend->DoubleClickTime() : 500;
}

COLORREF GetWndColor(int id) {
    // Built once: every core and chart of the process reads the same table until the process ends.
    static const auto* const colours = [] {
        // Entry i belongs to id i + 1: id 4 reads entry 3, COLOR_ACTIVECAPTION, and ids 6 to 8 all
        // read COLOR_WINDOW. A new id needs a longer table and a wider range check below.
        const int system[] = {COLOR_BTNFACE,    COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_ACTIVECAPTION,
                              COLOR_HIGHLIGHT,  COLOR_WINDOW,    COLOR_WINDOW,       COLOR_WINDOW,
                              COLOR_WINDOWTEXT, COLOR_WINDOWTEXT};
        // Never deleted, so code that runs during process exit can still read it. A first call
        // before the window system starts fixes the default colours for good.
        auto* table = new std::array<COLORREF, 10>;
        for (std::size_t i = 0; i < table->size(); ++i)
            (*table)[i] = GetSysColor(system[i]);
        return table;
    }();
    return id >= 1 && id <= 10 ? (*colours)[static_cast<std::size_t>(id - 1)] : 0;
}

int GetSystemMetrics(int index) {
    return index == SM_CXSMICON || index == SM_CYSMICON ? 16 : 0;
}

UINT GetDpiForWindow(HWND window) {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread())
        return 0;
    Window* target = core.Find(window);
    if (target == nullptr)
        return 0;
    // Rounded to the nearest whole number: a scale of 1.25 gives 120, and 1.5 gives 144.
    return static_cast<UINT>(std::lround(96.0 * core.PeerOf(*target)->ContentScale()));
}

bool CaptureWindow(HWND window, Image& picture) {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread())
        return false;
    Window* target = core.Find(window);
    if (target == nullptr || !target->IsVisible())
        return false;
    const RECT client = target->ClientRect();
    if (client.right <= 0 || client.bottom <= 0)
        return false;
    return core.CapturePeer(*target, picture);
}

bool IsKeyDown(UINT virtualKey) {
    WindowCore& core = WindowCore::Get();
    // The thread check comes first because the back end pointer may be read on the GUI thread
    // only.
    return core.IsGuiThread() && core.Backend() != nullptr && core.Backend()->KeyDown(virtualKey);
}

void SetKeyHook(std::function<bool(const MSG&)> hook) {
    WindowCore::Get().SetKeyHook(std::move(hook));
}

std::wstring FocusedWindowClass() {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread())
        return {};
    // The back end's answer wins; the core's own focus window counts only when that answer is
    // empty.
    std::wstring foreign = core.Backend()->ForeignFocusClass();
    if (!foreign.empty())
        return foreign;
    return core.Focus() != nullptr ? core.Focus()->ClassName() : std::wstring();
}

} // namespace mx
