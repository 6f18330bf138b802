// The device monitor behind the device notifications.
#include "mxamcap/DeviceWatch.h"

#include "mxamcap/DeviceMoniker.h"
#include "mxamcap/FilterRegistration.h"

DeviceWatch::DeviceWatch(std::function<void(bool arrived)> notify) : notify_(std::move(notify)) {
    if (!EnsureGStreamer())
        return;
    monitor_ = gst_device_monitor_new();
    AddCategoryFilter(monitor_, DeviceCategory::VideoInput);
    AddCategoryFilter(monitor_, DeviceCategory::AudioInput);
    GstBus* bus = gst_device_monitor_get_bus(monitor_);
    gst_bus_set_sync_handler(bus, OnMessage, this, nullptr);
    gst_object_unref(bus);
    // The devices that are there already are announced while the monitor starts; only later ones count.
    gst_device_monitor_start(monitor_);
    std::lock_guard lock(lock_);
    started_ = true;
}

DeviceWatch::~DeviceWatch() {
    if (monitor_ == nullptr)
        return;
    {
        std::lock_guard lock(lock_);
        notify_ = nullptr;
    }
    gst_device_monitor_stop(monitor_);
    GstBus* bus = gst_device_monitor_get_bus(monitor_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(monitor_);
}

GstBusSyncReply DeviceWatch::OnMessage(GstBus*, GstMessage* message, gpointer self) {
    auto* watch = static_cast<DeviceWatch*>(self);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED) {
        std::lock_guard lock(watch->lock_);
        if (watch->started_ && watch->notify_)
            watch->notify_(type == GST_MESSAGE_DEVICE_ADDED);
    }
    gst_message_unref(message); // a dropped message is the handler's to free
    return GST_BUS_DROP;
}
