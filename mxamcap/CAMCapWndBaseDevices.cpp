// The device table: the cameras and microphones of the system, the FFMPEG devices of the IP camera entries,
// the Test device; opening them, and the device names remembered between runs.
#include <cstdlib>
#include <random>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CMXAMCapApp.h"
#include "mxamcap/FilterRegistration.h"
#include "mxamcap/IpCamSourceEntry.h"
#include "platform/base/Files.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// DeviceName returns a reference, so the answer for a slot out of range must be an object that
// outlives the call.
const std::wstring kEmpty;

// Two missing devices count as the same one, so choosing "no microphone" twice does not make
// ChooseDevices rebuild the graph. One missing and one present always differ.
bool SameDevice(const std::shared_ptr<DeviceMoniker>& a, const std::shared_ptr<DeviceMoniker>& b) {
    if (!a || !b)
        return !a && !b;
    return a->IsEqual(*b);
}

// The slot of a moniker among monikers, scanning up to the first empty one; -1 when it is not there.
int SlotOf(const std::array<std::shared_ptr<DeviceMoniker>, tagAMCAP_GCAP::kSlots>& monikers,
           const std::shared_ptr<DeviceMoniker>& moniker) {
    if (!moniker)
        return -1;
    for (int i = 0; i < tagAMCAP_GCAP::kSlots && monikers[static_cast<std::size_t>(i)]; ++i)
        if (monikers[static_cast<std::size_t>(i)]->IsEqual(*moniker))
            return i;
    return -1;
}

} // namespace

// The copy in the capture module's folder wins over one on the search path. AddFfmpegDevices reads
// an empty result as "no program" and then lists no IP camera.
std::wstring FindFfmpegProgram() {
    const std::wstring beside = mx::FromFsPath(mx::ToFsPath(GetCaptureModuleFolder() + L"ffmpeg"));
    return mx::IsExecutableFile(beside) ? beside : mx::FindProgramOnPath(L"ffmpeg");
}

// Blanks names, types and records but leaves the monikers in Gcap() as they are. The lock is taken
// only for the records, the one table these methods guard with it.
void CAMCapWndBase::ClearDeviceTable() {
    for (std::wstring& name : deviceNames_)
        name.clear();
    deviceTypes_.fill(kDeviceNone);
    std::lock_guard lock(deviceLock_);
    deviceRecords_.fill(tagAMCAP_DEVICE{});
}

// One index covers both kinds: 0 to kSlots - 1 are the video slots, kSlots to 2 * kSlots - 1 the
// microphones. The third microphone is therefore DeviceName(kSlots + 2), while its moniker is
// audioMonikers[2].
const std::wstring& CAMCapWndBase::DeviceName(int slot) const {
    return slot >= 0 && slot < 2 * kSlots ? deviceNames_[static_cast<std::size_t>(slot)] : kEmpty;
}

int CAMCapWndBase::DeviceType(int videoSlot) const {
    return videoSlot >= 0 && videoSlot < kSlots ? deviceTypes_[static_cast<std::size_t>(videoSlot)]
                                                : kDeviceNone;
}

// Returns a copy made under the lock, so the caller can go on reading it while another thread
// replaces the record.
tagAMCAP_DEVICE CAMCapWndBase::DeviceRecord(int videoSlot) const {
    std::lock_guard lock(deviceLock_);
    return videoSlot >= 0 && videoSlot < kSlots ? deviceRecords_[static_cast<std::size_t>(videoSlot)]
                                                : tagAMCAP_DEVICE{};
}

void CAMCapWndBase::SetDeviceRecord(int videoSlot, const tagAMCAP_DEVICE& record) {
    std::lock_guard lock(deviceLock_);
    if (videoSlot >= 0 && videoSlot < kSlots)
        deviceRecords_[static_cast<std::size_t>(videoSlot)] = record;
}

// Changes only the name inside the record, cut to kTextLength characters. The listed name in
// deviceNames_, which the lookups by name compare, stays as it was.
void CAMCapWndBase::SetDeviceName(int videoSlot, const std::wstring& name) {
    std::lock_guard lock(deviceLock_);
    if (videoSlot >= 0 && videoSlot < kSlots)
        deviceRecords_[static_cast<std::size_t>(videoSlot)].name =
            name.substr(0, tagAMCAP_DEVICE::kTextLength);
}

// Fills the table once; later calls return at once unless force is set. The flag is set before the
// work, so a run that stops at the GStreamer check also counts as done until a forced call.
void CAMCapWndBase::UpdateDevices(bool force) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (gcap.devicesEnumerated && !force)
        return;
    gcap.devicesEnumerated = true;
    for (auto& moniker : gcap.videoMonikers)
        moniker.reset();
    for (auto& moniker : gcap.audioMonikers)
        moniker.reset();
    for (std::wstring& name : deviceNames_)
        name.clear();
    deviceTypes_.fill(kDeviceNone);
    // Without GStreamer the table stays blank: the early return also skips the FFMPEG, web and
    // Test entries and the microphones.
    if (!EnsureGStreamer()) {
        FormatErrorText(L"Error Creating Device Enumerator");
        return;
    }
    const auto cameras = EnumerateDevices(DeviceCategory::VideoInput);
    int filled = 0;
    for (std::size_t i = 0; i < cameras.size() && filled < kSlots; ++i, ++filled) {
        const std::wstring& friendly = cameras[i]->FriendlyName();
        if (friendly.empty())
            continue;
        // Cameras of one model share a friendly name, yet devices are saved and found again by
        // name. Counting the equal names before this one tells them apart: of two cameras called
        // "Cam", the first has repeat 1 and stays "Cam", the second has repeat 2 and becomes "Cam
        // #2".
        int repeat = 1;
        for (std::size_t earlier = 0; earlier < i; ++earlier)
            repeat += cameras[earlier]->FriendlyName() == friendly ? 1 : 0;
        const auto slot = static_cast<std::size_t>(filled);
        deviceNames_[slot] = repeat >= 2 ? mx::FormatCW(L"%ls #%i", friendly.c_str(), repeat) : friendly;
        deviceTypes_[slot] = kDeviceCamera;
        // A camera has no settings of its own here; the blank record wipes what another kind of
        // device may have left in this slot in an earlier run.
        SetDeviceRecord(filled, tagAMCAP_DEVICE{});
        gcap.videoMonikers[slot] = cameras[i];
    }
    if (cameras.empty() && alertNoDevice_)
        FormatErrorText(L"Sorry, you have no video capture hardware");
    // Each of these takes the next free slot and advances filled, so the order of the calls is the
    // order of the list. With two cameras, one enabled IP entry and a web page set, the slots are
    // 0 and 1, then 2, then 3, and Test gets 4, as far as there is room.
    AddFfmpegDevices(filled);
    AddRtcDevice(filled);
    AddTestDevice(filled);

    // Microphones do not compete with the video devices for room: their names go to the upper half
    // of deviceNames_, their monikers to an array of their own.
    const auto microphones = EnumerateDevices(DeviceCategory::AudioInput);
    for (std::size_t k = 0; k < microphones.size() && k < static_cast<std::size_t>(kSlots); ++k) {
        deviceNames_[kSlots + k] = microphones[k]->FriendlyName();
        gcap.audioMonikers[k] = microphones[k];
    }
}

void CAMCapWndBase::AddFfmpegDevices(int& filled) {
    if (FindFfmpegProgram().empty())
        return;
    for (int entry = 0; entry < kSlots && filled < kSlots; ++entry) {
        const tagAMCAP_DEVICE record = LoadIpCamSourceEntry(entry);
        // A disabled entry uses up no slot, so slot and entry number drift apart. With two cameras
        // and only entry 1 enabled, that entry sits in slot 2 while its record.index remains 1.
        if (record.enable == 0)
            continue;
        const auto slot = static_cast<std::size_t>(filled++);
        deviceNames_[slot] = L"FFMPEG:" + record.name;
        deviceTypes_[slot] = kDeviceFfmpeg;
        SetDeviceRecord(static_cast<int>(slot), record);
    }
}

void CAMCapWndBase::AddRtcDevice(int& filled) {
    const tagAMCAP_DEVICE record = MakeRtcRecord();
    // MakeRtcRecord leaves the name empty when no page is set, which ends the matter here without
    // an entry.
    if (record.name.empty() || record.url.empty() || filled >= kSlots)
        return;
    const auto slot = static_cast<std::size_t>(filled++);
    deviceNames_[slot] = record.label + L": " + record.name;
    deviceTypes_[slot] = kDeviceRtc;
    SetDeviceRecord(static_cast<int>(slot), record);
}

// Comes last among the video devices, so it is the first to be left out when the slots run short.
void CAMCapWndBase::AddTestDevice(int& filled) {
    if (filled >= kSlots)
        return;
    // The Test device keeps its own values: it has no settings key of its own.
    tagAMCAP_DEVICE record;
    record.index = 0;
    record.fps = 30.0f;
    record.w = 800;
    record.h = 600;
    const auto slot = static_cast<std::size_t>(filled++);
    deviceNames_[slot] = L"Standard*Test";
    deviceTypes_[slot] = kDeviceTest;
    SetDeviceRecord(static_cast<int>(slot), record);
}

tagAMCAP_DEVICE CAMCapWndBase::LoadIpCamSourceEntry(int entry) {
    // The leading :: is needed: without it the name would find this member, which hides the free
    // function that reads the settings.
    const IpCamSourceEntry source = ::LoadIpCamSourceEntry(static_cast<unsigned>(entry));
    tagAMCAP_DEVICE record;
    // The entry number is kept because the slot the record ends up in does not tell which settings
    // entry it came from.
    record.index = entry;
    record.enable = source.enable;
    record.url = source.url;
    record.url_opt = source.url_opt;
    record.name = source.name;
    record.fps = source.fps;
    record.w = source.w;
    record.h = source.h;
    record.crop_l = source.crop.left;
    record.crop_t = source.crop.top;
    record.crop_r = source.crop.right;
    record.crop_b = source.crop.bottom;
    record.tShift = source.tShift;
    return record;
}

tagAMCAP_DEVICE CAMCapWndBase::MakeRtcRecord() {
    // The web channel is the page the window's settings name, "{CHANNEL_ID}" in its address standing for this
    // window's channel; without a page no web channel is listed, and no channel id is made.
    tagAMCAP_DEVICE record;
    // The address is stored as read, with any placeholder still in it; the channel travels
    // separately in record.name.
    record.url = ReadText(section_, L"rtc_url", L"");
    if (record.url.empty())
        return record;
    record.name = GetRtcChannel();
    record.script = ReadText(section_, L"rtc_script", L"");
    return record;
}

// Counts slots that have both a moniker and a name. The FFMPEG, web and Test entries have no
// moniker, so only cameras are counted.
int CAMCapWndBase::CountVideoDevices() const {
    int count = 0;
    for (int i = 0; i < kSlots; ++i)
        count += Gcap().videoMonikers[static_cast<std::size_t>(i)] && !DeviceName(i).empty() ? 1 : 0;
    return count;
}

// Zero here is the sign used throughout for "no sound": the methods that choose or close devices
// then drop the microphone or turn captureAudio off.
int CAMCapWndBase::CountAudioDevices() const {
    int count = 0;
    for (int i = 0; i < kSlots; ++i)
        count += Gcap().audioMonikers[static_cast<std::size_t>(i)] && !DeviceName(kSlots + i).empty() ? 1 : 0;
    return count;
}

// A running player is asked first because its device has no moniker, so SlotOf could not find it.
// With neither a player nor a chosen camera the result is -1.
int CAMCapWndBase::GetCurrentVideoDevice() const {
    const int player = PlayerDevice();
    return player >= 0 ? player : SlotOf(Gcap().videoMonikers, Gcap().selectedVideo);
}

int CAMCapWndBase::GetCurrentAudioDevice() const {
    return SlotOf(Gcap().audioMonikers, Gcap().selectedAudio);
}

int CAMCapWndBase::FindVideoDeviceByName(const std::wstring& name) const {
    // Unused slots have empty names, so an empty search name would match the first of them.
    if (name.empty())
        return -1;
    for (int i = 0; i < 10; ++i)
        if (DeviceName(i) == name)
            return i;
    return -1;
}

// Whatever runs now is ended first: callbacks, then file playback, then another player. Only then
// does the type of the slot decide between starting a player, which returns at once, and opening a
// camera through ChooseDevices.
void CAMCapWndBase::SelectVideoDevice(int n) {
    if (n < 0 || n >= kSlots)
        return;
    WaitForCallbacks();
    tagAMCAP_GCAP& gcap = Gcap();
    if (gcap.playback)
        StopAVI();
    // The device chosen before stops delivering before the next one starts.
    if (AlternativePlayerExists()) {
        ReleasePlayers();
        gcap.previewState = 0;
    }
    switch (DeviceType(n)) {
    case kDeviceRtc:
        StartRtcPlayer(n);
        return;
    case kDeviceFfmpeg:
        StartFfmpegPlayer(n);
        return;
    case kDeviceTest:
        StartTestPlayer(n);
        return;
    default:
        break;
    }
    if (CountAudioDevices() == 0) {
        // A camera opens without sound on a machine without a microphone.
        gcap.captureAudio = 0;
        ChooseDevices(gcap.videoMonikers[static_cast<std::size_t>(n)], nullptr);
    } else if (!gcap.selectedAudio && gcap.captureAudio) {
        // Sound is wanted but no microphone has been chosen yet, so the remembered one is taken.
        // The branch above has ruled out an empty list, so the fallback slot 0 of
        // LoadSavedAudioDevice is acceptable here.
        ChooseDevices(gcap.videoMonikers[static_cast<std::size_t>(n)],
                      gcap.audioMonikers[static_cast<std::size_t>(LoadSavedAudioDevice())]);
    } else {
        // Keeps the present microphone, or none when sound is off and none was chosen.
        ChooseDevices(gcap.videoMonikers[static_cast<std::size_t>(n)], gcap.selectedAudio);
    }
}

void CAMCapWndBase::SelectAudioDevice(int n) {
    if (n < 0 || n >= kSlots)
        return;
    if (Gcap().playback)
        StopAVI();
    ChooseDevices(Gcap().selectedVideo, Gcap().audioMonikers[static_cast<std::size_t>(n)]);
}

// Both parameters are copies on purpose: callers pass gcap.selectedVideo and gcap.selectedAudio
// themselves, the very fields that are compared and overwritten below. If neither device changes,
// only the status text is renewed.
void CAMCapWndBase::ChooseDevices(std::shared_ptr<DeviceMoniker> video,
                                  std::shared_ptr<DeviceMoniker> audio) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (CountAudioDevices() == 0)
        audio.reset();
    gcap.playbackRequested = 0;
    if (!SameDevice(video, gcap.selectedVideo) || !SameDevice(audio, gcap.selectedAudio)) {
        gcap.selectedVideo = video;
        gcap.selectedAudio = audio;
        if (audio) {
            const int slot = SlotOf(gcap.audioMonikers, audio);
            // LoadSavedAudioDevice looks for this name the next time a camera is opened without a
            // chosen microphone.
            WriteText(section_, L"AudioDevice", slot >= 0 ? DeviceName(kSlots + slot) : L"");
        }
        // The order matters: the preview stops before its graph is taken down, and the graph goes
        // before the filters it is made of. A change of microphone alone also passes through here
        // with the current camera, so the graph is rebuilt for it too.
        if (video) {
            if (gcap.previewState != 0)
                StopPreview();
            if (gcap.captureGraphBuilt || gcap.previewGraphBuilt)
                TearDownGraph();
            FreeCapFilters();
            InitCapFilters();
            RebuildPreview();
        }
        RebuildDialogLists();
    }
    statusText_ = DeviceDescription();
    // No driver text is the common case, for instance for a camera without compressed formats; the
    // friendly name then stands in.
    if (statusText_.empty()) {
        statusText_ = gcap.friendlyName;
        LayoutVideoWindow();
    }
}

std::wstring CAMCapWndBase::DeviceDescription() const {
    // A camera that compresses its stream tells which driver, of which version, does it.
    const tagAMCAP_GCAP& gcap = Gcap();
    mx::V4l2Capabilities capabilities;
    // The tests run from left to right, so card and version are read only after QueryCapabilities
    // has succeeded in filling them.
    if (!gcap.videoCapture || !gcap.videoCapture->OffersCompressedVideo() || !gcap.cameraNode ||
        !gcap.cameraNode->QueryCapabilities(capabilities) || capabilities.card.empty() ||
        capabilities.version == 0)
        return {};
    // The driver packs its version into one number, a byte each for the last two parts: 0x060108
    // gives 6, 1 and 8, shown as "6.1.8".
    const std::wstring version =
        mx::FormatCW(L"%u.%u.%u", capabilities.version >> 16, (capabilities.version >> 8) & 0xFF,
                     capabilities.version & 0xFF);
    return mx::FormatCW(L"%ls - %ls", mx::Utf8ToWide(capabilities.card).c_str(), version.c_str());
}

// Drops the chosen devices, the graph and the playback state. The table itself and
// devicesEnumerated stay, so a device can be selected again without a new search.
void CAMCapWndBase::CloseDevices() {
    tagAMCAP_GCAP& gcap = Gcap();
    if (CountAudioDevices() == 0)
        gcap.captureAudio = 0;
    gcap.selectedVideo.reset();
    if (CountAudioDevices() > 0)
        gcap.selectedAudio.reset();
    if (gcap.previewState != 0)
        StopPreview();
    if (gcap.captureGraphBuilt || gcap.previewGraphBuilt)
        TearDownGraph();
    FreeCapFilters();
    gcap.friendlyName.clear();
    gcap.playback = 0;
    gcap.thermal = 0;
    gcap.playFile.clear();
    RebuildDialogLists();
    LayoutVideoWindow();
}

// Saves names rather than slot numbers, since a slot depends on which devices are present at the
// next start. With nothing selected an empty text is written, which AutoLoadDevices treats as
// nothing remembered.
void CAMCapWndBase::SaveDeviceNames() {
    const int audio = GetCurrentAudioDevice();
    const int video = GetCurrentVideoDevice();
    WriteText(section_, L"DeviceNameAudio", audio >= 0 && audio <= 9 ? DeviceName(kSlots + audio) : L"");
    WriteText(section_, L"DeviceNameVideo", video >= 0 && video <= 9 ? DeviceName(video) : L"");
}

void CAMCapWndBase::AutoLoadDevices() {
    const std::wstring audioName = ReadText(section_, L"DeviceNameAudio", L"");
    const std::wstring videoName = ReadText(section_, L"DeviceNameVideo", L"");
    int video = -1, audio = -1;
    // The search does not stop at a hit, so if several microphones carry the saved name, the last
    // of them is taken.
    for (int i = 0; i < 10; ++i) {
        if (!videoName.empty() && DeviceName(i) == videoName)
            video = i;
        if (!audioName.empty() && DeviceName(kSlots + i) == audioName)
            audio = i;
    }
    // Without autoLoad_ only remembered devices are opened, and a missing one is not replaced.
    // With it, slot 0 of each kind steps in: if "Cam #2" was saved but only "Cam" is there now,
    // "Cam" is opened.
    if (!autoLoad_) {
        if (video != -1)
            SelectVideoDevice(video);
        if (audio != -1)
            SelectAudioDevice(audio);
        return;
    }
    if (video == -1 && !DeviceName(0).empty())
        video = 0;
    if (video == -1) {
        if (audio != -1)
            SelectAudioDevice(audio);
        return;
    }
    // The video device goes first because SelectAudioDevice pairs the microphone with the camera
    // selected at that moment.
    SelectVideoDevice(video);
    if (audio == -1 && !DeviceName(kSlots).empty())
        audio = 0;
    if (audio != -1)
        SelectAudioDevice(audio);
}

// Falls back to slot 0 when nothing is saved or the saved microphone is gone, so the result is
// always a valid index, though the moniker there may be null if there is no microphone.
int CAMCapWndBase::LoadSavedAudioDevice() {
    const std::wstring name = ReadText(section_, L"AudioDevice", L"");
    for (int i = 0; i < kSlots && !name.empty(); ++i)
        if (Gcap().audioMonikers[static_cast<std::size_t>(i)] && DeviceName(kSlots + i) == name)
            return i;
    return 0;
}

std::wstring CAMCapWndBase::GetRtcChannel() {
    std::wstring channel = ReadText(section_, L"rtc_channel", L"");
    if (!channel.empty())
        return channel;
    // The channel may serve as the web channel's access key, so it comes from the system's random source.
    std::random_device random;
    // Six random bytes become twelve hexadecimal digits. The mask keeps one byte per draw and %02X
    // keeps its leading zero: 10 adds "0A", not "A".
    for (int i = 0; i < 6; ++i)
        channel += mx::FormatCW(L"%02X", static_cast<unsigned>(random() & 0xFF));
    // Saved at once, so later calls return this same channel instead of making a new one.
    WriteText(section_, L"rtc_channel", channel);
    return channel;
}
