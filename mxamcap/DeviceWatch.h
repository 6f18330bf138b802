// Notifications of capture devices that come and go, from a running device monitor; the callback runs on the
// monitor's thread.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <mutex>

class DeviceWatch {
public:
    // Starts watching cameras and microphones; arrived is true for a device that came, false for one that
    // went.
    explicit DeviceWatch(std::function<void(bool arrived)> notify);
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

private:
    static GstBusSyncReply OnMessage(GstBus* bus, GstMessage* message, gpointer self);

    std::mutex lock_; // guards notify_ and started_ against the monitor's thread
    std::function<void(bool)> notify_;
    bool started_ = false;
    GstDeviceMonitor* monitor_ = nullptr;
};
