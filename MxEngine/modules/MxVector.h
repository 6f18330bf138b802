// Float vectors of the build's width for the engine's per-pixel loops: eight lanes in the 256-bit build, four
// in the 128-bit one (MX_VECTOR_BITS). Arithmetic and comparisons are GCC vector operations; only the
// conversions the compiler has no operator for use intrinsics. Every per-pixel result is the same in both
// builds because each lane computes exactly what a scalar loop would; only sums folded across lanes may
// differ in their last bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#ifndef MX_VECTOR_BITS
#error "MX_VECTOR_BITS must be 128 or 256"
#endif

namespace mxv {

constexpr int kLanes = MX_VECTOR_BITS / 32;

using VecF = float __attribute__((vector_size(kLanes * 4)));
using VecI = std::int32_t __attribute__((vector_size(kLanes * 4)));

inline VecF Load(const float* p) {
    VecF v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(float* p, VecF v) {
    std::memcpy(p, &v, sizeof v);
}

inline VecF Splat(float x) {
    return VecF{} + x;
}

inline VecI SplatI(std::int32_t x) {
    return VecI{} + x;
}

// a < b ? a : b and a > b ? a : b in one instruction: min and max give their second operand where the
// comparison is false (NaNs and equal zeros included), so they are these selects to the bit. The compiler
// makes the selects a compare and a blend, or in the 128-bit build a compare and three logic operations.
inline VecF Min(VecF a, VecF b) {
#if MX_VECTOR_BITS == 256
    return (VecF)_mm256_min_ps((__m256)a, (__m256)b);
#else
    return (VecF)_mm_min_ps((__m128)a, (__m128)b);
#endif
}

inline VecF Max(VecF a, VecF b) {
#if MX_VECTOR_BITS == 256
    return (VecF)_mm256_max_ps((__m256)a, (__m256)b);
#else
    return (VecF)_mm_max_ps((__m128)a, (__m128)b);
#endif
}

// Clears the sign bit, as fabs does.
inline VecF Abs(VecF a) {
    VecI bits;
    std::memcpy(&bits, &a, sizeof a);
    bits &= SplatI(0x7FFFFFFF);
    VecF out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// The same operations on single floats, so that one formula serves the vector loops and their edge pixels.
inline float Min(float a, float b) {
    return a < b ? a : b;
}

inline float Max(float a, float b) {
    return a > b ? a : b;
}

inline float Abs(float a) {
    return __builtin_fabsf(a);
}

// A float constant as T (float or VecF).
template <class T> T Lift(float x);
template <> inline float Lift<float>(float x) {
    return x;
}
template <> inline VecF Lift<VecF>(float x) {
    return Splat(x);
}

inline float SumLanes(VecF v) {
    float s = 0.0f;
    for (int i = 0; i < kLanes; ++i)
        s += v[i];
    return s;
}

inline float SumLanes(float v) {
    return v;
}

inline std::int64_t SumLanes(VecI v) {
    std::int64_t s = 0;
    for (int i = 0; i < kLanes; ++i)
        s += v[i];
    return s;
}

// Rounds to the nearest integer, ties to even (the processor's default rounding), and stores the lanes as
// 16-bit values with signed saturation.
inline void StoreRoundedShorts(std::int16_t* out, VecF v) {
#if MX_VECTOR_BITS == 256
    const __m256i rounded = _mm256_cvtps_epi32((__m256)v);
    const __m128i packed =
        _mm_packs_epi32(_mm256_castsi256_si128(rounded), _mm256_extractf128_si256(rounded, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
#else
    const __m128i rounded = _mm_cvtps_epi32((__m128)v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(rounded, rounded));
#endif
}

// The same for two vectors, a's lanes first: the 128-bit build packs both into one store, as the 256-bit
// build packs one.
inline void StoreRoundedShorts(std::int16_t* out, VecF a, VecF b) {
#if MX_VECTOR_BITS == 256
    StoreRoundedShorts(out, a);
    StoreRoundedShorts(out + kLanes, b);
#else
    const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32((__m128)a), _mm_cvtps_epi32((__m128)b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
#endif
}

// Stores past the caches, for values no load of the same pass reads soon; p is aligned to the vector's size.
inline void StoreStreaming(float* p, VecF v) {
#if MX_VECTOR_BITS == 256
    _mm256_stream_ps(p, (__m256)v);
#else
    _mm_stream_ps(p, (__m128)v);
#endif
}

// Orders the streaming stores before every later store, such as the one that tells another thread they are
// done.
inline void StreamingStoresDone() {
    _mm_sfence();
}

// The lanes rounded to the nearest integer, ties to even.
inline VecI RoundToInt(VecF v) {
#if MX_VECTOR_BITS == 256
    return (VecI)_mm256_cvtps_epi32((__m256)v);
#else
    return (VecI)_mm_cvtps_epi32((__m128)v);
#endif
}

// One bit per lane, lane 0 lowest: set where the comparison mask m (all ones or all zeros per lane) is true.
inline int LaneBits(VecI m) {
#if MX_VECTOR_BITS == 256
    return _mm256_movemask_ps(_mm256_castsi256_ps((__m256i)m));
#else
    return _mm_movemask_ps(_mm_castsi128_ps((__m128i)m));
#endif
}

// The scalar form, for the edge pixels of the vector loops.
inline std::int32_t RoundToInt(float v) {
    return static_cast<std::int32_t>(std::nearbyint(v));
}

} // namespace mxv
