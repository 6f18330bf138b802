// The inputs of an analog capture device (tuner, composite, S-Video, ...) as numbered crossbar inputs with
// connector names, and routing the device to one of them together with its companion audio input; and the
// analog TV standard of such a device. Both are requests to the device's V4L2 node.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mxamcap/MediaType.h"
#include "platform/v4l2/V4l2Device.h"

using mx::V4l2Device;

class CCrossbar {
public:
    // Physical connector types.
    static constexpr long kVideoTuner = 1;
    static constexpr long kVideoComposite = 2;
    static constexpr long kVideoSVideo = 3;
    static constexpr long kVideoRGB = 4;
    static constexpr long kVideoYRYBY = 5;
    static constexpr long kVideoSerialDigital = 6;

    // One routing step: the input to route, its companion audio input (-1 when none) and its connector.
    struct Route {
        int input = 0;
        int relatedInput = -1;
        long inputType = 0;
    };

    // Lists the device's video inputs at once.
    explicit CCrossbar(std::shared_ptr<V4l2Device> device);

    // Whether the device has an analog video input (a tuner or an input with TV standards), which is what
    // makes a crossbar worth having.
    static bool HasAnalogVideoInput(V4l2Device& device);

    int InputCount() const { return static_cast<int>(routes_.size()); }
    HRESULT InputType(int index, long& type) const;
    // The connector name of an input, cut to capacity - 1 characters.
    HRESULT InputName(int index, wchar_t* buffer, std::size_t capacity) const;
    // Routes the device to input index (and its audio input); the index becomes current even when routing
    // fails, and the result is that of the video routing.
    HRESULT SetInput(int index);
    int InputIndex() const { return current_; }

    static const wchar_t* ConnectorName(long type);

private:
    std::shared_ptr<V4l2Device> device_;
    std::vector<Route> routes_;
    int current_ = 0;
};

// Tries the preferred analog TV standards (the bits of the "preferredVideoStandard" setting) on the device's
// current input; true when some of them are offered and were set.
bool ApplyPreferredStandard(V4l2Device& device, int preferredStandards);
