// The exported capture window: its construction, its stop of everything that is open, and the registration
// of the library's own filters.
#include "mxamcap/CAMCapWnd.h"

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/FilterRegistration.h"
#include "mxamcap/MediaType.h"

CAMCapWnd::CAMCapWnd() : base_(std::make_unique<CAMCapWndBase>(this)) {}

CAMCapWnd::~CAMCapWnd() = default;

void CAMCapWnd::OnError(int, unsigned short, const wchar_t*) {}

void CAMCapWnd::Stop() {
    CAMCapWndBase& window = *base_;
    tagAMCAP_GCAP& gcap = window.Gcap();
    if (window.NothingOpen())
        return;
    ++window.busy_;
    // The players of the pseudo-devices, the image-sequence capture and file playback stop here as well once
    // the capture sources bring them.
    if (gcap.capturing || gcap.previewState != 0 || gcap.playback)
        window.SaveDeviceNames();
    if (gcap.capturing)
        window.StopCapture();
    if (!gcap.capturing && gcap.previewState != 0) {
        gcap.wantPreview = 0;
        window.StopPreview();
    }
    window.TearDownGraph();
    window.FreeCapFilters();
    gcap.capturing = 0;
    gcap.previewState = 0;
    gcap.playback = 0;
    gcap.thermal = 0;
    gcap.playFile.clear();
    window.ReleaseMonikers();
    {
        std::lock_guard lock(window.lock_);
        gcap.captureFile.clear();
    }
    --window.busy_;
}

bool CAMCapWnd::CheckRegisterDLL() {
    return OwnFiltersRegistered();
}

bool CAMCapWnd::RegisterDLL(bool force, bool reg) {
    if (reg && !force && CheckRegisterDLL())
        return true;
    const HRESULT result = RegisterOwnFilters(reg);
    return !reg || result == S_OK;
}

extern "C" MX_AMCAP_API HRESULT DllRegisterServer() {
    return RegisterOwnFilters(true);
}

extern "C" MX_AMCAP_API HRESULT DllUnregisterServer() {
    return RegisterOwnFilters(false);
}
