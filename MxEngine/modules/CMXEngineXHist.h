// The projection record of the statistic sets: one value per column (or per row) of a result plane, with its
// sum, its index-weighted sum and its centroid. The virtual position module reads the row projections.
#pragma once

#include "MxEngine/base/mmx_array.h"

class CMXEngineXHist {
public:
    virtual ~CMXEngineXHist() = default;

    // Divides every value by the number of values, then takes the sum and the index-weighted sum. With a sum
    // of 0 the centroid stays as it was and the result is false; otherwise centroid = weighted sum / sum and
    // the rounded centroid = (int)(centroid + 0.5).
    bool Normalise();

    mmx_array<float> values;
    float sum = 0.0f;
    float weightedSum = 0.0f;
    float centroid = 0.0f;
    int centroidInt = 0;
};
