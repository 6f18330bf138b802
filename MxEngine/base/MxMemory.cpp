/*
 * Copies and fills memory in blocks whose size halves from class to class down to one byte, and
 * decodes UTF-8. Each dispatcher replaces itself in its global pointer and then serves the caller
 * with the routine it chose. FastMemcpy and FastMemset look at alignment and length to pick an
 * aligned, unaligned or streaming path. The class templates take the actual moves or stores from a
 * small policy struct, and the vector width is fixed at compile time behind the Wide helpers.
 */
#include "MxEngine/base/MxMemory.h"

#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "platform/base/Cpu.h"

#if !defined(MX_VECTOR_BITS) || (MX_VECTOR_BITS != 256 && MX_VECTOR_BITS != 128)
#error "MX_VECTOR_BITS must be 256 or 128"
#endif
#if MX_VECTOR_BITS == 256 && !defined(__AVX__)
#error "the 256-bit flavour needs a translation unit compiled with AVX"
#endif

namespace {

// Bytes in one vector, 32 or 16. The alignment tests mask with this value minus one, so it has to
// be a power of two.
constexpr std::size_t kVectorBytes = MX_VECTOR_BITS / 8;
// Above this many bytes aligned data bypasses the cache: a copy of that size would only evict what the caller
// is about to use.
constexpr std::size_t kStreamThreshold = 3u * 1024u * 1024u;
// The library's zero fill beats the vector loop for short aligned blocks.
constexpr std::size_t kLibraryZeroLimit = 4095;
// Has to be a power of two, since the class templates halve it until they reach 1 and so cover
// every length exactly.
constexpr std::size_t kLargestBlock = 512;
constexpr std::size_t kLargestStreamCopyBlock = 256;

// Streaming loads (MOVNTDQA) come with SSE4.1. The 256-bit flavour is compiled with AVX, which includes them;
// the 128-bit flavour builds for baseline x86-64 and reaches them only after its processor test.
#if MX_VECTOR_BITS == 256
#define MX_STREAM_LOAD_TARGET
#else
#define MX_STREAM_LOAD_TARGET __attribute__((target("sse4.1")))
#endif

inline bool IsVectorAligned(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & (kVectorBytes - 1)) == 0;
}

// Bytes from p to the next vector boundary (a whole vector when p is on one).
inline std::size_t BytesToBoundary(const void* p) {
    // With 32-byte vectors an address ending in 0x05 gives 32 - 5 = 27, and one ending in 0x20
    // gives 32.
    return kVectorBytes - (reinterpret_cast<std::uintptr_t>(p) & (kVectorBytes - 1));
}

#if MX_VECTOR_BITS == 256
using Wide = __m256i;
inline Wide LoadWide(const unsigned char* s) {
    return _mm256_load_si256(reinterpret_cast<const Wide*>(s));
}
inline Wide LoadWideU(const unsigned char* s) {
    return _mm256_loadu_si256(reinterpret_cast<const Wide*>(s));
}
inline void StoreWide(unsigned char* d, Wide v) {
    _mm256_store_si256(reinterpret_cast<Wide*>(d), v);
}
inline void StoreWideU(unsigned char* d, Wide v) {
    _mm256_storeu_si256(reinterpret_cast<Wide*>(d), v);
}
inline void StreamWide(unsigned char* d, Wide v) {
    _mm256_stream_si256(reinterpret_cast<Wide*>(d), v);
}
inline Wide BroadcastWide(unsigned char byte) {
    return _mm256_set1_epi8(static_cast<char>(byte));
}
#else
using Wide = __m128i;
inline Wide LoadWide(const unsigned char* s) {
    return _mm_load_si128(reinterpret_cast<const Wide*>(s));
}
inline Wide LoadWideU(const unsigned char* s) {
    return _mm_loadu_si128(reinterpret_cast<const Wide*>(s));
}
inline void StoreWide(unsigned char* d, Wide v) {
    _mm_store_si128(reinterpret_cast<Wide*>(d), v);
}
inline void StoreWideU(unsigned char* d, Wide v) {
    _mm_storeu_si128(reinterpret_cast<Wide*>(d), v);
}
inline void StreamWide(unsigned char* d, Wide v) {
    _mm_stream_si128(reinterpret_cast<Wide*>(d), v);
}
inline Wide BroadcastWide(unsigned char byte) {
    return _mm_set1_epi8(static_cast<char>(byte));
}
#endif

// Moves of one size class. Below 16 bytes a single plain move; 16 bytes one 128-bit move; larger classes a
// run of full-width vector moves.
struct AlignedCopy {
    static void Move16(unsigned char* d, const unsigned char* s) {
        _mm_store_si128(reinterpret_cast<__m128i*>(d), _mm_load_si128(reinterpret_cast<const __m128i*>(s)));
    }
    static void MoveWide(unsigned char* d, const unsigned char* s) { StoreWide(d, LoadWide(s)); }
};

struct UnalignedCopy {
    static void Move16(unsigned char* d, const unsigned char* s) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    }
    static void MoveWide(unsigned char* d, const unsigned char* s) { StoreWideU(d, LoadWideU(s)); }
};

template <class Moves, std::size_t C> inline void CopyBlock(unsigned char* d, const unsigned char* s) {
    if constexpr (C < 16) {
        __builtin_memcpy(d, s, C);
    } else if constexpr (C < kVectorBytes) {
        // Reached only for C = 16 with 32-byte vectors; with 16-byte vectors that class takes the
        // loop below in a single pass.
        Moves::Move16(d, s);
    } else {
        for (std::size_t i = 0; i < C; i += kVectorBytes)
            Moves::MoveWide(d + i, s + i);
    }
}

// Splits n into size classes from C down to 1: floor(n / c) blocks of class c, then the rest with the next
// class. Taking the classes largest first keeps every vector move of an aligned start on its boundary.
template <class Moves, std::size_t C>
inline void CopyClasses(unsigned char* d, const unsigned char* s, std::size_t n) {
    if (n >= C) {
        // For n = 1000 the 512 class moves 512 bytes and leaves 488, which go as 256 + 128 + 64 +
        // 32 + 8.
        const std::size_t run = n - n % C;
        for (std::size_t i = 0; i < run; i += C)
            CopyBlock<Moves, C>(d + i, s + i);
        d += run;
        s += run;
        n -= run;
    }
    if constexpr (C > 1)
        CopyClasses<Moves, C / 2>(d, s, n);
}

void FastMemcpyAligned(unsigned char* d, const unsigned char* s, std::size_t n) {
    CopyClasses<AlignedCopy, kLargestBlock>(d, s, n);
}

void FastMemcpyUnaligned(unsigned char* d, const unsigned char* s, std::size_t n) {
    CopyClasses<UnalignedCopy, kLargestBlock>(d, s, n);
}

// Moves the whole blocks of class C and advances d, s and n, which are references so that the next
// class starts at the remainder. A length below C changes nothing.
template <std::size_t C>
MX_STREAM_LOAD_TARGET inline void StreamCopyClass(unsigned char*& d, const unsigned char*& s,
                                                  std::size_t& n) {
    if (n < C)
        return;
    const std::size_t run = n - n % C;
    for (std::size_t i = 0; i < run; i += C) {
        for (std::size_t j = 0; j < C; j += 16) {
            const __m128i v =
                _mm_stream_load_si128(reinterpret_cast<__m128i*>(const_cast<unsigned char*>(s + i + j)));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + j), v);
        }
    }
    d += run;
    s += run;
    n -= run;
    // Streaming stores are weakly ordered. The fence puts them ahead of later stores, such as a
    // flag telling another thread that the data is ready.
    _mm_sfence();
}

// Both ends on a vector boundary.
MX_STREAM_LOAD_TARGET void FastMemcpyStream(unsigned char* d, const unsigned char* s, std::size_t n) {
    StreamCopyClass<kLargestStreamCopyBlock>(d, s, n);
    StreamCopyClass<128>(d, s, n);
    StreamCopyClass<64>(d, s, n);
    StreamCopyClass<32>(d, s, n);
    StreamCopyClass<16>(d, s, n);
    // Fewer than 16 bytes are left, too few for a streaming move, so plain moves finish the copy.
    CopyClasses<AlignedCopy, 8>(d, s, n);
}

// The fill byte in the three widths the stores use, replicated once per fill so that the loops
// only have to store.
struct FillValue {
    explicit FillValue(unsigned char value)
        : byte(value), narrow(_mm_set1_epi8(static_cast<char>(value))), wide(BroadcastWide(value)) {}
    unsigned char byte;
    __m128i narrow;
    Wide wide;
};

struct AlignedFill {
    static constexpr bool kStreaming = false;
    static void Store16(unsigned char* d, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(d), v); }
    static void StoreWideBlock(unsigned char* d, Wide v) { StoreWide(d, v); }
};

struct UnalignedFill {
    static constexpr bool kStreaming = false;
    static void Store16(unsigned char* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }
    static void StoreWideBlock(unsigned char* d, Wide v) { StoreWideU(d, v); }
};

// Streaming stores fault on a misaligned address just as aligned ones do, so this policy needs a
// start on a vector boundary.
struct StreamFill {
    static constexpr bool kStreaming = true;
    static void Store16(unsigned char* d, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(d), v); }
    static void StoreWideBlock(unsigned char* d, Wide v) { StreamWide(d, v); }
};

template <class Stores, std::size_t C> inline void FillBlock(unsigned char* d, const FillValue& v) {
    if constexpr (C < 16) {
        __builtin_memset(d, v.byte, C);
    } else if constexpr (C < kVectorBytes) {
        Stores::Store16(d, v.narrow);
    } else {
        for (std::size_t i = 0; i < C; i += kVectorBytes)
            Stores::StoreWideBlock(d + i, v.wide);
    }
}

template <class Stores, std::size_t C>
inline void FillClasses(unsigned char* d, std::size_t n, const FillValue& v) {
    if (n >= C) {
        const std::size_t run = n - n % C;
        for (std::size_t i = 0; i < run; i += C)
            FillBlock<Stores, C>(d + i, v);
        // Classes below 16 use plain stores in FillBlock, so only the streamed classes need a
        // fence, once after each class's run.
        if constexpr (Stores::kStreaming && C >= 16)
            _mm_sfence();
        d += run;
        n -= run;
    }
    if constexpr (C > 1)
        FillClasses<Stores, C / 2>(d, n, v);
}

// Zero fills use the same routines with a zero vector.
void FastMemsetAligned(unsigned char* d, std::size_t n, const FillValue& v) {
    FillClasses<AlignedFill, kLargestBlock>(d, n, v);
}

void FastMemsetStream(unsigned char* d, std::size_t n, const FillValue& v) {
    FillClasses<StreamFill, kLargestBlock>(d, n, v);
}

// The bytes before the first vector boundary.
void FastMemsetHead(unsigned char* d, std::size_t n, const FillValue& v) {
    FillClasses<UnalignedFill, kLargestBlock>(d, n, v);
}

// In the 128-bit flavour the copy needs a stricter test than the fill, because its path for large
// blocks uses MOVNTDQA, which a processor without SSE4.1 cannot execute.
bool VectorCopyUsable() {
#if MX_VECTOR_BITS == 256
    return mx::IsAvxUsable();
#else
    return mx::HasSse41And42();
#endif
}

bool VectorFillUsable() {
#if MX_VECTOR_BITS == 256
    return mx::IsAvxUsable();
#else
    // The 128-bit fill needs nothing beyond baseline x86-64.
    return true;
#endif
}

} // namespace

// Constant initialisation puts the dispatchers in place before any dynamic initialiser runs, so
// constructors of static objects can already copy and fill through these pointers.
std::atomic<MemcpyRoutine> MxCopyPointer{&MemcpyDispatch};
std::atomic<MemsetRoutine> MxFillPointer{&MemsetDispatch};

void* MemcpyDispatch(void* dst, const void* src, std::size_t n) {
    const MemcpyRoutine chosen = VectorCopyUsable() ? &FastMemcpy : &std::memcpy;
    MxCopyPointer.store(chosen, std::memory_order_relaxed);
    return chosen(dst, src, n);
}

void* MemsetDispatch(void* dst, int value, std::size_t n) {
    const MemsetRoutine chosen = VectorFillUsable() ? &FastMemset : &std::memset;
    MxFillPointer.store(chosen, std::memory_order_relaxed);
    return chosen(dst, value, n);
}

void* FastMemcpy(void* dst, const void* src, std::size_t n) {
    if (dst == src)
        return dst;
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    // One misaligned end is enough for this path. The head brings only dst to a boundary; the
    // source may stay off one, so the rest also uses unaligned moves and never streams, whatever
    // its size. With 32-byte vectors, dst 27 bytes short of a boundary and n = 100, 27 bytes go
    // first and then 73.
    if (!IsVectorAligned(d) || !IsVectorAligned(s)) {
        const std::size_t head = BytesToBoundary(d);
        if (n > head) {
            FastMemcpyUnaligned(d, s, head);
            FastMemcpyUnaligned(d + head, s + head, n - head);
        } else {
            FastMemcpyUnaligned(d, s, n);
        }
    } else if (n <= kStreamThreshold) {
        FastMemcpyAligned(d, s, n);
    } else {
        FastMemcpyStream(d, s, n);
    }
    return dst;
}

void* FastMemset(void* dst, int value, std::size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    const FillValue fill(static_cast<unsigned char>(value));
    if (!IsVectorAligned(d)) {
        // A fill has only one pointer to align, so after the head the rest can use aligned or
        // streaming stores. The threshold is compared with what is left after the head, not with
        // n.
        const std::size_t head = BytesToBoundary(d);
        if (n > head) {
            FastMemsetHead(d, head, fill);
            if (n - head <= kStreamThreshold)
                FastMemsetAligned(d + head, n - head, fill);
            else
                FastMemsetStream(d + head, n - head, fill);
        } else {
            FastMemsetHead(d, n, fill);
        }
    } else if (fill.byte == 0 && n <= kLibraryZeroLimit) {
        // Only a start already on a boundary gets here; a zero fill that needed a head uses the
        // vector loop for its remainder, however short.
        std::memset(d, 0, n);
    } else if (n <= kStreamThreshold) {
        FastMemsetAligned(d, n, fill);
    } else {
        FastMemsetStream(d, n, fill);
    }
    return dst;
}

std::wstring Utf8ToWString(const char* text) {
    std::wstring result;
    if (text == nullptr)
        return result;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);

    std::size_t units = 0;
    // The first pass counts ASCII and lead bytes to estimate the length. Stray continuation bytes
    // are not counted although they produce spaces, so the sum is only a reserve hint and
    // push_back may still grow the string.
    for (const unsigned char* p = bytes; *p != 0; ++p) {
        if (*p < 0x80 || (*p >= 0xC0 && *p <= 0xFB))
            ++units;
    }
    result.reserve(units);

    const unsigned char* p = bytes;
    // Reads the n continuation bytes after the lead into their six-bit groups; false when the text ends
    // first.
    auto continuation = [&p](int n, std::uint32_t& bits) {
        for (int k = 1; k <= n; ++k) {
            if (p[k] == 0)
                return false;
            bits = (bits << 6) | (p[k] & 0x3Fu);
        }
        return true;
    };
    while (*p != 0) {
        const unsigned char lead = *p;
        std::uint32_t bits = 0;
        int extra = 0;
        if (lead < 0x80) {
            bits = lead;
        } else if (lead < 0xC0 || lead >= 0xF8) {
            // A space. The extra count stays 0, so just this one byte is consumed and decoding
            // resumes at the next.
            bits = 0x20;
        } else if (lead < 0xE0) {
            // Bit 5 is 0 in every lead of this range, so the mask leaves the five payload bits;
            // the next two masks likewise leave four and three.
            bits = lead & 0x3Fu;
            extra = 1;
        } else if (lead < 0xF0) {
            // For 0xE2 0x82 0xAC the lead gives 2, the second byte 2 * 64 + 2 = 130 and the third
            // 130 * 64 + 44 = 8364, which is U+20AC.
            bits = lead & 0x1Fu;
            extra = 2;
        } else {
            bits = lead & 0x0Fu;
            extra = 3;
        }
        if (!continuation(extra, bits))
            break;
        result.push_back(static_cast<wchar_t>(bits));
        p += 1 + extra;
    }
    return result;
}
