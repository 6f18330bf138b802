// What the two radix-2 FFTs share: the sizes they transform and the bit-reversed order their butterflies
// start from.
#pragma once

#include <bit>
#include <utility>

namespace fft {

// The butterflies index past the arrays for any other size.
inline bool IsTransformSize(int n) {
    return n >= 2 && std::has_single_bit(static_cast<unsigned>(n));
}

// Puts the n entries of re and im into bit-reversed index order.
template <class T> void BitReverseOrder(T* re, T* im, int n) {
    for (int i = 1, j = 0; i < n - 1; ++i) {
        int k = n / 2;
        while (j >= k) {
            j -= k;
            k /= 2;
        }
        j += k;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}

} // namespace fft
