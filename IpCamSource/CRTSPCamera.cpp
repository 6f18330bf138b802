// The FFmpeg reader: opening, the read loop and the conversion of each picture.
#include "IpCamSource/CRTSPCamera.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/base/WinTypes.h"

namespace {

// Reads a stream through FFmpeg on its own thread and hands its video on as 24-bit BGR pictures.
// ReadLoop opens the stream, ReadPackets demuxes and decodes it, and Deliver fetches device
// pictures into memory, scales them and calls the callback; after a failure the loop closes,
// pauses and opens again. The demuxer, decoder, scaler and output of one open live in one
// Decoding, which CloseStream replaces with an empty one. stop_ and lastPicture_ drive the
// interrupt callback that breaks off FFmpeg's waits. readerLock_ has to be recursive, since
// OpenStream calls CloseStream while holding it.
constexpr std::size_t kStackBytes = std::size_t{64} << 20;
constexpr std::uint32_t kStartWaitMs = 2000;
constexpr std::uint64_t kStallMs = 5000;
constexpr std::uint32_t kReopenMs = 5;
constexpr std::size_t kBitmapHeaderBytes = 54;

// The match is exact, case included. Any other value gives no device, and OpenStream then decodes
// in memory.
AVHWDeviceType DeviceForHwaccel(const std::string& value) {
    if (value == "dxva2" || value == "d3d11va")
        return AV_HWDEVICE_TYPE_VAAPI;
    if (value == "cuda")
        return AV_HWDEVICE_TYPE_CUDA;
    if (value == "qsv")
        return AV_HWDEVICE_TYPE_QSV;
    return AV_HWDEVICE_TYPE_NONE;
}

// The pixel format in which the codec hands over pictures decoded on a device of that type; none when it
// cannot decode there.
AVPixelFormat DevicePixelFormat(const AVCodec* codec, AVHWDeviceType type) {
    if (type == AV_HWDEVICE_TYPE_NONE)
        return AV_PIX_FMT_NONE;
    // FFmpeg returns null past the codec's last entry, which ends the loop. Only entries that work
    // through a device context count, because that is how OpenStream attaches the device.
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
        if (config == nullptr)
            return AV_PIX_FMT_NONE;
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) != 0 && config->device_type == type)
            return config->pix_fmt;
    }
}

// The 54-byte bitmap file header in front of the pixels: "BM", the sizes and a 40-byte bitmap header with a
// positive height.
void WriteBitmapHeader(std::uint8_t* out, int width, int height, std::size_t pixelBytes) {
    // Copies bytewise because offsets 2 and 10 are not multiples of 4. For 640 x 480 pictures
    // pixelBytes is 921600, so 921654 goes to offset 2 and 54 to offset 10. Bytes 6 to 9 are not
    // written and keep the zeros of the caller's buffer.
    auto put32 = [](std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); };
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, static_cast<std::uint32_t>(kBitmapHeaderBytes + pixelBytes));
    put32(out + 10, static_cast<std::uint32_t>(kBitmapHeaderBytes));
    mx::BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::memcpy(out + 14, &info, sizeof(info));
}

// The scaler's name of a pixel format: the full-range ("J") formats of JPEG pictures are their plain
// counterparts with the full range set on the scaler, as the scaler wants them.
AVPixelFormat ScalerFormat(AVPixelFormat format, bool& fullRange) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

// Reads the current details first and writes them back with only the source range changed, because
// the setter takes them all at once.
void SetSourceRange(SwsContext* scaler, bool fullRange) {
    int* sourceTable = nullptr;
    int* targetTable = nullptr;
    int sourceRange = 0;
    int targetRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(scaler, &sourceTable, &sourceRange, &targetTable, &targetRange, &brightness,
                                 &contrast, &saturation) >= 0)
        sws_setColorspaceDetails(scaler, sourceTable, fullRange ? 1 : 0, targetTable, targetRange, brightness,
                                 contrast, saturation);
}

} // namespace

namespace ipcam {

// "-an -downrate 3" gives ("an", "") and ("downrate", "3"). A value therefore cannot begin with
// "-": "-downrate -1" gives "downrate" an empty value, and "-1" is dropped as a key without a
// follower.
std::vector<std::pair<std::string, std::string>> SplitReaderOptions(std::wstring_view options) {
    std::vector<std::string> tokens;
    std::string token;
    for (const wchar_t c : options) {
        const char narrow = static_cast<char>(static_cast<unsigned char>(c & 0xFF));
        if (narrow == ' ') {
            // Runs of spaces make no empty tokens. The clear below is needed because a moved-from
            // string has an unspecified value.
            if (!token.empty())
                tokens.push_back(std::move(token));
            token.clear();
        } else {
            token += narrow;
        }
    }
    if (!token.empty())
        tokens.push_back(std::move(token));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
        std::string key = tokens[i];
        if (!key.empty() && key[0] == '-')
            key.erase(0, 1);
        std::string value = tokens[i + 1];
        if (!value.empty() && value[0] == '-') {
            value.clear();
            // At i = 0 this wraps around, which is defined for an unsigned type, and the loop's +=
            // 2 brings it to 1.
            --i; // that token is the next key
        }
        pairs.emplace_back(std::move(key), std::move(value));
    }
    return pairs;
}

} // namespace ipcam

// All that belongs to one open of the stream. It can be destroyed at any stage of a half-finished
// open, since the FFmpeg release functions used below accept null pointers.
struct CRTSPCamera::Decoding {
    AVDictionary* demuxerOptions = nullptr;
    AVDictionary* decoderOptions = nullptr;
    AVFormatContext* demuxer = nullptr;
    AVCodecContext* decoder = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* transferred = nullptr; // a picture of the device copied to memory
    SwsContext* scaler = nullptr;
    AVBufferRef* device = nullptr;
    AVPixelFormat devicePixelFormat = AV_PIX_FMT_NONE;
    int videoStream = -1;
    int downrate = 0;
    int outputWidth = 0;
    int outputHeight = 0;
    std::vector<std::uint8_t> output; // bitmap file header, then the pixels

    ~Decoding() {
        sws_freeContext(scaler);
        av_frame_free(&decoded);
        av_frame_free(&transferred);
        avcodec_free_context(&decoder);
        avformat_close_input(&demuxer);
        av_buffer_unref(&device);
        av_dict_free(&demuxerOptions);
        av_dict_free(&decoderOptions);
    }
};

// decoding_ is given an object from the start and CloseStream always puts in a new one, so the
// other methods use it without a null check.
CRTSPCamera::CRTSPCamera(CIPCameraCallback* callback) : callback_(callback), decoding_(new Decoding) {
    avdevice_register_all();
    avformat_network_init();
}

CRTSPCamera::~CRTSPCamera() {
    Stop();
    delete decoding_;
    avformat_network_deinit();
}

// FFmpeg calls this while it waits, and a result of 1 makes it give up. With the last picture at
// tick 10000, tick 15000 still returns 0 and 15001 returns 1.
int CRTSPCamera::InterruptCallback(void* self) {
    auto* reader = static_cast<CRTSPCamera*>(self);
    return reader->stop_.load() || mx::GetTickCount64() - reader->lastPicture_.load() > kStallMs ? 1 : 0;
}

// Invalidates every reference into the old Decoding. OpenStream therefore takes its reference
// after this call and returns straight after closing on a failure.
void CRTSPCamera::CloseStream() {
    std::lock_guard lock(readerLock_);
    delete decoding_;
    decoding_ = new Decoding;
    lastPicture_.store(ipcam::TickLongAgo());
}

bool CRTSPCamera::Start(const wchar_t* address, const wchar_t* options) {
    Stop();
    address_.clear();
    options_.clear();
    if (!ipcam::StoreReaderText(address, address_) || !ipcam::StoreReaderText(options, options_))
        return false;
    const std::uint64_t before = picturesTotal_.load();
    if (!StartThread([this] { ReadLoop(); }, kStackBytes))
        return false;
    ipcam::WaitForChange(picturesTotal_, before, kStartWaitMs);
    // The wait's outcome is not reported: true means only that the thread was started, and the
    // loop goes on trying.
    return true;
}

void CRTSPCamera::Stop() {
    // The flag first: an open in progress, which holds the reader lock, gives up at once through the
    // interrupt callback. Then a callback in progress finishes.
    EndThread([this] { std::lock_guard lock(readerLock_); });
    // Only after EndThread, because the reader thread uses decoding_ without the lock while it
    // reads packets.
    CloseStream();
    stop_.store(false);
    picturesTotal_.store(0);
}

bool CRTSPCamera::Open(const wchar_t* address, const wchar_t* options) {
    if (IsRunning())
        return false;
    return OpenStream(address, options);
}

// Null arguments keep the stored texts, which is how ReadLoop reopens the same stream. A failed
// open leaves an empty Decoding behind. The steps depend on each other: the stream gives the
// codec, the codec decides on the device, and the opened decoder gives the default output size.
bool CRTSPCamera::OpenStream(const wchar_t* address, const wchar_t* options) {
    std::lock_guard lock(readerLock_);
    CloseStream();
    if ((address != nullptr && !ipcam::StoreReaderText(address, address_)) ||
        (options != nullptr && !ipcam::StoreReaderText(options, options_)))
        return false;
    // Starts the stall clock before FFmpeg is called. Opening, probing and the wait for the first
    // picture share one span of 5000 ms, as only Deliver renews it.
    lastPicture_.store(mx::GetTickCount64());
    Decoding& d = *decoding_;

    d.demuxer = avformat_alloc_context();
    if (d.demuxer == nullptr)
        return false;
    const AVInputFormat* forced = nullptr;
    // The prefix also matches "https". Naming the demuxer spares FFmpeg from guessing the format.
    if (ipcam::StartsWithNoCase(address_, L"http")) {
        // A camera's HTTP stream is motion JPEG; the parts of a multipart reply are found by their markers.
        av_dict_set(&d.demuxerOptions, "input_format", "mjpeg", 0);
        forced = av_find_input_format("mjpeg");
    }
    // The context is allocated by hand so that the callback is in place before
    // avformat_open_input, which can then be interrupted itself.
    d.demuxer->interrupt_callback = {&CRTSPCamera::InterruptCallback, this};
    // Lets av_read_frame answer EAGAIN instead of waiting; ReadPackets handles that answer.
    d.demuxer->flags |= AVFMT_FLAG_NONBLOCK;
    const std::string url = ipcam::AddressForFfmpeg(address_);
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&d.demuxer, url.c_str(), forced, &d.demuxerOptions) < 0 ||
        avformat_find_stream_info(d.demuxer, nullptr) < 0) {
        CloseStream();
        return false;
    }
    for (unsigned i = 0; i < d.demuxer->nb_streams && d.videoStream < 0; ++i)
        if (d.demuxer->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            d.videoStream = static_cast<int>(i);
    if (d.videoStream < 0) {
        CloseStream();
        return false;
    }
    const AVCodecParameters* parameters = d.demuxer->streams[d.videoStream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    d.decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (d.decoder == nullptr || avcodec_parameters_to_context(d.decoder, parameters) < 0) {
        CloseStream();
        return false;
    }

    AVHWDeviceType deviceType = AV_HWDEVICE_TYPE_NONE;
    for (const auto& [key, value] : ipcam::SplitReaderOptions(options_)) {
        // Kept from the decoder, as it is this reader's own option. Keys the decoder does not
        // know, "hwaccel" among them, do not fail avcodec_open2: they stay in the dictionary,
        // which Decoding frees.
        if (key == "downrate") {
            d.downrate = static_cast<int>(mx::ParseLongC(mx::Utf8ToWide(value)));
            continue;
        }
        av_dict_set(&d.decoderOptions, key.c_str(), value.c_str(), 0);
        if (key == "hwaccel")
            deviceType = DeviceForHwaccel(value);
    }
    requestedDevice_.store(static_cast<int>(deviceType));
    d.devicePixelFormat = DevicePixelFormat(codec, deviceType);
    if (d.devicePixelFormat != AV_PIX_FMT_NONE &&
        av_hwdevice_ctx_create(&d.device, deviceType, nullptr, nullptr, 0) >= 0) {
        // The decoder owns this second reference and d.device keeps the first; each is released on
        // its own. It must be set before avcodec_open2.
        d.decoder->hw_device_ctx = av_buffer_ref(d.device);
    } else {
        // Without the device the decoder works in memory.
        d.devicePixelFormat = AV_PIX_FMT_NONE;
    }
    onDevice_.store(d.device != nullptr);
    if (avcodec_open2(d.decoder, codec, &d.decoderOptions) < 0) {
        CloseStream();
        return false;
    }

    const mx::SIZE requested = callback_ != nullptr ? callback_->GetRequestedSize() : mx::SIZE{0, 0};
    // Each side falls back separately and no aspect ratio is kept: a request of 640 x 0 for a 1920
    // x 1080 stream gives 640 x 1080.
    d.outputWidth = requested.cx != 0 ? requested.cx : d.decoder->width;
    d.outputHeight = requested.cy != 0 ? requested.cy : d.decoder->height;
    // Counts rows padded to 4 bytes: a width of 101 takes 304 bytes a row. A size that is not
    // positive, or that FFmpeg rejects, ends as pixelBytes <= 0 and fails the open.
    const int pixelBytes = d.outputWidth > 0 && d.outputHeight > 0
                               ? av_image_get_buffer_size(AV_PIX_FMT_BGR24, d.outputWidth, d.outputHeight, 4)
                               : 0;
    d.decoded = av_frame_alloc();
    d.transferred = av_frame_alloc();
    if (pixelBytes <= 0 || d.decoded == nullptr || d.transferred == nullptr) {
        CloseStream();
        return false;
    }
    d.output.assign(kBitmapHeaderBytes + static_cast<std::size_t>(pixelBytes), 0);
    WriteBitmapHeader(d.output.data(), d.outputWidth, d.outputHeight, static_cast<std::size_t>(pixelBytes));
    return true;
}

void CRTSPCamera::ReadLoop() {
    while (!stop_.load()) {
        if (OpenStream(nullptr, nullptr))
            ReadPackets();
        CloseStream();
        if (stop_.load())
            break;
        mx::Sleep(kReopenMs);
    }
    CloseStream();
}

void CRTSPCamera::ReadPackets() {
    // Stays valid for the whole loop: while the thread runs, Open is refused and Stop closes only
    // after EndThread, so only ReadLoop replaces the object.
    Decoding& d = *decoding_;
    std::uint64_t decodedCount = 0;
    AVPacket* packet = av_packet_alloc();
    while (packet != nullptr && !stop_.load()) {
        const int read = av_read_frame(d.demuxer, packet);
        if (read == AVERROR(EAGAIN)) {
            // Nothing has arrived yet; a stream that stays silent ends through the interrupt.
            mx::Sleep(1);
            continue;
        }
        // End of stream, a read error and the interrupt all end here, and ReadLoop opens the
        // stream again.
        if (read < 0)
            break;
        if (packet->stream_index == d.videoStream) {
            const int sent = avcodec_send_packet(d.decoder, packet);
            // Every picture the packet completes is taken, so that none waits in the decoder.
            while ((sent == 0 || sent == AVERROR_EOF) && avcodec_receive_frame(d.decoder, d.decoded) == 0) {
                // A downrate of 3 delivers pictures 0, 3, 6 and so on; below 2 every picture goes
                // out, and the modulo by zero is never reached. The count restarts with each open,
                // so the first picture is always passed on.
                if (d.downrate < 2 || decodedCount % static_cast<std::uint64_t>(d.downrate) == 0)
                    Deliver(d.decoded);
                ++decodedCount;
                av_frame_unref(d.decoded);
            }
        }
        // av_read_frame hands over a reference each time; without this, packet data would pile up.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
}

void CRTSPCamera::Deliver(AVFrame* frame) {
    // A picture the decoder could only partly make is no picture.
    if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0)
        return;
    Decoding& d = *decoding_;
    const AVFrame* picture = frame;
    // A decoder with a device may still hand out pictures in memory; those are used as they are.
    if (d.devicePixelFormat != AV_PIX_FMT_NONE && frame->format == d.devicePixelFormat) {
        // An empty target makes FFmpeg allocate buffers that fit this picture, even after the
        // stream has changed its size.
        av_frame_unref(d.transferred);
        if (av_hwframe_transfer_data(d.transferred, frame, 0) < 0)
            return;
        picture = d.transferred;
    }
    bool fullRange = picture->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = ScalerFormat(static_cast<AVPixelFormat>(picture->format), fullRange);
    SwsContext* before = d.scaler;
    // Returns the same scaler while size and format stay the same, and otherwise frees it and
    // makes another. A stream that changes its size midway is thus still scaled to the output size
    // fixed at opening.
    d.scaler =
        sws_getCachedContext(d.scaler, picture->width, picture->height, format, d.outputWidth, d.outputHeight,
                             AV_PIX_FMT_BGR24, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (d.scaler == nullptr)
        return;
    if (d.scaler != before)
        SetSourceRange(d.scaler, fullRange);
    std::uint8_t* pixels = d.output.data() + kBitmapHeaderBytes;
    std::uint8_t* planes[4];
    int strides[4];
    // Alignment 1 packs the rows: a width of 101 gives a stride of 303. The buffer was measured
    // with padded rows, so packed ones always fit.
    av_image_fill_arrays(planes, strides, pixels, AV_PIX_FMT_BGR24, d.outputWidth, d.outputHeight, 1);
    if (sws_scale(d.scaler, picture->data, picture->linesize, 0, picture->height, planes, strides) <= 0)
        return;
    // Counted before the callback runs, so that Start's wait does not depend on how long the
    // callback takes.
    picturesTotal_.fetch_add(1);
    lastPicture_.store(mx::GetTickCount64());
    if (callback_ == nullptr || stop_.load())
        return;
    // Stop takes the same lock and so waits for a running callback. The pixels lie in d.output,
    // which the next picture overwrites, so the callback must copy what it wants to keep.
    std::lock_guard lock(readerLock_);
    callback_->OnFrame(pixels, d.outputWidth, d.outputHeight);
}
