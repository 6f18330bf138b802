// The output stream of one IP camera: its one format (24-bit BGR of the entry's width and height at the
// entry's frame rate, rows padded to a multiple of 4 bytes), the frame sink through which the camera's reader
// crops, scales and paces every picture into the output frame, and the samples that carry that frame on.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "IpCamSource/CIPCameraBase.h"
#include "IpCamSource/ReaderSupport.h"
#include "mxamcap/IpCamSourceEntry.h"
#include "platform/base/WinTypes.h"

// A class or format identifier, as the capture stream's descriptions carry them.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    bool operator==(const GUID&) const = default;
};
static_assert(sizeof(GUID) == 16);

extern const GUID FORMAT_VideoInfo;
// The category of the stream: a capture stream.
extern const GUID PIN_CATEGORY_CAPTURE;

// What the stream can be configured to: one entry, for the entry's input size.
struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    mx::DWORD VideoStandard;
    mx::SIZE InputSize;
    mx::SIZE MinCroppingSize;
    mx::SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    mx::SIZE MinOutputSize;
    mx::SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    std::int64_t MinFrameInterval;
    std::int64_t MaxFrameInterval;
    mx::LONG MinBitsPerSecond;
    mx::LONG MaxBitsPerSecond;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

namespace ipcam {

// The largest output the stream offers.
constexpr int kMaxOutputWidth = 1920;
constexpr int kMaxOutputHeight = 1080;

// The output frame, top row first with rows padded to a multiple of 4 bytes (the layout of the samples).
struct OutputFrame {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels;
    // The byte offset in a source row of each output column, for the band (left, width) it was made for.
    std::vector<std::size_t> columns;
    int columnsLeft = -1;
    int columnsBand = -1;

    void Resize(int w, int h);
    // Row y counted from the top.
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
};

// The crop band and scaling of the frame sink. The vertical band runs from min(crop.top, crop.bottom) to
// max(crop.top, crop.bottom), counted in rows from the bottom edge of the picture, the horizontal band from
// min(crop.left, crop.right) to max(..) in columns; both are limited to the picture, and all four at 0 mean
// the whole picture. Output pixels take the nearest source pixel below and left of their position; a band of
// no width or height makes the frame black.
void CropAndScale(const std::uint8_t* pixels, int width, int height, PictureLayout layout,
                  const mx::RECT& crop, OutputFrame& out);

} // namespace ipcam

class CIpCamSourceStream final : public CIPCameraCallback {
public:
    explicit CIpCamSourceStream(const IpCamSourceEntry& entry);
    // Destroys the reader first.
    ~CIpCamSourceStream() override;
    CIpCamSourceStream(const CIpCamSourceStream&) = delete;
    CIpCamSourceStream& operator=(const CIpCamSourceStream&) = delete;

    const IpCamSourceEntry& Entry() const { return entry_; }

    // The stream's one format as caps: BGR of the entry's size at its frame rate.
    static GstCaps* MediaCaps(const IpCamSourceEntry& entry);
    // False unless caps are exactly the stream's format.
    bool CheckMediaType(const GstCaps* caps) const;
    // Bytes of one sample: ((w * 3 + 3) & ~3) * h.
    std::size_t SampleSize() const;
    // 10,000,000 / fps rounded to the nearest unit of 100 ns.
    std::int64_t AvgTimePerFrame() const;
    VIDEO_STREAM_CONFIG_CAPS GetStreamCaps() const;

    // The start of the next sample, in units of 100 ns.
    std::int64_t StreamTime();
    struct SampleTimes {
        std::int64_t start = 0; // 100 ns units
        std::int64_t end = 0;
        bool discontinuity = false; // a sample before the stream's start
    };
    // Times the next sample at the nominal frame interval and copies the latest output frame into data; false
    // when data cannot hold a sample.
    bool FillBuffer(std::uint8_t* data, std::size_t size, SampleTimes& times);

    // Going active: the stream time starts at tShift, and the reader (made on first use: the RTP receiver for
    // "rtp://" addresses, the OpenCV reader for any other) is started unless it runs already.
    void StartReader();
    // Going inactive: the reader is stopped and closed, and kept for the next start.
    void StopReader();
    // The reader, null before the first start.
    CIPCameraBase* Reader();

    // The output size while nothing is cropped, else (0, 0): pictures come at their own size then.
    mx::SIZE GetRequestedSize() override;
    // The frame sink, with the layout of the stream's reader. Always true.
    bool OnFrame(const unsigned char* pixels, int width, int height) override;
    // The frame sink for a picture of any layout: the crop and scaling, then the throttle, which keeps
    // pictures about 1000 / fps ms apart by sleeping, while the frame is held, half the time still missing
    // (at most 50 ms).
    void SinkPicture(const unsigned char* pixels, int width, int height, ipcam::PictureLayout layout);

private:
    const IpCamSourceEntry entry_;
    std::recursive_mutex frameLock_; // the output frame, the reader, the stream time
    ipcam::OutputFrame frame_;
    std::uint64_t previousFrameTick_ = 0;
    std::int64_t streamTime_ = 0;
    std::unique_ptr<CIPCameraBase> reader_;
    ipcam::PictureLayout readerLayout_;
};
