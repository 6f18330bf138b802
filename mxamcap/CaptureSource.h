// A capture device in the graph (the video or the audio capture filter): the device's own source element and
// a caps filter that fixes the format it delivers, in one bin whose output is the capture pin. Its stream
// configuration reads and sets that format within what the device offers; its stream control holds the
// capture stream back or lets it through while the graph runs.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // Every format the device offers, one for each frame size (video) or each usual sample rate and channel
    // count (audio) it allows.
    std::vector<AM_MEDIA_TYPE> OfferedFormats() const;
    // Whether the device offers a compressed video format (JPEG frames, a coded stream).
    bool OffersCompressedVideo() const;
    // The device's own element, for its settings.
    GstElement* Element() const { return source_.get(); }
    // Asks the device for a format: the device must offer its kind, subtype and size; of the frame rates it
    // offers at that size the nearest one is taken. E_FAIL, leaving the format as it was, otherwise.
    HRESULT SetFormat(const AM_MEDIA_TYPE& type);
    // Audio: the buffers the device should deliver (count and bytes each), as far as its element lets them be
    // chosen.
    void SuggestAllocatorProperties(int buffers, int bytesPerBuffer, int bytesPerSecond);

    // The capture stream delivers the frames whose stream time lies from start up to stop (100 ns units;
    // kNever: no end); events (the end of the stream among them) always pass.
    static constexpr std::int64_t kNever = -1;
    void ControlStream(std::int64_t start, std::int64_t stop);
    // While held, the capture stream delivers nothing.
    void HoldStream(bool hold) { ControlStream(0, hold ? 0 : kNever); }

private:
    CaptureSource() = default;
    struct Window {
        std::atomic<std::int64_t> start{0}; // ns of running time
        std::atomic<std::int64_t> stop{kNever};
    };
    static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer window);

    amcap::ElementRef bin_;
    amcap::ElementRef source_;
    amcap::ElementRef format_; // the caps filter
    amcap::PadRef capturePad_;
    amcap::CapsRef offered_;
    amcap::CapsRef current_;
    std::string devicePath_;
    // Shared with the pad's probe, which may run on a streaming thread as long as the bin exists.
    std::shared_ptr<Window> passed_ = std::make_shared<Window>();
};
