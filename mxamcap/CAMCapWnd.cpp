// The exported capture window: each member forwards to the window object, to its command dispatcher or to the
// shared capture state; and the registration of the library's own filters.
#include "mxamcap/CAMCapWnd.h"

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CFiltersDlg.h"
#include "mxamcap/CMXAMCapApp.h"
#include "mxamcap/FilterRegistration.h"
#include "mxamcap/MediaType.h"

namespace {

// Guards the device numbers that callers pass in, before they become an index or part of a command
// number.
bool InSlots(int n) {
    return n >= 0 && n < tagAMCAP_GCAP::kSlots;
}

} // namespace

// The window object receives a pointer back to this one for its reports, so this object must stay
// at its address for the whole life of the window object.
CAMCapWnd::CAMCapWnd() : base_(std::make_unique<CAMCapWndBase>(this)) {}

CAMCapWnd::~CAMCapWnd() {
    // The window goes while this object can still hear of its last reports.
    base_.reset();
}

void CAMCapWnd::OnError(int, unsigned short, const wchar_t*) {}

// ---- Callbacks ----

void CAMCapWnd::SetCallbackVideo(AMCapFrameCallback callback) {
    base_->VideoGrabber().SetCallback(callback);
}

void CAMCapWnd::SetCallbackAudio(AMCapFrameCallback callback) {
    base_->AudioGrabber().SetCallback(callback);
}

void CAMCapWnd::SetCallbackPaint(AMCapPaintCallback callback) {
    base_->SetPaintCallback(callback);
}

void CAMCapWnd::SetCallbackRTC(AMCapRtcCallback callback) {
    base_->SetRtcCallback(callback);
}

void CAMCapWnd::SetCallbackData(void* user) {
    // Both grabbers hold the same datum, so frames and sound reach the client with one and the
    // same user pointer.
    base_->VideoGrabber().SetUserData(user);
    base_->AudioGrabber().SetUserData(user);
}

// ---- The window ----

int CAMCapWnd::Create(const wchar_t*, const wchar_t* windowName, mx::DWORD style, const mx::RECT& rect,
                      mx::Window* parent, mx::UINT id, void*) {
    base_->SetTitle(windowName != nullptr ? windowName : L"");
    // WS_CHILD is added whatever style the caller asks for. The title is stored first, so that it
    // is in place when the window is made.
    return base_->Create(parent, rect, style | mx::WS_CHILD, static_cast<int>(id)) ? 1 : 0;
}

int CAMCapWnd::ShowWindow(int showCommand) {
    return base_->Show(showCommand) ? 1 : 0;
}

void CAMCapWnd::MoveWindow(const mx::RECT& rect, bool repaint) {
    // The move comes first, so that the repaint is requested for the new rectangle.
    base_->Move(rect);
    if (repaint)
        base_->Invalidate(true);
}

void CAMCapWnd::MoveWindow(int x, int y, int width, int height, bool repaint) {
    // Turns a size into the right and bottom edges: x = 10 with width 320 gives a right edge of
    // 330.
    MoveWindow(mx::RECT{x, y, x + width, y + height}, repaint);
}

mx::HWND CAMCapWnd::GetWindow() const {
    return base_->Handle();
}

void CAMCapWnd::ProcessMessages() {
    base_->PumpMessages();
}

int CAMCapWnd::DoModalLoop() {
    return base_->PumpMessages() ? 1 : 0;
}

void CAMCapWnd::SetRegistryKey(const wchar_t* key) {
    base_->SetRegistryKey(key != nullptr ? key : L"");
    // The application object gets the bare key, without a section. Calling this after
    // SetRegistryKeyGroup therefore drops the section from the application's key until the group
    // is set again.
    GetCaptureApp().SetRegistryKey(base_->RegistryKey());
}

void CAMCapWnd::SetRegistryKeyGroup(const wchar_t* section) {
    base_->SetSection(section != nullptr ? section : L"");
    // Joins the two parts with a backslash, so key "A" and section "B" give "A\B". The key is read
    // at this moment, so it has to be set before the group.
    GetCaptureApp().SetRegistryKey(base_->RegistryKey() + L"\\" + base_->Section());
}

void CAMCapWnd::SetNotifyWindow(mx::HWND window) {
    // Stored before the layout runs, so that the layout already finds the new window.
    base_->Globals()->drainWindow = window;
    base_->LayoutVideoWindow();
}

void CAMCapWnd::SetAutoLoad(bool on) {
    base_->SetAutoLoad(on);
}

void CAMCapWnd::SetLoadDevices(int on) {
    base_->SetLoadDevices(on != 0);
}

void CAMCapWnd::SetAlertNoDev(bool on) {
    base_->SetAlertNoDev(on);
}

void CAMCapWnd::SetCaptureMessage(bool on, const wchar_t* caption, const wchar_t* text) {
    // The copies live until the call returns, which keeps the addresses passed below valid. A null
    // text is passed on as null and not as an empty string, because null keeps the present text
    // while an empty string replaces it.
    const std::wstring captionText = caption != nullptr ? caption : L"";
    const std::wstring bodyText = text != nullptr ? text : L"";
    base_->SetCaptureMessage(on, caption != nullptr ? &captionText : nullptr,
                             text != nullptr ? &bodyText : nullptr);
}

void CAMCapWnd::SetInplaceVideo(int mode) {
    base_->VideoGrabber().SetInplaceMode(mode);
}

int CAMCapWnd::GetInplaceVideo() const {
    return base_->VideoGrabber().InplaceMode();
}

void CAMCapWnd::SetRotate(int flags) {
    base_->SetRotate(flags);
}

int CAMCapWnd::GetRotate() const {
    return base_->GetRotate();
}

// ---- Devices ----

void CAMCapWnd::UpdateDevices() {
    base_->UpdateDevices(true);
}

const wchar_t* CAMCapWnd::GetDevNameVideoW(int n) const {
    return InSlots(n) ? base_->DeviceName(n).c_str() : L"";
}

const wchar_t* CAMCapWnd::GetDevNameAudioW(int n) const {
    // Audio devices follow the video slots in one common numbering, so audio device 3 is entry
    // kSlots + 3. The check comes first, as a negative number would otherwise land among the video
    // slots.
    return InSlots(n) ? base_->DeviceName(CAMCapWndBase::kSlots + n).c_str() : L"";
}

int CAMCapWnd::GetDevTypeVideo(int n) const {
    return base_->DeviceType(n);
}

int CAMCapWnd::GetDeviceVideoCount() const {
    return base_->CountVideoDevices();
}

int CAMCapWnd::GetDeviceAudioCount() const {
    return base_->CountAudioDevices();
}

int CAMCapWnd::GetDeviceVideo() const {
    return base_->GetCurrentVideoDevice();
}

int CAMCapWnd::GetDeviceAudio() const {
    return base_->GetCurrentAudioDevice();
}

bool CAMCapWnd::IsDeviceVideo(int n) const {
    return n == GetDeviceVideo();
}

bool CAMCapWnd::IsDeviceAudio(int n) const {
    return n == GetDeviceAudio();
}

void CAMCapWnd::CmdDeviceVideo(int n) {
    // The slot is added to the first command number of its range. Without the check, a number out
    // of range would turn into some other command.
    if (InSlots(n))
        base_->OnAppCommand(ID_DEVICE_VIDEO + n, 0);
}

void CAMCapWnd::CmdDeviceAudio(int n) {
    if (InSlots(n))
        base_->OnAppCommand(ID_DEVICE_AUDIO + n, 0);
}

bool CAMCapWnd::CanDeviceVideo() const {
    // Looks at a file capture alone. An image sequence, which IsCapturing also counts, does not
    // block a change of device.
    return !base_->Gcap().capturing;
}

bool CAMCapWnd::CanDeviceAudio() const {
    return !base_->Gcap().capturing;
}

bool CAMCapWnd::CanCaptureAudio(int n) const {
    // The number is that of a video slot: the question is whether the slot holds a capture device,
    // as opposed to one of the other source types.
    return InSlots(n) && base_->DeviceType(n) == kDeviceCamera;
}

bool CAMCapWnd::IsDeviceMX(int n) const {
    // Compares the first nine characters, the blank included. "MXDevice 1" matches, while
    // "MXDevice" alone is too short to do so.
    return InSlots(n) && base_->DeviceName(n).compare(0, 9, L"MXDevice ") == 0;
}

bool CAMCapWnd::IsVideoStream() const {
    const tagAMCAP_GCAP& gcap = base_->Gcap();
    GstElement* grabber = base_->GrabberFilter(true);
    // The grabber must belong to the present graph and be of the library's own grabber type; an
    // element of another type in its place does not count as a stream. The graph is tested first
    // because there may be none.
    return gcap.graph && gcap.graph->Contains(grabber) &&
           G_TYPE_CHECK_INSTANCE_TYPE(grabber, CMXGrabFilter::Type());
}

bool CAMCapWnd::IsAudioStream() const {
    const tagAMCAP_GCAP& gcap = base_->Gcap();
    GstElement* grabber = base_->GrabberFilter(false);
    return gcap.graph && gcap.graph->Contains(grabber) &&
           G_TYPE_CHECK_INSTANCE_TYPE(grabber, CMXGrabFilter::Type());
}

// ---- Running ----

void CAMCapWnd::CmdPreview() {
    base_->Gcap().wantPreview = 0;
    base_->OnAppCommand(ID_PREVIEW, 0);
}

void CAMCapWnd::CmdPreviewStop() {
    base_->Gcap().wantPreview = 1;
    base_->OnAppCommand(ID_PREVIEW_STOP, 0);
}

void CAMCapWnd::CmdCapture(bool paused) {
    base_->OnAppCommand(ID_CAPTURE, paused ? 1 : 0);
}

void CAMCapWnd::CmdCaptureStop(int mode) {
    base_->OnAppCommand(ID_CAPTURE_STOP, mode);
}

void CAMCapWnd::CmdAviStop() {
    base_->StopAVI();
}

bool CAMCapWnd::PlayAVI(const wchar_t* file, const wchar_t* options, double t) {
    return base_->PlayAVI(file != nullptr ? file : L"", options != nullptr ? options : L"", t);
}

bool CAMCapWnd::RestartAVI(double t) {
    return IsAVI() && base_->SeekFile(t, true);
}

bool CAMCapWnd::GoTo(double t, bool) {
    // Needs an existing graph as well as a running playback, whereas RestartAVI asks for the
    // playback alone.
    return base_->Gcap().graph && IsAVI() && base_->SeekFile(t, true);
}

bool CAMCapWnd::SetState(int state) {
    return base_->SetState(state);
}

int CAMCapWnd::GetState() const {
    // This is the same field that IsPreviewing tests, so 0 means that the graph shows no preview.
    return base_->Gcap().previewState;
}

void CAMCapWnd::Stop() {
    base_->StopAll();
}

void CAMCapWnd::CmdMasterNo() {
    base_->OnAppCommand(ID_MASTER_NONE, 0);
}

void CAMCapWnd::CmdMasterAudio() {
    base_->OnAppCommand(ID_MASTER_AUDIO, 0);
}

void CAMCapWnd::CmdMasterVideo() {
    base_->OnAppCommand(ID_MASTER_VIDEO, 0);
}

bool CAMCapWnd::IsCmdMasterNo() const {
    // The master stream is coded as -1 for none, 0 for video and 1 for audio; the two queries
    // below test the other values.
    return base_->Gcap().masterStream == -1;
}

bool CAMCapWnd::IsCmdMasterAudio() const {
    return base_->Gcap().masterStream == 1;
}

bool CAMCapWnd::IsCmdMasterVideo() const {
    return base_->Gcap().masterStream == 0;
}

void CAMCapWnd::CmdDialog(int n) {
    // CanCmdDialog also checks the range, so the sum below stays within the dialog commands.
    if (CanCmdDialog(n))
        base_->OnAppCommand(ID_DIALOG_FIRST + n, 0);
}

const wchar_t* CAMCapWnd::GetDialogNameVideoW(int n) const {
    return base_->DialogName(true, n).c_str();
}

const wchar_t* CAMCapWnd::GetDialogNameAudioW(int n) const {
    return base_->DialogName(false, n).c_str();
}

void CAMCapWnd::CmdFilter(const wchar_t* title, const wchar_t* configure, const wchar_t* ok,
                          const wchar_t* cancel) {
    // The dialog starts with its own captions, and a non-null argument replaces one of them. The
    // replacements must be made before DoModal, which returns when the dialog has closed.
    CFiltersDlg dialog(*base_, CAMCapWndBase::CompressorNames());
    if (title != nullptr)
        dialog.titleText = title;
    if (configure != nullptr)
        dialog.configureText = configure;
    if (ok != nullptr)
        dialog.okText = ok;
    if (cancel != nullptr)
        dialog.cancelText = cancel;
    dialog.DoModal();
}

void CAMCapWnd::ChooseAudioFormat() {
    base_->ChooseAudioFormat();
}

int CAMCapWnd::SaveCaptureFile(const wchar_t* name) {
    return base_->SaveCaptureFile(name != nullptr ? name : L"") ? 1 : 0;
}

int CAMCapWnd::SetCaptureFile(const wchar_t* name) {
    return base_->SetCaptureFile(name != nullptr ? name : L"") ? 1 : 0;
}

const wchar_t* CAMCapWnd::GetCaptureFile() const {
    return base_->Gcap().captureFile.c_str();
}

bool CAMCapWnd::SetCaptureFileAllocSize(int mb) {
    return base_->AllocCaptureFile(mb);
}

int CAMCapWnd::GetCaptureFileAllocSize() const {
    return base_->Gcap().captureFileAllocMb;
}

void CAMCapWnd::SetFrameRate(bool use, double fps) {
    base_->SetFrameRate(use, fps);
}

void CAMCapWnd::GetFrameRate(bool* use, double* fps) const {
    // Either pointer may be null when the caller wants just one of the values.
    if (use != nullptr)
        *use = base_->Gcap().useFrameRate != 0;
    if (fps != nullptr)
        *fps = base_->Gcap().frameRate;
}

void CAMCapWnd::SetDefFrameRate(double fps) {
    base_->SetDefFrameRate(fps);
}

double CAMCapWnd::GetDefFrameRate() const {
    return base_->DefFrameRate();
}

void CAMCapWnd::SetTimeLimit(bool use, unsigned seconds) {
    base_->Gcap().useTimeLimit = use ? 1 : 0;
    // The seconds are stored even when the limit is switched off, so GetTimeLimit still returns
    // them and a caller can switch the limit on again with the same value.
    base_->Gcap().timeLimit = seconds;
}

void CAMCapWnd::GetTimeLimit(bool* use, unsigned* seconds) const {
    if (use != nullptr)
        *use = base_->Gcap().useTimeLimit != 0;
    if (seconds != nullptr)
        *seconds = base_->Gcap().timeLimit;
}

void CAMCapWnd::SetCaptureAudio(bool on, bool apply) {
    base_->SetCaptureAudio(on, apply);
}

bool CAMCapWnd::GetCaptureAudio() {
    // A query that also writes: with no audio device present it switches audio capture off, which
    // is why it is not const. The flag stays off when a device comes back, until SetCaptureAudio
    // or another setter turns it on.
    if (base_->CountAudioDevices() == 0)
        base_->Gcap().captureAudio = 0;
    return base_->Gcap().captureAudio != 0;
}

void CAMCapWnd::SetCaptureCC(bool on) {
    base_->SetCaptureCC(on);
}

bool CAMCapWnd::GetCaptureCC() const {
    return base_->Gcap().captureCC != 0;
}

void CAMCapWnd::SetRenderAudio(bool on) {
    base_->SetRenderAudio(on);
}

bool CAMCapWnd::GetRenderAudio() const {
    return base_->Gcap().renderAudio != 0;
}

void CAMCapWnd::SetCompressor(int selector) {
    base_->Gcap().compressor = selector;
}

bool CAMCapWnd::GetCompressor() const {
    // Tells whether a compressor is chosen, not which one: selectors -20 and 1 both give true, and
    // 0 gives false.
    return base_->Gcap().compressor != 0;
}

void CAMCapWnd::SetCompressorName(const wchar_t* name) {
    // The name goes into the stored settings, under the section in force at this moment.
    // SetRegistryKeyGroup must therefore come first if the name belongs in that section. A null
    // name is written as empty text.
    base_->WriteText(base_->Section(), L"encoder", name != nullptr ? name : L"");
}

bool CAMCapWnd::SetBPP(int bitDepth) {
    base_->Gcap().bitDepth = bitDepth;
    return true;
}

int CAMCapWnd::GetBPP() const {
    return base_->Gcap().bitDepth;
}

void CAMCapWnd::SetFormatRqst(int width, int height) {
    base_->SetFormatRequest(width, height);
}

void CAMCapWnd::SetPreferredVideoStandard(int standards) {
    base_->Gcap().preferredStandard = standards;
}

int CAMCapWnd::GetPreferredVideoStandard() const {
    return base_->Gcap().preferredStandard;
}

void CAMCapWnd::SetRestart(bool on) {
    base_->Gcap().restart = on ? 1 : 0;
}

void CAMCapWnd::SetCamDefaults(int mode) {
    base_->SetCamDefaults(mode);
}

void CAMCapWnd::LoadCamDefaults(bool reset) {
    base_->LoadCamDefaults(reset);
}

void CAMCapWnd::SaveCamDefaults() {
    base_->SaveCamDefaults(true);
}

std::wstring CAMCapWnd::GetCamDefaults() const {
    return base_->GetCamDefaults();
}

void CAMCapWnd::EnableFlags(int flags, const wchar_t* name) {
    base_->EnableFlags(flags, name != nullptr ? name : L"");
}

void CAMCapWnd::RestoreFlags(const wchar_t* text, const wchar_t* name) {
    base_->RestoreFlags(text != nullptr ? text : L"", name != nullptr ? name : L"");
}

// ---- State ----

bool CAMCapWnd::IsPreviewing() const {
    // The alternative player counts as a preview of its own, even while previewState is 0.
    return base_->Gcap().previewState != 0 || base_->AlternativePlayerExists();
}

bool CAMCapWnd::IsCapturing() const {
    // A PNG callback alone is not a capture; it counts while a preview delivers frames. A file
    // capture counts by itself.
    return base_->Gcap().capturing != 0 || (IsPreviewing() && IsCaptureIS());
}

bool CAMCapWnd::IsAVI() const {
    return base_->Gcap().playback != 0;
}

bool CAMCapWnd::IsActive() const {
    return IsCapturing() || IsPreviewing() || IsAVI();
}

bool CAMCapWnd::IsThermal() const {
    return base_->Gcap().thermal != 0;
}

bool CAMCapWnd::GetCaptureAborted(bool clear) {
    std::atomic<bool>& aborted = base_->Gcap().captureAborted;
    // Exchange reads and clears in one atomic step. With a separate load and store, an abort set
    // by another thread between the two would be lost.
    return clear ? aborted.exchange(false) : aborted.load();
}

const wchar_t* CAMCapWnd::GetCurrentFile() const {
    return base_->Gcap().playFile.c_str();
}

const wchar_t* CAMCapWnd::GetAVIFile() const {
    // Null tells the caller that nothing plays. GetCurrentFile, by contrast, returns the stored
    // name whether or not a playback is running.
    return IsAVI() ? base_->Gcap().playFile.c_str() : nullptr;
}

long long CAMCapWnd::GetFrameCount() const {
    return base_->VideoGrabber().frameCount;
}

bool CAMCapWnd::GetLastTimes(double* video, double* audio) const {
    // Either pointer may be null. The times come from two separate grabbers and are read one after
    // the other, so they need not belong to the same moment.
    if (video != nullptr)
        *video = base_->VideoGrabber().lastSampleTime;
    if (audio != nullptr)
        *audio = base_->AudioGrabber().lastSampleTime;
    return true;
}

double CAMCapWnd::VideoDuration() const {
    return base_->Duration();
}

double CAMCapWnd::VideoPosition() const {
    return base_->Position();
}

long long CAMCapWnd::GetCurrentTimeMS() const {
    // The cast cuts off the fraction and does not round: 2.7189 s becomes 2718 ms.
    return static_cast<long long>(base_->Position() * 1000.0);
}

int CAMCapWnd::GetVideoType() const {
    // The numbers are spelled out here so that clients do not depend on the order of the
    // MediaSubtype values. They have gaps, and a subtype without a case gives -1.
    switch (base_->VideoGrabber().MediaType().subtype) {
    case MediaSubtype::RGB8:
        return 2;
    case MediaSubtype::RGB555:
        return 3;
    case MediaSubtype::RGB565:
        return 4;
    case MediaSubtype::RGB24:
        return 5;
    case MediaSubtype::RGB32:
        return 6;
    case MediaSubtype::UYVY:
        return 8;
    case MediaSubtype::YUY2:
        return 12;
    case MediaSubtype::YVYU:
        return 13;
    default:
        return -1;
    }
}

bool CAMCapWnd::GetThermalImage(mx::DWORD* pixels, int* width, int* height, double* t1, double* t2) {
    return base_->GetThermalImage(pixels, width, height, t1, t2);
}

mx::HWND CAMCapWnd::GetRTC() const {
    return base_->RtcWindow();
}

bool CAMCapWnd::GetIPCamError(bool) {
    // Nothing in the library sets the IP camera error.
    return false;
}

float CAMCapWnd::GetFpsIPBase() const {
    return base_->Gcap().fpsIPBase;
}

// ---- Enable states ----

bool CAMCapWnd::CanCmdPreview() const {
    // A running preview does not matter here, so the command stays enabled for starting it again;
    // CanCmdPreviewStop does require one.
    return !base_->Gcap().capturing;
}

bool CAMCapWnd::CanCmdPreviewStop() const {
    return !base_->Gcap().capturing && IsPreviewing();
}

bool CAMCapWnd::CanCmdCapture() const {
    // IsCapturing covers both file captures and image sequences, so neither can be joined by a
    // second capture. Playback and the archive or FFMPEG player block it as well.
    return !IsCapturing() && !IsAVI() && !base_->ArchiveOrFfmpegPlayerExists();
}

bool CAMCapWnd::CanCmdCaptureStop() const {
    // An image sequence does not enable this command, as it has a stop of its own in
    // CmdCaptureISStop.
    return base_->Gcap().capturing != 0;
}

bool CAMCapWnd::CanCmdAviStop() const {
    return IsAVI() && base_->Gcap().sourceFilter != nullptr;
}

bool CAMCapWnd::CanCmdCaptureIS() const {
    return IsPreviewing() && !base_->ArchiveOrFfmpegPlayerExists();
}

bool CAMCapWnd::CanSetCaptureFile() const {
    return !base_->Gcap().capturing;
}

bool CAMCapWnd::CanSetCaptureFileAllocSize() const {
    return !base_->Gcap().capturing;
}

bool CAMCapWnd::CanSetTimeLimit() const {
    return !base_->Gcap().capturing;
}

bool CAMCapWnd::CanSaveCaptureFile() const {
    return !base_->Gcap().capturing;
}

bool CAMCapWnd::CanSetFrameRate() const {
    return !base_->Gcap().capturing && base_->Gcap().audioRelevant != 0;
}

bool CAMCapWnd::CanSetCaptureCC() const {
    return base_->Gcap().ccAvailable != 0;
}

bool CAMCapWnd::CanSetCaptureAudio() const {
    // Needs an audio capture element in place, besides no file capture running.
    return !base_->Gcap().capturing && base_->Gcap().audioCapture != nullptr;
}

bool CAMCapWnd::CanChooseAudioFormat() const {
    return base_->Gcap().captureAudio != 0 && !base_->Gcap().capturing;
}

bool CAMCapWnd::CanCmdMasterNo() const {
    // A choice of master stream makes sense only with captured sound, so the condition is that of
    // the audio format.
    return CanChooseAudioFormat();
}

bool CAMCapWnd::CanCmdMasterVideo() {
    // Switching the flag off first makes the query below fail: without audio devices captureAudio
    // becomes 0, CanChooseAudioFormat gives false, and so does this. CanCmdMasterAudio takes the
    // same path, while CanCmdMasterNo reads the flag as it stands.
    if (base_->CountAudioDevices() == 0)
        base_->Gcap().captureAudio = 0;
    return CanCmdMasterNo();
}

bool CAMCapWnd::CanCmdMasterAudio() {
    return CanCmdMasterVideo();
}

bool CAMCapWnd::CanSetCompressor() const {
    // Stricter than the queries that look at the capturing field: an image sequence blocks this
    // one too, and likewise CanPlayAVI.
    return !IsCapturing();
}

bool CAMCapWnd::CanPlayAVI() const {
    return !IsCapturing();
}

bool CAMCapWnd::CanRenderAudio() const {
    return CanCmdPreview();
}

bool CAMCapWnd::CanCmdDialog(int n) const {
    // The range is tested before a name is asked for. A name on either side, video or audio, is
    // enough, since one position serves both.
    return n >= 0 && n < CAMCapWndBase::kDialogPositions &&
           (!base_->DialogName(true, n).empty() || !base_->DialogName(false, n).empty());
}

// ---- Image-sequence capture ----

void CAMCapWnd::CmdCaptureIS() {
    base_->StartImageSequence();
}

void CAMCapWnd::CmdCaptureISStop() {
    base_->StopImageSequence();
}

bool CAMCapWnd::IsCaptureIS() const {
    // There is no separate running flag: the sequence counts as on for as long as the video
    // grabber holds a PNG callback.
    return base_->VideoGrabber().HasPngCallback();
}

// ---- Sources this system does not offer ----

bool CAMCapWnd::PlayIP(const wchar_t*) {
    return false;
}

bool CAMCapWnd::IsIP() const {
    return false;
}

bool CAMCapWnd::CanRTSP() const {
    return false;
}

bool CAMCapWnd::CallRTSJS(const wchar_t*) {
    return false;
}

float CAMCapWnd::GetFpsIP() const {
    return 0.0f;
}

void CAMCapWnd::SetGEOPath(const wchar_t*) {}

const wchar_t* CAMCapWnd::ConfigureRTC(int n) const {
    // The bound here is 16 and not the slot count that InSlots uses, so slot 16 gives the empty
    // text even when it holds a device.
    return n >= 0 && n < 16 ? base_->DeviceName(n).c_str() : L"";
}

bool CAMCapWnd::PutImageMX(const mx::BYTE*, int, int, int) {
    return false;
}

// ---- Registration ----

bool CAMCapWnd::CheckRegisterDLL() {
    return OwnFiltersRegistered();
}

bool CAMCapWnd::RegisterDLL(bool force, bool reg) {
    // Only an unforced registration may stop early. With force the filters are registered again,
    // and unregistering goes through to the call below.
    if (reg && !force && CheckRegisterDLL())
        return true;
    const HRESULT result = RegisterOwnFilters(reg);
    // Unregistering reports success whatever the result was; registering succeeds on S_OK alone.
    return !reg || result == S_OK;
}

// C linkage keeps the plain function name, by which registration tools look it up in the library.
extern "C" MX_AMCAP_API HRESULT DllRegisterServer() {
    return RegisterOwnFilters(true);
}

extern "C" MX_AMCAP_API HRESULT DllUnregisterServer() {
    // The result is handed on unchanged here, whereas RegisterDLL turns it into true when
    // unregistering.
    return RegisterOwnFilters(false);
}
