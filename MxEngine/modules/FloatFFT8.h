// Radix-2 FFT of eight independent real signals at once in single precision, one signal per lane of a
// tagFLOAT8, returning the power of the lower half of each spectrum. A plain, copyable member of its owner.
//
//   Init(n)                      sets the size; the same size again keeps everything, including the last
//                                output. A size that is not a power of two (at least 2) leaves it unsized.
//   Power(in, len, threshold)    with len > 0 first sets the size to len; transforms n entries of in (null:
//                                the work arrays as they stand) and returns n/2 entries, lane by lane
//                                (re² + im²) / n; with threshold != 0 every power not above threshold² reads
//                                0. Null while unsized. The array belongs to the instance; the next call
//                                overwrites it.
//   copy construction and assignment   the target takes the source's size, tables and last output.
//
// Arrays are 32-byte aligned and built once per size; a transform allocates nothing. Not locked: one owner.
#pragma once

#include "MxEngine/base/mmx_array.h"

class FloatFFT8 {
public:
    void Init(int n);
    const tagFLOAT8* Power(const tagFLOAT8* in, int len, float threshold);

private:
    int n_ = 0;
    int log2n_ = 0;
    mmx_array<tagFLOAT8> cosTable_;
    mmx_array<tagFLOAT8> sinTable_;
    mmx_array<tagFLOAT8> re_;
    mmx_array<tagFLOAT8> im_;
    mmx_array<tagFLOAT8> power_;
};
