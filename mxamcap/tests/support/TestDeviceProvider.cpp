// The test device provider and its devices.
#include "mxamcap/tests/support/TestDeviceProvider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Presents GStreamer test sources as capture devices through a device provider of its own.
// SetTestDevices and UnplugTestDevice change the list in the shared Registry, then Announce passes
// the change to the running providers; a provider that starts or is probed later reads the same
// list. An element created from a device carries pad probes that consult the Registry's state on
// its streaming thread, which is how a test makes a running source fail or wait.
const char* const kDefaultVideoCaps = "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1; "
                                      "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1";
// Used when an audio device declares no caps; the ranges leave rate and channel count open to
// negotiation.
const char* const kDefaultAudioCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=[8000,96000],"
                                      "channels=[1,2]";

// GObject allocates this as zeroed memory and runs no C++ constructors, so the C++ parts are held
// by pointer. The device owns declared and frees it in DeviceFinalize; unplugged is borrowed from
// the Registry, which never frees its flags.
struct MXTestDevice {
    GstDevice parent;
    TestDeviceSpec* declared;
    std::atomic<bool>* unplugged;
};

struct MXTestDeviceClass {
    GstDeviceClass parentClass;
};

G_DEFINE_TYPE(MXTestDevice, mx_test_device, GST_TYPE_DEVICE)

GstPadProbeReturn FailWhenUnplugged(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    auto* unplugged = static_cast<std::atomic<bool>*>(data);
    // Read at each buffer, so a running source notices the unplugging with the next buffer it
    // sends.
    if (!unplugged->load())
        return GST_PAD_PROBE_OK;
    GstElement* source = GST_ELEMENT(gst_pad_get_parent(pad));
    GST_ELEMENT_ERROR(source, RESOURCE, READ, ("The device is gone."), ("unplugged by the test"));
    gst_object_unref(source);
    // The source sees a dropped buffer as a successful push and carries on, so the error is posted
    // again with each buffer until the graph stops or the flag is cleared.
    return GST_PAD_PROBE_DROP;
}

// Holds a held device's buffers (below, with the registry).
GstPadProbeReturn WaitWhileHeld(GstPad*, GstPadProbeInfo*, gpointer);

GstElement* CreateElement(GstDevice* device, const gchar* name) {
    const MXTestDevice* self = reinterpret_cast<MXTestDevice*>(device);
    const TestDeviceSpec& declared = *self->declared;
    GstElement* source = gst_element_factory_make(declared.audio ? "audiotestsrc" : "videotestsrc", name);
    // A num-buffers of -1 lets the source run without end; any other count ends the stream after
    // that many buffers.
    g_object_set(source, "is-live", declared.live ? TRUE : FALSE, "num-buffers", declared.numBuffers,
                 nullptr);
    if (!declared.audio)
        g_object_set(source, "pattern", declared.pattern, nullptr);
    GstPad* pad = gst_element_get_static_pad(source, "src");
    // The probe keeps the bare flag pointer with no destroy notice, which works because flags
    // outlive the devices and elements that use them.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, FailWhenUnplugged, self->unplugged, nullptr);
    // Decided when the element is made: a device not declared held sends freely even while others
    // wait.
    if (declared.held)
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, WaitWhileHeld, nullptr, nullptr);
    gst_object_unref(pad);
    return source;
}

void DeviceFinalize(GObject* object) {
    auto* self = reinterpret_cast<MXTestDevice*>(object);
    delete self->declared;
    // The parent's finalize comes last, since self must not be used after it.
    G_OBJECT_CLASS(mx_test_device_parent_class)->finalize(object);
}

void mx_test_device_class_init(MXTestDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = CreateElement;
    G_OBJECT_CLASS(klass)->finalize = DeviceFinalize;
}

void mx_test_device_init(MXTestDevice*) {}

// The declared devices and one unplugged flag per name, shared by every device object of that name.
struct Registry {
    // Guards the members below except the flags' values, which are atomic and are read by the
    // probes without it. It is not recursive.
    std::mutex lock;
    // Whether held devices may send; a source waits for it at most kHoldLimit (a test that fails before it
    // lets its devices go still ends).
    static constexpr std::chrono::seconds kHoldLimit{10};
    std::condition_variable released;
    // One switch for all held devices; they are let go together.
    bool holding = false;
    std::vector<TestDeviceSpec> declaredDevices;
    // Kept by pointer because an atomic cannot be moved when the vector grows, and because devices
    // and probes hold on to the address.
    std::vector<std::pair<std::string, std::atomic<bool>*>> unplugged;
    // Bare pointers without a reference: Start adds a provider and Stop takes it out.
    std::vector<GstDeviceProvider*> started;

    // The caller must hold the lock. An unknown name gets a new flag, not unplugged, which stays
    // for the life of the process.
    std::atomic<bool>* FlagOf(const std::string& name) {
        for (auto& [n, flag] : unplugged)
            if (n == name)
                return flag;
        unplugged.emplace_back(name, new std::atomic<bool>(false));
        return unplugged.back().second;
    }
};

Registry& TheRegistry() {
    // Never destroyed, so a streaming thread still running at process exit does not find it gone.
    static Registry* registry = new Registry;
    return *registry;
}

GstPadProbeReturn WaitWhileHeld(GstPad*, GstPadProbeInfo*, gpointer) {
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.lock);
    // The wait gives up the lock, so a test can change the devices meanwhile. The limit applies
    // per buffer: if nothing lets go, one buffer passes after 10 s and the next waits again.
    registry.released.wait_for(lock, Registry::kHoldLimit, [&] { return !registry.holding; });
    return GST_PAD_PROBE_OK;
}

// serial: tells devices of one name apart, as the node or port of a real device does.
GstDevice* MakeDevice(const TestDeviceSpec& declared, int serial, std::atomic<bool>* unplugged) {
    GstCaps* caps = gst_caps_from_string(!declared.caps.empty()
                                             ? declared.caps.c_str()
                                             : (declared.audio ? kDefaultAudioCaps : kDefaultVideoCaps));
    // The serial goes into the properties so that two devices named "F" still differ, with 0 and
    // 1.
    GstStructure* props = gst_structure_new("test-device", "test.name", G_TYPE_STRING, declared.name.c_str(),
                                            "test.serial", G_TYPE_INT, serial, nullptr);
    if (!declared.devicePath.empty())
        gst_structure_set(props, "device.path", G_TYPE_STRING, declared.devicePath.c_str(), nullptr);
    auto* device = static_cast<MXTestDevice*>(g_object_new(
        mx_test_device_get_type(), "display-name", declared.name.c_str(), "device-class",
        declared.audio ? "Audio/Source" : "Video/Source", "caps", caps, "properties", props, nullptr));
    // The device holds its own caps reference and its own copy of the properties, so both local
    // ones are released.
    gst_caps_unref(caps);
    gst_structure_free(props);
    // These are plain fields, not GObject properties, so they are filled in here, before anyone
    // can get the device and call CreateElement.
    device->declared = new TestDeviceSpec(declared);
    device->unplugged = unplugged;
    return GST_DEVICE(device);
}

struct MXTestDeviceProvider {
    GstDeviceProvider parent;
};

struct MXTestDeviceProviderClass {
    GstDeviceProviderClass parentClass;
};

G_DEFINE_TYPE(MXTestDeviceProvider, mx_test_device_provider, GST_TYPE_DEVICE_PROVIDER)

GList* Probe(GstDeviceProvider*) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    GList* devices = nullptr;
    int serial = 0;
    // The serial is the position in the declared list. New devices start with a floating
    // reference; sinking it makes the returned list own one reference per device, which whoever
    // receives the list must release.
    for (const TestDeviceSpec& declared : registry.declaredDevices)
        devices = g_list_append(
            devices, gst_object_ref_sink(MakeDevice(declared, serial++, registry.FlagOf(declared.name))));
    return devices;
}

gboolean Start(GstDeviceProvider* provider) {
    // Probe takes the lock itself, so Start may lock only after it has returned. The provider
    // takes its own references to the devices, and the list's are then dropped.
    GList* devices = Probe(provider);
    for (GList* item = devices; item != nullptr; item = item->next)
        gst_device_provider_device_add(provider, GST_DEVICE(item->data));
    g_list_free_full(devices, gst_object_unref);
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    registry.started.push_back(provider);
    return TRUE;
}

void Stop(GstDeviceProvider* provider) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    // From here on Announce no longer picks this provider, whose pointer may soon be invalid.
    registry.started.erase(std::remove(registry.started.begin(), registry.started.end(), provider),
                           registry.started.end());
}

void mx_test_device_provider_class_init(MXTestDeviceProviderClass* klass) {
    GstDeviceProviderClass* providerClass = GST_DEVICE_PROVIDER_CLASS(klass);
    // GStreamer uses probe to list the devices of a provider that is not started; a started one
    // reports the devices added to it.
    providerClass->probe = Probe;
    providerClass->start = Start;
    providerClass->stop = Stop;
    gst_device_provider_class_set_static_metadata(providerClass, "Test capture devices", "Source/Audio/Video",
                                                  "Test sources presented as capture devices", "Murvex");
}

void mx_test_device_provider_init(MXTestDeviceProvider* self) {
    // Rank none as the minimum returns the providers of all ranks. Hiding all but this one keeps
    // the real cameras and microphones of the machine out of a device monitor's list, so tests see
    // only declared devices.
    GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_NONE);
    for (GList* item = factories; item != nullptr; item = item->next) {
        const gchar* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(item->data));
        if (g_strcmp0(name, "mxtestdeviceprovider") != 0)
            gst_device_provider_hide_provider(GST_DEVICE_PROVIDER(self), name);
    }
    gst_plugin_feature_list_free(factories);
}

// Tells running providers that a device came or went.
void Announce(const TestDeviceSpec& declared, int serial, bool added) {
    Registry& registry = TheRegistry();
    std::vector<GstDeviceProvider*> started;
    std::atomic<bool>* flag;
    {
        // The list and flag are copied under the lock and used after it is released, because a
        // call into GStreamer can lead back to Probe, Start or Stop, which take the same lock.
        std::lock_guard lock(registry.lock);
        started = registry.started;
        flag = registry.FlagOf(declared.name);
    }
    for (GstDeviceProvider* provider : started) {
        if (added) {
            // A device belongs to one provider, so each provider gets a new object; the add takes
            // over its floating reference.
            gst_device_provider_device_add(provider, MakeDevice(declared, serial, flag));
            continue;
        }
        // The list is a copy with its own references, so removing a device while walking it is
        // harmless. The match is by display name alone; serial plays no part in a removal.
        GList* devices = gst_device_provider_get_devices(provider);
        for (GList* item = devices; item != nullptr; item = item->next) {
            gchar* name = gst_device_get_display_name(GST_DEVICE(item->data));
            if (declared.name == name)
                gst_device_provider_device_remove(provider, GST_DEVICE(item->data));
            g_free(name);
        }
        g_list_free_full(devices, gst_object_unref);
    }
}

} // namespace

void RegisterTestDeviceProvider() {
    // The static runs this once however many fixtures call it. GStreamer must be initialised
    // before a provider can be registered.
    static const bool registered = [] {
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return false;
        return gst_device_provider_register(nullptr, "mxtestdeviceprovider", GST_RANK_PRIMARY,
                                            mx_test_device_provider_get_type()) == TRUE;
    }();
    (void)registered;
}

void SetTestDevices(const std::vector<TestDeviceSpec>& devices) {
    Registry& registry = TheRegistry();
    std::vector<TestDeviceSpec> previous;
    {
        std::lock_guard lock(registry.lock);
        previous = registry.declaredDevices;
        registry.declaredDevices = devices;
        // Clears what an earlier UnplugTestDevice left behind, so a name declared again works
        // again.
        for (const TestDeviceSpec& declared : devices)
            registry.FlagOf(declared.name)->store(false);
        // A single held device turns holding on. A list without one turns it off, and the notify
        // below wakes sources still waiting from the previous list.
        registry.holding =
            std::any_of(devices.begin(), devices.end(), [](const TestDeviceSpec& d) { return d.held; });
    }
    registry.released.notify_all();
    // Removals come before additions because they go by name: with "F" in both lists, adding first
    // would have the new "F" removed along with the old one.
    for (const TestDeviceSpec& declared : previous)
        Announce(declared, 0, false);
    for (std::size_t i = 0; i < devices.size(); ++i)
        Announce(devices[i], static_cast<int>(i), true);
}

void ReleaseHeldTestDevices() {
    Registry& registry = TheRegistry();
    {
        // The change is made under the lock so that a source between checking holding and falling
        // asleep cannot miss the wake-up.
        std::lock_guard lock(registry.lock);
        registry.holding = false;
    }
    registry.released.notify_all();
}

void UnplugTestDevice(const std::string& name) {
    Registry& registry = TheRegistry();
    TestDeviceSpec gone;
    {
        std::lock_guard lock(registry.lock);
        // Set before the device leaves the list, so a source already running fails even when the
        // name is no longer declared and the function returns early.
        registry.FlagOf(name)->store(true);
        auto it = std::find_if(registry.declaredDevices.begin(), registry.declaredDevices.end(),
                               [&](const TestDeviceSpec& declared) { return declared.name == name; });
        if (it == registry.declaredDevices.end())
            return;
        gone = *it;
        registry.declaredDevices.erase(it);
    }
    // Called outside the block above because Announce takes the lock itself.
    Announce(gone, 0, false);
}
