// The grabber of an outside thermal camera program's window: while that program runs beside the video camera,
// each video frame is linked to the thermal program's current picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/image/Image.h"

class CAMCapWndBase;

class CThermalCoxGrabber {
public:
    struct tagFRAME {
        std::wstring file;          // the thermal image file of the frame
        double time = 0.0;          // seconds
        std::uint64_t systemMs = 0; // local time in ms since 1970
        mx::Image image;            // empty: no thermal image
        double t1 = 0.0;
        double t2 = 0.0;
    };

    virtual ~CThermalCoxGrabber() = default;

    // A grabber bound to the thermal program's window; empty when that window is not there.
    static std::shared_ptr<CThermalCoxGrabber> Create(CAMCapWndBase* window);

    // The thermal program's current frame for a video frame (queued as a file while capturing); empty when
    // there is none.
    virtual std::shared_ptr<tagFRAME> GrabFrame(const std::wstring& captureFile, double sampleTime,
                                                std::uint64_t localMs1970) = 0;
};
