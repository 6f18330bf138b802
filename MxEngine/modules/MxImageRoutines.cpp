/*
 * Turns packed 24-bit or 8-bit pixels into grey, colour and float buffers, and shrinks large
 * frames. The byte routines share one pattern: a loop over blocks of 16 pixels with unaligned
 * loads and stores, then a scalar loop that gives the remaining pixels by the same rule. The
 * shuffle tables that take colour channels apart and spread grey back are computed at compile
 * time.
 */
#include "MxEngine/modules/MxImageRoutines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace {

constexpr std::size_t kBlock = 16; // pixels per step of the byte routines

// B 200, G 90, R 50 gives max(90, 100, 25) = 100. GreyBlock must follow the same formula, or a
// pixel's grey would depend on whether it falls in a block or in the rest.
unsigned char GreyOf(const unsigned char* p) {
    return std::max<unsigned char>(p[1], std::max<unsigned char>(p[0] >> 1, p[2] >> 1));
}

// Shuffle controls that gather one colour channel of 16 packed 24-bit pixels out of the three 16-byte loads
// that hold them; lanes taken from another load are zeroed (0x80).
struct ChannelGather {
    std::array<std::array<std::int8_t, 16>, 3> fromLoad;
};

constexpr ChannelGather MakeGather(int channel) {
    ChannelGather g{};
    for (int load = 0; load < 3; ++load)
        for (int lane = 0; lane < 16; ++lane) {
            // Position of the wanted byte relative to this load; outside 0 to 15 it lies in
            // another one. Red (2) of lane 5 is byte 17 of the 48, so load 1 supplies it from its
            // byte 1.
            const int byte = 3 * lane + channel - 16 * load;
            g.fromLoad[load][lane] = static_cast<std::int8_t>(byte >= 0 && byte < 16 ? byte : 0x80);
        }
    return g;
}

constexpr ChannelGather kBlue = MakeGather(0);
constexpr ChannelGather kGreen = MakeGather(1);
constexpr ChannelGather kRed = MakeGather(2);

__m128i Control(const std::array<std::int8_t, 16>& c) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.data()));
}

// Each lane's byte lies in exactly one load and the other two shuffles leave 0 there, so OR merges
// them without mixing.
__m128i Gather(const __m128i loads[3], const ChannelGather& g) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(loads[0], Control(g.fromLoad[0])),
                                     _mm_shuffle_epi8(loads[1], Control(g.fromLoad[1]))),
                        _mm_shuffle_epi8(loads[2], Control(g.fromLoad[2])));
}

// The shift works on 16-bit units, so the lowest bit of each upper byte falls into the top bit of
// the lower one, and the mask removes it: bytes 1, 1 become 0x0080, then 0, 0.
__m128i HalveBytes(__m128i v) {
    return _mm_and_si128(_mm_srli_epi16(v, 1), _mm_set1_epi8(0x7F));
}

// Grey of 16 packed pixels.
__m128i GreyBlock(const unsigned char* bgr) {
    const __m128i loads[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 16)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 32))};
    const __m128i blue = HalveBytes(Gather(loads, kBlue));
    const __m128i red = HalveBytes(Gather(loads, kRed));
    return _mm_max_epu8(Gather(loads, kGreen), _mm_max_epu8(blue, red));
}

// Controls that spread 16 grey bytes over 48 output bytes, v becoming v, v, v.
struct GreySpread {
    std::array<std::array<std::int8_t, 16>, 3> toStore;
};

// Output byte b takes grey byte b / 3, counted across all three stores. Pixel 5 straddles two of
// them: byte 15 ends store 0, bytes 16 and 17 begin store 1.
constexpr GreySpread MakeSpread() {
    GreySpread s{};
    for (int store = 0; store < 3; ++store)
        for (int lane = 0; lane < 16; ++lane)
            s.toStore[store][lane] = static_cast<std::int8_t>((16 * store + lane) / 3);
    return s;
}

constexpr GreySpread kSpread = MakeSpread();

} // namespace

void cvt_gs24_to_gs8(const unsigned char* bgr, unsigned char* grey, std::size_t n) {
    std::size_t i = 0;
    // Runs only while 16 whole pixels remain, so no load or store passes the end: n = 35 takes two
    // blocks and leaves 3 pixels.
    for (; i + kBlock <= n; i += kBlock)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + i), GreyBlock(bgr + 3 * i));
    for (; i < n; ++i)
        grey[i] = GreyOf(bgr + 3 * i);
}

void cvt_gs24_to_gs8_mask(const unsigned char* bgr, unsigned char* grey, std::size_t n,
                          const unsigned char* mask) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + i), _mm_and_si128(GreyBlock(bgr + 3 * i), m));
    }
    for (; i < n; ++i)
        grey[i] = GreyOf(bgr + 3 * i) & mask[i];
}

void mask_cpy8(const unsigned char* in, unsigned char* grey, std::size_t n, const unsigned char* mask) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + i), _mm_and_si128(v, m));
    }
    for (; i < n; ++i)
        grey[i] = in[i] & mask[i];
}

// bgr must not start at in: the first 48 bytes written would cover input that later blocks have
// yet to read.
void cvt_gs8_to_gs24(const unsigned char* in, unsigned char* bgr, std::size_t n) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        for (int s = 0; s < 3; ++s)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 3 * i + 16 * s),
                             _mm_shuffle_epi8(v, Control(kSpread.toStore[s])));
    }
    for (; i < n; ++i)
        bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = in[i];
}

void cvt_8i_to_32f(const unsigned char* in, float* out, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Interleaving with zeros widens the bytes without sign, first to 16 and then to 32 bits,
        // so 200 stays 200; low before high keeps the pixels in order.
        const __m128i lo = _mm_unpacklo_epi8(v, zero);
        const __m128i hi = _mm_unpackhi_epi8(v, zero);
        const __m128i words[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                  _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
#if MX_VECTOR_BITS == 256
        // _mm256_set_m128i takes its upper half first, hence the swapped order.
        _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(_mm256_set_m128i(words[1], words[0])));
        _mm256_storeu_ps(out + i + 8, _mm256_cvtepi32_ps(_mm256_set_m128i(words[3], words[2])));
#else
        for (int k = 0; k < 4; ++k)
            _mm_storeu_ps(out + i + 4 * k, _mm_cvtepi32_ps(words[k]));
#endif
    }
    for (; i < n; ++i)
        out[i] = static_cast<float>(in[i]);
}

FrameExtent LimitFrameSize(int width, int height, int limit) {
    if (limit <= 0 || (width <= limit && height <= limit))
        return {width, height};
    // The 64-bit product cannot overflow. 1920 x 1080 at limit 640 gives 640 * 1080 / 1920 = 360;
    // a square takes the last return.
    if (width > height)
        return {limit, static_cast<int>(static_cast<long long>(limit) * height / width)};
    return {static_cast<int>(static_cast<long long>(limit) * width / height), limit};
}

void ResizeNearest(const unsigned char* src, int width, int height, int bytesPerPixel, unsigned char* dst,
                   int newWidth, int newHeight) {
    const std::size_t inRow = static_cast<std::size_t>(width) * bytesPerPixel;
    const std::size_t outRow = static_cast<std::size_t>(newWidth) * bytesPerPixel;
    for (int y = 0; y < newHeight; ++y) {
        // Since y < newHeight, the source row stays below height: 5 rows shrunk to 2 take rows 0
        // and 2.
        const unsigned char* in =
            src + static_cast<std::size_t>(static_cast<long long>(y) * height / newHeight) * inRow;
        unsigned char* out = dst + static_cast<std::size_t>(y) * outRow;
        for (int x = 0; x < newWidth; ++x) {
            const auto column = static_cast<std::size_t>(static_cast<long long>(x) * width / newWidth);
            std::memcpy(out + static_cast<std::size_t>(x) * bytesPerPixel, in + column * bytesPerPixel,
                        static_cast<std::size_t>(bytesPerPixel));
        }
    }
}
