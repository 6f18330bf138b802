// Devices from the device monitor.
#include "mxamcap/DeviceMoniker.h"

#include "mxamcap/FilterRegistration.h"
#include "platform/base/Text.h"

namespace {

// Takes over a string GLib allocated and frees it after the copy. Null gives an empty string, and
// g_free ignores null.
std::string TakeString(gchar* text) {
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

} // namespace

DeviceMoniker::DeviceMoniker(GstDevice* device) : device_(amcap::GstRef<GstDevice>::Share(device)) {
    const std::string name = TakeString(gst_device_get_display_name(device));
    friendlyName_ = mx::Utf8ToWide(name);
    std::string properties;
    // The structure is a copy the caller must free, and it is null when the device publishes no
    // properties. The path string read from it belongs to the structure, so it is copied before
    // the free.
    if (GstStructure* props = gst_device_get_properties(device)) {
        if (const gchar* path = gst_structure_get_string(props, "device.path"))
            devicePath_ = path;
        properties = TakeString(gst_structure_to_string(props));
        gst_structure_free(props);
    }
    // The key IsEqual compares: class, name and all properties, as in "Video/Source|Camera|...".
    // Two cameras of one model share class and name, so only the properties can tell them apart.
    displayName_ = TakeString(gst_device_get_device_class(device)) + "|" + name + "|" + properties;
}

amcap::ElementRef DeviceMoniker::BindToObject(HRESULT& result) const {
    amcap::ElementRef element = amcap::ElementRef::Share(gst_device_create_element(device_.get(), nullptr));
    result = element ? S_OK : E_FAIL;
    return element;
}

amcap::CapsRef DeviceMoniker::Caps() const {
    return amcap::CapsRef(gst_device_get_caps(device_.get()));
}

void AddCategoryFilter(GstDeviceMonitor* monitor, DeviceCategory category) {
    if (category == DeviceCategory::VideoInput) {
        GstCaps* caps = gst_caps_from_string("video/x-raw; image/jpeg");
        gst_device_monitor_add_filter(monitor, "Video/Source", caps);
        // The monitor does not take over the caps, so the reference made here is given back.
        gst_caps_unref(caps);
    } else {
        GstCaps* caps = gst_caps_from_string("audio/x-raw");
        gst_device_monitor_add_filter(monitor, "Audio/Source", caps);
        gst_caps_unref(caps);
    }
}

std::vector<std::shared_ptr<DeviceMoniker>> EnumerateDevices(DeviceCategory category) {
    std::vector<std::shared_ptr<DeviceMoniker>> result;
    if (!EnsureGStreamer())
        return result;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    AddCategoryFilter(monitor, category);
    // A monitor that was not started probes its providers once for this call, which is enough for
    // a snapshot. The list carries a reference to each device, released together with the list.
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item != nullptr; item = item->next)
        result.push_back(std::make_shared<DeviceMoniker>(GST_DEVICE(item->data)));
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return result;
}
