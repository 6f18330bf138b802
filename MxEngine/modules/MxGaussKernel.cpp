/*
 * Measures how far pixels of a float plane stand out from their weighted surroundings, and gathers
 * that over a face rectangle. The weight table is made first and handed to the face measure, which
 * calls the pixel measure throughout its share of rows.
 */
#include "MxEngine/modules/MxGaussKernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kSide = 6;
constexpr int kMinFaceRows = 11;

} // namespace

mmx_array2<float> MakeGaussKernel6(float sigma) {
    mmx_array2<float> table;
    table.SetSize(kSide, kSide, true);
    const double s = 2.0 * static_cast<double>(sigma) * sigma;
    double sum = 0.0;
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) {
            // The factor 1 / (pi s) is the same in all entries and cancels in the division by sum
            // below.
            const double w = std::exp(-(i * i + j * j) / s) / (std::numbers::pi * s);
            table(j, i) = static_cast<float>(w);
            sum += w;
        }
    for (float& w : table)
        w = static_cast<float>(w / sum);
    return table;
}

float PixelContrast(const float* picture, int width, int height, int x, int y, const mmx_array2<float>& table,
                    float* value) {
    // value stays unwritten on this path, so a caller that reads it must set it beforehand.
    if (x < 0 || y < 0 || x >= width || y >= height || width < kSide || height < kSide)
        return 0.0f;
    const float centre = picture[static_cast<std::size_t>(y) * width + x];
    if (value != nullptr)
        *value = centre;
    // Near a border the window slides inwards instead of shrinking, so all 36 weights count: at
    // width 10, x = 9 gives min(6, 4) = 4, columns 4 to 9.
    const int x0 = std::clamp(x - 3, 0, width - kSide);
    const int y0 = std::clamp(y - 3, 0, height - kSide);
    float weighted = 0.0f;
    for (int i = 0; i < kSide; ++i) {
        const float* row = picture + static_cast<std::size_t>(y0 + i) * width + x0;
        for (int j = 0; j < kSide; ++j)
            weighted += table(j, i) * row[j];
    }
    return centre - weighted;
}

FaceContrastResult FaceAreaContrast(const float* picture, int width, int height, const mx::RECT& face, int k,
                                    int n, const mmx_array2<float>& table) {
    FaceContrastResult result;
    const int h = face.bottom - face.top;
    if (h < kMinFaceRows || n <= 0)
        return result;
    const int middle = (face.left + face.right) / 2;
    // One share ends where the next begins: 11 rows for 4 workers split at 0, 2, 5, 8 and 11.
    const int firstRow = std::max(face.top + h * k / n, 0);
    const int endRow = std::min(face.top + h * (k + 1) / n, height);
    const int firstColumn = std::max<int>(face.left, 0);
    const int endColumn = std::min<int>(face.right, width);
    float leftSum = 0.0f;
    float rightSum = 0.0f;
    for (int y = firstRow; y < endRow; ++y)
        for (int x = firstColumn; x < endColumn; ++x) {
            float value = 0.0f;
            const float contrast = std::fabs(PixelContrast(picture, width, height, x, y, table, &value));
            result.maxContrast = std::max(result.maxContrast, contrast);
            (x < middle ? leftSum : rightSum) += value;
        }
    // Counts the columns of the unclipped rectangle, so each worker divides by the same numbers
    // and the shares' means add up to those of the whole face.
    const int leftColumns = middle - face.left;
    const int rightColumns = face.right - middle;
    result.leftMean = leftColumns > 0 ? leftSum / static_cast<float>(leftColumns) : 0.0f;
    result.rightMean = rightColumns > 0 ? rightSum / static_cast<float>(rightColumns) : 0.0f;
    return result;
}
