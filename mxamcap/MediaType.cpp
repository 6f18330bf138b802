// Media types of the capture road and their GStreamer caps.
#include "mxamcap/MediaType.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <cmath>

namespace {

// Translates between GStreamer caps and the library's media types in both directions.
// MediaTypeFromCaps looks at the first structure of the caps and hands raw video and JPEG to
// VideoType and raw audio to AudioType, which fill a header and copy it into the type's format
// block. CapsFromMediaType goes the other way, reading that block through VideoInfo and
// WaveFormat, which check its kind and length first. Both directions share the kRawFormats table,
// so a format added there becomes known to both. Grey video takes a detour through GreyMediaType
// because its block also needs a palette.
constexpr mx::DWORD Fourcc(char a, char b, char c, char d) {
    return static_cast<mx::DWORD>(static_cast<std::uint8_t>(a)) |
           (static_cast<mx::DWORD>(static_cast<std::uint8_t>(b)) << 8) |
           (static_cast<mx::DWORD>(static_cast<std::uint8_t>(c)) << 16) |
           (static_cast<mx::DWORD>(static_cast<std::uint8_t>(d)) << 24);
}

// The raw video formats that have a subtype of their own.
struct RawFormat {
    // The GStreamer format is the key when caps are read, the subtype when caps are made.
    GstVideoFormat format;
    MediaSubtype subtype;
    int bitsPerPixel;
    mx::DWORD compression;
    bool rgb; // laid out as a device-independent bitmap: bottom-up, rows padded to 4 bytes
};

// Order matters where a subtype occurs twice: a search by subtype stops at the first row, so BGRA
// frames are reported as RGB32, but RGB32 turns back into BGRx.
constexpr RawFormat kRawFormats[] = {
    {GST_VIDEO_FORMAT_BGR, MediaSubtype::RGB24, 24, BI_RGB, true},
    {GST_VIDEO_FORMAT_BGRx, MediaSubtype::RGB32, 32, BI_RGB, true},
    {GST_VIDEO_FORMAT_BGRA, MediaSubtype::RGB32, 32, BI_RGB, true},
    {GST_VIDEO_FORMAT_RGB15, MediaSubtype::RGB555, 16, BI_RGB, true},
    {GST_VIDEO_FORMAT_RGB16, MediaSubtype::RGB565, 16, BI_BITFIELDS, true},
    {GST_VIDEO_FORMAT_GRAY8, MediaSubtype::RGB8, 8, BI_RGB, true},
    {GST_VIDEO_FORMAT_UYVY, MediaSubtype::UYVY, 16, Fourcc('U', 'Y', 'V', 'Y'), false},
    {GST_VIDEO_FORMAT_YUY2, MediaSubtype::YUY2, 16, Fourcc('Y', 'U', 'Y', '2'), false},
    {GST_VIDEO_FORMAT_YVYU, MediaSubtype::YVYU, 16, Fourcc('Y', 'V', 'Y', 'U'), false},
    {GST_VIDEO_FORMAT_I420, MediaSubtype::I420, 12, Fourcc('I', '4', '2', '0'), false},
};

// Null means that the format has no subtype of its own; VideoType then reports it as Other.
const RawFormat* FindRawFormat(GstVideoFormat format) {
    for (const RawFormat& raw : kRawFormats)
        if (raw.format == format)
            return &raw;
    return nullptr;
}

// The format a subtype asks for (the first of the table, so RGB32 asks for BGRx).
GstVideoFormat FormatOfSubtype(MediaSubtype subtype) {
    for (const RawFormat& raw : kRawFormats)
        if (raw.subtype == subtype)
            return raw.format;
    return GST_VIDEO_FORMAT_UNKNOWN;
}

// Scales 10,000,000 units by denominator over numerator and drops the remainder: 30/1 gives
// 333,333 and 30000/1001 gives 333,666. A missing or variable rate (0/1) gives 0, which the
// callers take as unknown.
std::int64_t FrameDuration(gint numerator, gint denominator) {
    if (numerator <= 0 || denominator <= 0)
        return 0;
    return static_cast<std::int64_t>(gst_util_uint64_scale_int(10000000, denominator, numerator));
}

// Frame durations in 100 ns units cannot name most rates exactly (30 frames per second is 333,333 units), so
// a duration within a thousandth of a frame of a whole rate, or of a whole rate times 1000/1001, names that
// rate.
void FrameRateOf(std::int64_t frameDuration, gint& numerator, gint& denominator) {
    // The duration must be positive; CapsFromMediaType checks that before it calls.
    const double fps = 10000000.0 / static_cast<double>(frameDuration);
    const double whole = std::round(fps);
    // 333,333 units give about 30.00003 frames per second, close enough to name 30/1.
    if (whole > 0 && std::fabs(fps - whole) < 0.001) {
        numerator = static_cast<gint>(whole);
        denominator = 1;
        return;
    }
    // 333,666 units give about 29.97009, too far from 30 for the test above; times 1.001 it is
    // about 30.00006, which names 30000/1001.
    const double ntsc = std::round(fps * 1.001);
    if (ntsc > 0 && std::fabs(fps * 1.001 - ntsc) < 0.001) {
        numerator = static_cast<gint>(ntsc) * 1000;
        denominator = 1001;
        return;
    }
    // Rates of neither family, such as 12.5 from 800,000 units, become the fraction nearest to the
    // value, here 25/2.
    gst_util_double_to_fraction(fps, &numerator, &denominator);
}

// Copies the bytes and replaces any earlier block, so callers can pass a header that lives on
// their stack.
void SetFormatBlock(AM_MEDIA_TYPE& type, const void* block, std::size_t size) {
    type.format.assign(static_cast<const std::uint8_t*>(block),
                       static_cast<const std::uint8_t*>(block) + size);
}

AM_MEDIA_TYPE VideoType(const GstStructure* s, const GstCaps* caps) {
    AM_MEDIA_TYPE type;
    type.majortype = MediaMajor::Video;
    type.formattype = FormatType::VideoInfo;
    // These stay in force when the caps lack a field or give a range instead of one value: the
    // size is then 0, and the 0/1 rate leads to a frame duration of 0.
    gint width = 0, height = 0, fpsN = 0, fpsD = 1;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    gst_structure_get_fraction(s, "framerate", &fpsN, &fpsD);

    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = FrameDuration(fpsN, fpsD);
    mx::BITMAPINFOHEADER& bih = vih.bmiHeader;
    bih.biSize = sizeof(mx::BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;

    // Compressed frames vary in length, so the image size, the sample size and the fixed-size flag
    // keep their zero values. Each JPEG picture stands alone, hence no temporal compression.
    if (gst_structure_has_name(s, "image/jpeg")) {
        type.subtype = MediaSubtype::MJPG;
        type.bTemporalCompression = false;
        bih.biBitCount = 24;
        bih.biCompression = Fourcc('M', 'J', 'P', 'G');
        SetFormatBlock(type, &vih, sizeof vih);
        return type;
    }

    GstVideoInfo info;
    const RawFormat* raw = nullptr;
    // The format in info may be read only when this call succeeds; otherwise raw stays null and
    // the type becomes Other.
    if (gst_video_info_from_caps(&info, caps))
        raw = FindRawFormat(GST_VIDEO_INFO_FORMAT(&info));
    if (raw == nullptr) {
        // The frame size and duration are still reported for such a format, but bit count and
        // compression stay 0. The image size is filled in only if GStreamer can parse the caps.
        type.subtype = MediaSubtype::Other;
        if (gst_video_info_from_caps(&info, caps))
            bih.biSizeImage = static_cast<mx::DWORD>(GST_VIDEO_INFO_SIZE(&info));
        SetFormatBlock(type, &vih, sizeof vih);
        return type;
    }
    type.subtype = raw->subtype;
    bih.biBitCount = static_cast<mx::WORD>(raw->bitsPerPixel);
    bih.biCompression = raw->compression;
    // Bitmap formats are sized by padded rows: 5 by 2 pixels at 24 bits take 16 * 2 = 32 bytes.
    // The YUV formats take GStreamer's own size, which covers all planes.
    bih.biSizeImage = raw->rgb ? static_cast<mx::DWORD>(DibStride(width, raw->bitsPerPixel) * height)
                               : static_cast<mx::DWORD>(GST_VIDEO_INFO_SIZE(&info));
    // Bits per frame times frames per second. With an unknown duration the bit rate stays 0, and
    // the division by zero is avoided.
    if (vih.AvgTimePerFrame > 0)
        vih.dwBitRate = static_cast<mx::DWORD>(bih.biSizeImage * 8.0 * 10000000.0 /
                                               static_cast<double>(vih.AvgTimePerFrame));
    type.bFixedSizeSamples = true;
    type.lSampleSize = bih.biSizeImage;
    // An 8-bit bitmap needs a palette after its header, so the type built so far is dropped and a
    // new one is made from the header, which by now holds the size, duration and bit rate.
    if (raw->subtype == MediaSubtype::RGB8)
        return GreyMediaType(vih);
    SetFormatBlock(type, &vih, sizeof vih);
    return type;
}

AM_MEDIA_TYPE AudioType(const GstCaps* caps) {
    AM_MEDIA_TYPE type;
    type.majortype = MediaMajor::Audio;
    GstAudioInfo info;
    // Only interleaved integer samples fit the plain PCM header. Float or planar sound is still
    // reported as audio, but with subtype Other and no format block.
    if (!gst_audio_info_from_caps(&info, caps) || !GST_AUDIO_INFO_IS_INTEGER(&info) ||
        GST_AUDIO_INFO_LAYOUT(&info) != GST_AUDIO_LAYOUT_INTERLEAVED) {
        type.subtype = MediaSubtype::Other;
        return type;
    }
    type.subtype = MediaSubtype::PCM;
    type.formattype = FormatType::WaveFormatEx;
    mx::WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = static_cast<mx::WORD>(GST_AUDIO_INFO_CHANNELS(&info));
    wfx.nSamplesPerSec = static_cast<mx::DWORD>(GST_AUDIO_INFO_RATE(&info));
    // Bytes for one sample of every channel: 16-bit stereo gives 4, so 48,000 Hz makes 192,000
    // bytes per second below. It also serves as the sample size of the type.
    wfx.nBlockAlign = static_cast<mx::WORD>(GST_AUDIO_INFO_BPF(&info));
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.wBitsPerSample = static_cast<mx::WORD>(GST_AUDIO_INFO_WIDTH(&info));
    type.bFixedSizeSamples = true;
    type.lSampleSize = wfx.nBlockAlign;
    SetFormatBlock(type, &wfx, sizeof wfx);
    return type;
}

} // namespace

const char* PcmFormatName(int bits) {
    switch (bits) {
    case 8:
        return "U8";
    case 16:
        return "S16LE";
    case 24:
        return "S24LE";
    case 32:
        return "S32LE";
    default:
        // CapsFromMediaType answers a null name with empty caps.
        return nullptr;
    }
}

const VIDEOINFOHEADER* AM_MEDIA_TYPE::VideoInfo() const {
    // A longer block is accepted, so the 1128-byte block of a grey type can be read through its
    // leading 88-byte header.
    if (formattype != FormatType::VideoInfo || format.size() < sizeof(VIDEOINFOHEADER))
        return nullptr;
    // Points into the format vector, so the pointer is good only until the block is replaced or
    // resized.
    return reinterpret_cast<const VIDEOINFOHEADER*>(format.data());
}

VIDEOINFOHEADER* AM_MEDIA_TYPE::VideoInfo() {
    // Reuses the checks of the const overload. Casting const away is sound here because this
    // overload runs only on a non-const object.
    return const_cast<VIDEOINFOHEADER*>(static_cast<const AM_MEDIA_TYPE*>(this)->VideoInfo());
}

const mx::WAVEFORMATEX* AM_MEDIA_TYPE::WaveFormat() const {
    // As with VideoInfo, the block must be of the right kind and long enough, and the pointer
    // lasts only as long as the block stays in place.
    if (formattype != FormatType::WaveFormatEx || format.size() < sizeof(mx::WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const mx::WAVEFORMATEX*>(format.data());
}

AM_MEDIA_TYPE MediaTypeFromCaps(const GstCaps* caps) {
    // Null, empty and unrestricted caps hold no structure to read, so they give the default type
    // with every part Null or None.
    if (caps == nullptr || gst_caps_is_empty(caps) || gst_caps_is_any(caps))
        return {};
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (gst_structure_has_name(s, "video/x-raw") || gst_structure_has_name(s, "image/jpeg"))
        return VideoType(s, caps);
    if (gst_structure_has_name(s, "audio/x-raw"))
        return AudioType(caps);
    AM_MEDIA_TYPE type;
    gboolean systemStream = FALSE;
    // A DV stream is interleaved only when its systemstream field is present and true. Other DV
    // falls through to the name prefix and counts as plain video.
    if (gst_structure_has_name(s, "video/x-dv") &&
        gst_structure_get_boolean(s, "systemstream", &systemStream) && systemStream) {
        type.majortype = MediaMajor::Interleaved;
    } else {
        const gchar* name = gst_structure_get_name(s);
        type.majortype = g_str_has_prefix(name, "video/")   ? MediaMajor::Video
                         : g_str_has_prefix(name, "audio/") ? MediaMajor::Audio
                                                            : MediaMajor::Other;
    }
    type.subtype = MediaSubtype::Other;
    type.formattype = FormatType::Other;
    return type;
}

amcap::CapsRef CapsFromMediaType(const AM_MEDIA_TYPE& type) {
    switch (type.majortype) {
    case MediaMajor::Video: {
        // Returns before the format block is looked at, so a size or rate in it does not narrow
        // these caps.
        if (type.subtype == MediaSubtype::Null)
            return amcap::CapsRef(gst_caps_from_string("video/x-raw; image/jpeg"));
        GstStructure* s = nullptr;
        if (type.subtype == MediaSubtype::MJPG) {
            s = gst_structure_new_empty("image/jpeg");
        } else {
            const GstVideoFormat format = FormatOfSubtype(type.subtype);
            // Subtypes without a row in the table, such as Other or PCM, get empty caps, which
            // match no stream.
            if (format == GST_VIDEO_FORMAT_UNKNOWN)
                return amcap::CapsRef(gst_caps_new_empty());
            s = gst_structure_new("video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(format),
                                  nullptr);
        }
        if (const VIDEOINFOHEADER* vih = type.VideoInfo()) {
            // A negative height marks a top-down bitmap. Caps know no such sign, so -480 becomes
            // 480.
            const int height =
                vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
            gst_structure_set(s, "width", G_TYPE_INT, vih->bmiHeader.biWidth, "height", G_TYPE_INT, height,
                              nullptr);
            // An unknown duration leaves the framerate out of the caps, so they accept any rate.
            if (vih->AvgTimePerFrame > 0) {
                gint n = 0, d = 1;
                FrameRateOf(vih->AvgTimePerFrame, n, d);
                gst_structure_set(s, "framerate", GST_TYPE_FRACTION, n, d, nullptr);
            }
        }
        // The caps take over the structure, so it is not freed here.
        return amcap::CapsRef(gst_caps_new_full(s, nullptr));
    }
    case MediaMajor::Audio: {
        // Unlike video, a Null subtype goes on from here, so a wave format in the type still
        // narrows the caps.
        if (type.subtype != MediaSubtype::PCM && type.subtype != MediaSubtype::Null)
            return amcap::CapsRef(gst_caps_new_empty());
        GstStructure* s = gst_structure_new("audio/x-raw", "layout", G_TYPE_STRING, "interleaved", nullptr);
        if (const mx::WAVEFORMATEX* wfx = type.WaveFormat()) {
            const char* format = PcmFormatName(wfx->wBitsPerSample);
            if (format == nullptr) {
                // No caps own the structure yet, so this early return has to free it.
                gst_structure_free(s);
                return amcap::CapsRef(gst_caps_new_empty());
            }
            gst_structure_set(s, "format", G_TYPE_STRING, format, "rate", G_TYPE_INT,
                              static_cast<int>(wfx->nSamplesPerSec), "channels", G_TYPE_INT,
                              static_cast<int>(wfx->nChannels), nullptr);
        }
        return amcap::CapsRef(gst_caps_new_full(s, nullptr));
    }
    case MediaMajor::Interleaved:
        return amcap::CapsRef(gst_caps_from_string("video/x-dv, systemstream=(boolean)true"));
    // Null and Other majors end here with caps that match nothing.
    default:
        return amcap::CapsRef(gst_caps_new_empty());
    }
}

AM_MEDIA_TYPE GreyMediaType(const VIDEOINFOHEADER& source) {
    const int w = source.bmiHeader.biWidth;
    // May be negative for a top-down source; the sign is kept in the new header and dropped only
    // for the image size.
    const int h = source.bmiHeader.biHeight;
    VIDEOINFO vi{};
    vi.hdr.rcSource = source.rcSource;
    vi.hdr.rcTarget = source.rcTarget;
    vi.hdr.dwBitErrorRate = source.dwBitErrorRate;
    vi.hdr.AvgTimePerFrame = source.AvgTimePerFrame;
    // The rate is scaled from the source's depth to 8 bits: 221,184,000 at 24 bits becomes
    // 73,728,000. The product is formed in 64 bits because eight times the rate can exceed 32, and
    // a source without a depth leaves the rate 0.
    if (source.dwBitRate != 0 && source.bmiHeader.biBitCount != 0)
        vi.hdr.dwBitRate = static_cast<mx::DWORD>(static_cast<std::uint64_t>(source.dwBitRate) * 8 /
                                                  source.bmiHeader.biBitCount);
    mx::BITMAPINFOHEADER& bih = vi.hdr.bmiHeader;
    bih.biSize = sizeof(mx::BITMAPINFOHEADER);
    bih.biWidth = w;
    bih.biHeight = h;
    bih.biPlanes = 1;
    bih.biBitCount = 8;
    bih.biCompression = BI_RGB;
    // Rows of a grey bitmap are padded to 4 bytes like every other bitmap.
    bih.biSizeImage = static_cast<mx::DWORD>(DibStride(w, 8) * (h < 0 ? -h : h));
    // Entry i is the grey of level i, so a pixel's value serves directly as its brightness.
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<mx::BYTE>(i);
        vi.bmiColors[i] = mx::RGBQUAD{level, level, level, 0};
    }
    AM_MEDIA_TYPE type;
    type.majortype = MediaMajor::Video;
    type.subtype = MediaSubtype::RGB8;
    type.formattype = FormatType::VideoInfo;
    type.bFixedSizeSamples = true;
    type.bTemporalCompression = false;
    type.lSampleSize = bih.biSizeImage;
    // Copies the header and the whole palette, 1128 bytes, where the other video types store only
    // the 88-byte header.
    SetFormatBlock(type, &vi, sizeof vi);
    return type;
}
