// The Automatic capture interface's defaults: no automatic capture.
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/InterfaceConnection.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"

namespace CMxEngineExNS {

// Construction is just a first Connect, so a later Connect with another facade takes the same
// path.
CMxEngineExAutoCaptureInterface::CMxEngineExAutoCaptureInterface(CMxEngineEx21* facade) {
    Connect(facade);
}

// Destroying the object does not disconnect it; its hub only forgets it.
CMxEngineExAutoCaptureInterface::~CMxEngineExAutoCaptureInterface() {
    LinkToHub(app, nullptr);
}

// The member pointer selects the hub's autoCapture slot, the one CMxEngineEx21::GetCapture reads.
void CMxEngineExAutoCaptureInterface::Connect(CMxEngineEx21* facade) {
    ConnectInterface(this, app, &CMxExApp::autoCapture, facade);
}

// Like the other defaults below, it uses neither its arguments nor app, so it also works on an
// object without a hub.
bool CMxEngineExAutoCaptureInterface::OnImageSave(bool, float) {
    return false;
}

bool CMxEngineExAutoCaptureInterface::OnCriticalState(int, float) {
    return false;
}

float CMxEngineExAutoCaptureInterface::GetDT() {
    return 0.0f;
}

// The value is dropped, as in the other setters here: after SetDT(2.5f) GetDT still gives 0. A
// class that replaces a setter must replace its getter as well.
void CMxEngineExAutoCaptureInterface::SetDT(float) {}

int CMxEngineExAutoCaptureInterface::GetHideT() {
    return 0;
}

void CMxEngineExAutoCaptureInterface::SetHideT(float) {}

int CMxEngineExAutoCaptureInterface::GetImageCount() {
    return 0;
}

int CMxEngineExAutoCaptureInterface::GetImageCountMax() {
    return 0;
}

void CMxEngineExAutoCaptureInterface::SetImageCountMax(int) {}

// Null for every index, in keeping with GetImageCount, which reports no images.
mx::HBITMAP CMxEngineExAutoCaptureInterface::GetImage(int, int) {
    return nullptr;
}

bool CMxEngineExAutoCaptureInterface::IsAutoCapture() {
    return false;
}

mx::HWND CMxEngineExAutoCaptureInterface::GetWindow() {
    return nullptr;
}

bool CMxEngineExAutoCaptureInterface::GetFileCapture() {
    return false;
}

void CMxEngineExAutoCaptureInterface::SetFileCapture(bool) {}

bool CMxEngineExAutoCaptureInterface::GetFileCaptureXML() {
    return false;
}

void CMxEngineExAutoCaptureInterface::SetFileCaptureXML(bool) {}

bool CMxEngineExAutoCaptureInterface::GetFileCaptureFace() {
    return false;
}

void CMxEngineExAutoCaptureInterface::SetFileCaptureFace(bool) {}

bool CMxEngineExAutoCaptureInterface::GetFileCaptureOriginal() {
    return false;
}

void CMxEngineExAutoCaptureInterface::SetFileCaptureOriginal(bool) {}

bool CMxEngineExAutoCaptureInterface::GetFilePrintSuspect() {
    return false;
}

void CMxEngineExAutoCaptureInterface::SetFilePrintSuspect(bool) {}

int CMxEngineExAutoCaptureInterface::GetFileCaptureGroupBy() {
    return 0;
}

void CMxEngineExAutoCaptureInterface::SetFileCaptureGroupBy(int) {}

void CMxEngineExAutoCaptureInterface::CheckAndPurge() {}

void CMxEngineExAutoCaptureInterface::OnFaceDetected(tagMX_FACE_INFO_DATA*) {}

// No setter here keeps a value, so there is nothing to load, nor for RegSave to store.
void CMxEngineExAutoCaptureInterface::RegLoad() {}

void CMxEngineExAutoCaptureInterface::RegSave() {}

// The extension comes without its dot, so a caller building a file name has to add one.
const wchar_t* CMxEngineExAutoCaptureInterface::GetImageExt() {
    return L"png";
}

// A count of 0 means that none of the arrays was written, so callers must not read their entries.
int CMxEngineExAutoCaptureInterface::GetCaptured(mx::HBITMAP*, unsigned long long*, mx::DWORD*, int) {
    return 0;
}

void CMxEngineExAutoCaptureInterface::SetStatus(const wchar_t*, const char*) {}

// The one yes-or-no default here that answers true; the picture is left unchanged.
bool CMxEngineExAutoCaptureInterface::CheckCritical(mx::Image&, float) {
    return true;
}

} // namespace CMxEngineExNS
