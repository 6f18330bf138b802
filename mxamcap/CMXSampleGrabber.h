// The capture window's sample grabber: the callback object of a grab filter, through which every video frame
// and audio buffer of the window's graphs reaches the client. It keeps the stream's format header, turns,
// mirrors or flips 24-bit frames, links video frames to thermal images and records them while a capture runs,
// calls the client's callback (and the PNG callback of an image-sequence capture) and writes the client's
// changes back by the window's in-place mode.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "mxamcap/AMCapCallbacks.h"
#include "mxamcap/CMXGrabFilter.h"
#include "mxamcap/CThermalCoxGrabber.h"
#include "mxamcap/MediaType.h"
#include "platform/base/WinTypes.h"

class CAMCapWndBase;

class CMXSampleGrabber final : public ISampleGrabberCB {
public:
    // Transform flag bits: a quarter turn one way (bit 0) or the other (bit 1, which wins), mirror, flip.
    static constexpr int kTurnA = 1;
    static constexpr int kTurnB = 2;
    static constexpr int kMirror = 4;
    static constexpr int kFlip = 8;

    CMXSampleGrabber(CAMCapWndBase* owner, bool audio);

    HRESULT SampleCB(double sampleTime, IMediaSample* sample) override;

    // The stream's type: keeps the format header (and the turned copy of a video header).
    void SetMediaType(const AM_MEDIA_TYPE& type);
    AM_MEDIA_TYPE MediaType() const;
    void SetPngCallback(AMCapPngCallback callback, void* user);
    bool HasPngCallback() const;

    // 24-bit frames of a bitmap laid out as the header says (rows padded to 4 bytes): turns, mirrors and
    // flips data in place by flags (the result is H wide and W high after a turn); RestoreFrame undoes it on
    // a transformed frame, given the transformed frame's header.
    static void TransformFrame(std::uint8_t* data, const mx::BITMAPINFOHEADER& header, int flags,
                               std::vector<std::uint8_t>& scratch);
    static void RestoreFrame(std::uint8_t* data, const mx::BITMAPINFOHEADER& turnedHeader, int flags,
                             std::vector<std::uint8_t>& scratch);

    // The next paced sample starts the pace anew.
    void ResetPacing();

    // The grab filter's grabber this object is the callback of (set by the window's grabber insertion).
    void SetSampleGrabber(std::shared_ptr<CGrabFilterGrabber> grabber);
    std::shared_ptr<CGrabFilterGrabber> SampleGrabber() const;

    void SetCallback(AMCapFrameCallback callback) { callback_ = callback; }
    void SetUserData(void* user) { user_ = user; }
    void* UserData() const { return user_; }
    void SetInplaceMode(int mode) { inplaceMode_ = mode; }
    int InplaceMode() const { return inplaceMode_; }
    void SetTransformFlags(int flags) { transformFlags_ = flags; }
    int TransformFlags() const { return transformFlags_; }

    // Flags of the running and stopping code.
    std::atomic<bool> stop{false};
    std::atomic<bool> disabled{false};
    std::atomic<bool> writeBack{false};
    std::atomic<bool> pacing{false};
    std::atomic<bool> inCallback{false};
    std::atomic<std::int64_t> frameCount{0};
    std::atomic<std::int64_t> countAtStop{0};
    std::atomic<double> lastSampleTime{0.0};
    // Where a played file starts when it starts further in: what the graph fetched before it moved there is
    // not delivered, up to the first frame from there on. Negative: every frame is delivered.
    std::atomic<double> startTime{-1.0};
    std::atomic<std::uint32_t> acceptedTick{0};

    // The frame the window paints in in-place mode 0, copied under the paint lock.
    std::vector<std::uint8_t> PaintCopy() const;
    // The same into a buffer of capacity bytes, only when it fits; answers the bytes copied (0: none).
    std::size_t CopyPaintCopyTo(std::uint8_t* buffer, std::size_t capacity) const;

    // Every grabber callback of the process that is running now.
    static int CallbacksInProgress();

private:
    void SetMediaTypeLocked(const AM_MEDIA_TYPE& type);
    const mx::BITMAPINFOHEADER& Header() const;
    const mx::BITMAPINFOHEADER& TurnedHeader() const;
    void Pace(double sampleTime);
    bool BeforeStart(double sampleTime);
    bool LinkThermalFrame(double sampleTime);
    void RecordFrame(double sampleTime, const mx::BITMAPINFOHEADER& header, bool thermal);
    void DeliverPng(double sampleTime, const std::uint8_t* data, long size,
                    const mx::BITMAPINFOHEADER& header);

    CAMCapWndBase* const owner_;
    const bool audio_;

    // Held for the whole of SampleCB; guards the type, the headers, the buffers and the grabber.
    mutable std::recursive_mutex callbackLock_;
    std::shared_ptr<CGrabFilterGrabber> grabber_;
    AM_MEDIA_TYPE mediaType_;
    alignas(8) std::array<std::uint8_t, 1024> formatHeader_{};
    alignas(8) std::array<std::uint8_t, 1024> turnedHeader_{};
    std::vector<std::uint8_t> sampleCopy_;
    std::vector<std::uint8_t> scratch_;
    std::uint64_t pacingStart_ = ~std::uint64_t{0};
    double pacingFirst_ = 0.0;

    mutable std::mutex paintLock_; // the paint copy and the PNG callback pair
    std::vector<std::uint8_t> paintCopy_;
    AMCapPngCallback pngCallback_ = nullptr;
    void* pngUser_ = nullptr;

    std::atomic<AMCapFrameCallback> callback_{nullptr};
    std::atomic<void*> user_{nullptr};
    std::atomic<int> inplaceMode_{1};
    std::atomic<int> transformFlags_{0};

    // Under the owner's lock.
    std::shared_ptr<CThermalCoxGrabber::tagFRAME> thermalFrame_;
    friend class CAMCapWndBase;
};
