// The capture window object: its construction, its window (creation, closing, size, painting, mouse input,
// private messages and timers), the layout of its video window, the state accessors that the interface
// forwards to, its reports and the process-wide error text.
#include "mxamcap/CAMCapWndBase.h"

#include <cstdarg>
#include <cstring>

#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CFFMPEGPlayer.h"
#include "mxamcap/CMXAMCapApp.h"
#include "mxamcap/CRTCPlayer.h"
#include "mxamcap/CTestPlayer.h"
#include "mxamcap/DeviceWatch.h"
#include "mxamcap/FrameArchive.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/draw/DrawContext.h"
#include "platform/sound/SoundOutput.h"
#include "platform/window/WindowSystem.h"

namespace {

// Only counted up, never down, so instance numbers start at 1 and the number of a destroyed window
// is not given out again.
std::atomic<int> g_windows{0};

// Guards g_errorText, which the writer and the reader may use from different threads.
std::mutex g_errorTextLock;
std::wstring g_errorText;

constexpr mx::COLORREF kIdle = 0xFF0000; // blue, as the window shows that nothing runs
constexpr mx::COLORREF kWhite = mx::RGB(255, 255, 255);

// A negative biHeight marks a top-down bitmap, so -480 and 480 both mean 480 rows.
int AbsHeight(const mx::BITMAPINFOHEADER& header) {
    return header.biHeight < 0 ? -header.biHeight : header.biHeight;
}

} // namespace

// The text is formatted and cut to 1024 characters before the lock is taken, so the lock is held
// only for the move. Each call replaces the text of the one before.
void FormatErrorText(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = mx::FormatCWV(format, args);
    va_end(args);
    if (text.size() > 1024)
        text.resize(1024);
    std::lock_guard lock(g_errorTextLock);
    g_errorText = std::move(text);
}

// The copy is made while the lock is held, so a later FormatErrorText cannot change the text the
// caller got.
std::wstring LastErrorText() {
    std::lock_guard lock(g_errorTextLock);
    return g_errorText;
}

// globals_ is declared before the two grabbers and so exists before they are built with a pointer
// to this window. Gcap() depends on globals_ as well, so keep that member order.
CAMCapWndBase::CAMCapWndBase(CAMCapWnd* owner)
    : owner_(owner), instance_(++g_windows), globals_(std::make_shared<tagAMCAP_GLOBALS>()),
      videoGrabber_(this, false), audioGrabber_(this, true) {
    GetCaptureApp().InitInstance();
    ClearDeviceTable();
    Gcap().dialogPositions.fill(-1);
}

// The window is destroyed here rather than left to the base class: once the base destructor runs,
// virtual calls no longer reach this class's OnDestroy, and the members it uses are gone.
// ExitInstance comes last, to match the InitInstance of the constructor.
CAMCapWndBase::~CAMCapWndBase() {
    // The window goes first: that saves its settings and stops everything.
    Destroy();
    deviceWatch_.reset();
    if (!NothingOpen())
        StopAll();
    GetCaptureApp().ExitInstance();
}

void CAMCapWndBase::ReportVideoError(const std::wstring& text, const char* file, const char* function,
                                     int line) {
    // Cuts the directories at the last slash of either kind: "mxamcap/CAMCapWndBase.cpp" is
    // reported as "CAMCapWndBase.cpp".
    std::string name = file;
    if (const std::size_t slash = name.find_last_of("\\/"); slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::wstring report =
        mx::FormatCW(L"[video] %ls file=%s fn=%s ln=%d", text.c_str(), name.c_str(), function, line);
    if (owner_ != nullptr)
        owner_->OnError(-1, 1, report.c_str());
}

// ---- The window ----

bool CAMCapWndBase::OnCreate() {
    globals_->notifyWindow = Handle();
    LoadSettings();
    // Created with an empty rectangle; LayoutVideoWindow then hides it or gives it its place.
    videoWindow_.Create(this, {0, 0, 0, 0}, mx::WS_CHILD);
    LayoutVideoWindow();
    // Timer 100 looks for new frames to paint, which only in-place mode 0 needs. The mode is read
    // after LoadSettings, so the settings must be loaded first.
    if (videoGrabber_.InplaceMode() == 0)
        SetTimer(100, 10);
    SetTimer(121, 200);
    SetTimer(122, 40);
    return true;
}

void CAMCapWndBase::OnClose() {
    SaveSettings();
    mx::Window::OnClose();
}

void CAMCapWndBase::OnDestroy() {
    // Saves again because a window can be destroyed without passing through OnClose.
    SaveSettings();
    ReleaseMonikers();
    for (auto& moniker : Gcap().videoMonikers)
        moniker.reset();
    for (auto& moniker : Gcap().audioMonikers)
        moniker.reset();
    // The globals are shared and can outlive the window, so their holders must not find a stale
    // handle here.
    globals_->notifyWindow = nullptr;
}

// erase_ makes the next PaintLastFrame clear the whole client area, since the old picture may
// reach beyond the new fitted rectangle.
void CAMCapWndBase::OnSize(int, int) {
    LayoutVideoWindow();
    erase_ = true;
}

bool CAMCapWndBase::OnEraseBackground(mx::DrawContext& dc) {
    dc.FillSolidRect(ClientRect(), kWhite);
    return true;
}

void CAMCapWndBase::OnPaint(mx::DrawContext& dc) {
    const tagAMCAP_GCAP& gcap = Gcap();
    if (!gcap.capturing && gcap.previewState == 0)
        dc.FillSolidRect(ClientRect(), kIdle);
    else if (videoGrabber_.InplaceMode() != 0)
        dc.FillSolidRect(ClientRect(), kWhite);
    else
        PaintLastFrame(dc);
    // Set only after the painting, because PaintLastFrame compares the two ticks to tell whether
    // there is a new frame to copy.
    paintedTick_ = latestTick_;
}

// Keeps the frame's proportions and computes in long long so that the products do not overflow. A
// frame without a size gets the whole client area.
mx::RECT CAMCapWndBase::FitFrame(int width, int height, const mx::RECT& client) {
    const long long w = width, h = height;
    const long long W = client.right - client.left, H = client.bottom - client.top;
    if (w <= 0 || h <= 0)
        return client;
    // The client area is taller in proportion than the frame. A 640 x 480 frame in 800 x 800
    // compares 512000 with 384000, so it takes the full width and 800 * 480 / 640 = 600 rows from
    // the top.
    if (H * w > W * h) {
        const auto fitted = static_cast<mx::LONG>(W * h / w);
        return {client.left, client.top, client.right, client.top + fitted};
    }
    // Here the height limits the picture. A 640 x 480 frame in 1000 x 480 becomes 640 wide and
    // starts at (1000 - 640) / 2 = 180.
    const auto fitted = static_cast<mx::LONG>(H * w / h);
    const auto left = static_cast<mx::LONG>(client.left + (W - fitted) / 2);
    return {left, client.top, left + fitted, client.bottom};
}

void CAMCapWndBase::PaintLastFrame(mx::DrawContext& dc) {
    std::lock_guard hold(frameLock_);
    const AM_MEDIA_TYPE type = videoGrabber_.MediaType();
    const VIDEOINFOHEADER* vih = type.VideoInfo();
    if (vih == nullptr)
        return;
    const mx::BITMAPINFOHEADER& header = vih->bmiHeader;
    const int width = header.biWidth, height = AbsHeight(header), depth = header.biBitCount;
    // Draws only uncompressed 24 or 32 bit frames whose depth is the current output depth.
    // Otherwise the window keeps what it shows, and erase_ stays set for a later paint.
    if (header.biPlanes != 1 || header.biCompression != BI_RGB || depth != Gcap().bitDepth ||
        (depth != 24 && depth != 32) || width <= 0 || height == 0)
        return;
    // The ticks start out different (0 and 1), so the first paint already tries to copy a frame.
    // With equal ticks the picture made earlier is stretched again.
    if (latestTick_ != paintedTick_) {
        if (frame_.Width() != width || frame_.Height() != height) {
            if (!frame_.Create(width, height, 32))
                return;
            erase_ = true;
        }
        // The frame's rows are padded to 4 bytes, as the paint copy's are. The picture is made once per
        // frame, in the form the drawing takes as it is, so that a repaint only stretches it.
        const std::size_t stride = static_cast<std::size_t>(DibStride(width, depth));
        // Sized by the padded stride: a row of 5 pixels at 24 bits has 15 bytes and takes 16.
        frameBits_.resize(stride * static_cast<std::size_t>(height));
        // When nothing was copied the conversion is skipped and frame_ keeps what it held.
        if (videoGrabber_.CopyPaintCopyTo(frameBits_.data(), frameBits_.size()) != 0) {
            const int step = depth / 8;
            for (int row = 0; row < height; ++row) {
                // Bottom-up bitmaps are stored as the picture is: memory row 0 is the last row.
                const std::uint8_t* in = frameBits_.data() + stride * static_cast<std::size_t>(row);
                // With a positive height of 480, memory row 0 goes to picture row 479; with a
                // negative height the rows keep their order.
                std::uint8_t* out = frame_.Row(header.biHeight > 0 ? height - 1 - row : row);
                for (int x = 0; x < width; ++x, in += step, out += 4) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                    out[3] = 0;
                }
            }
        }
    }
    const mx::RECT client = ClientRect();
    if (erase_) {
        dc.FillSolidRect(client, kWhite);
        erase_ = false;
    }
    if (frame_.IsNull())
        return;
    const mx::RECT picture = FitFrame(width, height, client);
    dc.SetStretchBltMode(mx::COLORONCOLOR);
    dc.DrawImage(picture, frame_);
    // Runs after the picture is drawn, so the client can draw on top of it. frameLock_ is still
    // held and is not recursive, so the callback must not lead back into this method.
    if (paintCallback_ != nullptr)
        paintCallback_(videoGrabber_.UserData(), &dc, &picture);
}

// Hands the mouse to the drain window when one is set. Without one, false is returned for the
// wheel alone, which leaves it unhandled.
bool CAMCapWndBase::OnMouse(const mx::MouseEvent& event) {
    mx::Window* drain = mx::Window::FromHandle(globals_->drainWindow);
    if (drain == nullptr)
        return event.action != mx::MouseAction::Wheel; // the other mouse messages end here
    mx::MouseEvent forwarded = event;
    // The point goes through screen coordinates because the two windows have different origins.
    forwarded.point = drain->ScreenToClient(ClientToScreen(event.point));
    return drain->OnMouse(forwarded);
}

bool CAMCapWndBase::OnCommand(int id) {
    // An id for which OnAppCommand returns 0 is offered to the base class.
    return OnAppCommand(id, 0) != 0 || mx::Window::OnCommand(id);
}

LRESULT CAMCapWndBase::OnMessage(mx::UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_FGNOTIFY:
        OnFGNOTIFY();
        return 0;
    case WM_STARTPREVIEW:
        StartPreview(true, false);
        return 0;
    case WM_APPCOMMAND:
        OnAppCommand(static_cast<int>(wParam), lParam);
        return 0;
    case WM_PROBE:
        return lParam - 1;
    case VideoWindow::kFrameSizeChanged:
        LayoutVideoWindow();
        return 0;
    case CRTCPlayerWnd::kStopMessage:
        // The web channel's frame window was closed.
        if (owner_ != nullptr && owner_->CanCmdPreviewStop())
            owner_->Stop();
        return 0;
    default:
        // Device arrivals and removals are not the window's business: they only reach it.
        return 0;
    }
}

// Ticks that arrive while the window stops or reconfigures are dropped; a repeating timer catches
// up on its next tick.
void CAMCapWndBase::OnTimer(mx::UINT_PTR id) {
    if (busy_ != 0)
        return;
    switch (id) {
    case 1:
        OnTimeLimit();
        break;
    case 2:
        // Killed before the load, which makes it a one-shot timer: no second tick can start the
        // load again.
        KillTimer(2);
        AutoLoadDevices();
        break;
    case 100:
        // RDW_UPDATENOW paints within this call, and OnPaint then makes the ticks equal. While the
        // window is hidden they stay different, so the newest frame is drawn once it is visible
        // again.
        latestTick_ = videoGrabber_.acceptedTick;
        if (videoGrabber_.InplaceMode() == 0 && latestTick_ != paintedTick_ && IsVisible())
            RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
        break;
    case 110:
        OnPlaybackTimer();
        break;
    case 121:
    case 122:
        OnPlayerTimer(id);
        break;
    default:
        break;
    }
}

void CAMCapWndBase::OnTimeLimit() {
    tagAMCAP_GCAP& gcap = Gcap();
    const auto elapsed = static_cast<unsigned long>(mx::GetTickCount64()) - gcap.captureStartMs;
    // Compares whole seconds: with a limit of 10, an elapsed 9999 ms counts as 9 and the capture
    // runs on until 10000 ms.
    if (!gcap.useTimeLimit || elapsed / 1000 < gcap.timeLimit)
        return;
    StopCapture();
    RebuildPreview();
}

// The start is posted rather than called, so it runs from the message loop after the current
// handler has returned. A player that runs in place of the graph needs no start.
void CAMCapWndBase::RebuildPreview() {
    if (!Gcap().wantPreview)
        return;
    BuildPreviewGraph();
    if (!AlternativePlayerExists())
        PostMessage(WM_STARTPREVIEW, 0, 0);
}

void CAMCapWndBase::PostMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
    mx::PostMessage(Handle(), message, wParam, lParam);
}

bool CAMCapWndBase::PumpMessages() {
    return mx::PumpMessages(Handle(), 502) != mx::PumpResult::Cancelled;
}

void CAMCapWndBase::InvalidateWindow() {
    erase_ = true;
    Invalidate(true);
}

bool CAMCapWndBase::ConfirmCapture() {
    return mx::MessageBox(this, captureText_, captureCaption_, mx::MB_OKCANCEL) == mx::IDOK;
}

// A null caption or text leaves the earlier one in place.
void CAMCapWndBase::SetCaptureMessage(bool on, const std::wstring* caption, const std::wstring* text) {
    captureMessage_ = on;
    if (caption != nullptr)
        captureCaption_ = *caption;
    if (text != nullptr)
        captureText_ = *text;
}

amcap::ElementRef CAMCapWndBase::MakeVideoRenderer() {
    return videoWindow_.MakeRenderer();
}

// gst_element_factory_make gives null when the plugin is not installed, so the result can be empty
// and callers have to check it.
amcap::ElementRef CAMCapWndBase::MakeAudioRenderer() const {
    // The sound goes where the sound layer's outputs go: its ALSA device, or nowhere at the pace of the
    // clock.
    if (mx::CurrentSoundBackend() == mx::SoundBackend::Silent) {
        amcap::ElementRef silent = amcap::ElementRef::Share(gst_element_factory_make("fakesink", nullptr));
        if (silent)
            g_object_set(silent.get(), "sync", TRUE, nullptr);
        return silent;
    }
    amcap::ElementRef alsa = amcap::ElementRef::Share(gst_element_factory_make("alsasink", nullptr));
    if (alsa)
        g_object_set(alsa.get(), "device", mx::CurrentAlsaDevice().c_str(), nullptr);
    return alsa;
}

// Asks the sources in order: the camera's format, the size the video window shows, the grabber's
// media type, then the fixed default. Heights come back positive even for top-down formats.
mx::SIZE CAMCapWndBase::FrameSize() const {
    AM_MEDIA_TYPE format;
    if (Gcap().videoCapture && Gcap().videoCapture->GetFormat(format) == S_OK)
        if (const VIDEOINFOHEADER* vih = format.VideoInfo())
            return {vih->bmiHeader.biWidth, AbsHeight(vih->bmiHeader)};
    const mx::SIZE shown = videoWindow_.FrameSize();
    if (shown.cx > 0 && shown.cy > 0)
        return shown;
    const AM_MEDIA_TYPE grabbed = videoGrabber_.MediaType();
    if (const VIDEOINFOHEADER* vih = grabbed.VideoInfo(); vih != nullptr && vih->bmiHeader.biWidth > 0)
        return {vih->bmiHeader.biWidth, AbsHeight(vih->bmiHeader)};
    return {640, 480};
}

void CAMCapWndBase::LayoutVideoWindow() {
    // A size change can arrive before OnCreate has made the video window.
    if (Handle() == nullptr || videoWindow_.Handle() == nullptr)
        return;
    const tagAMCAP_GCAP& gcap = Gcap();
    const bool shown = videoGrabber_.InplaceMode() == 1 && (gcap.previewState != 0 || gcap.capturing != 0);
    if (!shown) {
        videoWindow_.Show(mx::SW_HIDE);
        return;
    }
    const mx::SIZE frame = FrameSize();
    const mx::RECT placed = FitFrame(frame.cx, frame.cy, ClientRect());
    videoWindow_.Move(placed);
    videoWindow_.Show(mx::SW_SHOW);
}

// Any value other than 0 and 2 runs the preview.
bool CAMCapWndBase::SetState(int state) {
    if (!Gcap().graph)
        return false;
    if (state == 0)
        return StopPreview();
    return StartPreview(true, state == 2);
}

// Meant to be called twice: first without pixels to learn the size, then with a buffer of that
// size. Both locks are held throughout, so the frame cannot be replaced during the copy;
// thermalLock_ is taken before lock_.
bool CAMCapWndBase::GetThermalImage(mx::DWORD* pixels, int* width, int* height, double* t1, double* t2) {
    std::lock_guard thermal(thermalLock_);
    std::lock_guard hold(lock_);
    const auto& frame = videoGrabber_.thermalFrame_;
    if (!Gcap().thermal || !frame || frame->image.IsNull())
        return false;
    const mx::Image& image = frame->image;
    if (pixels != nullptr) {
        // The caller sized its buffer by the size it asked for first; a picture of another size is not
        // copied.
        if (width == nullptr || height == nullptr || *width != image.Width() || *height != image.Height())
            return false;
        // The output rows are packed, width pixels each, whatever the image's own row layout. For
        // depths other than 32 the first byte of a pixel is repeated as a grey value: 0x80 becomes
        // 0x808080.
        const int bytesPerPixel = image.BitsPerPixel() / 8;
        for (int y = 0; y < image.Height(); ++y) {
            const std::uint8_t* row = image.Row(y);
            mx::DWORD* out = pixels + static_cast<std::size_t>(y) * image.Width();
            if (image.BitsPerPixel() == 32)
                std::memcpy(out, row, static_cast<std::size_t>(image.Width()) * 4);
            else
                for (int x = 0; x < image.Width(); ++x)
                    out[x] =
                        static_cast<mx::DWORD>(row[static_cast<std::size_t>(x) * bytesPerPixel]) * 0x010101u;
        }
    }
    if (width != nullptr)
        *width = image.Width();
    if (height != nullptr)
        *height = image.Height();
    if (t1 != nullptr)
        *t1 = frame->t1;
    if (t2 != nullptr)
        *t2 = frame->t2;
    return true;
}

long CAMCapWndBase::DroppedFramesSinceStart() const {
    const tagAMCAP_GCAP& gcap = Gcap();
    if (!gcap.graph || !gcap.videoCapture)
        return 0;
    // The filter's count is not reset when a capture begins, so the baseline is taken off: a count
    // of 120 with a baseline of 100 gives 20.
    return gcap.graph->DroppedFrames(gcap.videoCapture->Filter()) - gcap.droppedBaseline;
}

// ---- Small state ----

void CAMCapWndBase::SetFormatRequest(int width, int height) {
    requestedWidth_ = width;
    requestedHeight_ = height;
}

// The returned pointer keeps the map alive after the lock is released, but the lock does not cover
// what the caller then does with its contents.
std::shared_ptr<FrameInfoMap> CAMCapWndBase::FrameInfo() const {
    std::lock_guard lock(lock_);
    return frameInfo_;
}

// Replaces the pointer, not the records: a caller that got the earlier map keeps using that one.
void CAMCapWndBase::SetFrameInfo(std::shared_ptr<FrameInfoMap> records) {
    std::lock_guard lock(lock_);
    frameInfo_ = std::move(records);
}
