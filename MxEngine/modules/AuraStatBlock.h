// The aura statistics of one half (A or B) of one statistic set: the head's edges per row, the measured row
// records, their totals, the row-maximum statistics and four 256-bin histograms.
//
// The engine's aura step fills a block in two parts, both taking their inputs explicitly:
//   on the worker of the slot's half (event 9), for every processed group g of source slot s:
//     aura.SetGroupIndex(g); aura.Process(image16, W, H); aura.FillStatBlock(block);   (CMXEngineAura6.h)
//     lines.Begin(input, block);                                                        (AuraStatLines.h)
//   then the workers and the emission measure its rows a band at a time, each band into the share of the
//   thread that took it (lines.MeasureBand), and the emission finishes each (lines.Finish with every share),
// where input carries the B flag, the float result plane with W and H, MX_VAR_STAT_CFG_HISTFN, the face
// buffer and the delta ring with the slot's window or the slot's change counts.
#pragma once

#include <cstdint>

#include "MxEngine/base/mmx_array.h"

// One frame row of an aura half. In the block's summary line the same fields hold totals (noted after the
// dash); a side without an edge keeps 0 in every field but its edge.
struct tagAURA_STAT_LINE {
    std::int32_t rightEdge;        // 0: -1 = none - sum of the right edges of the rows that have one
    std::int32_t leftEdge;         // 1: -1 = none - sum of the left edges
    std::int32_t smoothRightEdge;  // 2: mean with the neighbouring rows' right edges
    std::int32_t smoothLeftEdge;   // 3
    std::int32_t leftCount;        // 4: values counted on the left side - total
    std::int32_t rightCount;       // 5 - total
    std::int32_t leftLength;       // 6: centre - left edge
    std::int32_t rightLength;      // 7: right edge - centre
    const float* leftValues;       // 8-9: first value of the left segment in the result plane
    const float* rightValues;      // 10-11: first value of the right segment
    float leftMax;                 // 12 - the largest row maximum
    float rightMax;                // 13 - the largest row maximum
    std::int32_t leftMaxByte;      // 14: rounded and clamped to 0..255 - the same of the largest
    std::int32_t rightMaxByte;     // 15 - the same of the largest
    std::int32_t leftMaxPosition;  // 16: column
    std::int32_t rightMaxPosition; // 17: column
    std::int32_t leftColour;       // 18: colour index - the largest
    std::int32_t rightColour;      // 19 - the largest
    float leftSum;                 // 20 - total
    float rightSum;                // 21 - total
    std::int32_t leftRows;         // 22: 0 in a row - rows with a left edge
    std::int32_t rightRows;        // 23: 0 in a row - rows with a right edge
    std::int32_t leftMean;         // 24: rounded mean of the left segment - sum of the rounded means
    std::int32_t rightMean;        // 25 - sum of the rounded means
};
static_assert(sizeof(tagAURA_STAT_LINE) == 26 * 4);

struct AuraStatBlock {
    // Per row the left edge column (first column of the left side) and the right edge column (end, not
    // included, of the right side); -1 = none.
    mmx_array<int> leftEdges;
    mmx_array<int> rightEdges;
    // Last and first row whose two edges are both present and far enough apart; 0 when none.
    int lastRow = 0;
    int firstRow = 0;
    // One record per frame row; the engine sizes it with the frame.
    mmx_array<tagAURA_STAT_LINE> lines;
    tagAURA_STAT_LINE summary{};
    int centre = 0;
    // Statistics of the row maxima of both sides.
    float maxMean = 0.0f;
    float maxSpread = 0.0f;  // standard deviation
    float maxSquares = 0.0f; // sum of squared deviations from the mean
    int maxCount = 0;
    float balance = 0.0f; // (mean - smallest) / (largest - mean)
    // 256 bins each.
    mmx_array<int> rowsByColour;  // rows by colour index
    mmx_array<int> values;        // values of the 16-bit image
    mmx_array<int> meansByColour; // sum of the rounded means by colour index
    mmx_array<int> segmentValues; // rounded segment values
    // Factor from a side's rounded mean to its drawn length: the mean head width over the largest maximum.
    float drawScale = 0.0f;

    // Clears the row records, the summary line and the row-maximum statistics; the sizes stay.
    void ClearMeasures() {
        lines.SetSize(lines.size(), true);
        summary = {};
        maxMean = 0.0f;
        maxSpread = 0.0f;
        maxSquares = 0.0f;
        maxCount = 0;
        balance = 0.0f;
    }
};
