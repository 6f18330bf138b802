// The crop of incoming frames: the frame step cuts a rectangle out of every frame and processes that instead.
// Crop sizes are multiples of eight, because every per-pixel step of the engine works in groups of eight
// pixels. Rows are stored bottom-up, so the vertical centre counts from the bottom row.
#pragma once

#include "MxEngine/base/mmx_array.h"

class CMXEngineCrop {
public:
    struct Size {
        int width;
        int height;
    };
    struct Centre {
        int x;
        int y;
    };

    virtual ~CMXEngineCrop() = default;

    // The crop size of a width x height frame: the fractions (fx, fy) when either is above 0, else the pixel
    // sizes (cw, ch); each rounded down to a multiple of 8, 0 meaning the full side, then at most the side
    // and again rounded down to a multiple of 8 (so a side under 8 pixels gives 0).
    static Size CropSize(int width, int height, float fx, float fy, int cw, int ch);
    // The centre in the frame's stored rows: the fractions (px, py) when either is not 0, else the pixel
    // position (ix, iy); a vertical position other than 0 counts from the top row (y = height - py - 1), and
    // 0 stays 0, centred, as it does horizontally.
    static Centre CropCentre(int width, int height, float px, float py, int ix, int iy);

    // Copies the cw x ch rectangle around (cx, cy) of a packed frame into the buffer: the left edge is
    // cx - cw / 2 (the frame's middle when cx is 0), the bottom edge cy - ch / 2 (the middle when cy is 0),
    // both moved inside the frame. The buffer keeps its layout between frames of one crop.
    void Crop(const unsigned char* pixels, int width, int height, int bitsPerPixel, int cw, int ch, int cx,
              int cy);
    // Empties the buffer.
    void Clear();

    const unsigned char* Data() const { return buffer_.data(); }

private:
    mmx_array2<unsigned char> buffer_;
    int rowBytes_ = 0;
    int rows_ = 0;
};
