// The capture window object's construction, its messages and timers, its reports and error text, and the
// seams into the window that the capture window interface brings.
#include "mxamcap/CAMCapWndBase.h"

#include <cstdarg>

#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CCrossbar.h"
#include "mxamcap/CMXAMCapApp.h"
#include "mxamcap/DeviceWatch.h"
#include "platform/base/Text.h"

namespace {

std::atomic<int> g_windows{0};

std::mutex g_errorTextLock;
std::wstring g_errorText;

} // namespace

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

std::wstring LastErrorText() {
    std::lock_guard lock(g_errorTextLock);
    return g_errorText;
}

CAMCapWndBase::CAMCapWndBase(CAMCapWnd* owner)
    : owner_(owner), instance_(++g_windows), globals_(std::make_shared<tagAMCAP_GLOBALS>()),
      videoGrabber_(this, false), audioGrabber_(this, true) {
    GetCaptureApp().InitInstance();
    ClearDeviceTable();
}

CAMCapWndBase::~CAMCapWndBase() {
    deviceWatch_.reset();
    if (!NothingOpen()) {
        StopCapture();
        StopPreview();
        TearDownGraph();
        FreeCapFilters();
    }
    GetCaptureApp().ExitInstance();
}

void CAMCapWndBase::ReportVideoError(const std::wstring& text, const char* file, const char* function,
                                     int line) {
    std::string name = file;
    if (const std::size_t slash = name.find_last_of("\\/"); slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::wstring report =
        mx::FormatCW(L"[video] %ls file=%s fn=%s ln=%d", text.c_str(), name.c_str(), function, line);
    if (owner_ != nullptr)
        owner_->OnError(-1, 1, report.c_str());
}

void CAMCapWndBase::PostMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(messagesLock_);
    messages_.push_back({static_cast<std::intptr_t>(message), static_cast<std::intptr_t>(wParam), lParam});
}

bool CAMCapWndBase::PumpMessages() {
    for (int dispatched = 0; dispatched < 502; ++dispatched) {
        std::array<std::intptr_t, 3> message;
        {
            std::lock_guard lock(messagesLock_);
            if (messages_.empty())
                return true;
            message = messages_.front();
            messages_.pop_front();
        }
        if (message[0] == WM_CLOSE ||
            (message[0] == WM_COMMAND && (message[1] == mx::IDOK || message[1] == mx::IDCANCEL)))
            return false;
        WindowProc(static_cast<unsigned>(message[0]), static_cast<WPARAM>(message[1]), message[2]);
    }
    return true;
}

std::vector<std::array<std::intptr_t, 3>> CAMCapWndBase::PendingMessages() const {
    std::lock_guard lock(messagesLock_);
    return {messages_.begin(), messages_.end()};
}

LRESULT CAMCapWndBase::WindowProc(unsigned message, WPARAM, LPARAM lParam) {
    switch (message) {
    case WM_FGNOTIFY:
        OnFGNOTIFY();
        return 0;
    case WM_STARTPREVIEW:
        StartPreview(true, false);
        return 0;
    case WM_PROBE:
        return lParam - 1;
    default:
        // Placeholder: device notifications, timers, commands and painting are handled by the capture window
        // once it exists.
        return 0;
    }
}

void CAMCapWndBase::SetTimer(unsigned id, unsigned periodMs) {
    // Placeholder: the capture window runs its timers; until then they are only recorded.
    std::lock_guard lock(messagesLock_);
    timers_[id] = periodMs;
}

void CAMCapWndBase::KillTimer(unsigned id) {
    std::lock_guard lock(messagesLock_);
    timers_.erase(id);
}

std::map<unsigned, unsigned> CAMCapWndBase::Timers() const {
    std::lock_guard lock(messagesLock_);
    return timers_;
}

void CAMCapWndBase::OnFGNOTIFY() {
    // Placeholder: the reactions to completed, aborted and lost streams come with the capture window's
    // commands; until then each event is taken and let go.
    GraphEvent event;
    while (Gcap().graph && Gcap().graph->GetEvent(event)) {
    }
}

bool CAMCapWndBase::AlternativePlayerExists() const {
    // Placeholder: the FFMPEG, web channel and Test players come with the capture sources; none exists yet.
    return false;
}

bool CAMCapWndBase::StartTestPlayer(int) {
    // Placeholder: the Test device's own player comes with the capture sources.
    FormatErrorText(L"The Test device is not available");
    return false;
}

bool CAMCapWndBase::StartFfmpegPlayer(int) {
    // Placeholder: the ffmpeg child-process player comes with the capture sources.
    FormatErrorText(L"The FFMPEG device is not available");
    return false;
}

void CAMCapWndBase::LoadCamDefaults(bool) {
    // Placeholder: the stored camera property values are applied once the camera properties exist.
}

void CAMCapWndBase::SaveCamDefaults(bool) {
    // Placeholder: the camera property values are cached once the camera properties exist.
}

void CAMCapWndBase::LayoutVideoWindow(bool) {
    // Placeholder: the embedded video window is laid out by the capture window.
}

void CAMCapWndBase::InvalidateWindow() {
    // Placeholder: the capture window repaints itself.
}

bool CAMCapWndBase::ConfirmCapture() {
    // Placeholder: the capture window asks the operator; until it exists the answer is OK.
    return true;
}

amcap::ElementRef CAMCapWndBase::MakeVideoRenderer() {
    // Placeholder: the video sink that draws into the capture window comes with the window; until then the
    // frames of in-place mode 1 end here.
    return amcap::ElementRef::Share(gst_element_factory_make("fakesink", nullptr));
}

void CAMCapWndBase::SetFormatRequest(int width, int height) {
    requestedWidth_ = width;
    requestedHeight_ = height;
}

std::shared_ptr<FrameInfoMap> CAMCapWndBase::FrameInfo() const {
    std::lock_guard lock(lock_);
    return frameInfo_;
}

void CAMCapWndBase::SetFrameInfo(std::shared_ptr<FrameInfoMap> records) {
    std::lock_guard lock(lock_);
    frameInfo_ = std::move(records);
}
