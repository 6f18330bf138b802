// The Base interface's default bodies: what the framework does when the host overrides nothing.
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/InterfaceConnection.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"

namespace CMxEngineExNS {

CMxEngineExBaseInterface::CMxEngineExBaseInterface(CMxEngineEx21* facade) {
    Connect(facade);
}

// Destroying the object does not disconnect it; its hub only forgets it.
CMxEngineExBaseInterface::~CMxEngineExBaseInterface() {
    LinkToHub(app, nullptr);
}

void CMxEngineExBaseInterface::Connect(CMxEngineEx21* facade) {
    ConnectInterface(this, app, &CMxExApp::base, facade);
}

void CMxEngineExBaseInterface::OnNewVar(int, int) {}

void CMxEngineExBaseInterface::OnVideoInput(double, unsigned char*, int, int, int) {}

void CMxEngineExBaseInterface::OnFaceDetected(tagMX_FACE_INFO_DATA*) {}

// Placeholder: placing result windows comes with the framework main window; until there is one, nothing is
// placed.
bool CMxEngineExBaseInterface::OnResultAlign(int, mx::HWND, mx::DWORD*, int, int) {
    return false;
}

void CMxEngineExBaseInterface::OnPlaySound(int, float, float, const wchar_t*, unsigned long long) {}

// Placeholder: injecting markers comes with the base services of the window layer.
void CMxEngineExBaseInterface::OnMarker(int) {}

bool CMxEngineExBaseInterface::IsMarker(int code) {
    return app != nullptr && app->ld.IsMarker(code);
}

bool CMxEngineExBaseInterface::IsOptionSet(const wchar_t*, int) {
    return false;
}

bool CMxEngineExBaseInterface::GetOption(const wchar_t*, int, wchar_t*, int) {
    return false;
}

// Placeholder: the workbook templates' check comes with the base services of the window layer.
bool CMxEngineExBaseInterface::IsExcelRequired() {
    return false;
}

// Placeholder: the report opening rule comes with the base services of the window layer.
bool CMxEngineExBaseInterface::CanStartFile(const wchar_t*) {
    return false;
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

void CMxEngineExBaseInterface::OnCloseRequest() {
    if (app != nullptr)
        app->closeRequests.fetch_add(1);
}

// Placeholder: the bounded message pump comes with the window layer.
void CMxEngineExBaseInterface::ProcessMessages() {}

void CMxEngineExBaseInterface::Log(const wchar_t*) {}

bool CMxEngineExBaseInterface::GetVideoChannel(wchar_t*, long) {
    return false;
}

// Placeholder: the framework's frame and audio handling come with the video source.
int CMxEngineExBaseInterface::OnVideoFrame(double, unsigned char*, long, void*) {
    return 0;
}

int CMxEngineExBaseInterface::OnAudioFrame(double, unsigned char*, long, void*) {
    return 0;
}

// Placeholder: the window colour table comes with the framework main window.
mx::DWORD CMxEngineExBaseInterface::GetWndColor(int) {
    return 0;
}

// Placeholder: the host application's main window comes with the window layer.
mx::HWND CMxEngineExBaseInterface::GetMainWnd() {
    return nullptr;
}

bool CMxEngineExBaseInterface::OnCustomDraw(CDC*, int) {
    return true;
}

const char* CMxEngineExBaseInterface::molMakePreFileData(const char* data, const char*, const char*) {
    return data;
}

const wchar_t* CMxEngineExBaseInterface::molMakeUrl(const wchar_t* url) {
    return url;
}

void CMxEngineExBaseInterface::molResponse(const char*) {}

} // namespace CMxEngineExNS
