// A capture device in the graph (the video or the audio capture filter): the device's own source element and
// a caps filter that fixes the format it delivers, in one bin whose output is the capture pin. Its stream
// configuration reads and sets that format within what the device offers; its stream control holds the
// capture stream back or lets it through while the graph runs.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <string>

#include "mxamcap/DeviceMoniker.h"
#include "mxamcap/GstHandles.h"
#include "mxamcap/MediaType.h"

class CaptureSource {
public:
    // A new source of the device, or null with the failure code when the device makes no element.
    static std::shared_ptr<CaptureSource> Bind(const DeviceMoniker& device, HRESULT& result);
    CaptureSource(const CaptureSource&) = delete;
    CaptureSource& operator=(const CaptureSource&) = delete;

    GstElement* Filter() const { return bin_.get(); }
    GstPad* CapturePad() const { return capturePad_.get(); }
    // The V4L2 node of the device (empty for other devices).
    const std::string& DevicePath() const { return devicePath_; }

    // The format the device delivers.
    HRESULT GetFormat(AM_MEDIA_TYPE& type) const;
    // Asks the device for a format: the device must offer its kind, subtype and size; of the frame rates it
    // offers at that size the nearest one is taken. E_FAIL, leaving the format as it was, otherwise.
    HRESULT SetFormat(const AM_MEDIA_TYPE& type);
    // Audio: the buffers the device should deliver (count and bytes each), as far as its element lets them be
    // chosen.
    void SuggestAllocatorProperties(int buffers, int bytesPerBuffer, int bytesPerSecond);

    // While held, the capture stream delivers nothing; events (the end of the stream among them) pass.
    void HoldStream(bool hold) { *held_ = hold; }

private:
    CaptureSource() = default;
    static GstPadProbeReturn ControlStream(GstPad* pad, GstPadProbeInfo* info, gpointer held);

    amcap::ElementRef bin_;
    amcap::ElementRef source_;
    amcap::ElementRef format_; // the caps filter
    amcap::PadRef capturePad_;
    amcap::CapsRef offered_;
    amcap::CapsRef current_;
    std::string devicePath_;
    // Shared with the pad's probe, which may run on a streaming thread as long as the bin exists.
    std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
};
