// In-place ascending sorts without recursion and without per-element allocation.
#pragma once

#include <cstddef>

// Bytes compare unsigned.
void SortBytes(unsigned char* values, std::size_t n);
// Ordered comparisons: values that compare unordered (NaN) stop the scans and end up in no defined position.
void SortFloats(float* values, std::size_t n);
