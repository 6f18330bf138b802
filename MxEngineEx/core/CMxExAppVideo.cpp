// The video source's capture window and documents: making the window, opening devices, menu slots, files
// and stream addresses, remembering the document, stopping and closing the source.
#include "MxEngineEx/core/CMxExAppVideo.h"

#include <cwchar>

#include "MxEngineEx/core/CGlobalLock.h"
#include "MxEngineEx/core/CMxExAMCapWnd.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/core/SplitString.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/net/Address.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr int ID_MX_EVENT_UPDATE_MENU_VIDEO = 44200;
constexpr int kDeviceSlots = 100;
constexpr int kWebChannel = 3;
constexpr std::size_t kDevicePrefixChars = 7; // "*VIDEO:"
constexpr const wchar_t* kMenuPrefix = L"*menu*";
constexpr const wchar_t* kWebChannelPrefix = L"RTC: ";
constexpr const wchar_t* kOptionsMark = L" *options ";

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The parts of "/format" (width x height x frames per second) as numbers; a part that is no positive
// number makes the whole option void.
std::vector<double> FormatParts(const std::wstring& text, std::wstring& refusal) {
    std::vector<double> parts;
    for (const std::wstring& part : SplitString(text, L"x")) {
        const double value = mx::ParseDoubleC(part);
        // Written as a negated comparison so that a NaN is refused along with zero and negative
        // values.
        if (!(value > 0)) {
            refusal = L"\"/format " + text + L"\" needs positive numbers, as in 640x480x25";
            return {};
        }
        parts.push_back(value);
    }
    // "640x480x25" gives 640, 480 and 25, and "640x480" passes without a rate, but "640" alone is
    // refused.
    if (parts.size() < 2) {
        refusal = L"\"/format " + text + L"\" needs a width and a height, as in 640x480";
        return {};
    }
    return parts;
}

} // namespace

CMxExAppVideo::CMxExAppVideo(CMxExApp* hub) : testImage(HubOf(hub)), app(hub) {
    lastFrameTick.store(mx::GetTickCount64());
}

CMxExAppVideo::~CMxExAppVideo() = default;

CMxExApp* CMxExAppVideo::Parent() const {
    return app->Parent();
}

// Climbs to the topmost hub and returns the window published there, which the caller does not own.
// The top hub answers from windowView_ and not window_, so the call needs no lock.
CAMCapWnd* CMxExAppVideo::GetCapWnd() const {
    if (CMxExApp* parent = Parent())
        return parent->video.GetCapWnd();
    return windowView_.load();
}

CMxExCapWnd* CMxExAppVideo::CapWnd() const {
    if (CMxExCapWnd* standIn = standIn_.load())
        return standIn;
    return GetCapWnd() != nullptr ? &answers_ : nullptr;
}

// Each answer of a window that has gone meanwhile is the one of no window.
namespace {
// Building a wstring from a null pointer is undefined, so null becomes empty text.
std::wstring TextOf(const wchar_t* text) {
    return text != nullptr ? text : L"";
}
} // namespace

// Declares a local and returns, so it has to be the whole body of a method. The window pointer is
// fetched once, which makes the test and the call use the same window; none is the answer when
// there is no window.
#define MX_ASK(call, none)                                                                                   \
    CAMCapWnd* window = video_.GetCapWnd();                                                                  \
    return window != nullptr ? window->call : none

bool CMxExAppVideo::WindowAnswers::IsPreviewing() {
    MX_ASK(IsPreviewing(), false);
}
bool CMxExAppVideo::WindowAnswers::IsCapturing() {
    MX_ASK(IsCapturing(), false);
}
bool CMxExAppVideo::WindowAnswers::IsAVI() {
    MX_ASK(IsAVI(), false);
}
bool CMxExAppVideo::WindowAnswers::IsAudioStream() {
    MX_ASK(IsAudioStream(), false);
}
bool CMxExAppVideo::WindowAnswers::IsThermal() {
    MX_ASK(IsThermal(), false);
}
bool CMxExAppVideo::WindowAnswers::CanCmdCapture() {
    MX_ASK(CanCmdCapture(), false);
}
bool CMxExAppVideo::WindowAnswers::CanCmdCaptureStop() {
    MX_ASK(CanCmdCaptureStop(), false);
}
double CMxExAppVideo::WindowAnswers::VideoDuration() {
    MX_ASK(VideoDuration(), 0.0);
}
bool CMxExAppVideo::WindowAnswers::CanCmdDialog(int n) {
    MX_ASK(CanCmdDialog(n), false);
}
// Without a window the answer is -1, since 0 is a valid slot number.
int CMxExAppVideo::WindowAnswers::GetDeviceVideo() {
    MX_ASK(GetDeviceVideo(), -1);
}
int CMxExAppVideo::WindowAnswers::GetDeviceAudio() {
    MX_ASK(GetDeviceAudio(), -1);
}
int CMxExAppVideo::WindowAnswers::GetDeviceVideoCount() {
    MX_ASK(GetDeviceVideoCount(), 0);
}
bool CMxExAppVideo::WindowAnswers::CanDeviceVideo() {
    MX_ASK(CanDeviceVideo(), false);
}
int CMxExAppVideo::WindowAnswers::IsDeviceMX(int n) {
    MX_ASK(IsDeviceMX(n) ? 1 : 0, 0);
}
int CMxExAppVideo::WindowAnswers::GetRotate() {
    MX_ASK(GetRotate(), 0);
}
#undef MX_ASK

// The window hands out a raw pointer. TextOf copies the characters within the call, so the caller
// keeps no pointer into the window.
std::wstring CMxExAppVideo::WindowAnswers::GetDevNameAudioW(int n) {
    CAMCapWnd* window = video_.GetCapWnd();
    return window != nullptr ? TextOf(window->GetDevNameAudioW(n)) : L"";
}

std::wstring CMxExAppVideo::WindowAnswers::GetDevNameVideoW(int n) {
    CAMCapWnd* window = video_.GetCapWnd();
    return window != nullptr ? TextOf(window->GetDevNameVideoW(n)) : L"";
}

std::wstring CMxExAppVideo::WindowAnswers::GetDialogNameAudioW(int n) {
    CAMCapWnd* window = video_.GetCapWnd();
    return window != nullptr ? TextOf(window->GetDialogNameAudioW(n)) : L"";
}

std::wstring CMxExAppVideo::WindowAnswers::GetDialogNameVideoW(int n) {
    CAMCapWnd* window = video_.GetCapWnd();
    return window != nullptr ? TextOf(window->GetDialogNameVideoW(n)) : L"";
}

std::wstring CMxExAppVideo::WindowAnswers::GetCaptureFile() {
    CAMCapWnd* window = video_.GetCapWnd();
    return window != nullptr ? TextOf(window->GetCaptureFile()) : L"";
}

void CMxExAppVideo::WindowAnswers::CmdDialog(int n) {
    if (CAMCapWnd* window = video_.GetCapWnd())
        window->CmdDialog(n);
}
void CMxExAppVideo::WindowAnswers::CmdDeviceAudio(int n) {
    if (CAMCapWnd* window = video_.GetCapWnd())
        window->CmdDeviceAudio(n);
}
void CMxExAppVideo::WindowAnswers::SetRotate(int code) {
    if (CAMCapWnd* window = video_.GetCapWnd())
        window->SetRotate(code);
}
void CMxExAppVideo::WindowAnswers::SaveCamDefaults() {
    if (CAMCapWnd* window = video_.GetCapWnd())
        window->SaveCamDefaults();
}

std::wstring CMxExAppVideo::WindowAnswers::GetCamDefaults() {
    CAMCapWnd* window = video_.GetCapWnd();
    return window != nullptr ? window->GetCamDefaults() : L"";
}
void CMxExAppVideo::WindowAnswers::EnableFlags(int flags, const std::wstring& name) {
    if (CAMCapWnd* window = video_.GetCapWnd())
        window->EnableFlags(flags, name.c_str());
}
void CMxExAppVideo::WindowAnswers::RestoreFlags(const std::wstring& text, const std::wstring& name) {
    if (CAMCapWnd* window = video_.GetCapWnd())
        window->RestoreFlags(text.c_str(), name.c_str());
}

bool CMxExAppVideo::HasCaptureWindow() const {
    return CapWnd() != nullptr;
}

bool CMxExAppVideo::IsThermal() const {
    CMxExCapWnd* window = CapWnd();
    return window != nullptr && window->IsThermal();
}

bool CMxExAppVideo::IsAVI() const {
    CMxExCapWnd* window = CapWnd();
    return window != nullptr && window->IsAVI();
}

bool CMxExAppVideo::IsPreviewing() const {
    CMxExCapWnd* window = CapWnd();
    return window != nullptr && window->IsPreviewing();
}

bool CMxExAppVideo::IsCapturing() const {
    CMxExCapWnd* window = CapWnd();
    return window != nullptr && window->IsCapturing();
}

std::wstring CMxExAppVideo::GetCamDefaults() const {
    CMxExCapWnd* window = CapWnd();
    return window != nullptr ? window->GetCamDefaults() : L"";
}

void CMxExAppVideo::EnableFlags(int flags, const std::wstring& name) {
    if (CMxExCapWnd* window = CapWnd())
        window->EnableFlags(flags, name);
}

void CMxExAppVideo::RestoreFlags(const std::wstring& saved, const std::wstring& name) {
    if (CMxExCapWnd* window = CapWnd())
        window->RestoreFlags(saved, name);
}

// Only the owner of the window pumps its messages; on a child hub this does nothing.
void CMxExAppVideo::ProcessMessages() {
    if (window_)
        window_->ProcessMessages();
}

// Both sizes start at 0, so the answer is false if the engine leaves them unwritten.
bool CMxExAppVideo::HasFrameSize() {
    int width = 0;
    int height = 0;
    app->engine.GetI(MX_VAR_SIZE, width, height);
    return width != 0 && height != 0;
}

// Returns the frame clock to "nothing received yet", with -1 as the video time. The lock guards
// only the text; the other two values are atomic.
void CMxExAppVideo::ForgetFrameTimes() {
    lastVideoTime.store(-1.0);
    lastFrameTick.store(mx::GetTickCount64());
    std::lock_guard lock(timeTextLock_);
    timeText_.clear();
}

// Stores nothing while the camera lock is set, which CreateCaptureWindow does on a child hub, or
// when there are no settings. The test document goes to the hub alone and leaves the previous
// document in Settings0_prev as it was.
void CMxExAppVideo::StoreDocumentOf(const std::wstring& document) {
    if (VariantToInt(app->Var().GetVar(MX_INFO_CAMERA_LOCK, 0, mx::VT_INT, 1)) != 0)
        return;
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr)
        return;
    wchar_t group[1024];
    if (document != kTestDocument) {
        settings->RegCoreGroup(L"Settings0_prev", group, std::size(group));
        settings->WriteProfileStringEx(group, L"Document", document.c_str());
    }
    app->StoreDocument(document);
}

// The length goes out before the position. The started flag is read again for each event, so a hub
// that stops in between sends no second one.
void CMxExAppVideo::FireVideoTimes() {
    for (const int id : {MX_INFO_TIME_VIDEO_LEN, MX_INFO_TIME_VIDEO}) {
        if (app->started.load())
            CNewVarEvent::Dispatch(app, id, 0, app->GetCoreId());
    }
}

// May be called again: an existing window_ object is kept and configured anew, and a window is
// made only if it has none. A child hub makes no window and sets its camera lock instead.
void CMxExAppVideo::CreateCaptureWindow() {
    if (Parent() != nullptr) {
        app->Var().PutVarInt(MX_INFO_CAMERA_LOCK, 0, 1);
        return;
    }
    CGlobalLock lock(kLockName);
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings != nullptr) {
        wchar_t group[1024];
        settings->RegCoreGroup(L"Settings", group, std::size(group));
        captureMode.store(settings->GetProfileIntEx(group, L"amcapCaptureMode", captureMode.load()));
        audioDisabled.store(settings->GetProfileIntEx(group, L"amcapDisableAudio", audioDisabled.load()));
    }
    if (!window_)
        window_ = std::make_unique<CMxExAMCapWnd>(app);
    window_->SetInplaceVideo(2);
    window_->SetAutoLoad(false);
    if (settings != nullptr)
        window_->SetRegistryKey(settings->GetRegBase(true));
    window_->SetRegistryKeyGroup(L"Video0");
    // The callbacks get this object as their data, so it must outlive any streaming of the window.
    window_->SetCallbackData(this);
    window_->SetCamDefaults(2);
    SetCallbacks(false);
    // The main window of an earlier start took the capture window with it when it went.
    if (window_->GetWindow() != nullptr) {
        windowView_.store(window_.get());
        return;
    }
    mx::Window* parent = nullptr;
    app->WithFrame([&parent](CMxExFrame& frame) { parent = &frame; });
    const auto id = static_cast<mx::UINT>(CMxExSymbols::Tag2Id("CMxExAppVideoID", true));
    if (window_->Create(nullptr, L"Video", mx::WS_CHILD, {0, 0, 10, 10}, parent, id) == 0) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning, "the capture window could not be made");
        // The published pointer is cleared before the object is destroyed, so that no later reader
        // picks up a dangling one.
        windowView_.store(nullptr);
        window_.reset();
        return;
    }
    window_->ShowWindow(mx::SW_HIDE);
    CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load();
    const bool noAudio = host != nullptr && host->IsOptionSet(L"/noaudio", 1);
    window_->SetCaptureAudio(window_->GetDeviceAudioCount() > 0 && !noAudio, true);
    // Published last, when the window exists and its audio choice is made.
    windowView_.store(window_.get());
}

// Switches the video and audio callbacks together and keeps netStatus.suspended at the opposite
// value. Switching off also removes the RTC callback, while switching on installs none. Call it
// only while nothing streams.
void CMxExAppVideo::SetCallbacks(bool on) {
    if (!window_ || Parent() != nullptr)
        return;
    app->netStatus.suspended.store(!on);
    window_->SetCallbackVideo(on ? &VideoCallback : nullptr);
    window_->SetCallbackAudio(on ? &AudioCallback : nullptr);
    if (!on)
        window_->SetCallbackRTC(nullptr);
}

void CMxExAppVideo::OpenDocument(const std::wstring& text) {
    restartAfterAbort_.store(false);
    if (!HasCaptureWindow())
        CreateCaptureWindow();
    // An address may carry a user name and password: the log shows it without them.
    if (CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load())
        host->Log((L"OPEN: " + mx::AddressForDisplay(text)).c_str());
    // The same thread takes this lock again when a menu slot returns here by name and when child
    // hubs open the text, so the code relies on the lock being re-entrant.
    CGlobalLock lock(kLockName);
    // Tested after the wait for the lock, so that an opening held up by it does not begin on a hub
    // that has started to stop in the meantime.
    if (app->stopping.load())
        return;
    CAMCapWnd* window = GetCapWnd();
    if (window != nullptr)
        window->SetRestart(true);
    app->qualityTest.Reset();
    if (ClassifyDocument(text) == DocumentKind::Video) {
        PlayFile(text);
        return;
    }
    // The old source stops before the engine is told of a new one, or its late frames would count
    // as the new source's.
    if (window_)
        window_->Stop();
    app->engine.NewSource();
    ForgetFrameTimes();
    // The prefix is skipped, not checked: "*VIDEO:Cam" gives "Cam". The length test keeps substr
    // from throwing on a text shorter than seven characters.
    const std::wstring device = text.size() > kDevicePrefixChars ? text.substr(kDevicePrefixChars) : L"";
    if (StartsWith(device, kMenuPrefix))
        OpenMenuSlot(device);
    else
        OpenDevice(text, device);
}

void CMxExAppVideo::OpenDevice(const std::wstring& text, const std::wstring& device) {
    CMxEngine21& engine = app->engine;
    app->qualityTest.Reset();
    engine.Lock(0);
    engine.AddImage(nullptr, 0, 0, 0, 0.0);
    CAMCapWnd* window = GetCapWnd();
    const bool child = Parent() != nullptr;

    int slot = -1;
    const bool webChannel = StartsWith(device, kWebChannelPrefix);
    // The first match ends the search. A device text that begins with "RTC: " is matched by
    // channel type alone, so whatever follows the prefix has no influence on the slot.
    for (int i = 0; window != nullptr && i < kDeviceSlots && slot < 0; ++i) {
        if (webChannel ? window->GetDevTypeVideo(i) == kWebChannel : device == window->GetDevNameVideoW(i))
            slot = i;
    }
    if (slot < 0)
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        "no video device is named \"" + mx::WideToUtf8(device) + "\"");

    // Stays empty without the option or when the option is refused; the device is then opened with
    // no size or rate requested.
    std::vector<double> format;
    CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load();
    if (host != nullptr && host->IsOptionSet(L"/format", 2)) {
        std::wstring refusal;
        format = FormatParts(app->GetOptionText(L"/format", 1), refusal);
        if (!refusal.empty())
            mx::ReportEvent("MxEngineEx", mx::EventType::Warning, mx::WideToUtf8(refusal));
    }

    // A child's window is its parent's, whose source it leaves as it is.
    if (!child && window_) {
        if (format.size() >= 2)
            window_->SetFormatRqst(static_cast<int>(format[0]), static_cast<int>(format[1]));
        window_->SetBPP(24);
        bool audioDevice = false;
        if (slot >= 0) {
            // Remembered for the second audio choice below, which can be made only once the window
            // knows whether the source is an IP one.
            audioDevice = window_->CanCaptureAudio(slot) && window_->GetDeviceAudioCount() > 0;
            window_->SetCaptureAudio(audioDevice && audioDisabled.load() == 0, true);
            window_->CmdDeviceVideo(slot);
        }
        // Capture and preview end before SetCallbacks below, because the callbacks may change only
        // while nothing streams.
        window_->CmdCaptureStop(0);
        window_->CmdPreviewStop();
        // What opened must be the slot asked for: an unknown name or a device that failed opens nothing.
        const int opened = window_->GetDeviceVideo();
        if (slot >= 0 && opened == slot && window_->CanCmdPreview()) {
            // An IP source gets no captured audio and no capture or preview command here, but its
            // callbacks are set and its document is stored like the others.
            const bool ip = window_->IsIP();
            window_->SetCaptureAudio(!ip && audioDisabled.load() == 0 && audioDevice, true);
            if (format.size() >= 3)
                window_->SetFrameRate(true, format[2]);
            SetCallbacks(true);
            // In capture mode the file is the null device, which discards what is written to it.
            if (!ip && captureMode.load() != 0) {
                window_->SetCaptureFile(L"nul");
                window_->CmdCapture(false);
            } else if (!ip) {
                window_->CmdPreview();
            }
            // Stores the name the window reports and not the text asked for, so a web channel
            // found by type is remembered under its device name.
            StoreDocumentOf(std::wstring(L"*VIDEO:") + window_->GetDevNameVideoW(opened));
        }
    } else if (child && VariantToInt(app->Var().GetVar(MX_INFO_CAMERA_LOCK, 0, mx::VT_INT, 1)) == 0) {
        app->StoreDocument(L"");
    }

    app->ResetGraphTime();
    FireVideoTimes();
    // Runs after the owner has acted. A child has no window_ of its own, so it resets its engine
    // and times without touching the source.
    app->ForEachChild([&](CMxExApp& each) { each.video.OpenDocument(text); });
}

void CMxExAppVideo::OpenMenuSlot(const std::wstring& device) {
    const std::wstring number = device.substr(std::wcslen(kMenuPrefix));
    wchar_t* end = nullptr;
    const long n = std::wcstol(number.c_str(), &end, 10);
    // The whole rest must be a number: "*menu*3" gives 3, while "*menu*" and "*menu*3x" are
    // refused. An overflowing number is clamped by wcstol to the largest long and then dropped by
    // the slot limit below.
    if (number.empty() || end == number.c_str() || *end != L'\0') {
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        "\"*menu*\" needs a device number: \"" + mx::WideToUtf8(device) + "\"");
        return;
    }
    const bool locked = VariantToInt(app->Var().GetVar(MX_INFO_CAMERA_LOCK, 0, mx::VT_INT, 1)) != 0;
    if (n >= 0) {
        CAMCapWnd* window = GetCapWnd();
        if (window == nullptr || n >= kDeviceSlots ||
            window->GetDevTypeVideo(static_cast<int>(n)) == kWebChannel)
            return;
        const std::wstring name = window->GetDevNameVideoW(static_cast<int>(n));
        // Goes back through OpenDocument by name, so a slot from the menu is opened and stored
        // like a device asked for directly.
        if (!name.empty())
            OpenDocument(L"*VIDEO:" + name);
        return;
    }
    // A negative number means no source. With the camera lock set the source keeps running and the
    // stored document stays, but the engine still gets the null image.
    if (!locked)
        CloseVideo();
    if (HasFrameSize()) {
        app->engine.Sync(0);
        app->engine.AddImage(nullptr, 0, 0, 0, 0.0);
    }
    if (app->facade != nullptr && !locked)
        app->StoreDocument(L"");
}

void CMxExAppVideo::PlayFile(const std::wstring& text) {
    if (!HasCaptureWindow())
        CreateCaptureWindow();
    const bool child = Parent() != nullptr;
    if (!child && window_) {
        window_->Stop();
        SetCallbacks(false);
    }
    CMxEngine21& engine = app->engine;
    engine.NewSource();
    ForgetFrameTimes();
    app->timer.Reset(0.0);

    // The mark is found in any letter case. Its position is then used in the original text, which
    // holds as long as LowerCase keeps the length.
    const std::size_t mark = mx::LowerCase(text).find(kOptionsMark);
    const std::wstring file = mark == std::wstring::npos ? text : text.substr(0, mark);
    // Keeps the mark's closing space, which the first option needs in front of it. "a.avi *options
    // nosound; output:x" splits at 5 into "a.avi" and "*options nosound; output:x", which gives no
    // sound and the output text "x". The output text runs to the end, so that option comes last;
    // option names must be in lower case.
    const std::wstring options = mark == std::wstring::npos ? L"" : text.substr(mark + 1);
    const bool noSound = options.find(L" nosound;") != std::wstring::npos;
    const std::size_t output = options.find(L" output:");
    const std::wstring outputText = output == std::wstring::npos ? L"" : options.substr(output + 8);

    engine.Lock(0);
    CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load();
    if (!child && window_) {
        if (host != nullptr && host->IsOptionSet(L"/noaudio", 1))
            window_->SetCaptureAudio(false, true);
        else
            window_->SetCaptureAudio(!noSound && audioDisabled.load() == 0, false);
    }
    engine.AddImage(nullptr, 0, 0, 0, 0.0);
    engine.Reset();
    app->ResetGraphTime();
    // Cleared a second time to drop anything noted while the engine was being reset, and before
    // the callbacks go on.
    ForgetFrameTimes();
    if (!child && window_) {
        // The callbacks are set before playing begins, so the first frames are not missed.
        SetCallbacks(true);
        window_->SetRenderAudio(false);
        if (!window_->PlayAVI(file.c_str(), outputText.c_str(), -1))
            ReportUnplayableFile(file);
        // OpenDocument had switched restarting on; "/stop1" switches it off for files.
        window_->SetRestart(host == nullptr || !host->IsOptionSet(L"/stop1", 1));
    }
    // The full text is stored, options included, so that reopening it plays the file in the same
    // way. This happens for an unplayable file too.
    StoreDocumentOf(text);
    app->ForEachChild([&](CMxExApp& each) { each.video.PlayFile(text); });
}

// The host hears of a file that cannot be played as it hears of the capture window's own failures (a batch
// run ends on it); without a host the event log keeps it.
void CMxExAppVideo::ReportUnplayableFile(const std::wstring& file) {
    const std::wstring text = L"[video] \"" + mx::AddressForDisplay(file) + L"\" cannot be played";
    if (CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load())
        host->OnError(app->GetCoreId(), static_cast<unsigned short>(mx::EventType::Error), text.c_str());
    else
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning, mx::WideToUtf8(text));
}

void CMxExAppVideo::StopVideo() {
    // Only the hub that owns the window stops it: a child's stop leaves its parent's source running.
    if (!window_)
        return;
    CGlobalLock lock(kLockName);
    if (window_->CanCmdCaptureStop())
        window_->CmdCaptureStop(0);
    if (window_->CanCmdPreviewStop())
        window_->CmdPreviewStop();
    if (window_->CanCmdAviStop())
        window_->CmdAviStop();
    // Messages are pumped only on the GUI thread; a stop from another thread goes on without that.
    if (mx::IsGuiThread())
        window_->ProcessMessages();
    window_->Stop();
    if (mx::IsGuiThread())
        window_->ProcessMessages();
    // The library's callbacks change only while nothing streams.
    window_->SetCallbackVideo(nullptr);
    window_->SetCallbackAudio(nullptr);
    FireVideoTimes();
}

// Holds the lock over both the stop and the reset, so no opening can slip in between; StopVideo
// takes it again on the same thread. The times are reset even on a hub without a window of its
// own.
void CMxExAppVideo::CloseVideo() {
    CGlobalLock lock(kLockName);
    StopVideo();
    lastVideoTime.store(-1.0);
    lastAudioTime.store(-1.0);
    lastFrameTick.store(mx::GetTickCount64());
}

// The text is copied before the stop, so nothing the stop does to the stored document can change
// what is reopened. The result is true whether or not the opening worked.
bool CMxExAppVideo::ReopenDocument() {
    const std::wstring document = app->GetDocument();
    app->menu.StopVideo(false);
    app->OpenDocument(document.c_str());
    if (app->started.load())
        CNewVarEvent::Dispatch(app, ID_MX_EVENT_UPDATE_MENU_VIDEO, 0, app->GetCoreId());
    return true;
}
