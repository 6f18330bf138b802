/*
 * Scales a projection in place and finds its centre of mass; calling it again divides the values
 * again.
 */
#include "MxEngine/modules/CMXEngineXHist.h"

bool CMXEngineXHist::Normalise() {
    const std::size_t n = values.size();
    if (n == 0)
        return false;
    const float scale = static_cast<float>(n);
    double total = 0.0;
    double weighted = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] /= scale;
        total += values[i];
        weighted += static_cast<double>(i) * values[i];
    }
    sum = static_cast<float>(total);
    weightedSum = static_cast<float>(weighted);
    if (sum == 0.0f)
        return false;
    // Values 0, 2, 2 give 2 / 1.333 = 1.5, which rounds to 2.
    centroid = weightedSum / sum;
    centroidInt = static_cast<int>(centroid + 0.5f);
    return true;
}
