// The video and audio device commands: property dialogs, devices, the audio threshold, file playback, the
// frame rotation, recording and the recorded result image. They act on the hub's video source and on its
// capture window, which only a core without a parent has.
#include <array>
#include <cmath>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/views/CMxExMenu.h"
#include "platform/base/Text.h"
#include "platform/window/FileDialog.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/WindowSystem.h"

namespace {

using Command = CMxExMenu::Command;
using State = CMxExMenu::State;
using Text = CMxExMenu::Text;

// A command's index within its family is its id minus the family's first id: 44905 - 44900 is
// video device 5. The actions and state rules below all count this way, so moving a family means
// changing its first id and nothing else.
constexpr int kFirstVideoDialog = 44009;
constexpr int kFirstAudioDialog = 44608;
constexpr int kFirstAudioDevice = 44625;
constexpr int kFirstThreshold = 44720;
constexpr int kFirstVideoDevice = 44900;
// Gives the video devices the ids 44900-44999 and the opening timers 1-100, and ends the search
// for device names in ShowDeviceMenu. A larger number would run past the timer range that OnTimer
// takes for devices.
constexpr int kDevices = 100;
constexpr int ID_MX_EVENT_UPDATE_MENU_VIDEO = 44200;
constexpr unsigned kDeviceOpenDelayMs = 200;

// Rotation and mirroring share one number: the low two bits hold the rotation (0 none, 1
// clockwise, 2 counterclockwise), 4 and 8 the two mirrors. Code 6, for example, is the
// counterclockwise rotation with the X mirror.
constexpr int kRotationBits = 3;
constexpr int kMirrorX = 4;
constexpr int kMirrorY = 8;

// Percent of the audio threshold per step.
constexpr std::array<int, 16> kThresholdSteps = {1, 2, 3, 5, 7, 10, 15, 20, 25, 30, 40, 50, 60, 70, 80, 90};

struct CaptureSource {
    int id;
    int mode;
};
// The ids must stay consecutive and ascending, because CaptureSourceMode uses the distance from
// the first id as the index and the command row takes its range from the first and last entries.
constexpr std::array<CaptureSource, 14> kCaptureSources = {{{44250, MX_RESULT_SRC_0},
                                                            {44251, MX_RESULT_SRC_A},
                                                            {44252, MX_RESULT_SRC_B},
                                                            {44253, MX_RESULT_MX0_A},
                                                            {44254, MX_RESULT_MX1_A},
                                                            {44255, MX_RESULT_MX2_A},
                                                            {44256, MX_RESULT_MX0_B},
                                                            {44257, MX_RESULT_MX1_B},
                                                            {44258, MX_RESULT_MX2_B},
                                                            {44259, MX_RESULT_DELTA_A},
                                                            {44260, MX_RESULT_DELTA_B},
                                                            {44261, MX_RESULT_DELTA_FA},
                                                            {44262, MX_RESULT_DELTA_FB},
                                                            {44263, MX_RESULT_FFT_0}}};

// Looks the mode up by position: 44253 - 44250 = 3 gives MX_RESULT_MX0_A. There is no range check,
// so the id must lie within 44250-44263, as the command row ensures.
int CaptureSourceMode(int id) {
    return kCaptureSources[static_cast<std::size_t>(id - kCaptureSources.front().id)].mode;
}

// Only ever lowers enabled, so a rule has to call it after its own assignment to enabled; called
// earlier, its answer would be overwritten.
void DisableForChild(CMxExMenu& menu, const State& state) {
    if (menu.ChildCore())
        state.enabled = 0;
}

std::wstring DeviceDocument(int device) {
    // The number is padded to two digits: device 1 becomes "*VIDEO:*menu*01".
    return mx::FormatCW(L"*VIDEO:*menu*%0.2i", device);
}

// ---- property dialogs ----

void OpenDialog(CMxExMenu& menu, int n) {
    CMxExCapWnd* window = menu.CapWnd();
    // The window is asked again here because a command can arrive without its menu item having
    // been evaluated first. The settings lock needs no test, since the rows that use this are
    // lockable.
    if (!menu.ChildCore() && window != nullptr && window->CanCmdDialog(n))
        window->CmdDialog(n);
}

// Both dialog families pass the same kind of index to the window, counted from their own first id;
// video decides only which of the two name lookups supplies the caption.
void DialogState(CMxExMenu& menu, int n, bool video, const State& state) {
    CMxExCapWnd* window = menu.CapWnd();
    state.enabled = window != nullptr && window->CanCmdDialog(n) && !menu.Locked() ? 1 : 0;
    DisableForChild(menu, state);
    state.checked = 0;
    // Without a window there is no caption to ask for, so the text is cleared rather than left as
    // it was.
    if (window == nullptr)
        state.SetText(L"");
    else
        state.SetText(menu.TranslateDialogName(video ? window->GetDialogNameVideoW(n)
                                                     : window->GetDialogNameAudioW(n)));
}

// ---- devices ----

void OpenVideoDevice(CMxExMenu& menu, int id) {
    // Tested before anything is stopped, so a refused command leaves the running source alone.
    if (menu.ChildCore() || menu.CameraLocked())
        return;
    // The stored document is kept, as only the source is being exchanged. The timer set next
    // carries the device in its id: command 44905 sets timer 6, which stands for device 6 - 1 = 5.
    // The added 1 keeps device 0 off timer id 0.
    menu.StopVideo(false);
    // Timer n + 1 opens the device once the old source has let go of it.
    menu.SetFrameTimer(static_cast<unsigned>(id - kFirstVideoDevice + 1), kDeviceOpenDelayMs);
}

// A device list's item: an empty slot for a device without a name, else the device's name, checked for the
// open one; a camera lock disables the video devices only.
void DeviceState(CMxExMenu& menu, const std::wstring& name, bool current, bool video, const State& state) {
    // An unnamed device returns before the window is used. For a named one the window is
    // dereferenced without a test, so a caller must already have made sure that it exists, as both
    // callers do.
    if (name.empty()) {
        state.enabled = -1;
        state.checked = 0;
        state.SetText(L"");
        return;
    }
    CMxExCapWnd* window = menu.CapWnd();
    // A recording holds on to its devices, so no other can be chosen until it ends.
    state.enabled = !menu.Recording() && window->CanDeviceVideo() && !menu.Locked() ? 1 : 0;
    state.checked = current ? 1 : 0;
    state.SetText(name);
    // Comes after the general rule because it may only take the permission away; placed before it,
    // the assignment above would enable the item again.
    if (video && menu.CameraLocked())
        state.enabled = 0;
    DisableForChild(menu, state);
}

void VideoDeviceState(CMxExMenu& menu, int id, const State& state) {
    // Without a capture window nothing is written, so the item keeps the caller's defaults:
    // disabled, unchecked and without text.
    if (CMxExCapWnd* window = menu.CapWnd()) {
        const int n = id - kFirstVideoDevice;
        DeviceState(menu, window->GetDevNameVideoW(n), n == window->GetDeviceVideo(), true, state);
    }
}

void SelectAudioDevice(CMxExMenu& menu, int id) {
    CMxExCapWnd* window = menu.CapWnd();
    if (menu.ChildCore() || window == nullptr)
        return;
    // The device is chosen before the audio is switched on, so the audio does not come on while
    // the previous device is still selected.
    window->CmdDeviceAudio(id - kFirstAudioDevice);
    // Choosing a device switches the audio on.
    if (menu.VarInt(MX_INFO_DISABLE_AUDIO) != 0)
        menu.PutInt(MX_INFO_DISABLE_AUDIO, 0);
}

void AudioDeviceState(CMxExMenu& menu, int id, const State& state) {
    if (CMxExCapWnd* window = menu.CapWnd()) {
        const int n = id - kFirstAudioDevice;
        DeviceState(menu, window->GetDevNameAudioW(n), n == window->GetDeviceAudio(), false, state);
    }
}

// Closes the current source, picks device 0 or 1 and opens it at once through its document name,
// without the delay timer that OpenVideoDevice uses.
void OpenAnyCamera(CMxExMenu& menu, int) {
    CMxExCapWnd* window = menu.CapWnd();
    if (menu.CameraLocked() || window == nullptr)
        return;
    menu.StopVideo(true);
    // Tested between closing and opening, so that a stopping hub does not get a new source.
    if (menu.Stopping())
        return;
    // The system's own virtual camera is only taken when there is no other.
    int device = 0;
    // Only device 0 is tested for being the virtual camera. If it is and the count is 1, the
    // command ends with the video stopped; with a count of 2 or more it opens device 1,
    // "*VIDEO:*menu*01".
    if (window->IsDeviceMX(0) != 0) {
        if (window->GetDeviceVideoCount() < 2)
            return;
        device = 1;
    }
    menu.Hub().OpenDocument(DeviceDocument(device).c_str());
    // Raised after the document call, so that whoever refreshes the video menu on this event sees
    // the result of the change.
    menu.Fire(ID_MX_EVENT_UPDATE_MENU_VIDEO, 0);
}

void ShowDeviceMenu(CMxExMenu& menu, int) {
    CMxExCapWnd* window = menu.CapWnd();
    if (window == nullptr)
        return;
    mx::PopupMenu devices;
    // When false, the loop below does not run at all and the menu stays without items.
    const bool offered =
        !menu.Recording() && window->CanDeviceVideo() && !menu.Locked() && !menu.CameraLocked();
    // Goes through all 100 slots instead of stopping at the first empty name, so a gap in the list
    // does not hide the devices after it. Item ids are the ordinary device commands, so a choice
    // takes the same path as a click in the main menu.
    for (int n = 0; offered && n < kDevices; ++n) {
        const std::wstring name = window->GetDevNameVideoW(n);
        if (!name.empty())
            devices.AppendItem(kFirstVideoDevice + n, name, n == window->GetDeviceVideo());
    }
    // The choice reaches the host's main window as a command, which the host hands on to OnMenu; without
    // a main window the dispatcher takes it itself.
    mx::Window* owner = mx::GetMainWindow();
    const int chosen = devices.Track(mx::TPM_LEFTBUTTON, mx::GetCursorPos(), owner);
    // Calling OnMenu while there is an owner as well would run the command twice, once here and
    // once through the owner's command message.
    if (chosen != 0 && owner == nullptr)
        menu.OnMenu(chosen);
}

// options is appended to the chosen path and travels inside the document name; an empty string
// adds nothing, and " *options nosound;" asks for playback without sound.
void OpenVideoFile(CMxExMenu& menu, const wchar_t* options) {
    if (menu.ChildCore() || menu.CameraLocked())
        return;
    // The built-in filter stands in when the current language has no text. Descriptions and
    // patterns alternate, separated by bars, so a translated filter must keep that form.
    std::wstring filter = menu.Lang(L"STR_FILE_FILTER_AVI_ZIP");
    if (filter.empty())
        filter = L"AVI files(*.avi)|*.avi|All files(*.*)|*.*|";
    const std::optional<std::wstring> path =
        mx::ShowFileDialog(mx::FileDialogKind::Open, filter,
                           mx::OFN_EXPLORER | mx::OFN_ENABLESIZING | mx::OFN_HIDEREADONLY |
                               mx::OFN_PATHMUSTEXIST | mx::OFN_FILEMUSTEXIST,
                           menu.Hub().frame.get());
    // Cancelling is not neutral: it stops the current source and clears the stored document, just
    // as the stop command does.
    if (path)
        menu.Hub().OpenDocument((*path + options).c_str());
    else
        menu.StopVideo(true);
}

// ---- rotation ----
// The rotation commands change the rotation's low two bits and keep the mirror bits.

void Rotate(CMxExMenu& menu, int turn) {
    // Any rotation that is already set is cleared first, whatever the requested turn. Code 6 with
    // turn 1 becomes 4, so the mirror bit stays and the picture is upright; a second call with
    // turn 1 gives 5.
    CMxExCapWnd* window = menu.CapWnd();
    if (window == nullptr)
        return;
    const int code = window->GetRotate();
    const int rotation = code & kRotationBits;
    // Writing only the low bits here is what preserves the mirrors; storing turn alone would drop
    // them.
    window->SetRotate((code & ~kRotationBits) | (rotation != 0 ? 0 : turn));
}

// Flips one bit and leaves the rest: code 5 with the Y mirror's 8 becomes 13, and the same call
// again gives 5.
void Mirror(CMxExMenu& menu, int bit) {
    if (CMxExCapWnd* window = menu.CapWnd())
        window->SetRotate(window->GetRotate() ^ bit);
}

// The 0 for a missing window equals the code of an unrotated, unmirrored picture, so it cannot
// tell the two apart.
int RotationCode(CMxExMenu& menu) {
    CMxExCapWnd* window = menu.CapWnd();
    return window != nullptr ? window->GetRotate() : 0;
}

// Each row gives the id range, the lock flag, the treatment of the text, the action and the state
// rule. The lambdas capture nothing, which lets them convert to the plain function pointers of
// Command, so whatever they need has to come from menu or id.
const Command kCommands[] = {
    {kFirstVideoDialog, kFirstVideoDialog + 15, true, Text::Own,
     [](CMxExMenu& menu, int id) { OpenDialog(menu, id - kFirstVideoDialog); },
     [](CMxExMenu& menu, int id, const State& state) {
         DialogState(menu, id - kFirstVideoDialog, true, state);
     }},
    {kFirstAudioDialog, kFirstAudioDialog + 16, true, Text::Own,
     [](CMxExMenu& menu, int id) { OpenDialog(menu, id - kFirstAudioDialog); },
     [](CMxExMenu& menu, int id, const State& state) {
         DialogState(menu, id - kFirstAudioDialog, false, state);
     }},
    {kFirstVideoDevice, kFirstVideoDevice + kDevices - 1, true, Text::Own, OpenVideoDevice, VideoDeviceState},
    {kFirstAudioDevice, kFirstAudioDevice + 9, true, Text::Own, SelectAudioDevice, AudioDeviceState},
    // ID_AUDIOSETTINGS0_DISABLE: -1 switches the audio off and on again.
    {44607, 44607, true, Text::Untouched,
     [](CMxExMenu& menu, int) { menu.PutInt(MX_INFO_DISABLE_AUDIO, -1); },
     [](CMxExMenu& menu, int, const State& state) {
         state.enabled = !menu.Locked() ? 1 : 0;
         // The variable goes straight into checked, whose bit 0 is the check mark: the item is
         // checked while the audio is off.
         state.checked = menu.VarInt(MX_INFO_DISABLE_AUDIO);
     }},
    // ID_AUDIO_TH*
    {kFirstThreshold, kFirstThreshold + 15, true, Text::Own,
     [](CMxExMenu& menu, int id) {
         // The id picks the step and the step is stored as a fraction: 44724 is index 4, which is
         // 7 percent, stored as 0.07.
         const int step = kThresholdSteps[static_cast<std::size_t>(id - kFirstThreshold)];
         menu.Hub().engine.PutF1(MX_VAR_AUDIO_TH, static_cast<float>(step) / 100.0f);
     },
     [](CMxExMenu& menu, int id, const State& state) {
         const int step = kThresholdSteps[static_cast<std::size_t>(id - kFirstThreshold)];
         const float current = menu.Hub().engine.GetF1(MX_VAR_AUDIO_TH);
         // The tolerance is half of the smallest distance between two steps. It absorbs float
         // rounding, so a stored 0.07 still checks the 7 item, while a value between the steps,
         // such as 0.12, checks none.
         state.checked = std::fabs(static_cast<float>(step) / 100.0f - current) < 0.005f ? 1 : 0;
         state.enabled = !menu.Locked() ? 1 : 0;
         state.SetText(mx::FormatCW(L"%d", step));
         DisableForChild(menu, state);
     }},
    // ID_VIDEOSETTINGS0_ANYCAM
    {44040, 44040, true, Text::Empty, OpenAnyCamera,
     [](CMxExMenu& menu, int, const State& state) {
         state.enabled = !menu.Locked() ? 1 : 0;
         DisableForChild(menu, state);
         state.checked = 0;
     }},
    // ID_VIDEOSETTINGS0_LIST
    {44378, 44378, true, Text::Empty, ShowDeviceMenu,
     [](CMxExMenu& menu, int, const State& state) {
         CMxExCapWnd* window = menu.CapWnd();
         // The window is tested first because the later conditions call it; the same order holds
         // in the other rules that use window.
         state.enabled =
             window != nullptr && !menu.Recording() && window->CanDeviceVideo() && !menu.Locked() ? 1 : 0;
         state.checked = 0;
     }},
    // ID_VIDEOSETTINGS0_STOP
    {44037, 44037, true, Text::Empty, [](CMxExMenu& menu, int) { menu.StopVideo(true); },
     [](CMxExMenu& menu, int, const State& state) {
         CMxExCapWnd* window = menu.CapWnd();
         state.enabled =
             window != nullptr && (window->IsPreviewing() || window->IsCapturing()) && !menu.Locked() ? 1 : 0;
         DisableForChild(menu, state);
         state.checked = 0;
     }},
    // ID_VIDEOSETTINGS0_AVI
    {44038, 44038, true, Text::Empty, [](CMxExMenu& menu, int) { OpenVideoFile(menu, L""); },
     [](CMxExMenu& menu, int, const State& state) {
         CMxExCapWnd* window = menu.CapWnd();
         state.enabled = !menu.Locked() && !menu.CameraLocked() ? 1 : 0;
         DisableForChild(menu, state);
         // This item and the one without sound divide a played file by its audio stream, so at
         // most one of them is checked.
         state.checked = window != nullptr && window->IsAVI() && window->IsAudioStream() ? 1 : 0;
     }},
    // ID_VIDEOSETTINGS0_AVINOSOUND
    {44039, 44039, true, Text::Empty,
     [](CMxExMenu& menu, int) { OpenVideoFile(menu, L" *options nosound;"); },
     [](CMxExMenu& menu, int, const State& state) {
         CMxExCapWnd* window = menu.CapWnd();
         state.enabled = !menu.Locked() ? 1 : 0;
         DisableForChild(menu, state);
         state.checked = window != nullptr && window->IsAVI() && !window->IsAudioStream() ? 1 : 0;
     }},
    // ID_VIDEOSETTINGS0_RBG8FILTER
    {44036, 44036, true, Text::Empty,
     [](CMxExMenu& menu, int) {
         // The flip is a load followed by a store, not one atomic step, so it relies on commands
         // running on the GUI thread alone.
         std::atomic<int>& option = menu.Hub().video.captureRGB8;
         option.store(option.load() != 0 ? 0 : 1);
     },
     [](CMxExMenu& menu, int, const State& state) {
         CMxExCapWnd* window = menu.CapWnd();
         // The option cannot be changed through the item while a capture is running.
         state.enabled = window != nullptr && !window->IsCapturing() && !menu.Locked() ? 1 : 0;
         state.checked = menu.Hub().video.captureRGB8.load() != 0 ? 1 : 0;
     }},
    // ID_VIDEOSETTINGS0_ROTATECW
    {44041, 44041, true, Text::Empty, [](CMxExMenu& menu, int) { Rotate(menu, 1); },
     [](CMxExMenu& menu, int, const State& state) {
         state.checked = menu.CapWnd() != nullptr && (RotationCode(menu) & kRotationBits) == 1 ? 1 : 0;
         state.enabled = !menu.Locked() ? 1 : 0;
         DisableForChild(menu, state);
     }},
    // ID_VIDEOSETTINGS0_ROTATECCW
    {44042, 44042, true, Text::Empty, [](CMxExMenu& menu, int) { Rotate(menu, 2); },
     [](CMxExMenu& menu, int, const State& state) {
         state.checked = menu.CapWnd() != nullptr && (RotationCode(menu) & kRotationBits) == 2 ? 1 : 0;
         state.enabled = menu.CapWnd() != nullptr && !menu.Locked() ? 1 : 0;
         DisableForChild(menu, state);
     }},
    // ID_VIDEOSETTINGS0_MIRROR_X
    {44061, 44061, true, Text::Empty, [](CMxExMenu& menu, int) { Mirror(menu, kMirrorX); },
     [](CMxExMenu& menu, int, const State& state) {
         state.checked = menu.CapWnd() != nullptr && (RotationCode(menu) & kMirrorX) != 0 ? 1 : 0;
         state.enabled = menu.CapWnd() != nullptr && !menu.Locked() ? 1 : 0;
         DisableForChild(menu, state);
     }},
    // ID_VIDEOSETTINGS0_MIRROR_Y
    {44060, 44060, true, Text::Empty, [](CMxExMenu& menu, int) { Mirror(menu, kMirrorY); },
     [](CMxExMenu& menu, int, const State& state) {
         state.checked = menu.CapWnd() != nullptr && (RotationCode(menu) & kMirrorY) != 0 ? 1 : 0;
         state.enabled = menu.CapWnd() != nullptr && !menu.Locked() ? 1 : 0;
         DisableForChild(menu, state);
     }},
    // ID_VIDEOSETTINGS0_SAVESETTINGS
    {44043, 44043, true, Text::Empty,
     [](CMxExMenu& menu, int) {
         if (CMxExCapWnd* window = menu.CapWnd())
             window->SaveCamDefaults();
     },
     [](CMxExMenu& menu, int, const State& state) {
         CMxExCapWnd* window = menu.CapWnd();
         // The item is offered only during a preview, when a camera's settings are in use.
         state.enabled = window != nullptr && window->IsPreviewing() && !menu.Locked() ? 1 : 0;
         DisableForChild(menu, state);
         state.checked = 0;
     }},
    // ID_FILE_AVICAPTURE
    {44005, 44005, false, Text::Empty, [](CMxExMenu& menu, int) { menu.ToggleRecording(); },
     [](CMxExMenu& menu, int, const State& state) {
         CMxExCapWnd* window = menu.CapWnd();
         state.checked = menu.Recording() ? 1 : 0;
         // One item both starts and stops, so either ability enables it. A played file cannot be
         // recorded. The lock is not asked, because this row is not lockable and a recording can
         // be ended while the settings are locked.
         state.enabled =
             window != nullptr && !window->IsAVI() && (window->CanCmdCapture() || window->CanCmdCaptureStop())
                 ? 1
                 : 0;
     }},
    // ID_CAPTURE_SRC ... ID_CAPTURE_FFT: the result image a recording stores.
    {kCaptureSources.front().id, kCaptureSources.back().id, true, Text::Untouched,
     [](CMxExMenu& menu, int id) { menu.PutInt(MX_INFO_CAPTURE_MODE, CaptureSourceMode(id)); },
     [](CMxExMenu& menu, int id, const State& state) {
         state.enabled = !menu.Locked() ? 1 : 0;
         state.checked = menu.VarInt(MX_INFO_CAPTURE_MODE) == CaptureSourceMode(id) ? 1 : 0;
     }},
};

} // namespace

// The span points into the static table, so it stays valid after the call and nobody has to free
// it.
std::span<const CMxExMenu::Command> DeviceCommands() {
    return kCommands;
}

void CMxExMenu::StopVideo(bool clearDocument) {
    // Both conditions are tested before the device is touched, so every caller can use this
    // without repeating them, and a refused call changes nothing.
    if (CameraLocked() || ChildCore())
        return;
    CMxExApp& hub = Hub();
    hub.video.LockVideoDevice();
    // An empty frame tells the engine that the source has gone.
    if (hub.engine.GetI1(MX_VAR_SIZE) != 0) {
        hub.engine.Sync(0);
        hub.engine.AddImage(nullptr, 0, 0, 0, 0.0);
    }
    // The camera lock is asked a second time because the device and engine calls lie in between;
    // if it has been set by then, the stored document survives.
    if (clearDocument && !CameraLocked())
        hub.StoreDocument(L"");
}

void CMxExMenu::ToggleRecording() {
    CMxExAppVideo& video = Hub().video;
    if (!Recording()) {
        video.StartRecording();
        return;
    }
    video.StopRecording();
    CMxExCapWnd* window = CapWnd();
    // Stopping can leave the window with neither capture nor preview. The document is then opened
    // again so that the picture comes back; a window that is still previewing needs nothing.
    if (window != nullptr && !window->IsCapturing() && !window->IsPreviewing())
        video.ReopenDocument();
}

std::wstring CMxExMenu::TranslateDialogName(const std::wstring& caption) {
    // Captions must match exactly, including case and the three dots. A new dialog needs its
    // English caption here and a text under its key in the languages.
    static constexpr std::pair<const wchar_t*, const wchar_t*> kKeys[] = {
        {L"Video Format...", L"AMCAP_DLG_VIDEO_FORMAT"},
        {L"Video Source...", L"AMCAP_DLG_VIDEO_SOURCE"},
        {L"Video Display...", L"AMCAP_DLG_VIDEO_DISPLAY"},
        {L"Audio Capture Filter...", L"AMCAP_DLG_AUDIO_CAP_FILTER"},
        {L"Video Capture Filter...", L"AMCAP_DLG_VIDEO_CAP_FILTER"},
        {L"Video Capture Format...", L"AMCAP_DLG_VIDEO_CAP_FORMAT"},
        {L"Video Preview Format...", L"AMCAP_DLG_VIDEO_PREVIEW_FORMAT"},
        {L"Video Crossbar...", L"AMCAP_DLG_VIDEO_CROSSBAR"},
        {L"Second Crossbar...", L"AMCAP_DLG_VIDEO_CROSSBAR2"},
        {L"TV Tuner...", L"AMCAP_DLG_TV_TUNER"},
        {L"Audio Capture Format...", L"AMCAP_DLG_AUDIO_CAP_FORMAT"},
        {L"TV Audio...", L"AMCAP_DLG_TV_AUDIO"},
    };
    for (const auto& [english, key] : kKeys)
        if (caption == english)
            return Lang(key);
    return caption;
}
