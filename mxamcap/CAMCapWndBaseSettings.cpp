// The capture window's settings: its own section and one section per camera in the library's profile,
// integers kept as decimal text, the settings read when the window is created, and the device notifications.
#include <cmath>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CMXAMCapApp.h"
#include "mxamcap/DeviceWatch.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

// Only spaces change, so two names that differ just in a space and an underscore reach the same
// profile entry.
std::wstring Underscored(std::wstring text) {
    for (wchar_t& c : text)
        if (c == L' ')
            c = L'_';
    return text;
}

} // namespace

// Section and key pass through the same replacement as in WriteText, so a value written under a
// name with spaces is found again.
std::wstring CAMCapWndBase::ReadText(const std::wstring& section, const std::wstring& key,
                                     const std::wstring& defaultValue) const {
    std::wstring text =
        GetCaptureApp().GetProfileString(Underscored(section), Underscored(key), defaultValue);
    // Texts are read into the window's 1024-character buffer.
    if (text.size() > 1023)
        text.resize(1023);
    return text;
}

void CAMCapWndBase::WriteText(const std::wstring& section, const std::wstring& key,
                              const std::wstring& text) {
    GetCaptureApp().WriteProfileString(Underscored(section), Underscored(key), text);
}

// The default travels as decimal text and is parsed back like a stored value. Stored text that is
// not a number is still parsed, not replaced by the default.
int CAMCapWndBase::ReadInt(const std::wstring& section, const std::wstring& key, int defaultValue) const {
    return static_cast<int>(mx::ParseLongC(ReadText(section, key, mx::FormatCW(L"%i", defaultValue))));
}

void CAMCapWndBase::WriteInt(const std::wstring& section, const std::wstring& key, int value) {
    WriteText(section, key, mx::FormatCW(L"%i", value));
}

// A device number outside the slots falls back to the friendly name in the shared state.
std::wstring CAMCapWndBase::CameraName() const {
    const int device = GetCurrentVideoDevice();
    std::wstring name = device >= 0 && device < kSlots ? DeviceName(device) : Gcap().friendlyName;
    for (wchar_t& c : name)
        if (c == L' ' || c == L'#')
            c = L'_';
    return name;
}

// The name is encoded as Base64 over its UTF-8 bytes: "Cam 1" becomes "Cam_1" and then "Q2FtXzE=".
// An empty result means there is no camera name, and callers must check for it before writing.
std::wstring CAMCapWndBase::DeviceSectionName() const {
    const std::wstring name = CameraName();
    if (name.empty())
        return {};
    const std::string utf8 = mx::WideToUtf8(name);
    return mx::Utf8ToWide(mx::Base64Encode(utf8.data(), utf8.size()));
}

void CAMCapWndBase::StoreLastSize(int width, int height) {
    const std::wstring section = DeviceSectionName();
    // Without an open video capture or a camera name the requested size stays as it was; only the
    // layout below still runs.
    if (Gcap().videoCapture && !section.empty()) {
        WriteInt(section, L"dwLastW", width);
        WriteInt(section, L"dwLastH", height);
        requestedWidth_ = width;
        requestedHeight_ = height;
    }
    LayoutVideoWindow();
}

// The flags go into the window's own section, not the camera's, so they carry over when the camera
// changes.
void CAMCapWndBase::SetRotate(int flags) {
    WriteInt(section_, L"nRotate", flags);
    videoGrabber_.SetTransformFlags(flags);
}

// The duration counts units of 100 ns, and the rate is cut to two decimals: 333333 gives 30.0,
// 666667 gives 14.99. A duration of zero or less, or one so long that the rate is cut to 0, gives
// 15.
double CAMCapWndBase::FrameRateFromDuration(int duration) {
    const double fps = duration > 0 ? std::floor(10000000.0 / duration * 100.0) / 100.0 : 0.0;
    return fps > 0 ? fps : 15.0;
}

bool CAMCapWndBase::LoadSettings() {
    tagAMCAP_GCAP& gcap = Gcap();
    globals_->notifyWindow = Handle();
    Show(mx::SW_SHOW);
    // The old monikers and the enumerated flag are cleared before UpdateDevices, so the device
    // list is not built on top of earlier entries.
    for (auto& moniker : gcap.videoMonikers)
        moniker.reset();
    for (auto& moniker : gcap.audioMonikers)
        moniker.reset();
    ReleaseMonikers();
    gcap.devicesEnumerated = false;
    if (loadDevices_)
        UpdateDevices(false);
    // Audio capture follows the devices present, not a value from the profile.
    gcap.captureAudio = CountAudioDevices() > 0 ? 1 : 0;
    gcap.captureCC = 0;
    gcap.startPosition = 0.0;

    gcap.masterStream = ReadInt(section_, L"MasterStream", 1);
    gcap.useFrameRate = ReadInt(section_, L"UseFrameRate2", 0);
    gcap.frameRate = FrameRateFromDuration(ReadInt(section_, L"FrameRate2", 666667));
    gcap.renderAudio = ReadInt(section_, L"RenderAudio", 0);
    gcap.useTimeLimit = ReadInt(section_, L"UseTimeLimit", 0);
    gcap.timeLimit = static_cast<unsigned>(ReadInt(section_, L"TimeLimit", 0));
    gcap.preferredStandard = ReadInt(section_, L"preferredVideoStandard", 16);
    gcap.preferredInput = ReadInt(section_, L"preferredInput", -1);

    // The callback holds only a copy of the handle, not the window object, and posts its notice
    // instead of handling it in place.
    const mx::HWND window = Handle();
    deviceWatch_ = std::make_unique<DeviceWatch>([window](bool arrived) {
        mx::PostMessage(window, WM_DEVICECHANGE, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, 0);
    });
    if (autoLoad_)
        SetTimer(2, 500);
    return true;
}

void CAMCapWndBase::SaveSettings() {
    tagAMCAP_GCAP& gcap = Gcap();
    // This must come before StopAll, while the state still shows that a device is running.
    if (gcap.capturing || gcap.previewState != 0)
        SaveDeviceNames();
    deviceWatch_.reset();
    StopAll();
    // The name is copied under the lock, which is released before the profile is written.
    std::wstring captureFile;
    {
        std::lock_guard lock(lock_);
        captureFile = gcap.captureFile;
    }
    WriteText(section_, L"CaptureFile", captureFile);
    // The rate is stored as a duration: 15.0 becomes 666666, which reads back as 15.0. A stored 0
    // reads back as 15.
    WriteInt(section_, L"FrameRate2", gcap.frameRate > 0 ? static_cast<int>(10000000.0 / gcap.frameRate) : 0);
    WriteInt(section_, L"UseFrameRate2", gcap.useFrameRate);
    WriteInt(section_, L"RenderAudio", gcap.renderAudio);
    WriteInt(section_, L"CaptureAudio", gcap.captureAudio);
    WriteInt(section_, L"CaptureCC", gcap.captureCC);
    WriteInt(section_, L"MasterStream", gcap.masterStream);
    WriteInt(section_, L"UseTimeLimit", gcap.useTimeLimit);
    WriteInt(section_, L"TimeLimit", static_cast<int>(gcap.timeLimit));
    WriteInt(section_, L"preferredVideoStandard", gcap.preferredStandard);
    WriteInt(section_, L"preferredInput", gcap.preferredInput);
}

// The uncompressed name is also the fallback when the profile has no encoder entry.
std::wstring CAMCapWndBase::GetCompressorName(bool defaultOnly) const {
    static const std::wstring kUncompressed = L"Uncompressed (RGB)";
    if (defaultOnly)
        return kUncompressed;
    std::wstring name = ReadText(section_, L"encoder", kUncompressed);
    if (name.size() > 1023)
        name.resize(1023); // as the profile reader's buffer of 1024 characters holds it
    return name;
}
