// The engine's 6 x 6 Gaussian weight table and the contrast measures of the face area built on it.
//
// The table is one quadrant of a Gaussian, its largest entry at (0, 0), normalised to sum to 1; entry (i, j)
// is at row i, column j. The contrast of a pixel is its value minus the table-weighted sum of the 6 x 6
// window whose top-left corner is three pixels up and left of it, the window moved inside the picture.
#pragma once

#include "MxEngine/base/mmx_array.h"
#include "platform/base/WinTypes.h"

// The table for sigma (> 0): entry (i, j) = exp(-(i^2 + j^2) / (2 sigma^2)) / (pi 2 sigma^2), then divided by
// the sum of all 36 entries.
mmx_array2<float> MakeGaussKernel6(float sigma);

// 0 when (x, y) lies outside the picture or the picture is smaller than the window; otherwise the value at
// (x, y) minus the weighted window sum. value (when not null) receives the value at (x, y).
float PixelContrast(const float* picture, int width, int height, int x, int y, const mmx_array2<float>& table,
                    float* value);

struct FaceContrastResult {
    float maxContrast = 0.0f;
    float leftMean = 0.0f;
    float rightMean = 0.0f;
};

// One worker's share (index k of n workers) of the face rectangle's rows (stored rows, right and bottom
// exclusive, clipped to the picture): the largest |PixelContrast| and the sums of the pixel values left and
// right of the rectangle's middle column, each divided by its number of columns only. All 0 for a rectangle
// under 11 rows.
FaceContrastResult FaceAreaContrast(const float* picture, int width, int height, const mx::RECT& face, int k,
                                    int n, const mmx_array2<float>& table);
