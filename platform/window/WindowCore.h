// The state the window layer keeps for the whole process, whichever window system runs: which handles are
// alive, the queue of posted messages, the timers, the windows waiting to be painted, and the GUI thread. One
// lock guards the handles, the queue, the timers, the paint marks and the key hook; the window tree itself
// (parents, children, rectangles) is touched on the GUI thread only.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowSystem.h"

namespace mx {

class WindowCore {
public:
    static WindowCore& Get();

    bool Start(WindowSystemChoice choice, std::string* error);
    void Stop();
    WindowSystemKind Kind() const;
    // Null while no window system runs. GUI thread: only Start and Stop change it, on that thread.
    WindowBackend* Backend() const { return backend_.get(); }
    // Any thread: the back end stays alive while the caller holds it, even when Stop runs meanwhile.
    std::shared_ptr<WindowBackend> SharedBackend() const;
    bool IsGuiThread() const;
    Window* Desktop() const { return desktop_.get(); }
    Window* MainWindow() const { return main_; }
    void SetMainWindow(Window* window) { main_ = window; }
    Window* Focus() const { return focus_; }
    void SetFocus(Window* window) { focus_ = window; }

    HWND Register(Window& window);
    // Forgets the handle with its queued messages, timers and paint mark.
    void Unregister(HWND handle);
    Window* Find(HWND handle) const;
    bool Exists(HWND handle) const;

    bool Post(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Deliver(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
    int DispatchPending(int limit);
    // GUI thread: the window object is deleted at the next dispatch, outside the handler that hands it
    // over.
    void DeleteLater(std::unique_ptr<Window> window);
    PumpResult Pump(HWND handle, int limit);

    bool SetTimer(HWND handle, UINT_PTR id, UINT periodMs);
    bool KillTimer(HWND handle, UINT_PTR id);
    // For tests: what is queued for a window and its timers.
    std::vector<std::array<std::intptr_t, 3>> QueuedFor(HWND handle) const;
    std::map<UINT_PTR, UINT> TimersOf(HWND handle) const;

    // Any thread.
    void MarkForPaint(HWND handle, bool erase);
    // Paints the window into its picture when it is marked or its picture does not fit its size any more.
    void PaintIfNeeded(Window& window);
    void UpdateNow(Window& window);
    WindowPeer* PeerOf(Window& window) const { return window.peer_.get(); }
    // What the window shows, from the window system.
    bool CapturePeer(Window& window, Image& picture) { return window.peer_->Capture(picture); }
    // Headless capture: the pictures of the window and its shown children, each clipped to its parent.
    bool Compose(Window& window, Image& picture);

    // Native input and size changes, the same for both window systems and for tests.
    void DeliverMouse(Window& window, const MouseEvent& event);
    bool DeliverKey(const MSG& message);
    void SetKeyHook(std::function<bool(const MSG&)> hook);
    void NativeResized(Window& window, int width, int height);
    // A child window that the toolkit moved itself (docking panes, notebook pages): rect in its native
    // parent's client coordinates.
    void NativeMoved(Window& window, const RECT& rect);

    // The loop of a window system without a loop of its own.
    bool RunQueue(const std::function<bool()>& done, std::uint32_t timeoutMs);
    void RequestQuit(int code);
    bool QuitRequested() const;
    // Taken by the loop that stops.
    std::optional<int> TakeQuit();
    void WakeLoop() { wake_.notify_all(); }

private:
    WindowCore() = default;

    struct Timer {
        HWND window;
        UINT_PTR id;
        UINT periodMs;
        std::uint64_t due;
    };
    struct Item {
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    // The next thing to dispatch for the window and its children (any window when null): a posted message,
    // then a due timer, then (headless) a paint.
    std::optional<Item> Next(HWND within);
    bool Covers(HWND within, HWND handle) const;
    void Paint(Window& window, bool erase);
    void RescheduleTimers();
    std::uint64_t EarliestDueLocked() const;

    std::shared_ptr<WindowBackend> backend_; // written under lock_
    std::atomic<std::thread::id> guiThread_;
    std::unique_ptr<Window> desktop_;
    Window* main_ = nullptr;
    Window* focus_ = nullptr;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::unordered_map<HWND, Window*> windows_;
    std::uintptr_t lastHandle_ = 0;
    std::deque<Item> posted_;
    // Window objects to delete at the next dispatch; GUI thread only.
    std::vector<std::unique_ptr<Window>> released_;
    std::vector<Timer> timers_;
    std::map<HWND, bool> marked_; // windows to paint, whether to erase first
    std::set<HWND> forDisplay_;   // marks made off the GUI thread that the display has not been asked for
    std::function<bool(const MSG&)> keyHook_;
    std::optional<int> quit_;
};

} // namespace mx
