// Bulk copy and fill for the engine's arrays, images and module buffers, plus the engine's UTF-8 decoding.
//
// Every bulk copy or fill goes through MxMemcpy / MxMemset, which call through two process-wide pointers.
// Each pointer starts at its dispatcher; the first call tests the processor once and settles the pointer on
// the vectorised routine (FastMemcpy / FastMemset) or on the library routine (memcpy / memset).
//
// The file is compiled in one of two flavours, chosen by MX_VECTOR_BITS:
// - 256: 32-byte vectors and alignment; needs a translation unit compiled with AVX. Both pointers take the
//   vectorised routines when the processor and the operating system support AVX.
// - 128: 16-byte vectors and alignment; builds for baseline x86-64. The copy pointer takes FastMemcpy when
//   the processor has SSE4.1 and SSE4.2; the fill pointer always takes FastMemset.
// An executable or library links exactly one flavour.
//
// Both FastMemcpy and FastMemset switch to cache-bypassing stores (followed by a store fence) for aligned
// blocks above 3 MiB. FastMemcpy may only be called directly where the processor test above passes; callers
// other than tests use MxMemcpy.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

using MemcpyRoutine = void* (*)(void* dst, const void* src, std::size_t n);
using MemsetRoutine = void* (*)(void* dst, int value, std::size_t n);

// memcpy semantics (ranges do not overlap); returns dst.
void* MemcpyDispatch(void* dst, const void* src, std::size_t n);
// memset semantics (the low 8 bits of value are stored); returns dst.
void* MemsetDispatch(void* dst, int value, std::size_t n);

void* FastMemcpy(void* dst, const void* src, std::size_t n);
void* FastMemset(void* dst, int value, std::size_t n);

// The copy and fill pointers. Only the dispatchers write them (tests re-arm them with the dispatcher to
// repeat the choice). Two threads making the first call at once both store the same choice, so relaxed access
// is enough.
extern std::atomic<MemcpyRoutine> MxCopyPointer;
extern std::atomic<MemsetRoutine> MxFillPointer;

inline void* MxMemcpy(void* dst, const void* src, std::size_t n) {
    return MxCopyPointer.load(std::memory_order_relaxed)(dst, src, n);
}

inline void* MxMemset(void* dst, int value, std::size_t n) {
    return MxFillPointer.load(std::memory_order_relaxed)(dst, value, n);
}

// Decodes a zero-terminated UTF-8 text into wide characters (32-bit wchar_t, one code point each). Lenient,
// as the engine's texts require: a stray continuation byte or a byte 0xF8..0xFF becomes a space, continuation
// bytes give their low six bits whatever their top bits hold, and a sequence cut short by the end of the text
// ends the result (nothing is appended for it; nothing past the terminating zero is read). A null text gives
// an empty string.
std::wstring Utf8ToWString(const char* text);
