// The table of the library's own filters and their registration with GStreamer.
#include "mxamcap/FilterRegistration.h"

#include <mutex>

#include "mxamcap/CMXAMCapApp.h"
#include "mxamcap/CMXGrabFilter.h"
#include "mxamcap/CPushImageSource.h"
#include "mxamcap/CRGB8Filter.h"
#include "platform/base/System.h"

namespace {

struct FilterTemplate {
    const char* factoryName;
    GType (*type)();
};

constexpr FilterTemplate kTemplates[] = {
    {CRGB8Filter::kFactoryName, CRGB8Filter::Type},
    {CMXGrabFilter::kFactoryName, CMXGrabFilter::Type},
    {CPushImageSource::kFactoryName, CPushImageSource::Type},
};

// The IP cameras become capture devices through the camera source module beside the library: it registers
// its element and device provider in this process. Without the module there are no IP camera devices. The
// module stays loaded, since GStreamer keeps its types.
void RegisterIpCamSource() {
    const mx::HMODULE module = mx::LoadLibraryW((GetCaptureModuleFolder() + L"IpCamSource.dll").c_str());
    if (module == nullptr)
        return;
    using RegisterServer = HRESULT (*)();
    if (auto registerServer =
            reinterpret_cast<RegisterServer>(mx::GetProcAddress(module, "DllRegisterServer")))
        registerServer();
}

} // namespace

bool EnsureGStreamer() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = gst_init_check(nullptr, nullptr, nullptr);
        if (started)
            RegisterIpCamSource();
    });
    return started;
}

HRESULT RegisterOwnFilters(bool reg) {
    if (!EnsureGStreamer())
        return E_FAIL;
    if (!reg)
        return S_OK;
    for (const FilterTemplate& entry : kTemplates)
        if (!gst_element_register(nullptr, entry.factoryName, GST_RANK_NONE, entry.type()))
            return E_FAIL;
    return S_OK;
}

bool OwnFiltersRegistered() {
    if (!EnsureGStreamer())
        return false;
    GstElementFactory* factory = gst_element_factory_find(CMXGrabFilter::kFactoryName);
    if (factory == nullptr)
        return false;
    gst_object_unref(factory);
    return true;
}
