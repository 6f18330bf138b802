// A capture device as the device table holds it: its friendly name, a stable display name by which two
// enumerations recognise the same device, and the means to make its source element. Devices come from
// GStreamer's device monitor: cameras from the "Video/Source" class, microphones from "Audio/Source".
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "mxamcap/GstHandles.h"
#include "mxamcap/MediaType.h"

enum class DeviceCategory { VideoInput, AudioInput };

class DeviceMoniker {
public:
    explicit DeviceMoniker(GstDevice* device);

    // The device's "FriendlyName": the name its provider shows.
    const std::wstring& FriendlyName() const { return friendlyName_; }
    // Same device: same provider class and display name (also across enumerations).
    bool IsEqual(const DeviceMoniker& other) const { return displayName_ == other.displayName_; }
    // A new source element of the device; null with a failure code when the provider cannot make one.
    amcap::ElementRef BindToObject(HRESULT& result) const;
    // The formats the device offers.
    amcap::CapsRef Caps() const;
    // The device node of a V4L2 device, empty for other devices.
    const std::string& DevicePath() const { return devicePath_; }
    GstDevice* Device() const { return device_.get(); }

private:
    amcap::GstRef<GstDevice> device_;
    std::wstring friendlyName_;
    std::string displayName_;
    std::string devicePath_;
};

// Every device of the category, in the monitor's order; empty when GStreamer cannot start.
std::vector<std::shared_ptr<DeviceMoniker>> EnumerateDevices(DeviceCategory category);

// The monitor's filter of a category (class and caps), shared by enumeration and arrival notifications.
void AddCategoryFilter(GstDeviceMonitor* monitor, DeviceCategory category);
