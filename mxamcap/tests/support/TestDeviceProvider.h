// A test-only GStreamer device provider that presents test sources as capture devices, so the whole capture
// road runs without hardware. Registering it hides every other device provider from device monitors, so a
// test sees exactly the devices it declares.
#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

struct TestDeviceSpec {
    std::string name;
    bool audio = false;
    // What the device offers; the default is 640 x 480 and 320 x 240 YUY2 at 30 frames per second (video) or
    // 16-bit PCM at any rate (audio).
    std::string caps;
    // A live source delivers at its frame rate; a source that is not live delivers as fast as it is taken.
    bool live = false;
    // Buffers before the source ends its stream; -1 never.
    int numBuffers = -1;
    // The test pattern (videotestsrc "pattern" property).
    int pattern = 0;
    // The device node the device names (a stand-in node behind mx::SetV4l2OpenerForTesting); none when empty.
    std::string devicePath;
    // A held device's source sends nothing until ReleaseHeldTestDevices: a test that must see every buffer
    // of a finite stream lets it go once the capture takes them (a capture drops what comes while it starts).
    bool held = false;
};

inline TestDeviceSpec Camera(const std::string& name) {
    TestDeviceSpec device;
    device.name = name;
    return device;
}

inline TestDeviceSpec Microphone(const std::string& name) {
    TestDeviceSpec device;
    device.name = name;
    device.audio = true;
    return device;
}

// Registers the provider once per process (starting GStreamer).
void RegisterTestDeviceProvider();
// The devices every monitor sees from now on, in this order. Monitors that are running hear of the devices
// that come and go.
void SetTestDevices(const std::vector<TestDeviceSpec>& devices);
// Lets the held devices of the last SetTestDevices send; they are held again by the next one.
void ReleaseHeldTestDevices();
// Makes the source elements of the named device fail as a camera that is unplugged does, and takes the device
// away from the monitors.
void UnplugTestDevice(const std::string& name);
