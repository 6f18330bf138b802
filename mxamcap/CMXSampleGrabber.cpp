// The sample grabber's callback, its transform of 24-bit frames and its write-back.
#include "mxamcap/CMXSampleGrabber.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/FrameInfo.h"
#include "platform/base/Clock.h"
#include "platform/image/Image.h"

namespace {

// Receives samples from the grab filter, offers them to the client's frame callback and, for
// video, offers a PNG of each picture to a second callback. SampleCB drives the whole path under
// callbackLock_: it paces the sample, refreshes the format headers when the type changes, turns or
// mirrors 24-bit frames in a copy, and calls the client. Afterwards it undoes the transform where
// the bytes are still needed and stores or writes back what the client accepted. The PNG callback
// and the paint copy have a lock of their own, so their users need not wait for a whole frame.
std::atomic<int> g_callbacksInProgress{0};

// Counts a running callback in and out, and clears the grabber's in-callback flag on every way out.
class CallbackScope {
public:
    explicit CallbackScope(std::atomic<bool>& inCallback) : inCallback_(inCallback) {
        ++g_callbacksInProgress;
        inCallback_ = true;
    }
    ~CallbackScope() {
        // The flag is cleared before the count drops, so whoever sees the count at zero also finds
        // the flag down.
        inCallback_ = false;
        --g_callbacksInProgress;
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    std::atomic<bool>& inCallback_;
};

int AbsHeight(const mx::BITMAPINFOHEADER& header) {
    // A negative height marks a top-down bitmap; only the number of rows matters here.
    return header.biHeight < 0 ? -header.biHeight : header.biHeight;
}

std::size_t DibBytes(int width, int height) {
    return static_cast<std::size_t>(DibStride(width, 24)) * static_cast<std::size_t>(height);
}

// One pass over a 24-bit bitmap of width x height: the turn of flags (bit 1 before bit 0), then the flip and
// the mirror, into scratch and back into data. Rows are padded to 4 bytes before and after.
void TransformPass(std::uint8_t* data, int width, int height, int flags, std::vector<std::uint8_t>& scratch) {
    const int inStride = DibStride(width, 24);
    const bool turn = (flags & (CMXSampleGrabber::kTurnA | CMXSampleGrabber::kTurnB)) != 0;
    const int outWidth = turn ? height : width;
    const int outHeight = turn ? width : height;
    // A turn can change the byte count because each row is padded anew: 4 x 1 pixels take 12
    // bytes, but turned to 1 x 4 they take 4 rows of 4, so 16. The data buffer must hold the
    // larger of the two.
    const int outStride = DibStride(outWidth, 24);
    scratch.assign(static_cast<std::size_t>(outStride) * outHeight, 0);
    for (int i = 0; i < height; ++i) {
        const std::uint8_t* in = data + static_cast<std::size_t>(i) * inStride;
        for (int j = 0; j < width; ++j) {
            int row = i, column = j;
            // In a bitmap 3 wide and 2 high, the pixel at row 0, column 2 goes to row 2, column 1
            // with kTurnB and to row 0, column 0 with kTurnA. When both flags are set, kTurnB
            // wins, and RestoreFrame relies on the same precedence.
            if (flags & CMXSampleGrabber::kTurnB) {
                row = j;
                column = height - 1 - i;
            } else if (flags & CMXSampleGrabber::kTurnA) {
                row = width - 1 - j;
                column = i;
            }
            std::memcpy(&scratch[static_cast<std::size_t>(row) * outStride + 3 * column], in + 3 * j, 3);
        }
    }
    const bool mirror = (flags & CMXSampleGrabber::kMirror) != 0;
    const bool flip = (flags & CMXSampleGrabber::kFlip) != 0;
    for (int r = 0; r < outHeight; ++r) {
        const std::uint8_t* from =
            &scratch[static_cast<std::size_t>(flip ? outHeight - 1 - r : r) * outStride];
        std::uint8_t* to = data + static_cast<std::size_t>(r) * outStride;
        // Whole rows, padding included, so that no byte of the frame before lingers in the padding.
        if (!mirror) {
            std::memcpy(to, from, static_cast<std::size_t>(outStride));
            continue;
        }
        // Pixels change places as groups of three bytes, so the colour order within each stays as
        // it was.
        for (int x = 0; x < outWidth; ++x)
            std::memcpy(to + 3 * x, from + 3 * (outWidth - 1 - x), 3);
        // The loop above writes pixels only, so the padding is cleared separately.
        std::memset(to + 3 * outWidth, 0, static_cast<std::size_t>(outStride - 3 * outWidth));
    }
}

} // namespace

CMXSampleGrabber::CMXSampleGrabber(CAMCapWndBase* owner, bool audio) : owner_(owner), audio_(audio) {}

int CMXSampleGrabber::CallbacksInProgress() {
    return g_callbacksInProgress;
}

void CMXSampleGrabber::SetSampleGrabber(std::shared_ptr<CGrabFilterGrabber> grabber) {
    // The grabber that goes is let go outside the callback lock: letting go of it takes the grab filter's
    // lock, which the streaming thread holds while it waits for this one.
    std::shared_ptr<CGrabFilterGrabber> previous;
    {
        std::lock_guard lock(callbackLock_);
        previous = std::exchange(grabber_, std::move(grabber));
    }
}

std::shared_ptr<CGrabFilterGrabber> CMXSampleGrabber::SampleGrabber() const {
    std::lock_guard lock(callbackLock_);
    return grabber_;
}

void CMXSampleGrabber::SetMediaType(const AM_MEDIA_TYPE& type) {
    std::lock_guard lock(callbackLock_);
    SetMediaTypeLocked(type);
}

AM_MEDIA_TYPE CMXSampleGrabber::MediaType() const {
    std::lock_guard lock(callbackLock_);
    return mediaType_;
}

// The caller must hold callbackLock_, since both headers and the type change together here and
// SampleCB reads them under that lock.
void CMXSampleGrabber::SetMediaTypeLocked(const AM_MEDIA_TYPE& type) {
    mediaType_ = type;
    // Cleared before any return, so audio or a type without a format does not keep the turned
    // header of an earlier video type.
    turnedHeader_.fill(0);
    if (type.format.empty())
        return;
    formatHeader_.fill(0);
    if (type.formattype == FormatType::WaveFormatEx) {
        // The copy is cut to the size of the array, and a shorter format leaves zeros behind it.
        std::memcpy(formatHeader_.data(), type.format.data(),
                    std::min(type.format.size(), formatHeader_.size()));
        return;
    }
    const VIDEOINFOHEADER* vih = type.VideoInfo();
    // A format that is neither audio nor video leaves the header zeroed. Its biSize of 0 makes
    // SampleCB ask the grabber for the connected type again.
    if (vih == nullptr)
        return;
    std::memcpy(formatHeader_.data(), &vih->bmiHeader, sizeof(mx::BITMAPINFOHEADER));
    turnedHeader_ = formatHeader_;
    auto& turned = *reinterpret_cast<mx::BITMAPINFOHEADER*>(turnedHeader_.data());
    // A picture of 640 x 480 is described as 480 x 640 after the turn, and its resolution fields
    // change places with it.
    std::swap(turned.biWidth, turned.biHeight);
    std::swap(turned.biXPelsPerMeter, turned.biYPelsPerMeter);
    // A turned bitmap's rows have the padding of their own width.
    if (turned.biBitCount == 24 && turned.biCompression == BI_RGB)
        turned.biSizeImage = static_cast<mx::DWORD>(DibBytes(turned.biWidth, AbsHeight(turned)));
}

const mx::BITMAPINFOHEADER& CMXSampleGrabber::Header() const {
    return *reinterpret_cast<const mx::BITMAPINFOHEADER*>(formatHeader_.data());
}

const mx::BITMAPINFOHEADER& CMXSampleGrabber::TurnedHeader() const {
    return *reinterpret_cast<const mx::BITMAPINFOHEADER*>(turnedHeader_.data());
}

void CMXSampleGrabber::SetPngCallback(AMCapPngCallback callback, void* user) {
    // The callback and its user pointer change under one lock, so DeliverPng cannot pair one with
    // the other's predecessor.
    std::lock_guard lock(paintLock_);
    pngCallback_ = callback;
    pngUser_ = user;
}

bool CMXSampleGrabber::HasPngCallback() const {
    std::lock_guard lock(paintLock_);
    return pngCallback_ != nullptr;
}

std::vector<std::uint8_t> CMXSampleGrabber::PaintCopy() const {
    std::lock_guard lock(paintLock_);
    return paintCopy_;
}

std::size_t CMXSampleGrabber::CopyPaintCopyTo(std::uint8_t* buffer, std::size_t capacity) const {
    std::lock_guard lock(paintLock_);
    // A result of 0 means either no copy yet or too little room; nothing is written in part.
    if (paintCopy_.empty() || paintCopy_.size() > capacity)
        return 0;
    std::memcpy(buffer, paintCopy_.data(), paintCopy_.size());
    return paintCopy_.size();
}

void CMXSampleGrabber::TransformFrame(std::uint8_t* data, const mx::BITMAPINFOHEADER& header, int flags,
                                      std::vector<std::uint8_t>& scratch) {
    TransformPass(data, header.biWidth, AbsHeight(header), flags, scratch);
}

// The header must describe the frame as it is now, after the transform. The steps run in reverse:
// TransformPass turned first and mirrored or flipped last, so mirror and flip are undone first and
// the turn last.
void CMXSampleGrabber::RestoreFrame(std::uint8_t* data, const mx::BITMAPINFOHEADER& turnedHeader, int flags,
                                    std::vector<std::uint8_t>& scratch) {
    const int width = turnedHeader.biWidth;
    const int height = AbsHeight(turnedHeader);
    // Flip and mirror undo themselves; the turn is undone by the turn the other way.
    if (flags & (kMirror | kFlip))
        TransformPass(data, width, height, flags & (kMirror | kFlip), scratch);
    if (flags & kTurnB)
        TransformPass(data, width, height, kTurnA, scratch);
    else if (flags & kTurnA)
        TransformPass(data, width, height, kTurnB, scratch);
}

void CMXSampleGrabber::ResetPacing() {
    std::lock_guard lock(callbackLock_);
    // The value with all bits set means that no paced sample has come yet; Pace takes its new
    // starting point from the next one.
    pacingStart_ = ~std::uint64_t{0};
}

void CMXSampleGrabber::Pace(double sampleTime) {
    const std::uint64_t now = mx::GetTickCount64();
    // The pace is kept from the first paced sample on, so that a file played from its middle starts at once.
    if (pacingStart_ == ~std::uint64_t{0}) {
        pacingStart_ = now;
        pacingFirst_ = sampleTime;
    }
    const double elapsed = static_cast<double>(now - pacingStart_) / 1000.0;
    const double due = sampleTime - pacingFirst_;
    // If the first sample had time 10.0 and the sample of 10.5 arrives 200 ms after it, 0.5 s are
    // due and 0.2 s have passed, so it waits 300 ms. A late sample goes on at once. SampleCB calls
    // this with callbackLock_ held, so other users of that lock wait as well.
    if (due > elapsed)
        mx::Sleep(static_cast<std::uint32_t>(std::floor((due - elapsed) * 1000.0 + 0.5)));
}

bool CMXSampleGrabber::LinkThermalFrame(double sampleTime) {
    tagAMCAP_GCAP& gcap = owner_->Gcap();
    bool thermal = false;
    // Playback takes the thermal picture from the record nearest in time, while any other state
    // grabs a live one.
    if (gcap.playback && !gcap.capturing) {
        std::lock_guard lock(owner_->lock_);
        if (owner_->frameInfo_) {
            const tagFRAME_INFO record = FrameInfoNearest(*owner_->frameInfo_, sampleTime);
            if (!thermalFrame_)
                thermalFrame_ = std::make_shared<CThermalCoxGrabber::tagFRAME>();
            thermalFrame_->file = record.thermal;
            thermalFrame_->time = record.tFrame;
            thermalFrame_->systemMs = record.tSys;
            thermalFrame_->t1 = record.tL;
            thermalFrame_->t2 = record.tS;
            // The frame object is reused, so its picture is dropped first; otherwise a record
            // without a thermal file would show the one before.
            thermalFrame_->image.Destroy();
            if (!record.thermal.empty()) {
                std::string error;
                thermalFrame_->image.Load(record.thermal, error);
                thermal = true;
            }
        }
    } else {
        std::shared_ptr<CThermalCoxGrabber> grabber;
        {
            // Only the pointer is copied under the lock. GrabFrame then runs with neither of the
            // owner's locks held, and the shared pointer keeps the grabber alive meanwhile.
            std::lock_guard lock(owner_->thermalLock_);
            grabber = owner_->thermalGrabber_;
        }
        std::wstring captureFile;
        {
            std::lock_guard lock(owner_->lock_);
            captureFile = gcap.captureFile;
        }
        std::shared_ptr<CThermalCoxGrabber::tagFRAME> frame;
        if (grabber)
            frame = grabber->GrabFrame(captureFile, sampleTime, LocalTimeMs1970());
        std::lock_guard lock(owner_->lock_);
        // Stored even when it is null, so a missing live frame also clears the one before.
        thermalFrame_ = frame;
        thermal = frame && !frame->image.IsNull();
    }
    gcap.thermal = thermal ? 1 : 0;
    return thermal;
}

void CMXSampleGrabber::RecordFrame(double sampleTime, const mx::BITMAPINFOHEADER& header, bool thermal) {
    if (!owner_->Gcap().capturing)
        return;
    std::lock_guard lock(owner_->lock_);
    // Records are keyed by sample time, and the first one for a given time is kept.
    if (!owner_->frameInfo_ || owner_->frameInfo_->count(sampleTime) != 0)
        return;
    tagFRAME_INFO record;
    // SampleCB counts a sample only when it is done with it, so the number is that of the samples
    // counted before this one, including those skipped while disabled or before the start time.
    record.nFrame = frameCount;
    record.w = header.biWidth;
    record.h = header.biHeight;
    record.bpp = header.biBitCount;
    record.tSys = LocalTimeMs1970();
    record.tFrame = sampleTime;
    if (thermal && thermalFrame_) {
        record.thermal = thermalFrame_->file;
        record.tL = thermalFrame_->t1;
        record.tS = thermalFrame_->t2;
    }
    owner_->frameInfo_->emplace(sampleTime, record);
}

void CMXSampleGrabber::DeliverPng(double sampleTime, const std::uint8_t* data, long size,
                                  const mx::BITMAPINFOHEADER& header) {
    AMCapPngCallback callback;
    void* user;
    {
        // The pair is copied so that the lock is free during encoding and the call; the callback
        // may therefore call SetPngCallback itself.
        std::lock_guard lock(paintLock_);
        callback = pngCallback_;
        user = pngUser_;
    }
    if (callback == nullptr)
        return;
    mx::Image image;
    if (!image.Create(header.biWidth, AbsHeight(header), header.biBitCount))
        return;
    // Both sides are bitmaps with padded rows, so the rows copy as one block.
    const std::size_t bytes = std::min(static_cast<std::size_t>(image.Stride()) * image.Height(),
                                       static_cast<std::size_t>(std::max(size, 0L)));
    // The length is limited by both the image and the data, and a negative size copies nothing.
    std::memcpy(image.Bits(), data, bytes);
    std::vector<std::uint8_t> png;
    std::string error;
    if (image.Encode(L".png", png, error) && !png.empty())
        callback(user, png.data(), static_cast<unsigned>(png.size()), sampleTime, L"png");
}

bool CMXSampleGrabber::BeforeStart(double sampleTime) {
    double start = startTime.load();
    // A negative start time means that no start is awaited. With a start of 5.0, a sample at 4.96
    // is skipped; the one at 5.0 passes and sets the time to -1, after which earlier times pass
    // too.
    if (start < 0)
        return false;
    if (sampleTime < start)
        return true;
    // The value is replaced only if it is still the one read above, so a new start time set by
    // another thread in between is kept.
    startTime.compare_exchange_strong(start, -1.0);
    return false;
}

HRESULT CMXSampleGrabber::SampleCB(double sampleTime, IMediaSample* sample) {
    // Declared ahead of the lock, so a callback counts as running while it waits for the lock and
    // until after it has released it.
    CallbackScope scope(inCallback);
    std::lock_guard lock(callbackLock_);
    ++owner_->receivedSamples_;
    if (pacing)
        Pace(sampleTime);
    lastSampleTime = sampleTime;
    // The flag is tested again after each long step, here because Pace may have slept. A sample
    // dropped this way is not added to frameCount.
    if (stop)
        return S_FALSE;
    const AMCapFrameCallback callback = callback_;
    // BeforeStart comes last because it can use up the start time; that must not happen while
    // there is no callback or the grabber is disabled.
    if (callback == nullptr || disabled || BeforeStart(sampleTime)) {
        ++frameCount;
        return S_OK;
    }
    const std::uint32_t tick = static_cast<std::uint32_t>(mx::GetTickCount64());

    AM_MEDIA_TYPE newType;
    // The filter reports a new type with one buffer only, so a grabber attached later misses it
    // and has to ask for the connected type instead.
    if (sample->GetMediaType(newType)) {
        SetMediaTypeLocked(newType);
    } else if (Header().biSize == 0 && grabber_) {
        AM_MEDIA_TYPE connected;
        if (grabber_->GetConnectedMediaType(&connected) == S_OK && !connected.format.empty())
            SetMediaTypeLocked(connected);
    }
    long size = sample->GetSize();
    std::uint8_t* data = sample->GetPointer();
    if (stop)
        return S_FALSE;

    const mx::BITMAPINFOHEADER& header = Header();
    // Flags stay 0 unless the frame is uncompressed 24-bit video with enough bytes for its
    // header's size, because TransformPass trusts the header and would read past a shorter buffer.
    int flags = 0;
    if (!audio_ && header.biSize == sizeof(mx::BITMAPINFOHEADER) && header.biBitCount == 24 &&
        header.biCompression == BI_RGB && size >= 0 &&
        static_cast<std::size_t>(size) >= DibBytes(header.biWidth, AbsHeight(header)))
        flags = transformFlags_;
    const bool turned = (flags & (kTurnA | kTurnB)) != 0;
    // Mirror and flip keep the dimensions, so only a turn calls for the other header.
    const mx::BITMAPINFOHEADER& passedHeader = turned ? TurnedHeader() : header;
    const void* passedFormat = audio_ ? static_cast<const void*>(formatHeader_.data()) : &passedHeader;
    const int mode = audio_ ? 1 : inplaceMode_.load();
    // A sample that is not laid out as its client expects is handed over as a copy, which stands for the
    // sample's own bytes.
    const bool layoutCopy = !sample->IsLaidOutForClient();
    const bool useCopy = mode == 0 || flags != 0 || layoutCopy;
    if (useCopy) {
        const std::size_t turnedBytes = turned ? DibBytes(passedHeader.biWidth, AbsHeight(passedHeader)) : 0;
        // The copy has room for the frame both before and after the turn, as TransformFrame works
        // within it: 12 bytes of 4 x 1 pixels need 16 when turned.
        sampleCopy_.resize(std::max(static_cast<std::size_t>(std::max(size, 0L)), turnedBytes));
        sample->CopyOut(sampleCopy_.data());
        data = sampleCopy_.data();
        if (flags != 0)
            TransformFrame(data, header, flags, scratch_);
        if (turned)
            size = static_cast<long>(turnedBytes);
    }
    if (stop)
        return S_FALSE;

    if (!audio_) {
        const bool thermal = LinkThermalFrame(sampleTime);
        RecordFrame(sampleTime, passedHeader, thermal);
    }
    const int result = callback(user_, sampleTime, data, size, passedFormat);
    // The PNG is made after the client's callback, so it shows the client's changes and the turned
    // picture.
    if (!audio_)
        DeliverPng(sampleTime, data, size, passedHeader);
    if (stop)
        return S_FALSE;

    bool writeBackNow = true;
    if (flags != 0) {
        // The frame is turned back only if its bytes are used again. With a result of 0, no
        // write-back and a mode other than 0, nothing reads them, and the extra passes are saved.
        if (writeBack || result != 0 || mode == 0)
            RestoreFrame(data, passedHeader, flags, scratch_);
        else
            writeBackNow = false;
    }
    if (writeBackNow && result == 1) {
        if (mode == 0) {
            std::lock_guard paint(paintLock_);
            // The sample's own size is used here because size may still be that of the turned
            // frame, while the data has been turned back by now.
            paintCopy_.assign(data, data + sample->GetSize());
            if (writeBack)
                sample->CopyIn(data);
        } else if (layoutCopy && flags == 0) {
            // The client worked on a copy made only for the layout, so its changes must go back
            // into the sample. Without a copy they are there already.
            sample->CopyIn(data);
        }
        // The tick was taken before the callback ran, so it marks when work on the sample began,
        // not when it was accepted.
        acceptedTick = tick;
    }
    ++frameCount;
    return stop ? S_FALSE : S_OK;
}
