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

// Settings reach these sums unchecked: every position is worked out in double and brought back into a range
// that no later int sum can overflow, and a fraction that is no number counts as none.
constexpr double kPositionLimit = 1 << 30;

int Clamped(double v) {
    return static_cast<int>(std::clamp(std::round(v), -kPositionLimit, kPositionLimit));
}

double Finite(float f) {
    return std::isfinite(f) ? f : 0.0;
}

} // namespace

CMXEngineCrop::Size CMXEngineCrop::CropSize(int width, int height, float fx, float fy, int cw, int ch) {
    if (Finite(fx) > 0.0 || Finite(fy) > 0.0) {
        cw = Clamped(width * Finite(fx));
        ch = Clamped(height * Finite(fy));
    }
    return {CropSide(width, cw), CropSide(height, ch)};
}

CMXEngineCrop::Centre CMXEngineCrop::CropCentre(int width, int height, float px, float py, int ix, int iy) {
    double x = ix;
    double y = iy;
    if (Finite(px) != 0.0 || Finite(py) != 0.0) {
        x = width * Finite(px);
        y = height * Finite(py);
    }
    // 0 means centred, vertically as horizontally: the default position (0, 0) crops around the frame's
    // middle. Any other position counts picture rows from the top, the stored rows from the bottom.
    const int fromTop = Clamped(y);
    return {Clamped(x), fromTop == 0 ? 0 : Clamped(height - static_cast<double>(fromTop) - 1.0)};
}

void CMXEngineCrop::Crop(const unsigned char* pixels, int width, int height, int bitsPerPixel, int cw, int ch,
                         int cx, int cy) {
    const long long left = cx != 0 ? static_cast<long long>(cx) - cw / 2 : (width - cw) / 2;
    const long long bottom = cy != 0 ? static_cast<long long>(cy) - ch / 2 : (height - ch) / 2;
    const int x0 = static_cast<int>(std::clamp<long long>(left, 0, width - cw));
    const int y0 = static_cast<int>(std::clamp<long long>(bottom, 0, height - ch));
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
