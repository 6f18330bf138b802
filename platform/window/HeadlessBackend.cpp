#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/window/WindowCore.h"
#include "platform/window/WindowTesting.h"

namespace mx {
namespace {

// Message boxes shown without a screen: answered at once and kept for tests.
struct MessageBoxes {
    std::mutex lock;
    int answer = 0;
    std::function<int(const testing::MessageBoxShown&)> script;
    std::vector<testing::MessageBoxShown> shown;
};

MessageBoxes& Boxes() {
    static MessageBoxes boxes;
    return boxes;
}

// Keys the test holds down.
struct HeldKeys {
    std::mutex lock;
    std::set<UINT> down;
};

HeldKeys& Held() {
    static HeldKeys held;
    return held;
}

int FirstButton(UINT type) {
    switch (type & 0x0F) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

class HeadlessPeer final : public WindowPeer {
public:
    HeadlessPeer(HWND handle, const RECT& rect) : handle_(handle), rect_(rect) {}

    void SetBounds(const RECT& rect) override { rect_ = rect; }
    void SetVisible(bool) override {}
    void SetParent(WindowPeer*) override {}
    void RequestPaint() override {}
    void PaintNow() override {}
    POINT ScreenOrigin() const override { return {rect_.left, rect_.top}; }
    bool Capture(Image& picture) override {
        WindowCore& core = WindowCore::Get();
        Window* window = core.Find(handle_);
        return window != nullptr && core.Compose(*window, picture);
    }
    void SetToolTip(const std::wstring&) override {}
    void SetFocus() override {}
    double ContentScale() const override { return 1.0; }

private:
    HWND handle_;
    RECT rect_;
};

class HeadlessBackend final : public WindowBackend {
public:
    WindowSystemKind Kind() const override { return WindowSystemKind::Headless; }
    std::unique_ptr<WindowPeer> CreatePeer(Window& window, WindowPeer*, const RECT& rect, bool,
                                           std::wstring_view) override {
        return std::make_unique<HeadlessPeer>(window.Handle(), rect);
    }
    void Wake() override { WindowCore::Get().WakeLoop(); }
    void ScheduleTimers(std::uint64_t) override { WindowCore::Get().WakeLoop(); }
    bool PaintsFromQueue() const override { return true; }
    int MessageBox(Window*, std::wstring_view text, std::wstring_view caption, UINT type) override {
        MessageBoxes& boxes = Boxes();
        std::function<int(const testing::MessageBoxShown&)> script;
        testing::MessageBoxShown box{std::wstring(text), std::wstring(caption), type, 0};
        {
            std::lock_guard guard(boxes.lock);
            script = boxes.script;
            box.answer = boxes.answer != 0 ? boxes.answer : FirstButton(type);
        }
        // The script runs outside the lock: the box stays open while it lets time pass.
        if (script)
            box.answer = script(box);
        std::lock_guard guard(boxes.lock);
        boxes.shown.push_back(box);
        return box.answer;
    }
    void ShowSplash(const Image&) override {}
    void CloseSplash() override {}
    // Nobody is there to edit the values: the frame is accepted as it was offered.
    int PropertyFrame(Window*, POINT, std::wstring_view, std::vector<PropertyPage>&) override { return IDOK; }
    bool KeyDown(UINT virtualKey) const override {
        std::lock_guard guard(Held().lock);
        return Held().down.count(virtualKey) != 0;
    }
    COLORREF SysColor(int index) const override { return DefaultSysColor(index); }
    UINT DoubleClickTime() const override { return 500; }
    RECT ScreenRect() const override { return {0, 0, 1920, 1080}; }
    std::wstring ForeignFocusClass() const override { return {}; }
    bool Run(const std::function<bool()>& done, std::uint32_t timeoutMs) override {
        return WindowCore::Get().RunQueue(done, timeoutMs);
    }
    void Quit() override { WindowCore::Get().WakeLoop(); }
};

} // namespace

std::unique_ptr<WindowBackend> MakeHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

COLORREF DefaultSysColor(int index) {
    // The colours of a Windows 10 desktop in its default scheme.
    static constexpr COLORREF kColours[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
        RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
        RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
        RGB(240, 240, 240),
    };
    return index >= 0 && index < static_cast<int>(std::size(kColours)) ? kColours[index] : 0;
}

namespace testing {

void InjectMouse(Window& window, const MouseEvent& event) {
    if (WindowCore::Get().IsGuiThread())
        WindowCore::Get().DeliverMouse(window, event);
}

bool InjectKeyDown(UINT virtualKey) {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread())
        return false;
    const Window* focus = core.Focus();
    const MSG message{focus != nullptr ? focus->Handle() : nullptr, WM_KEYDOWN, virtualKey, 0,
                      static_cast<DWORD>(GetTickCount64()),         {0, 0}};
    return core.DeliverKey(message);
}

void SetKeyDown(UINT virtualKey, bool down) {
    std::lock_guard guard(Held().lock);
    if (down)
        Held().down.insert(virtualKey);
    else
        Held().down.erase(virtualKey);
}

void SetMessageBoxAnswer(int answer) {
    std::lock_guard guard(Boxes().lock);
    Boxes().answer = answer;
}

void SetMessageBoxScript(std::function<int(const MessageBoxShown&)> script) {
    std::lock_guard guard(Boxes().lock);
    Boxes().script = std::move(script);
}

std::vector<MessageBoxShown> TakeMessageBoxesShown() {
    std::lock_guard guard(Boxes().lock);
    return std::exchange(Boxes().shown, {});
}

std::vector<QueuedMessage> QueuedMessages(HWND window) {
    std::vector<QueuedMessage> queued;
    for (const auto& [message, wParam, lParam] : WindowCore::Get().QueuedFor(window))
        queued.push_back({static_cast<UINT>(message), static_cast<WPARAM>(wParam), lParam});
    return queued;
}

std::map<UINT_PTR, UINT> Timers(HWND window) {
    return WindowCore::Get().TimersOf(window);
}

} // namespace testing
} // namespace mx
