// The picture properties (the video amplifier's) and the camera-control properties of a camera, by their
// numbers, over the camera's V4L2 controls. A property with an automatic mode has flags 1 (automatic) or 2
// (manual); the others are always manual. ColorEnable and Roll have no V4L2 control, so a camera never
// answers them.
#pragma once

#include <memory>

#include "platform/v4l2/V4l2Device.h"

enum class PropertySet { VideoProcAmp, CameraControl };

constexpr int kPropertyNone = -100001; // not read, not stored
constexpr int kFlagsAuto = 1;
constexpr int kFlagsManual = 2;

class CameraProperties {
public:
    explicit CameraProperties(std::shared_ptr<mx::V4l2Device> device) : device_(std::move(device)) {}

    // 10 picture properties (0 "Brightness" ... 9 "Gain"), 7 camera-control properties (0 "Pan" ... 6
    // "Focus").
    static int Count(PropertySet set);
    static const wchar_t* Name(PropertySet set, int property);

    // Whether the camera answers any property of the set.
    bool Offers(PropertySet set) const;
    // False, leaving value and flags alone, when the camera does not answer the property.
    bool Get(PropertySet set, int property, int& value, int& flags) const;
    // capabilityFlags: 1 | 2 for a property with an automatic mode, else 2.
    bool GetRange(PropertySet set, int property, int& minimum, int& maximum, int& step, int& defaultValue,
                  int& capabilityFlags) const;
    // Flags 1 switches the automatic mode on (the value is the camera's then); 2 switches it off and sets the
    // value; any other flags set the value alone.
    bool Set(PropertySet set, int property, int value, int flags);

private:
    std::shared_ptr<mx::V4l2Device> device_;
};
