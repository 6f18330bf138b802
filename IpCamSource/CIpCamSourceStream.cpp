// The camera stream: its format, the frame sink and the samples.
#include "IpCamSource/CIpCamSourceStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "IpCamSource/CRTPCamera.h"
#include "IpCamSource/CRTSPCameraOCV.h"
#include "platform/base/Clock.h"

// Turns the pictures of a camera reader into one output frame and hands out copies of it as timed
// samples. The reader pushes pictures in through OnFrame, which crops and scales them into the
// frame and slows down a reader that is too fast. The source element pulls samples out through
// FillBuffer, which copies whatever the frame holds and moves the stream time on by one interval.
// The two sides run at their own pace, so a slow camera has its picture repeated and a fast one
// has pictures overwritten. They share the frame under frameLock_.
const GUID FORMAT_VideoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
const GUID PIN_CATEGORY_CAPTURE = {
    0xfb6c4281, 0x0353, 0x11d1, {0x90, 0x5f, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};

namespace ipcam {

namespace {

// One edge pair of the crop rectangle as a band [start, end) of size; both 0 is the whole extent.
std::pair<int, int> Band(int a, int b, int size) {
    // Only two zeros mean the whole extent; 0 and 100 are an ordinary band of 100.
    if (a == 0 && b == 0)
        return {0, size};
    // The edges may come in either order: 700 and 100 in a width of 640 become [100, 640). A band
    // wholly outside, such as 700 to 800, becomes the empty [640, 640).
    return {std::clamp(std::min(a, b), 0, size), std::clamp(std::max(a, b), 0, size)};
}

} // namespace

void OutputFrame::Resize(int w, int h) {
    width = w;
    height = h;
    // Rounds the row up to a multiple of 4 bytes: 2 pixels are 6 bytes, and (6 + 3) with the low
    // two bits cleared is 8.
    stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    pixels.assign(stride * static_cast<std::size_t>(h), 0);
    // The column offsets depend on the output width, so a new size must force them to be rebuilt.
    columnsLeft = columnsBand = -1;
}

void CropAndScale(const std::uint8_t* pixels, int width, int height, PictureLayout layout,
                  const mx::RECT& crop, OutputFrame& out) {
    const auto [top, bottom] = Band(crop.top, crop.bottom, height);
    const auto [left, right] = Band(crop.left, crop.right, width);
    const int bandHeight = bottom - top;
    const int bandWidth = right - left;
    if (bandWidth <= 0 || bandHeight <= 0) {
        std::fill(out.pixels.begin(), out.pixels.end(), 0);
        return;
    }
    // Rows can be copied in one piece only if the band is as wide as the output and starts at
    // column 0; a band of equal width further right goes through the column table.
    const bool wholeRows = bandWidth == out.width && left == 0;
    // The table is kept from picture to picture and rebuilt only when the band moves or changes
    // width.
    if (!wholeRows && (out.columnsLeft != left || out.columnsBand != bandWidth)) {
        out.columns.resize(static_cast<std::size_t>(out.width));
        // For a band of 640 columns from 0 and an output of 320, column 1 reads source column 2,
        // at byte 6. The product is formed in 64 bits so that it cannot overflow an int.
        for (int j = 0; j < out.width; ++j)
            out.columns[static_cast<std::size_t>(j)] =
                3 * static_cast<std::size_t>(left + static_cast<std::int64_t>(j) * bandWidth / out.width);
        out.columnsLeft = left;
        out.columnsBand = bandWidth;
    }
    const std::size_t sourceStride = layout.Stride(width);
    // Scaling 480 rows to 240 without a crop, i = 0 reads picture row 479 into output row 239, and
    // i = 239 reads picture row 479 - 478 = 1 into output row 0.
    for (int i = 0; i < out.height; ++i) {
        // Output row i counts from the bottom, and so does the band.
        const int pictureRow =
            height - 1 - top - static_cast<int>(static_cast<std::int64_t>(i) * bandHeight / out.height);
        if (pictureRow < 0 || pictureRow >= height)
            continue;
        // Picture rows count from the top; a bottom-up picture stores its last row first, so the
        // index is mirrored.
        const int memoryRow = layout.bottomUp ? height - 1 - pictureRow : pictureRow;
        const std::uint8_t* source = pixels + static_cast<std::size_t>(memoryRow) * sourceStride;
        std::uint8_t* target = out.Row(out.height - 1 - i);
        if (wholeRows) {
            // Only the pixels are copied, so the padding at the end of the row keeps the zeros
            // from Resize.
            std::memcpy(target, source, static_cast<std::size_t>(out.width) * 3);
            continue;
        }
        for (int j = 0; j < out.width; ++j)
            std::memcpy(target + 3 * static_cast<std::size_t>(j),
                        source + out.columns[static_cast<std::size_t>(j)], 3);
    }
}

} // namespace ipcam

CIpCamSourceStream::CIpCamSourceStream(const IpCamSourceEntry& entry) : entry_(entry) {
    // An entry beyond the largest output gets no frame: the element refuses to start with it.
    if (entry.w > 0 && entry.h > 0 && entry.w <= ipcam::kMaxOutputWidth && entry.h <= ipcam::kMaxOutputHeight)
        frame_.Resize(entry.w, entry.h);
}

CIpCamSourceStream::~CIpCamSourceStream() {
    // The reader's threads call into this object: they end before anything else goes.
    reader_.reset();
}

GstCaps* CIpCamSourceStream::MediaCaps(const IpCamSourceEntry& entry) {
    // An entry without a usable rate gets 0/1, which keeps the caps well formed. The caller owns
    // the returned caps.
    int numerator = 0;
    int denominator = 1;
    if (entry.fps > 0.0f)
        gst_util_double_to_fraction(entry.fps, &numerator, &denominator);
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width", G_TYPE_INT, entry.w,
                               "height", G_TYPE_INT, entry.h, "framerate", GST_TYPE_FRACTION, numerator,
                               denominator, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
}

bool CIpCamSourceStream::CheckMediaType(const GstCaps* caps) const {
    const GstStructure* proposed = gst_caps_get_size(caps) == 1 ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0;
    int height = 0;
    if (proposed == nullptr || !gst_structure_get_int(proposed, "width", &width) ||
        !gst_structure_get_int(proposed, "height", &height) || width != entry_.w || height != entry_.h)
        return false;
    GstCaps* own = MediaCaps(entry_);
    // The comparison is exact, so a missing or additional field also makes the caps fail.
    const bool same = gst_caps_is_equal(caps, own);
    gst_caps_unref(own);
    return same;
}

std::size_t CIpCamSourceStream::SampleSize() const {
    return frame_.stride * static_cast<std::size_t>(frame_.height);
}

std::int64_t CIpCamSourceStream::AvgTimePerFrame() const {
    // At 30 frames per second this is 333,333 units. The rounded value is what FillBuffer adds up,
    // so 30 samples span 9,999,990 units rather than a full second.
    return entry_.fps > 0.0f ? std::llround(10000000.0 / entry_.fps) : 0;
}

VIDEO_STREAM_CONFIG_CAPS CIpCamSourceStream::GetStreamCaps() const {
    // Fields that are not assigned below stay 0.
    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.guid = FORMAT_VideoInfo;
    caps.InputSize = {entry_.w, entry_.h};
    caps.MinCroppingSize = {80, 60};
    caps.MaxCroppingSize = {ipcam::kMaxOutputWidth, ipcam::kMaxOutputHeight};
    caps.CropGranularityX = 4;
    caps.CropGranularityY = 4;
    caps.MinOutputSize = {80, 60};
    caps.MaxOutputSize = {ipcam::kMaxOutputWidth, ipcam::kMaxOutputHeight};
    caps.MinFrameInterval = 200000;   // 50 frames per second
    caps.MaxFrameInterval = 50000000; // 0.2 frames per second
    caps.MinBitsPerSecond = 23040;
    caps.MaxBitsPerSecond = 1244160000;
    return caps;
}

std::int64_t CIpCamSourceStream::StreamTime() {
    std::lock_guard lock(frameLock_);
    return streamTime_;
}

bool CIpCamSourceStream::FillBuffer(std::uint8_t* data, std::size_t size, SampleTimes& times) {
    std::lock_guard lock(frameLock_);
    times.start = streamTime_;
    times.end = times.start + AvgTimePerFrame();
    times.discontinuity = times.start < 0;
    // Advanced before the size check, so a call that fails still uses up its interval.
    streamTime_ = times.end;
    if (data == nullptr || size < SampleSize())
        return false;
    // Copied under the lock, so a sample never mixes rows of two pictures.
    std::memcpy(data, frame_.pixels.data(), SampleSize());
    return true;
}

void CIpCamSourceStream::StartReader() {
    std::lock_guard lock(frameLock_);
    streamTime_ = 0;
    if (!reader_) {
        // Exactly "rtp://" picks the multicast receiver, as the entries were written for it.
        if (entry_.url.compare(0, 6, L"rtp://") == 0) {
            reader_ = std::make_unique<CRTPCamera>(this);
            // Set before the reader is started, because OnFrame reads the layout without taking
            // the lock.
            readerLayout_ = CRTPCamera::kLayout;
        } else {
            reader_ = std::make_unique<CRTSPCameraOCV>(this);
            readerLayout_ = CRTSPCameraOCV::kLayout;
        }
    }
    if (!reader_->IsOpen() || !reader_->IsRunning())
        reader_->Start(entry_.url.c_str(), nullptr);
    // The shift is in milliseconds, each 10,000 units of 100 ns; -500 becomes -5,000,000.
    streamTime_ = static_cast<std::int64_t>(entry_.tShift) * 10000;
}

void CIpCamSourceStream::StopReader() {
    // The lock is held only while the pointer is fetched. A reader thread waiting for it in
    // SinkPicture could not finish if it were held across Stop.
    CIPCameraBase* reader = Reader();
    if (reader == nullptr)
        return;
    reader->Stop();
    reader->Close();
}

CIPCameraBase* CIpCamSourceStream::Reader() {
    std::lock_guard lock(frameLock_);
    return reader_.get();
}

mx::SIZE CIpCamSourceStream::GetRequestedSize() {
    const mx::RECT& crop = entry_.crop;
    // With a crop the reader must not scale, because the crop edges count pixels of the stream's
    // own picture size.
    if (crop.left == 0 && crop.top == 0 && crop.right == 0 && crop.bottom == 0)
        return {entry_.w, entry_.h};
    return {0, 0};
}

bool CIpCamSourceStream::OnFrame(const unsigned char* pixels, int width, int height) {
    SinkPicture(pixels, width, height, readerLayout_);
    return true;
}

void CIpCamSourceStream::SinkPicture(const unsigned char* pixels, int width, int height,
                                     ipcam::PictureLayout layout) {
    std::lock_guard lock(frameLock_);
    const std::uint64_t now = mx::GetTickCount64();
    const std::uint64_t elapsed = now - previousFrameTick_;
    previousFrameTick_ = now;
    // An unusable picture leaves the previous one in the frame, yet its arrival still counts for
    // the pacing.
    if (pixels != nullptr && width > 0 && height > 0)
        ipcam::CropAndScale(pixels, width, height, layout, entry_.crop, frame_);
    if (entry_.fps <= 0.0f)
        return;
    // Rounded to whole milliseconds. At 25 frames per second the interval is 40 ms, so a picture
    // that comes 10 ms after the last one sleeps (40 - 10) / 2 = 15 ms. FillBuffer and StreamTime
    // wait for the lock during that sleep, which the limit of 50 ms keeps short even at very low
    // rates.
    const auto interval = static_cast<std::uint64_t>(std::floor(1000.0 / entry_.fps + 0.5));
    if (elapsed < interval)
        mx::Sleep(static_cast<std::uint32_t>(std::min<std::uint64_t>((interval - elapsed) / 2, 50)));
}
