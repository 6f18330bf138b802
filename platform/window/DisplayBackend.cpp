// The display back end: every layer window is a native wxWidgets window (GTK 3), painted from the picture the
// layer window drew; the layer's queue is drained from the wxWidgets loop.
#include <cairo.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/graphics.h>
#include <wx/msgdlg.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splash.h>
#include <wx/textentry.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <unordered_set>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/window/NativeOwner.h"
#include "platform/window/NativeWindow.h"
#include "platform/window/WindowCore.h"

namespace mx {

// Shows a picture drawn by the layer; its rows are bottom-up in memory.
bool Present(wxDC& dc, const Image& picture, int x, int y) {
    // Drawing goes straight to cairo, so a DC without a graphics context behind it cannot be used
    // and gives false.
    wxGraphicsContext* graphics = dc.GetGraphicsContext();
    if (picture.IsNull() || graphics == nullptr)
        return false;
    auto* cr = static_cast<cairo_t*>(graphics->GetNativeContext());
    if (cr == nullptr)
        return false;
    // The surface borrows the picture's memory without copying it; the const_cast only serves
    // cairo's signature, as the surface is used as a source alone. CAIRO_FORMAT_RGB24 takes four
    // bytes a pixel, so the picture must have 32 bits a pixel.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(picture.Bits()), CAIRO_FORMAT_RGB24,
                                            picture.Width(), picture.Height(), picture.Stride());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t flip;
    // A pattern matrix leads from the target to the source: source x is target x - x, source y is
    // height + y - target y. For a picture 100 high at y 0, the centre of the top target row, 0.5,
    // reads 99.5, the last row in memory, which is the top of the picture.
    cairo_matrix_init(&flip, 1, 0, 0, -1, -x, picture.Height() + y);
    cairo_pattern_set_matrix(pattern, &flip);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, x, y, picture.Width(), picture.Height());
    cairo_fill(cr);
    cairo_restore(cr);
    // The pattern holds a reference to the surface, and cairo_restore has already dropped the one
    // held by the context. Releasing both here keeps cairo from pointing at the picture's memory
    // after the return.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
    return true;
}

namespace {

// Carries no data: its arrival on the GUI thread is the whole message, and makes LayerApp drain
// the layer's queue.
wxDEFINE_EVENT(kDrainQueue, wxThreadEvent);

// The due time that means no timer is waiting; ScheduleTimers stops the native timer on it.
constexpr std::uint64_t kNoTimer = std::numeric_limits<std::uint64_t>::max();

// The native windows that stand for layer windows; the focus in any other is a foreign one. GUI thread.
std::unordered_set<const wxWindow*>& LayerNatives() {
    static std::unordered_set<const wxWindow*> natives;
    return natives;
}

// Letters and digits have the same codes on both sides once letters are upper case, so 'a' (97)
// becomes 'A' (65). Keypad digits and function keys run in the same order in both sets and are
// shifted by their distance from the first, so F5 is VK_F1 + 4. A result of 0 means no virtual
// key, and FilterEvent then leaves the key alone.
UINT VirtualKey(int code) {
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        return static_cast<UINT>(code);
    if (code >= 'a' && code <= 'z')
        return static_cast<UINT>(code - 'a' + 'A');
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9)
        return VK_NUMPAD0 + static_cast<UINT>(code - WXK_NUMPAD0);
    if (code >= WXK_F1 && code <= WXK_F24)
        return VK_F1 + static_cast<UINT>(code - WXK_F1);
    switch (code) {
    case WXK_BACK:
        return VK_BACK;
    case WXK_TAB:
        return VK_TAB;
    case WXK_RETURN:
    // Both Return keys become VK_RETURN, so the layer cannot tell them apart.
    case WXK_NUMPAD_ENTER:
        return VK_RETURN;
    case WXK_ESCAPE:
        return VK_ESCAPE;
    case WXK_SPACE:
        return VK_SPACE;
    case WXK_LEFT:
        return VK_LEFT;
    case WXK_UP:
        return VK_UP;
    case WXK_RIGHT:
        return VK_RIGHT;
    case WXK_DOWN:
        return VK_DOWN;
    case WXK_DELETE:
        return VK_DELETE;
    default:
        return code > 0 && code < 128 ? static_cast<UINT>(code) : 0;
    }
}

// The toolkit's code of a virtual key, 0 for keys the layer does not know.
int WxKeyCode(UINT virtualKey) {
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9'))
        return static_cast<int>(virtualKey);
    // Covers fewer keys than VirtualKey does; for a key that gives 0 here, KeyDown answers false.
    switch (virtualKey) {
    case VK_BACK:
        return WXK_BACK;
    case VK_TAB:
        return WXK_TAB;
    case VK_RETURN:
        return WXK_RETURN;
    case VK_ESCAPE:
        return WXK_ESCAPE;
    case VK_SPACE:
        return WXK_SPACE;
    case VK_LEFT:
        return WXK_LEFT;
    case VK_UP:
        return WXK_UP;
    case VK_RIGHT:
        return WXK_RIGHT;
    case VK_DOWN:
        return WXK_DOWN;
    case VK_DELETE:
        return WXK_DELETE;
    default:
        return 0;
    }
}

// Null while no layer window has the focus; the key hook is then still asked, with a message that
// names no window.
HWND HandleOfFocus() {
    const Window* focus = WindowCore::Get().Focus();
    return focus != nullptr ? focus->Handle() : nullptr;
}

// Joins the wxWidgets loop to the layer: kDrainQueue events from Wake end in Drain, and key
// presses are offered to the layer before the toolkit hands them out.
class LayerApp final : public wxApp {
public:
    bool OnInit() override {
        // The toolkit's own debug lines (its focus bookkeeping and the like) are no news for an operator.
        wxLog::SetLogLevel(wxLOG_Info);
        Bind(kDrainQueue, [](wxThreadEvent&) { Drain(); });
        return true;
    }

    // Key presses reach the layer's key hook before any window.
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_KEY_DOWN) {
            const auto& key = static_cast<const wxKeyEvent&>(event);
            const MSG message{HandleOfFocus(),
                              WM_KEYDOWN,
                              VirtualKey(key.GetKeyCode()),
                              0,
                              static_cast<DWORD>(key.GetTimestamp()),
                              {key.GetX(), key.GetY()}};
            // Event_Processed stops the key here, so no wxEVT_CHAR follows and no text field sees
            // the character. An untranslated or refused key takes its normal way.
            if (message.wParam != 0 && WindowCore::Get().DeliverKey(message))
                return Event_Processed;
        }
        return Event_Skip;
    }

    static void Drain();
    // True while a drain event is on its way, so that many calls of Wake from several threads put
    // just one event in the toolkit's queue.
    static std::atomic<bool> drainQueued;
};

std::atomic<bool> LayerApp::drainQueued{false};

void LayerApp::Drain() {
    // Cleared before the messages are dispatched: one posted meanwhile then queues a new drain
    // event. Cleared afterwards, it could wipe out that request and leave the message waiting.
    drainQueued = false;
    WindowCore& core = WindowCore::Get();
    core.DispatchPending(std::numeric_limits<int>::max());
    // A quit asked for on another thread ends the loop here, on the GUI thread.
    if (core.QuitRequested())
        if (WindowBackend* backend = core.Backend())
            backend->Quit();
}

// Fires once for each StartOnce in ScheduleTimers and lets the layer's queue deliver what has come
// due.
class TimerTick final : public wxTimer {
public:
    void Notify() override { WindowCore::Get().DispatchPending(std::numeric_limits<int>::max()); }
};

MouseEvent Translate(const wxMouseEvent& native, MouseAction action) {
    MouseEvent event;
    event.action = action;
    event.point = {native.GetX(), native.GetY()};
    event.keys = (native.LeftIsDown() ? MK_LBUTTON : 0) | (native.RightIsDown() ? MK_RBUTTON : 0) |
                 (native.MiddleIsDown() ? MK_MBUTTON : 0) | (native.ShiftDown() ? MK_SHIFT : 0) |
                 (native.ControlDown() ? MK_CONTROL : 0);
    if (action == MouseAction::Wheel) {
        // Scales the rotation to 120 for one notch: a rotation of -30 with a delta of 30 gives
        // -120. A device that reports no delta is taken to use 120, which also avoids dividing by
        // zero.
        const int delta = native.GetWheelDelta() > 0 ? native.GetWheelDelta() : 120;
        event.wheelDelta = native.GetWheelRotation() * 120 / delta;
    }
    return event;
}

// Stands between one layer window and one native window. The toolkit may destroy the native window
// first, for instance along with its parent; native_ is then null, and the calls that need it do
// nothing or answer with a neutral value.
class NativePeer final : public WindowPeer {
public:
    NativePeer(HWND handle, wxWindow* parent, const RECT& rect, bool visible, std::wstring_view title)
        : handle_(handle), topLevel_(parent == nullptr) {
        // An empty or inverted rectangle still gives a window of one pixel.
        const int width = std::max(1, static_cast<int>(rect.right - rect.left));
        const int height = std::max(1, static_cast<int>(rect.bottom - rect.top));
        if (topLevel_) {
            auto* frame = new wxFrame(nullptr, wxID_ANY, wxString(std::wstring(title)),
                                      wxPoint(rect.left, rect.top), wxDefaultSize, wxDEFAULT_FRAME_STYLE);
            // The rectangle's size is meant for the client area, so it is set apart from the
            // constructor, where a size would include the frame's decorations.
            frame->SetClientSize(width, height);
            native_ = frame;
        } else {
            // wxWANTS_CHARS brings Tab and Return to the window as characters instead of leaving
            // them to the toolkit's own navigation; Edit depends on getting both.
            native_ = new wxWindow(parent, wxID_ANY, wxPoint(rect.left, rect.top), wxSize(width, height),
                                   wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS);
        }
        // Keeps the toolkit from erasing the background first, as the paint handler covers the
        // area with the picture.
        native_->SetBackgroundStyle(wxBG_STYLE_PAINT);
        LayerNatives().insert(native_);
        Bind();
        // Shown last, so that the events this sets off find their handlers bound.
        native_->Show(visible);
    }

    ~NativePeer() override {
        if (native_ == nullptr)
            return;
        LayerNatives().erase(native_);
        // Destroy may delete a top-level window only later, at idle time. Without the Unbind, its
        // destroy event would then call into this peer after it is gone.
        native_->Unbind(wxEVT_DESTROY, &NativePeer::OnNativeDestroyed, this);
        native_->Destroy();
    }

    NativePeer(const NativePeer&) = delete;
    NativePeer& operator=(const NativePeer&) = delete;

    wxWindow* Native() const { return native_; }

    void SetBounds(const RECT& rect) override {
        if (native_ == nullptr)
            return;
        const int width = std::max(0, static_cast<int>(rect.right - rect.left));
        const int height = std::max(0, static_cast<int>(rect.bottom - rect.top));
        if (topLevel_) {
            native_->SetPosition(wxPoint(rect.left, rect.top));
            native_->SetClientSize(width, height);
        } else {
            // The flag makes -1 a real coordinate; without it the toolkit would read -1 as "leave
            // this value as it is".
            native_->SetSize(rect.left, rect.top, width, height, wxSIZE_ALLOW_MINUS_ONE);
        }
    }
    void SetVisible(bool visible) override {
        if (native_ != nullptr)
            native_->Show(visible);
    }
    void SetParent(WindowPeer* parent) override {
        auto* native = dynamic_cast<NativePeer*>(parent);
        // A parent of another peer kind, or one whose native window is gone, leaves the window
        // where it is.
        if (native_ != nullptr && native != nullptr && native->native_ != nullptr)
            native_->Reparent(native->native_);
    }
    void RequestPaint() override {
        if (native_ != nullptr)
            native_->Refresh(false);
    }
    void PaintNow() override {
        if (native_ == nullptr)
            return;
        // Update paints only areas already marked, so Refresh must come first.
        native_->Refresh(false);
        native_->Update();
    }
    POINT ScreenOrigin() const override {
        if (native_ == nullptr)
            return {0, 0};
        const wxPoint origin = native_->ClientToScreen(wxPoint(0, 0));
        return {origin.x, origin.y};
    }
    bool Capture(Image& picture) override;
    void SetToolTip(const std::wstring& text) override {
        if (native_ == nullptr)
            return;
        if (text.empty())
            native_->UnsetToolTip();
        else
            native_->SetToolTip(wxString(text));
    }
    void SetFocus() override {
        if (native_ != nullptr)
            native_->SetFocus();
    }
    double ContentScale() const override {
        return native_ != nullptr ? native_->GetContentScaleFactor() : 1.0;
    }
    void* NativeHandle() const override { return native_; }
    // While set, the size and move handlers report the toolkit's bounds to the layer through
    // NativeMoved; otherwise a child's bounds come from the layer alone.
    void FollowNativeLayout(bool follow) override { followsNative_ = follow; }
    bool PlacedByToolkit() const override { return followsNative_; }
    void SetTitle(const std::wstring& title) override {
        // Only top-level windows have a title; the cast gives null for a child and for a native
        // window already gone.
        if (auto* frame = dynamic_cast<wxTopLevelWindow*>(native_))
            frame->SetTitle(wxString(title));
    }

private:
    // The handlers reach the layer window through its handle, so that a native window that outlives its
    // layer window (top-level windows go at the next idle time) finds nothing to call.
    void Bind() {
        wxWindow* native = native_;
        const HWND handle = handle_;
        const bool topLevel = topLevel_;
        native->Bind(wxEVT_DESTROY, &NativePeer::OnNativeDestroyed, this);
        native->Bind(wxEVT_PAINT, [native, handle](wxPaintEvent&) {
            // Made even when the layer window is gone, because wxWidgets requires a paint handler
            // to create its wxPaintDC.
            wxPaintDC dc(native);
            if (Window* window = WindowCore::Get().Find(handle)) {
                // Brings the picture up to date before it is shown, so a paint event never needs a
                // separate message from the layer's queue.
                WindowCore::Get().PaintIfNeeded(*window);
                Present(dc, window->Picture(), 0, 0);
            }
        });
        // The size and move handlers read the peer only after Find has found the layer window.
        // This holds as long as no layer window can be found by its handle once its peer is gone.
        NativePeer* peer = this;
        native->Bind(wxEVT_SIZE, [native, handle, topLevel, peer](wxSizeEvent& event) {
            event.Skip();
            Window* window = WindowCore::Get().Find(handle);
            if (window == nullptr)
                return;
            if (topLevel) {
                const wxSize client = native->GetClientSize();
                WindowCore::Get().NativeResized(*window, client.x, client.y);
            } else if (peer->followsNative_) {
                // Docking panes and notebook pages are laid out by the toolkit.
                const wxRect bounds = native->GetRect();
                WindowCore::Get().NativeMoved(
                    *window, {bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height});
            }
        });
        native->Bind(wxEVT_MOVE, [native, handle, topLevel, peer](wxMoveEvent& event) {
            event.Skip();
            if (topLevel) {
                PostMessage(handle, WM_MOVE);
            } else if (Window* window = WindowCore::Get().Find(handle);
                       window != nullptr && peer->followsNative_) {
                const wxRect bounds = native->GetRect();
                WindowCore::Get().NativeMoved(
                    *window, {bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height});
            }
        });
        native->Bind(wxEVT_CLOSE_WINDOW, [handle](wxCloseEvent& event) {
            // The layer window decides in its OnClose whether and when it goes.
            if (event.CanVeto())
                event.Veto();
            // Posted, so that OnClose runs from the layer's queue and not inside the toolkit's
            // close handler.
            PostMessage(handle, WM_CLOSE);
        });
        // Characters the key hook let pass go to the focused layer window; what it does not take goes on.
        native->Bind(wxEVT_CHAR, [handle](wxKeyEvent& event) {
            const wxChar typed = event.GetUnicodeKey();
            Window* window = WindowCore::Get().Find(handle);
            // WXK_NONE marks keys without a character, such as the arrows; they go on to the
            // toolkit.
            if (typed == WXK_NONE || window == nullptr ||
                WindowCore::Get().Deliver(*window, WM_CHAR, static_cast<WPARAM>(typed), 0) == 0)
                event.Skip();
        });
        native->Bind(wxEVT_SET_FOCUS, [handle](wxFocusEvent& event) {
            event.Skip();
            if (Window* window = WindowCore::Get().Find(handle))
                WindowCore::Get().SetFocus(window);
        });
        native->Bind(wxEVT_KILL_FOCUS, [handle](wxFocusEvent& event) {
            event.Skip();
            Window* window = WindowCore::Get().Find(handle);
            // The focus is cleared only if it is still this window's: when another layer window
            // has already taken it, a late loss event must not take it away again.
            if (window != nullptr && WindowCore::Get().Focus() == window)
                WindowCore::Get().SetFocus(nullptr);
        });
        const std::pair<wxEventTypeTag<wxMouseEvent>, MouseAction> mouse[] = {
            {wxEVT_MOTION, MouseAction::Move},
            {wxEVT_LEFT_DOWN, MouseAction::LeftDown},
            {wxEVT_LEFT_UP, MouseAction::LeftUp},
            {wxEVT_LEFT_DCLICK, MouseAction::LeftDoubleClick},
            {wxEVT_RIGHT_DOWN, MouseAction::RightDown},
            {wxEVT_RIGHT_UP, MouseAction::RightUp},
            {wxEVT_RIGHT_DCLICK, MouseAction::RightDoubleClick},
            {wxEVT_MIDDLE_DOWN, MouseAction::MiddleDown},
            {wxEVT_MIDDLE_UP, MouseAction::MiddleUp},
            {wxEVT_MIDDLE_DCLICK, MouseAction::MiddleDoubleClick},
            {wxEVT_MOUSEWHEEL, MouseAction::Wheel},
        };
        for (const auto& [type, action] : mouse) {
            // The init-capture copies the action, as a structured binding cannot be captured by
            // its plain name before C++20.
            native->Bind(type, [handle, action = action](wxMouseEvent& event) {
                // Lets the toolkit do its own part too, such as giving the focus on a click.
                event.Skip();
                if (Window* window = WindowCore::Get().Find(handle))
                    WindowCore::Get().DeliverMouse(*window, Translate(event, action));
            });
        }
    }

    void OnNativeDestroyed(wxWindowDestroyEvent& event) {
        event.Skip();
        // Destroy events travel up to parent windows, so the end of a child arrives here as well
        // and must not clear native_.
        if (event.GetEventObject() == native_) {
            LayerNatives().erase(native_);
            native_ = nullptr;
        }
    }

    HWND handle_;
    bool topLevel_;
    bool followsNative_ = false;
    wxWindow* native_ = nullptr;
};

// Reads back what is really on the screen, not the layer's own picture, so the window has to be
// shown for this to work.
bool NativePeer::Capture(Image& picture) {
    if (native_ == nullptr || !native_->IsShownOnScreen())
        return false;
    native_->Update();
    GdkWindow* drawing = native_->GTKGetDrawingWindow();
    const wxSize size = native_->GetClientSize();
    if (drawing == nullptr || size.x <= 0 || size.y <= 0)
        return false;
    // Update has painted what was outstanding; the sync then waits until the display has carried
    // out those requests, so the pixels read next include them.
    gdk_display_sync(gdk_window_get_display(drawing));
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(drawing, 0, 0, size.x, size.y);
    if (pixels == nullptr)
        return false;
    // The picture takes its size from the pixbuf itself, and rows are stepped by the pixbuf's
    // stride, which may include padding.
    const int width = gdk_pixbuf_get_width(pixels), height = gdk_pixbuf_get_height(pixels);
    const int channels = gdk_pixbuf_get_n_channels(pixels), stride = gdk_pixbuf_get_rowstride(pixels);
    const guchar* data = gdk_pixbuf_get_pixels(pixels);
    // Too few channels or a failed Create skip the loop but still reach the unref below.
    const bool made = channels >= 3 && picture.Create(width, height, 32);
    for (int y = 0; made && y < height; ++y) {
        const guchar* in = data + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = picture.Row(y);
        for (int x = 0; x < width; ++x, in += channels, out += 4) {
            // A pixbuf stores red, green, blue and the layer's picture blue, green, red and a
            // spare byte: pure red 255, 0, 0 becomes 0, 0, 255, 0.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 0;
        }
    }
    g_object_unref(pixels);
    return made;
}

// Toolkit objects are used on the GUI thread alone. Another thread can call Wake, which only
// queues an event, Quit, which turns into Wake there, and the getters for values stored by the
// constructor.
class DisplayBackend final : public WindowBackend {
public:
    // The desktop's colours and click time are read here, on the GUI thread, so that any thread may ask.
    DisplayBackend() {
        // Uses one index for both sets of colours, so it relies on the toolkit numbering them like
        // the COLOR_ constants. A colour the desktop does not supply falls back to
        // DefaultSysColor.
        for (int index = 0; index < wxSYS_COLOUR_MAX && index < kColours; ++index) {
            const wxColour colour = wxSystemSettings::GetColour(static_cast<wxSystemColour>(index));
            colours_[index] =
                colour.IsOk() ? RGB(colour.Red(), colour.Green(), colour.Blue()) : DefaultSysColor(index);
        }
        const int ms = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
        doubleClickMs_ = ms > 0 ? static_cast<UINT>(ms) : 500;
    }
    ~DisplayBackend() override {
        timer_.Stop();
        CloseSplash();
    }

    WindowSystemKind Kind() const override { return WindowSystemKind::Display; }

    std::unique_ptr<WindowPeer> CreatePeer(Window& window, WindowPeer* parent, const RECT& rect, bool visible,
                                           std::wstring_view title) override {
        wxWindow* parentNative = nullptr;
        if (parent != nullptr) {
            auto* native = dynamic_cast<NativePeer*>(parent);
            parentNative = native != nullptr ? native->Native() : nullptr;
            // A parent without a native window is refused, because NativePeer takes a null parent
            // to mean a top-level window.
            if (parentNative == nullptr)
                return nullptr;
        }
        return std::make_unique<NativePeer>(window.Handle(), parentNative, rect, visible, title);
    }

    void Wake() override {
        // Only the call that turns the flag from false to true queues an event. QueueEvent may be
        // used from any thread and takes ownership of the event.
        if (!LayerApp::drainQueued.exchange(true) && wxTheApp != nullptr)
            wxTheApp->QueueEvent(new wxThreadEvent(kDrainQueue));
        WindowCore::Get().WakeLoop();
    }

    void ScheduleTimers(std::uint64_t dueTickMs) override {
        if (dueTickMs == kNoTimer) {
            timer_.Stop();
            return;
        }
        const std::uint64_t now = GetClock().TickMs();
        // A time already past gives 0 and is then raised to 1 ms, so the timer still fires; a very
        // long delay is cut to what an int holds. Due at 5000 with the clock at 4980, the timer
        // waits 20 ms.
        const std::uint64_t delay = dueTickMs > now ? dueTickMs - now : 0;
        timer_.StartOnce(
            static_cast<int>(std::clamp<std::uint64_t>(delay, 1, std::numeric_limits<int>::max())));
    }

    bool PaintsFromQueue() const override { return false; }

    int MessageBox(Window* owner, std::wstring_view text, std::wstring_view caption, UINT type) override;
    int PropertyFrame(Window* owner, POINT at, std::wstring_view caption,
                      std::vector<PropertyPage>& pages) override;

    bool KeyDown(UINT virtualKey) const override {
        const int code = WxKeyCode(virtualKey);
        return code != 0 && wxGetKeyState(static_cast<wxKeyCode>(code));
    }

    void ShowSplash(const Image& picture) override {
        CloseSplash();
        // Direct colour of at least three bytes a pixel is needed below; for anything less the old
        // splash is gone and no new one appears.
        if (picture.IsNull() || picture.BitsPerPixel() < 24)
            return;
        wxImage image(picture.Width(), picture.Height());
        for (int y = 0; y < picture.Height(); ++y) {
            const std::uint8_t* row = picture.Row(y);
            const int step = picture.BitsPerPixel() / 8;
            // Swaps the picture's blue, green, red order for the toolkit's; step is 3 or 4 bytes
            // at 24 or 32 bits a pixel.
            for (int x = 0; x < picture.Width(); ++x, row += step)
                image.SetRGB(x, y, row[2], row[1], row[0]);
        }
        splash_ = new wxSplashScreen(wxBitmap(image), wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT, 0,
                                     nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxBORDER_SIMPLE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR);
        // The splash window can also go by itself, for instance on a click; clearing the pointer
        // keeps CloseSplash from destroying it twice. The comparison keeps the late event of an
        // old splash from clearing the pointer to a newer one.
        splash_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
            event.Skip();
            if (event.GetEventObject() == splash_)
                splash_ = nullptr;
        });
    }

    void CloseSplash() override {
        if (splash_ != nullptr)
            std::exchange(splash_, nullptr)->Destroy();
    }

    COLORREF SysColor(int index) const override {
        return index >= 0 && index < kColours ? colours_[index] : 0;
    }

    UINT DoubleClickTime() const override { return doubleClickMs_; }

    RECT ScreenRect() const override {
        // The toolkit's right and bottom are the last pixels inside, while a RECT ends one past
        // them: a screen 1920 wide at 0 has GetRight 1919 and right 1920.
        const wxRect screen = wxDisplay(0u).GetGeometry();
        return {screen.GetLeft(), screen.GetTop(), screen.GetRight() + 1, screen.GetBottom() + 1};
    }

    std::wstring ForeignFocusClass() const override {
        const wxWindow* focus = wxWindow::FindFocus();
        if (focus == nullptr || LayerNatives().count(focus) != 0)
            return {};
        // Native text fields answer with the same name as the layer's Edit, so a caller can test
        // for either kind by one name.
        if (dynamic_cast<const wxTextEntry*>(focus) != nullptr)
            return L"Edit";
        return focus->GetClassInfo()->GetClassName();
    }

    // Works in two ways: without done it runs a full toolkit loop until Quit, and the timeout
    // plays no part; with done it turns the loop by hand until done holds, the time is up or a
    // quit is requested. In that second way done is called again and again, so it must be cheap
    // and repeatable.
    bool Run(const std::function<bool()>& done, std::uint32_t timeoutMs) override {
        wxGUIEventLoop loop;
        if (!done) {
            // A loop run from a handler of an outer one ends first; the outer one runs on.
            wxGUIEventLoop* outer = std::exchange(loop_, &loop);
            loop.Run();
            loop_ = outer;
            return true;
        }
        // The loop is turned by hand and not through Run, so it has to be made the active one
        // here; the activator puts the previous one back on leaving.
        wxEventLoopActivator active(&loop);
        const std::uint64_t deadline = GetClock().TickMs() + timeoutMs;
        WindowCore& core = WindowCore::Get();
        while (!done()) {
            // The condition is asked once more, so the result tells how things stand on leaving.
            // With a timeout of 0 this answers without dispatching anything.
            if (GetClock().TickMs() >= deadline || core.QuitRequested())
                return done();
            // Waits at most 10 ms for a native event, so that done, the deadline and a quit
            // request are looked at again even when nothing happens.
            loop.DispatchTimeout(10);
            wxTheApp->ProcessPendingEvents();
            core.DispatchPending(std::numeric_limits<int>::max());
        }
        return true;
    }

    void Quit() override {
        // A loop may not be ended from another thread here; Wake brings Drain onto the GUI thread,
        // which sees the quit request and calls Quit again.
        if (!WindowCore::Get().IsGuiThread())
            Wake();
        else if (loop_ != nullptr)
            loop_->Exit();
    }

private:
    static constexpr int kColours = COLOR_MENUBAR + 1;

    TimerTick timer_;
    // The innermost loop started by Run without a condition, null when there is none; loops turned
    // by hand are not entered here and watch QuitRequested themselves.
    wxGUIEventLoop* loop_ = nullptr;   // GUI thread
    wxSplashScreen* splash_ = nullptr; // GUI thread
    COLORREF colours_[kColours] = {};
    UINT doubleClickMs_ = 500;
};

// The native window of a layer window, null for none.
wxWindow* NativeOf(Window* owner) {
    if (owner == nullptr || owner->Handle() == nullptr)
        return nullptr;
    auto* peer = dynamic_cast<NativePeer*>(WindowCore::Get().PeerOf(*owner));
    return peer != nullptr ? peer->Native() : nullptr;
}

int DisplayBackend::MessageBox(Window* owner, std::wstring_view text, std::wstring_view caption, UINT type) {
    wxWindow* parent = NativeOf(owner);
    long style = wxOK;
    // The low four bits of the type choose the buttons and the next four the icon; a button set
    // not listed below gets a plain OK.
    const UINT buttons = type & 0x0F;
    switch (buttons) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
        style = wxOK | wxCANCEL;
        break;
    case MB_YESNO:
        style = wxYES_NO;
        break;
    case MB_YESNOCANCEL:
    // The toolkit has no such set, so three buttons are borrowed and relabelled: Yes stands for
    // Abort, No for Retry and Cancel for Ignore. The switch after ShowModal must undo the same
    // pairing.
    case MB_ABORTRETRYIGNORE:
        style = wxYES_NO | wxCANCEL;
        break;
    default:
        break;
    }
    switch (type & 0xF0) {
    case MB_ICONHAND:
        style |= wxICON_ERROR;
        break;
    case MB_ICONQUESTION:
        style |= wxICON_QUESTION;
        break;
    case MB_ICONEXCLAMATION:
        style |= wxICON_WARNING;
        break;
    case MB_ICONASTERISK:
        style |= wxICON_INFORMATION;
        break;
    default:
        break;
    }
    wxMessageDialog dialog(parent, wxString(std::wstring(text)), wxString(std::wstring(caption)), style);
    if (buttons == MB_RETRYCANCEL)
        dialog.SetOKCancelLabels("Retry", "Cancel");
    if (buttons == MB_ABORTRETRYIGNORE)
        dialog.SetYesNoCancelLabels("Abort", "Retry", "Ignore");
    // Turns the borrowed buttons back into what the caller asked for: wxID_NO is IDRETRY for
    // MB_ABORTRETRYIGNORE but IDNO for MB_YESNO.
    switch (dialog.ShowModal()) {
    case wxID_OK:
        return buttons == MB_RETRYCANCEL ? IDRETRY : IDOK;
    case wxID_YES:
        return buttons == MB_ABORTRETRYIGNORE ? IDABORT : IDYES;
    case wxID_NO:
        return buttons == MB_ABORTRETRYIGNORE ? IDRETRY : IDNO;
    case wxID_CANCEL:
        return buttons == MB_ABORTRETRYIGNORE ? IDIGNORE : IDCANCEL;
    default:
        return 0;
    }
}

// Shows all pages in a single grid, with a category for each page. The pages are written to only
// after OK, so a cancelled box leaves them as they were.
int DisplayBackend::PropertyFrame(Window* owner, POINT at, std::wstring_view caption,
                                  std::vector<PropertyPage>& pages) {
    wxDialog dialog(NativeOf(owner), wxID_ANY, wxString(std::wstring(caption)), wxPoint(at.x, at.y),
                    wxSize(380, 440), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* grid = new wxPropertyGrid(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxPG_DEFAULT_STYLE);
    // Names in a grid must differ; the labels are what the user reads.
    std::vector<std::vector<wxPGProperty*>> made;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        grid->Append(new wxPropertyCategory(wxString(pages[p].title), wxString::Format("page%zu", p)));
        made.emplace_back();
        for (std::size_t i = 0; i < pages[p].properties.size(); ++i) {
            const Property& property = pages[p].properties[i];
            const wxString label(property.name);
            const wxString name = wxString::Format("p%zu_%zu", p, i);
            // Each kind must set this in the switch, as it is used right after it; a new kind
            // therefore needs a case of its own.
            wxPGProperty* shown = nullptr;
            switch (property.kind) {
            case Property::Kind::Integer:
                shown = new wxIntProperty(label, name, property.value);
                shown->SetAttribute(wxPG_ATTR_MIN, property.minimum);
                shown->SetAttribute(wxPG_ATTR_MAX, property.maximum);
                break;
            case Property::Kind::Choice: {
                wxArrayString choices;
                for (const std::wstring& choice : property.choices)
                    choices.Add(wxString(choice));
                // With no list of values given, the choices are numbered from 0, so the property's
                // value is an index: 1 in a list of three shows the second choice.
                shown = new wxEnumProperty(label, name, choices, wxArrayInt(), property.value);
                break;
            }
            case Property::Kind::Boolean:
                shown = new wxBoolProperty(label, name, property.value != 0);
                break;
            }
            // An appended property falls under the category added last, so each category must go
            // in before its page's properties.
            grid->Append(shown);
            if (property.readOnly)
                grid->SetPropertyReadOnly(shown);
            made.back().push_back(shown);
        }
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The grid takes all the extra height when the box is resized, while the button row keeps its
    // own.
    sizer->Add(grid, 1, wxEXPAND | wxALL, 4);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 4);
    dialog.SetSizer(sizer);
    if (dialog.ShowModal() != wxID_OK)
        return IDCANCEL;
    // The entries belong to the grid and the grid to the dialog, so the values have to be read
    // before the dialog leaves scope.
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (std::size_t i = 0; i < pages[p].properties.size(); ++i) {
            Property& property = pages[p].properties[i];
            const wxVariant value = made[p][i]->GetValue();
            // A Boolean becomes exactly 1 or 0, while the other kinds come back as a number, for a
            // choice its index.
            property.value = property.kind == Property::Kind::Boolean ? (value.GetBool() ? 1 : 0)
                                                                      : static_cast<int>(value.GetLong());
        }
    return IDOK;
}

} // namespace

std::unique_ptr<WindowBackend> MakeDisplayBackend(std::string& error) {
    // The toolkit starts once per process; a display that failed once is not tried again.
    static bool started = false;
    static std::string failure;
    if (!started && failure.empty()) {
        // Has to come before wxEntryStart, which then uses this application object; CallOnInit
        // below runs its OnInit, and the event loop itself starts only in Run.
        wxApp::SetInstance(new LayerApp);
        // Static because the toolkit may hold on to the arguments after this function has
        // returned.
        static int argc = 1;
        static char name[] = "murvex";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
            failure = std::string("the display ") +
                      (std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "") +
                      " could not be opened";
        else
            started = true;
    }
    if (!started) {
        // A later call gets the same stored message again.
        error = failure;
        return nullptr;
    }
    // Made only after the toolkit has started, since the constructor already asks it for colours
    // and metrics.
    return std::make_unique<DisplayBackend>();
}

// The window stays the toolkit's: the caller must not delete it, and gets null when the layer
// window has no native one.
void* NativeWindowOf(Window& window) {
    return NativeOf(&window);
}

} // namespace mx
