// Media types as the capture library speaks of its streams: the major type, subtype and format block of each
// stream (a video-info header with its bitmap header, or a wave format), made from GStreamer caps and back.
// Result codes of the capture library's operations keep their COM values, since error texts print them.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mxamcap/GstHandles.h"
#include "platform/base/WinTypes.h"

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline bool FAILED(HRESULT hr) {
    return hr < 0;
}
inline bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}

enum class MediaMajor { Null, Video, Audio, Interleaved, Other };
enum class MediaSubtype {
    Null,
    RGB8,
    RGB555,
    RGB565,
    RGB24,
    RGB32,
    UYVY,
    YUY2,
    YVYU,
    I420,
    MJPG,
    PCM,
    Other,
};
enum class FormatType { None, VideoInfo, WaveFormatEx, Other };

constexpr mx::DWORD BI_RGB = 0;
constexpr mx::DWORD BI_BITFIELDS = 3;
constexpr mx::WORD WAVE_FORMAT_PCM = 1;

struct VIDEOINFOHEADER {
    mx::RECT rcSource;
    mx::RECT rcTarget;
    mx::DWORD dwBitRate;
    mx::DWORD dwBitErrorRate;
    std::int64_t AvgTimePerFrame; // 100 ns units
    mx::BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

// A video-info header with room for a palette (or the colour masks and a palette).
struct VIDEOINFO {
    VIDEOINFOHEADER hdr;
    union {
        mx::RGBQUAD bmiColors[256];
        mx::DWORD dwBitMasks[3];
        struct {
            mx::DWORD dwBitMasks[3];
            mx::RGBQUAD bmiColors[256];
        } TrueColorInfo;
    };
};
static_assert(sizeof(VIDEOINFO) == 1128);
static_assert(offsetof(VIDEOINFO, bmiColors) == 88);

struct AM_MEDIA_TYPE {
    MediaMajor majortype = MediaMajor::Null;
    MediaSubtype subtype = MediaSubtype::Null;
    bool bFixedSizeSamples = false;
    bool bTemporalCompression = false;
    std::uint32_t lSampleSize = 0;
    FormatType formattype = FormatType::None;
    std::vector<std::uint8_t> format; // the format block; empty when there is none

    // The video-info header of a FORMAT_VideoInfo type, null otherwise (or when the block is too short).
    const VIDEOINFOHEADER* VideoInfo() const;
    VIDEOINFOHEADER* VideoInfo();
    // The wave format of a FORMAT_WaveFormatEx type, null otherwise.
    const mx::WAVEFORMATEX* WaveFormat() const;
};

// Bytes per row of a bitmap, padded to 4 bytes as device-independent bitmaps are.
inline int DibStride(int width, int bitsPerPixel) {
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

// The media type of the first structure of caps. Raw video becomes a video-info type whose bitmap header
// describes the frames as a bottom-up device-independent bitmap (8-bit grey as RGB8 with a grey palette),
// JPEG becomes MJPG, raw audio a PCM wave format, a DV system stream an interleaved type; anything else has
// the major type of its media class and no format block.
AM_MEDIA_TYPE MediaTypeFromCaps(const GstCaps* caps);
// GStreamer's name of little-endian PCM of 8 (unsigned), 16, 24 or 32 bits; null for other sizes.
const char* PcmFormatName(int bits);

// Caps that accept the streams of a media type. The major type alone accepts every raw format of its kind;
// a subtype narrows the format; a format block fixes the frame size and rate, or the rate, channels and
// sample size. A null major type, or a subtype that has no GStreamer form, gives empty caps.
amcap::CapsRef CapsFromMediaType(const AM_MEDIA_TYPE& type);

// A video-info type for 8-bit grey frames: RGB8 with the 256-entry grey palette in a 1128-byte VIDEOINFO.
AM_MEDIA_TYPE GreyMediaType(const VIDEOINFOHEADER& source);
