// Per-pixel routines of the frame road on the processor: the grey and colour source images from a frame, the
// float plane from the grey source, and the nearest-neighbour shrink of oversized frames.
//
// Pixels are counted, not bytes: a 24-bit pixel is three bytes in the order blue, green, red. Grey is
// max(G, B / 2, R / 2) with the halves taken by shifting right one bit. None of the routines checks its
// pointers: the caller passes buffers of the stated sizes. The byte routines work on 16 pixels at a time in
// both builds (the 256-bit build's processors lack 256-bit integer operations).
#pragma once

#include <cstddef>

// grey[i] = max(G, B >> 1, R >> 1) of pixel i, for n pixels.
void cvt_gs24_to_gs8(const unsigned char* bgr, unsigned char* grey, std::size_t n);
// As cvt_gs24_to_gs8, each grey byte ANDed with the mask byte of the same pixel.
void cvt_gs24_to_gs8_mask(const unsigned char* bgr, unsigned char* grey, std::size_t n,
                          const unsigned char* mask);
// grey[i] = in[i] AND mask[i], for n bytes.
void mask_cpy8(const unsigned char* in, unsigned char* grey, std::size_t n, const unsigned char* mask);
// Each byte v becomes the three bytes v, v, v.
void cvt_gs8_to_gs24(const unsigned char* in, unsigned char* bgr, std::size_t n);
// Each byte v becomes the float v.
void cvt_8i_to_32f(const unsigned char* in, float* out, std::size_t n);

struct FrameExtent {
    int width;
    int height;
};

// The size a frame is shrunk to under the side limit: unchanged when limit is 0 or less or both sides fit;
// otherwise the longer side becomes limit and the other keeps the proportion (integer arithmetic,
// truncating).
FrameExtent LimitFrameSize(int width, int height, int limit);

// Nearest-neighbour sampling of a packed frame into a packed frame of newWidth x newHeight: output row y
// takes source row y * height / newHeight, output column x source column x * width / newWidth.
void ResizeNearest(const unsigned char* src, int width, int height, int bytesPerPixel, unsigned char* dst,
                   int newWidth, int newHeight);
