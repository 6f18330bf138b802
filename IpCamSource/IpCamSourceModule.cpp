// The module's registration: DllRegisterServer announces the camera source element and the IP camera device
// provider to GStreamer in the calling process (the capture library calls it when it starts GStreamer), and
// the file is a GStreamer plugin as well, so that GStreamer's own tools list and open the cameras.
#include <gst/gst.h>

#include "IpCamSource/CIpCamDeviceProvider.h"
#include "IpCamSource/CIpCamSource.h"
#include "IpCamSource/IpCamSourceApi.h"
#include "mxamcap/MediaType.h"

namespace {

bool RegisterFeatures(GstPlugin* plugin) {
    return gst_element_register(plugin, CIpCamSource::kFactoryName, GST_RANK_NONE, CIpCamSource::Type()) &&
           gst_device_provider_register(plugin, CIpCamDeviceProvider::kFactoryName, GST_RANK_PRIMARY,
                                        CIpCamDeviceProvider::Type());
}

gboolean PluginInit(GstPlugin* plugin) {
    return RegisterFeatures(plugin) ? TRUE : FALSE;
}

} // namespace

IPCAMSOURCE_API HRESULT DllRegisterServer() {
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return E_FAIL;
    return RegisterFeatures(nullptr) ? S_OK : E_FAIL;
}

// Features cannot be withdrawn from a running process, and nothing outside it was registered.
IPCAMSOURCE_API HRESULT DllUnregisterServer() {
    return S_OK;
}

#define PACKAGE "murvex"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, IpCamSource, "IP cameras as capture devices",
                  PluginInit, "1.0", "Proprietary", "Murvex", "murvex")
