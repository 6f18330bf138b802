#include "MxEngine/modules/CMXEngineCrop.h"

#include <algorithm>
#include <cmath>

#include "MxEngine/base/MxMemory.h"

namespace {

int DownTo8(int v) {
    return v / 8 * 8;
}

int CropSide(int side, int requested) {
    int c = DownTo8(requested);
    if (c <= 0)
        c = side;
    return DownTo8(std::min(c, side));
}

} // namespace

CMXEngineCrop::Size CMXEngineCrop::CropSize(int width, int height, float fx, float fy, int cw, int ch) {
    if (fx > 0.0f || fy > 0.0f) {
        cw = static_cast<int>(std::roundf(static_cast<float>(width) * fx));
        ch = static_cast<int>(std::roundf(static_cast<float>(height) * fy));
    }
    return {CropSide(width, cw), CropSide(height, ch)};
}

CMXEngineCrop::Centre CMXEngineCrop::CropCentre(int width, int height, float px, float py, int ix, int iy) {
    if (px != 0.0f || py != 0.0f) {
        ix = static_cast<int>(std::roundf(static_cast<float>(width) * px));
        iy = static_cast<int>(std::roundf(static_cast<float>(height) * py));
    }
    return {ix, height - iy - 1};
}

void CMXEngineCrop::Crop(const unsigned char* pixels, int width, int height, int bitsPerPixel, int cw, int ch,
                         int cx, int cy) {
    int x0 = cx != 0 ? cx - cw / 2 : (width - cw) / 2;
    int y0 = cy != 0 ? cy - ch / 2 : (height - ch) / 2;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    if (x0 + cw > width)
        x0 = width - cw;
    if (y0 + ch > height)
        y0 = height - ch;
    const int outRow = bitsPerPixel * cw / 8;
    const std::size_t inRow = static_cast<std::size_t>(width) * bitsPerPixel / 8;
    if (outRow != rowBytes_ || ch != rows_) {
        buffer_.SetSize(0, 0);
        rowBytes_ = 0;
        rows_ = 0;
        buffer_.SetSize(outRow, ch);
        rowBytes_ = outRow;
        rows_ = ch;
    }
    const std::size_t xOffset = static_cast<std::size_t>(x0) * bitsPerPixel / 8;
    for (int i = 0; i < ch; ++i)
        MxMemcpy(buffer_.data() + static_cast<std::size_t>(i) * outRow,
                 pixels + static_cast<std::size_t>(y0 + i) * inRow + xOffset,
                 static_cast<std::size_t>(outRow));
}

void CMXEngineCrop::Clear() {
    buffer_.SetSize(0, 0);
    rowBytes_ = 0;
    rows_ = 0;
}
