// The IP camera devices and their provider.
#include "IpCamSource/CIpCamDeviceProvider.h"

#include "IpCamSource/CIpCamSource.h"
#include "IpCamSource/CIpCamSourceStream.h"
#include "platform/base/Text.h"

namespace {

// Device names keep at most this many characters, as the name of a filter does.
constexpr std::size_t kNameLength = 255;

// The parent structure has to stay the first member, because GObject code treats a pointer to the
// device as a pointer to its parent type. MakeDevice fills in the index and CreateElement passes
// it on to the source.
struct IpCamDevice {
    GstDevice parent;
    unsigned index;
};

struct IpCamDeviceClass {
    GstDeviceClass parentClass;
};

G_DEFINE_TYPE(IpCamDevice, mx_ipcam_device, GST_TYPE_DEVICE)

GstElement* CreateElement(GstDevice* device, const gchar* name) {
    // Null when no factory of that name is registered; the caller then gets the null.
    GstElement* source = gst_element_factory_make(CIpCamSource::kFactoryName, name);
    if (source != nullptr)
        g_object_set(source, "index", reinterpret_cast<IpCamDevice*>(device)->index, nullptr);
    return source;
}

void mx_ipcam_device_class_init(IpCamDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = CreateElement;
}

void mx_ipcam_device_init(IpCamDevice* device) {
    device->index = 0;
}

// The returned device still has its floating reference, which Probe turns into an owned one.
GstDevice* MakeDevice(const IpCamSourceEntry& entry) {
    GstCaps* caps = CIpCamSourceStream::MediaCaps(entry);
    GstStructure* properties = gst_structure_new("ipcam-device", "device.clsid", G_TYPE_STRING, entry.clsid,
                                                 "device.index", G_TYPE_UINT, entry.index, nullptr);
    // Cutting the wide text before the conversion keeps a multi-byte UTF-8 character from being
    // split; the result may therefore be longer than 255 bytes.
    const std::string name = mx::WideToUtf8(entry.name.substr(0, kNameLength));
    auto* device = static_cast<IpCamDevice*>(g_object_new(mx_ipcam_device_get_type(), "display-name",
                                                          name.c_str(), "device-class", "Video/Source",
                                                          "caps", caps, "properties", properties, nullptr));
    // The device has taken its own reference to the caps and its own copy of the properties, so
    // both are released here.
    gst_caps_unref(caps);
    gst_structure_free(properties);
    device->index = entry.index;
    return GST_DEVICE(device);
}

struct IpCamDeviceProvider {
    GstDeviceProvider parent;
};

struct IpCamDeviceProviderClass {
    GstDeviceProviderClass parentClass;
};

G_DEFINE_TYPE(IpCamDeviceProvider, mx_ipcam_device_provider, GST_TYPE_DEVICE_PROVIDER)

GList* Probe(GstDeviceProvider*) {
    GList* devices = nullptr;
    // A device keeps the index of its entry, not its place in the list: with only entries 0 and 2
    // valid, the two devices carry 0 and 2, so CreateElement selects the right entry.
    for (unsigned index = 0; index < kIpCamSourceTemplates; ++index) {
        const IpCamSourceEntry entry = LoadIpCamSourceEntry(index);
        if (entry.IsValid())
            devices = g_list_append(devices, gst_object_ref_sink(MakeDevice(entry)));
    }
    return devices;
}

void mx_ipcam_device_provider_class_init(IpCamDeviceProviderClass* klass) {
    GstDeviceProviderClass* providerClass = GST_DEVICE_PROVIDER_CLASS(klass);
    providerClass->probe = Probe;
    gst_device_provider_class_set_static_metadata(providerClass, "IP cameras", "Source/Video",
                                                  "The IP cameras of the machine's camera entries", "Murvex");
}

void mx_ipcam_device_provider_init(IpCamDeviceProvider*) {}

} // namespace

GType CIpCamDeviceProvider::Type() {
    return mx_ipcam_device_provider_get_type();
}
