/*
 * Runs the message side of the window layer: it gives out handles, keeps posted messages, timers
 * and paint marks, and turns them into calls of Window handlers on the GUI thread. Start chooses
 * the back end and has to succeed before anything can be posted, timed or painted; Stop undoes it.
 * The tables shared between threads are guarded by lock_, and a change made on another thread
 * wakes the back end. DispatchPending and Pump then take one item at a time from Next and pass it
 * to Deliver, with lock_ released so that handlers can post, set timers or destroy windows.
 */
#include "platform/window/WindowCore.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"

namespace mx {
namespace {

// Stands for no timer and for no deadline alike: as the largest value it loses every std::min
// against a real time.
constexpr std::uint64_t kNoTimer = std::numeric_limits<std::uint64_t>::max();
// A period of 0 would leave a timer due again at once, and DispatchPending would not run out of
// items.
constexpr UINT kMinimumTimerMs = 10;

// The window that stands for the screen: never shown, so that what is made under it waits for a real parent.
class DesktopWindow final : public Window {
public:
    // The class name Windows gives its own desktop window.
    std::wstring ClassName() const override { return L"#32769"; }
    bool OnEraseBackground(DrawContext&) override { return true; }
};

// Looks at the environment only, and a variable set to an empty text counts as unset. Opening the
// display can still fail in MakeDisplayBackend.
bool HasDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

} // namespace

WindowCore& WindowCore::Get() {
    // Never destroyed: window objects that outlive main still find it.
    static WindowCore* core = new WindowCore;
    return *core;
}

bool WindowCore::Start(WindowSystemChoice choice, std::string* error) {
    if (backend_) {
        // A second Start changes nothing and only answers whether the running system suits the
        // choice. With a headless one running, Display compares true with false and is refused;
        // Headless compares false with false and fits.
        const bool fits =
            choice == WindowSystemChoice::Automatic ||
            (choice == WindowSystemChoice::Display) == (backend_->Kind() == WindowSystemKind::Display);
        if (!fits && error != nullptr)
            *error = "another window system runs already";
        return fits;
    }
    std::shared_ptr<WindowBackend> backend;
    std::string reason;
    if (choice != WindowSystemChoice::Headless) {
        if (!HasDisplay())
            reason = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        else
            backend = MakeDisplayBackend(reason);
        // Only an explicit Display fails here; Automatic goes on to the headless back end and
        // reports why.
        if (!backend && choice == WindowSystemChoice::Display) {
            if (error != nullptr)
                *error = reason;
            return false;
        }
        if (!backend)
            ReportEvent("Murvex", EventType::Information, "windows run headless: " + reason);
    }
    if (!backend)
        backend = MakeHeadlessBackend();
    // The toolkit may have set the locale from the environment; fixed formats need the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    {
        std::lock_guard guard(lock_);
        backend_ = backend;
    }
    // Has to come after backend_ is set and before the desktop window is made: creating a window
    // is refused without a running window system or off the GUI thread.
    guiThread_ = std::this_thread::get_id();
    desktop_ = std::make_unique<DesktopWindow>();
    desktop_->CreateTopLevel(L"", backend->ScreenRect(), 0);
    return true;
}

void WindowCore::Stop() {
    if (!backend_ || !IsGuiThread())
        return;
    // The pointers are copied out first because destroying a window removes it from windows_,
    // which would upset a loop over the map, and Unregister needs lock_ itself.
    std::vector<Window*> topLevel;
    {
        std::lock_guard guard(lock_);
        for (const auto& [handle, window] : windows_)
            if (window->Parent() == nullptr && window != desktop_.get())
                topLevel.push_back(window);
    }
    for (Window* window : topLevel)
        window->Destroy();
    // The swap empties released_ before the objects are deleted, so a destructor that calls
    // DeleteLater appends to an intact vector.
    std::vector<std::unique_ptr<Window>>().swap(released_);
    desktop_.reset();
    main_ = nullptr;
    focus_ = nullptr;
    backend_->ScheduleTimers(kNoTimer);
    // Lives until the function returns, so the back end is let go after lock_ is released. A
    // thread that copied the pointer earlier keeps the back end alive until it is done.
    std::shared_ptr<WindowBackend> ending;
    {
        std::lock_guard guard(lock_);
        posted_.clear();
        timers_.clear();
        marked_.clear();
        forDisplay_.clear();
        // A quit request left over would end the loop of the next Start at once.
        quit_.reset();
        ending = std::move(backend_);
    }
    guiThread_ = std::thread::id();
}

std::shared_ptr<WindowBackend> WindowCore::SharedBackend() const {
    std::lock_guard guard(lock_);
    return backend_;
}

WindowSystemKind WindowCore::Kind() const {
    const std::shared_ptr<WindowBackend> backend = SharedBackend();
    return backend ? backend->Kind() : WindowSystemKind::None;
}

bool WindowCore::IsGuiThread() const {
    return guiThread_.load() == std::this_thread::get_id();
}

HWND WindowCore::Register(Window& window) {
    std::lock_guard guard(lock_);
    // Handles are never used again, so a stale one never reaches a later window.
    const HWND handle = reinterpret_cast<HWND>(++lastHandle_);
    windows_[handle] = &window;
    return handle;
}

// Clears the handle from each table that Next and DispatchPending read, so nothing queued comes up
// for a window that is gone.
void WindowCore::Unregister(HWND handle) {
    std::lock_guard guard(lock_);
    windows_.erase(handle);
    std::erase_if(posted_, [handle](const Item& item) { return item.window == handle; });
    std::erase_if(timers_, [handle](const Timer& timer) { return timer.window == handle; });
    marked_.erase(handle);
    forDisplay_.erase(handle);
}

// The pointer outlives the lock, so it is dependable on the GUI thread, where windows are
// destroyed, and not elsewhere.
Window* WindowCore::Find(HWND handle) const {
    std::lock_guard guard(lock_);
    const auto found = windows_.find(handle);
    return found == windows_.end() ? nullptr : found->second;
}

bool WindowCore::Exists(HWND handle) const {
    return handle != nullptr && Find(handle) != nullptr;
}

bool WindowCore::Post(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<WindowBackend> backend;
    {
        std::lock_guard guard(lock_);
        if (!backend_ || windows_.find(handle) == windows_.end())
            return false;
        posted_.push_back({handle, message, wParam, lParam});
        backend = backend_;
    }
    // Called on the copied pointer after unlocking, so a Stop in between cannot delete the back
    // end under the call.
    backend->Wake();
    return true;
}

// The handler may destroy the window, so callers do not use the window afterwards without checking
// its handle.
LRESULT WindowCore::Deliver(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // lParam carries the width in its low word and the height in its high word: 0x01E00280
        // gives 640 by 480.
        window.OnSize(LOWORD(static_cast<WPARAM>(lParam)), HIWORD(static_cast<WPARAM>(lParam)));
        return 0;
    case WM_PAINT:
        PaintIfNeeded(window);
        return 0;
    case WM_TIMER:
        window.OnTimer(wParam);
        return 0;
    case WM_COMMAND:
        return window.OnCommand(LOWORD(wParam)) ? 1 : 0;
    case WM_CLOSE:
        window.OnClose();
        return 0;
    default:
        return window.OnMessage(message, wParam, lParam);
    }
}

// True when handle is within itself or lies below it in the parent chain; a null within covers
// everything. Reads windows_ directly, so the caller holds lock_.
bool WindowCore::Covers(HWND within, HWND handle) const {
    if (within == nullptr || within == handle)
        return true;
    const auto found = windows_.find(handle);
    if (found == windows_.end())
        return false;
    for (Window* up = found->second->Parent(); up != nullptr; up = up->Parent())
        if (up->Handle() == within)
            return true;
    return false;
}

// Posted messages come first, then the timer that has been due longest, then paint marks. Messages
// for windows outside within stay queued in their order.
std::optional<WindowCore::Item> WindowCore::Next(HWND within) {
    std::lock_guard guard(lock_);
    for (auto item = posted_.begin(); item != posted_.end(); ++item) {
        if (Covers(within, item->window)) {
            const Item taken = *item;
            posted_.erase(item);
            return taken;
        }
    }
    const std::uint64_t now = GetClock().TickMs();
    Timer* due = nullptr;
    for (Timer& timer : timers_)
        if (timer.due <= now && (due == nullptr || timer.due < due->due) && Covers(within, timer.window))
            due = &timer;
    if (due != nullptr) {
        // Counts from now, not from the missed time: a 100 ms timer due at 1000 but read at 1350
        // fires once and is next due at 1450.
        due->due = now + due->periodMs;
        return Item{due->window, WM_TIMER, due->id, 0};
    }
    if (backend_->PaintsFromQueue()) {
        // The mark stays in the table here; PaintIfNeeded removes it when the item is delivered.
        for (const auto& [handle, erase] : marked_)
            if (Covers(within, handle))
                return Item{handle, WM_PAINT, 0, 0};
    }
    return std::nullopt;
}

// Lets a handler give up the object it is running in: the object lives until DispatchPending next
// starts, and Wake brings that about soon.
void WindowCore::DeleteLater(std::unique_ptr<Window> window) {
    if (!window || !IsGuiThread())
        return;
    released_.push_back(std::move(window));
    if (backend_)
        backend_->Wake();
}

// Answers how many items were taken, at most limit. Items posted by the handlers themselves are
// dispatched in the same call.
int WindowCore::DispatchPending(int limit) {
    if (!IsGuiThread())
        return 0;
    // No handler of these windows runs now: this is the loop itself.
    std::vector<std::unique_ptr<Window>>().swap(released_);
    int dispatched = 0;
    while (dispatched < limit) {
        const std::optional<Item> item = Next(nullptr);
        if (!item)
            break;
        if (Window* window = Find(item->window))
            Deliver(*window, item->message, item->wParam, item->lParam);
        ++dispatched;
    }
    if (backend_ && !backend_->PaintsFromQueue()) {
        // Marks made on other threads reach the display here, each once: a mark that stays because its window
        // is hidden, or because the toolkit paints it, is not asked for again, which would repaint without
        // end.
        std::vector<Window*> marked;
        {
            std::lock_guard guard(lock_);
            // Only the pointers are gathered under the lock; the peers are called after it is
            // released, so a back end that paints at once can take it again.
            for (const HWND handle : forDisplay_)
                if (const auto found = windows_.find(handle); found != windows_.end())
                    marked.push_back(found->second);
            forDisplay_.clear();
        }
        for (Window* window : marked)
            window->peer_->RequestPaint();
    }
    // Next has moved the due times of the timers that fired, so the back end needs the new
    // earliest one.
    RescheduleTimers();
    return dispatched;
}

// Dispatches for one window and its descendants only, and ends when that window is destroyed.
// released_ is left alone, since a handler of a window waiting there may be what called Pump.
PumpResult WindowCore::Pump(HWND handle, int limit) {
    if (!IsGuiThread())
        return PumpResult::Done;
    int dispatched = 0;
    while (dispatched < limit && Exists(handle)) {
        const std::optional<Item> item = Next(handle);
        if (!item)
            break;
        // The item is already out of the queue and is not delivered: the caller learns of it by
        // Cancelled alone, for OK as well. Only the low word counts, so a wParam of 0x00010002 is
        // still IDCANCEL.
        if (item->message == WM_CLOSE || (item->message == WM_COMMAND &&
                                          (LOWORD(item->wParam) == IDOK || LOWORD(item->wParam) == IDCANCEL)))
            return PumpResult::Cancelled;
        if (Window* window = Find(item->window))
            Deliver(*window, item->message, item->wParam, item->lParam);
        ++dispatched;
    }
    RescheduleTimers();
    return PumpResult::Done;
}

bool WindowCore::SetTimer(HWND handle, UINT_PTR id, UINT periodMs) {
    {
        std::lock_guard guard(lock_);
        if (!backend_ || windows_.find(handle) == windows_.end())
            return false;
        const UINT period = std::max(periodMs, kMinimumTimerMs);
        const std::uint64_t due = GetClock().TickMs() + period;
        auto found = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& timer) {
            return timer.window == handle && timer.id == id;
        });
        // Setting an id again replaces its entry and starts the period afresh, which keeps ids
        // unique within a window.
        if (found != timers_.end())
            *found = {handle, id, period, due};
        else
            timers_.push_back({handle, id, period, due});
    }
    // Outside the block above because it takes lock_ itself.
    RescheduleTimers();
    return true;
}

// The back end keeps the time it was last given until the next RescheduleTimers.
bool WindowCore::KillTimer(HWND handle, UINT_PTR id) {
    std::lock_guard guard(lock_);
    return std::erase_if(timers_,
                         [&](const Timer& timer) { return timer.window == handle && timer.id == id; }) > 0;
}

// Message, wParam and lParam in posting order. Due timers and paint marks do not appear, as Next
// makes their items only when asked.
std::vector<std::array<std::intptr_t, 3>> WindowCore::QueuedFor(HWND handle) const {
    std::lock_guard guard(lock_);
    std::vector<std::array<std::intptr_t, 3>> queued;
    for (const Item& item : posted_)
        if (item.window == handle)
            queued.push_back({static_cast<std::intptr_t>(item.message),
                              static_cast<std::intptr_t>(item.wParam), item.lParam});
    return queued;
}

std::map<UINT_PTR, UINT> WindowCore::TimersOf(HWND handle) const {
    std::lock_guard guard(lock_);
    std::map<UINT_PTR, UINT> periods;
    for (const Timer& timer : timers_)
        if (timer.window == handle)
            periods[timer.id] = timer.periodMs;
    return periods;
}

// The caller holds lock_; without timers the answer is kNoTimer.
std::uint64_t WindowCore::EarliestDueLocked() const {
    std::uint64_t earliest = kNoTimer;
    for (const Timer& timer : timers_)
        earliest = std::min(earliest, timer.due);
    return earliest;
}

void WindowCore::RescheduleTimers() {
    std::uint64_t earliest = kNoTimer;
    std::shared_ptr<WindowBackend> backend;
    {
        std::lock_guard guard(lock_);
        if (!backend_)
            return;
        earliest = EarliestDueLocked();
        backend = backend_;
    }
    // ScheduleTimers belongs to the GUI thread. Another thread only wakes the loop, whose
    // DispatchPending comes back here.
    if (IsGuiThread())
        backend->ScheduleTimers(earliest);
    else
        backend->Wake();
}

void WindowCore::MarkForPaint(HWND handle, bool erase) {
    Window* window = nullptr;
    std::shared_ptr<WindowBackend> backend;
    {
        std::lock_guard guard(lock_);
        const auto found = windows_.find(handle);
        if (!backend_ || found == windows_.end())
            return;
        // A wish to erase sticks until the paint: Invalidate(true) followed by Invalidate(false)
        // still erases.
        marked_[handle] = marked_[handle] || erase;
        window = found->second;
        backend = backend_;
        // Peers may be called on the GUI thread only, so the request waits here for
        // DispatchPending.
        if (!IsGuiThread() && !backend_->PaintsFromQueue())
            forDisplay_.insert(handle);
    }
    if (!IsGuiThread())
        backend->Wake();
    else if (!backend->PaintsFromQueue())
        window->peer_->RequestPaint();
}

void WindowCore::Paint(Window& window, bool erase) {
    const RECT client = window.ClientRect();
    if (client.right <= 0 || client.bottom <= 0) {
        window.picture_.Destroy();
        return;
    }
    // A new picture holds nothing of the old content, so the background is drawn even if the mark
    // did not ask for it.
    if (window.picture_.Width() != client.right || window.picture_.Height() != client.bottom) {
        if (!window.picture_.Create(client.right, client.bottom, 32))
            return;
        erase = true;
    }
    DrawContext dc(window.picture_);
    if (erase)
        window.OnEraseBackground(dc);
    window.OnPaint(dc);
}

void WindowCore::PaintIfNeeded(Window& window) {
    bool marked = false, erase = false;
    {
        std::lock_guard guard(lock_);
        const auto found = marked_.find(window.Handle());
        if (found != marked_.end()) {
            marked = true;
            erase = found->second;
            // Removed before painting, so that an Invalidate made by OnPaint leaves a new mark
            // instead of being lost.
            marked_.erase(found);
        }
    }
    const RECT client = window.ClientRect();
    const bool fits = window.picture_.Width() == client.right && window.picture_.Height() == client.bottom;
    if (marked || !fits)
        Paint(window, erase);
}

void WindowCore::UpdateNow(Window& window) {
    if (backend_->PaintsFromQueue())
        PaintIfNeeded(window);
    else
        window.peer_->PaintNow();
}

// Builds the window with its visible children in a separate picture, leaving picture_ without
// them. Later children cover earlier ones, and a child that cannot be composed, such as one of no
// size, is left out.
bool WindowCore::Compose(Window& window, Image& picture) {
    PaintIfNeeded(window);
    const RECT client = window.ClientRect();
    if (window.picture_.IsNull() || !picture.Create(client.right, client.bottom, 32))
        return false;
    DrawContext dc(picture);
    dc.BitBlt(0, 0, client.right, client.bottom, window.picture_, 0, 0);
    for (Window* child : window.Children()) {
        Image part;
        if (child->visible_ && Compose(*child, part))
            dc.BitBlt(child->rect_.left, child->rect_.top, part.Width(), part.Height(), part, 0, 0);
    }
    return true;
}

void WindowCore::DeliverMouse(Window& window, const MouseEvent& event) {
    if (!window.IsEnabled() || window.Handle() == nullptr)
        return;
    if (event.action == MouseAction::Move && window.toolTipsEnabled_) {
        ToolHit hit = window.OnToolHitTest(event.point);
        // A negative id means no tool. Going from tool 3 to 3 changes nothing; going from 3 to -1
        // clears the text and removes the tip.
        if (hit.id != window.toolId_) {
            window.toolId_ = hit.id;
            window.toolTip_ = hit.id >= 0 ? std::move(hit.text) : std::wstring();
            window.peer_->SetToolTip(window.toolTip_);
        }
    }
    // A release of the right button that OnMouse leaves unhandled goes on as WM_CONTEXTMENU.
    if (window.OnMouse(event) || event.action != MouseAction::RightUp)
        return;
    const POINT screen = window.ClientToScreen(event.point);
    // Each coordinate is cut to 16 bits: x = -8 travels as 0xFFF8, so receivers must read the
    // words as signed.
    const LPARAM where = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
    const HWND clicked = window.Handle();
    // Climbs the parents until one answers non-zero. A handler may destroy the clicked window,
    // after which target can no longer be followed; the handle saved beforehand tells.
    for (Window* target = &window; target != nullptr && Exists(clicked); target = target->Parent())
        if (Deliver(*target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(clicked), where) != 0)
            return;
}

// The hook is copied under the lock and called without it, so it may itself call SetKeyHook.
// Without a hook the key counts as unhandled.
bool WindowCore::DeliverKey(const MSG& message) {
    std::function<bool(const MSG&)> hook;
    {
        std::lock_guard guard(lock_);
        hook = keyHook_;
    }
    return hook && hook(message);
}

void WindowCore::SetKeyHook(std::function<bool(const MSG&)> hook) {
    std::lock_guard guard(lock_);
    keyHook_ = std::move(hook);
}

// Takes over a size the native side already has, so nothing is sent back to the peer. A report of
// the known size stops here and causes no second OnSize.
void WindowCore::NativeResized(Window& window, int width, int height) {
    const RECT& rect = window.rect_;
    if (rect.right - rect.left == width && rect.bottom - rect.top == height)
        return;
    window.rect_.right = rect.left + width;
    window.rect_.bottom = rect.top + height;
    window.OnSize(width, height);
    window.Invalidate(true);
}

void WindowCore::NativeMoved(Window& window, const RECT& rect) {
    const RECT old = window.rect_;
    if (old.left == rect.left && old.top == rect.top && old.right == rect.right && old.bottom == rect.bottom)
        return;
    window.rect_ = rect;
    // A move alone needs neither OnSize nor a repaint: from (10, 10, 110, 60) to (30, 10, 130, 60)
    // the size stays 100 by 50.
    if (old.right - old.left != rect.right - rect.left || old.bottom - old.top != rect.bottom - rect.top) {
        window.OnSize(rect.right - rect.left, rect.bottom - rect.top);
        window.Invalidate(true);
    }
}

// Without done there is no deadline and the loop runs until a quit request.
bool WindowCore::RunQueue(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    const std::uint64_t deadline = done ? GetClock().TickMs() + timeoutMs : kNoTimer;
    for (;;) {
        DispatchPending(std::numeric_limits<int>::max());
        if (done && done())
            return true;
        // Held from these checks into the wait, so that work arriving in between is seen by the
        // wait's condition and not slept through.
        std::unique_lock guard(lock_);
        if (quit_)
            return done ? done() : true;
        const std::uint64_t now = GetClock().TickMs();
        if (now >= deadline)
            return done ? done() : false;
        // Sleeps until the deadline or the next timer, whichever is earlier. At 5000 with a timer
        // due at 5040 the wait is 40; for one due at 4990 the inner min makes it 0 instead of
        // wrapping around. The cap keeps a very long wait from reading as INFINITE.
        const std::uint64_t until = std::min(deadline, EarliestDueLocked());
        const std::uint32_t wait = until == kNoTimer ? INFINITE
                                                     : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                                           until - std::min(until, now), INFINITE - 1));
        GetClock().WaitFor(guard, wake_, wait, [&] {
            return quit_.has_value() || !posted_.empty() || !marked_.empty() ||
                   EarliestDueLocked() <= GetClock().TickMs();
        });
    }
}

void WindowCore::RequestQuit(int code) {
    {
        std::lock_guard guard(lock_);
        // Stays set until TakeQuit or Stop, so nested loops all end on one request.
        quit_ = code;
    }
    wake_.notify_all();
}

bool WindowCore::QuitRequested() const {
    std::lock_guard guard(lock_);
    return quit_.has_value();
}

// Reads and clears in one step, so the next loop can run again.
std::optional<int> WindowCore::TakeQuit() {
    std::lock_guard guard(lock_);
    return std::exchange(quit_, std::nullopt);
}

} // namespace mx
