// The capture library's grab filter: an in-place GStreamer element ("mxgrabfilter") that hands every buffer
// passing through it to the callbacks registered through its grabber objects, and accepts only the media
// type its client asked for.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>

#include "mxamcap/GstHandles.h"
#include "mxamcap/MediaType.h"

// One buffer as a grabber callback sees it. Video frames of the RGB formats are offered as device-independent
// bitmaps (bottom-up rows padded to 4 bytes), which is how the library's clients expect frames; GStreamer
// keeps rows top-down, so such a sample is not laid out as a bitmap in place and is read and written through
// a copy.
class IMediaSample {
public:
    virtual ~IMediaSample() = default;
    // Bytes of the sample as the client sees it (for bitmaps: the bitmap's size).
    virtual long GetSize() = 0;
    // True, with the type, when the sample is the first one of a new media type.
    virtual bool GetMediaType(AM_MEDIA_TYPE& type) = 0;
    // Whether GetPointer() already holds the bytes as the client sees them.
    virtual bool IsLaidOutForClient() = 0;
    // The sample's own bytes; null when they cannot be reached.
    virtual std::uint8_t* GetPointer() = 0;
    // Copies GetSize() bytes out as the client sees them, or back in from that layout.
    virtual void CopyOut(std::uint8_t* destination) = 0;
    virtual void CopyIn(const std::uint8_t* source) = 0;
};

// Receives the samples of a grabber (the sample-callback mode).
class ISampleGrabberCB {
public:
    virtual ~ISampleGrabberCB() = default;
    // sampleTime: the buffer's stream time in seconds, negative before the start of the stream (0 when it has
    // none).
    virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
};

// A grabber handed out by a grab filter. Each request gives an independent object with a callback of its own;
// it keeps its filter alive and is struck off the filter's list when its last owner lets go, which waits for
// a callback that is running at that moment.
class CGrabFilterGrabber {
public:
    explicit CGrabFilterGrabber(GstElement* filter);
    ~CGrabFilterGrabber();
    CGrabFilterGrabber(const CGrabFilterGrabber&) = delete;
    CGrabFilterGrabber& operator=(const CGrabFilterGrabber&) = delete;

    // The filter accepts only streams of this major type and subtype from now on.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    // The type of the filter's last connection, or the one asked for before it was connected.
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) const;
    // mode 0 calls SampleCB for every sample; mode 1 (a buffer callback) is not served.
    HRESULT SetCallback(ISampleGrabberCB* callback, int mode);

    GstElement* Filter() const { return filter_.get(); }

private:
    friend struct GrabFilterAccess;
    amcap::ElementRef filter_;
    ISampleGrabberCB* callback_ = nullptr; // under the filter's grabber lock
    int callbackMode_ = 0;
};

class CMXGrabFilter {
public:
    static constexpr const char* kFactoryName = "mxgrabfilter";

    static GType Type();
    // A new grab filter, or null while the library's filters are not registered.
    static amcap::ElementRef Create();
    // A new grabber object of a grab filter; null for any other element.
    static std::shared_ptr<CGrabFilterGrabber> QueryGrabber(GstElement* filter);
};
