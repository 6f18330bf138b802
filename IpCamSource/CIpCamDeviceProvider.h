// The device provider of the IP cameras: every valid camera entry of the first 20 is a "Video/Source" device
// named after the entry, its properties carrying the entry's class identifier (the name by which it is known
// from one enumeration to the next) and index. The entries are read again at every enumeration.
#pragma once

#include <gst/gst.h>

class CIpCamDeviceProvider {
public:
    static constexpr const char* kFactoryName = "ipcamdeviceprovider";

    static GType Type();
};
