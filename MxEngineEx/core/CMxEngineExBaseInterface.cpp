// The Base interface's default bodies: what the framework does when the host overrides nothing, and what a
// host that overrides them can still call around its own behaviour.
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/InterfaceConnection.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

// Reads a setting from the section belonging to this core: RegCoreGroup first writes the section's
// name for the group into the buffer, and the value is then looked up under that name. Without
// settings the default is returned, so callers need no null check of their own.
int PerCoreSetting(CMxEngineExNS::CMxEngineExRegInterface* settings, const wchar_t* group,
                   const wchar_t* name, int defaultValue) {
    if (settings == nullptr)
        return defaultValue;
    wchar_t section[1024];
    // std::size gives the buffer's length in characters, 1024, not in bytes.
    settings->RegCoreGroup(group, section, std::size(section));
    return settings->GetProfileIntEx(section, name, defaultValue);
}

} // namespace

namespace CMxEngineExNS {

CMxEngineExBaseInterface::CMxEngineExBaseInterface(CMxEngineEx21* facade) {
    Connect(facade);
}

// Destroying the object does not disconnect it; its hub only forgets it.
CMxEngineExBaseInterface::~CMxEngineExBaseInterface() {
    LinkToHub(app, nullptr);
}

// Goes into the hub's base slot; app is handed over as well, since it is the link to the hub that
// the methods below test.
void CMxEngineExBaseInterface::Connect(CMxEngineEx21* facade) {
    ConnectInterface(this, app, &CMxExApp::base, facade);
}

void CMxEngineExBaseInterface::OnNewVar(int, int) {}

void CMxEngineExBaseInterface::OnVideoInput(double, unsigned char*, int, int, int) {}

void CMxEngineExBaseInterface::OnFaceDetected(tagMX_FACE_INFO_DATA*) {}

// Only the kind and the window reach the frame; the colour pointer and the two numbers are
// ignored. False without a hub or a frame.
bool CMxEngineExBaseInterface::OnResultAlign(int kind, mx::HWND window, mx::DWORD*, int, int) {
    if (app == nullptr || !app->frame)
        return false;
    return app->frame->AlignToTile(kind, window);
}

void CMxEngineExBaseInterface::OnPlaySound(int, float, float, const wchar_t*, unsigned long long) {}

// Passes one marker on in a fixed order: the frame's graph, ld, the sound queue if bMSnd is not 0,
// and last the variable event. The event therefore goes out after ld has taken the marker.
void CMxEngineExBaseInterface::OnMarker(int code) {
    if (app == nullptr)
        return;
    // The graph gets microseconds from the hub's timer, while the sound entry below gets the
    // system tick count in milliseconds; the two times cannot be compared.
    app->WithFrame([this, code](CMxExFrame& frame) {
        frame.graph.PushMarker(code, static_cast<unsigned long long>(app->timer.GetTimeMKS()));
    });
    app->ld.OnMarker(code);
    PlaySoundQueue& sound = app->sound;
    if (sound.bMSnd.load() != 0)
        sound.Push(MX_INFO_ENGINE_MSND, static_cast<float>(code), 0.0f, sound.SoundPath(),
                   mx::GetTickCount64());
    // Before the hub is started the marker is still drawn and recorded, but no event is sent.
    if (app->started.load())
        CNewVarEvent::Dispatch(app, MX_INFO_MARKER, code, app->GetCoreId());
}

bool CMxEngineExBaseInterface::IsMarker(int code) {
    return app != nullptr && app->ld.IsMarker(code);
}

bool CMxEngineExBaseInterface::IsOptionSet(const wchar_t*, int) {
    return false;
}

// False also means that the text buffer was not written.
bool CMxEngineExBaseInterface::GetOption(const wchar_t*, int, wchar_t*, int) {
    return false;
}

// Whether workbook templates lie beside the library, looked at once for the process.
bool CMxEngineExBaseInterface::IsExcelRequired() {
    static const bool found = HoldsFileEndingWith(GetModuleFolder() + L"excel", L".xlsm");
    return found;
}

// Only a hub without a parent may start files, and a Measure "open" value of 0 forbids all of
// them. After that the defaults differ by type: with no settings "a.xlsm" is allowed, "a.html" is
// refused because -1 is not 1, and "a.txt" is allowed.
bool CMxEngineExBaseInterface::CanStartFile(const wchar_t* path) {
    if (app == nullptr || app->Parent() != nullptr || path == nullptr)
        return false;
    CMxEngineExRegInterface* settings = app->reg.load();
    if (PerCoreSetting(settings, L"Measure", L"open", 1) == 0)
        return false;
    if (mx::EndsWithNoCase(path, L".xlsm"))
        return PerCoreSetting(settings, L"Settings", L"openXLSM", 1) == 1;
    if (mx::EndsWithNoCase(path, L".html"))
        return PerCoreSetting(settings, L"Settings", L"openHTML", -1) == 1;
    return true;
}

void CMxEngineExBaseInterface::OnLoginWindow(bool) {}

void CMxEngineExBaseInterface::Sync() {
    if (app != nullptr)
        app->engine.Sync(0);
}

// An empty frame wakes a waiting engine worker.
void CMxEngineExBaseInterface::PutImg0() {
    if (app != nullptr)
        app->engine.AddImage(nullptr, 0, 0, 0, 0.0);
}

void CMxEngineExBaseInterface::OnError(int, unsigned short, const wchar_t*) {}

// Only counts the request and closes nothing itself; the atomic add means that requests from
// several threads are not lost.
void CMxEngineExBaseInterface::OnCloseRequest() {
    if (app != nullptr)
        app->closeRequests.fetch_add(1);
}

void CMxEngineExBaseInterface::ProcessMessages() {
    if (app == nullptr)
        return;
    // The host pumps from now on: the hub's Stop leaves the main window to it.
    app->messagePump.store(true);
    // The frame can exist before its window does, so the handle is tested as well. The flag above
    // is set in either case.
    if (app->frame && app->frame->Handle() != nullptr)
        mx::PumpMessages(app->frame->Handle(), 502);
    if (app->video.HasCaptureWindow())
        app->video.ProcessMessages();
}

void CMxEngineExBaseInterface::Log(const wchar_t*) {}

bool CMxEngineExBaseInterface::GetVideoChannel(wchar_t*, long) {
    return false;
}

// format must point to a BITMAPINFOHEADER, since the cast cannot check it; OnAudioFrame needs a
// WAVEFORMATEX in the same way. The video part's yes or no becomes 1 or 0, whereas the audio
// result is passed on as it is.
int CMxEngineExBaseInterface::OnVideoFrame(double time, unsigned char* data, long size, void* format) {
    if (app == nullptr)
        return 0;
    return app->video.ProcessVideoFrame(time, data, size, static_cast<const mx::BITMAPINFOHEADER*>(format))
               ? 1
               : 0;
}

int CMxEngineExBaseInterface::OnAudioFrame(double time, unsigned char* data, long size, void* format) {
    if (app == nullptr)
        return 0;
    return app->video.ProcessAudioFrame(time, data, size, static_cast<const mx::WAVEFORMATEX*>(format));
}

mx::DWORD CMxEngineExBaseInterface::GetWndColor(int index) {
    return mx::GetWndColor(index);
}

// The host's main window as the calling thread knows it: null off the GUI thread.
mx::HWND CMxEngineExBaseInterface::GetMainWnd() {
    mx::Window* window = mx::GetMainWindow();
    return window != nullptr ? window->Handle() : nullptr;
}

bool CMxEngineExBaseInterface::OnCustomDraw(CDC*, int) {
    return true;
}

// Returns the caller's own pointer, not a copy, so the text must outlive its use and must not be
// freed twice; molMakeUrl does the same.
const char* CMxEngineExBaseInterface::molMakePreFileData(const char* data, const char*, const char*) {
    return data;
}

const wchar_t* CMxEngineExBaseInterface::molMakeUrl(const wchar_t* url) {
    return url;
}

void CMxEngineExBaseInterface::molResponse(const char*) {}

} // namespace CMxEngineExNS
