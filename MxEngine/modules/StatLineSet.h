// Statistic set of one source slot and one aura group, and the aura statistic block of one half of it.
#pragma once

#include "MxEngine/modules/AuraStatBlock.h"
#include "MxEngine/modules/CMXEngineXHist.h"

struct StatLineSet {
    // I[0] A sum, I[1] B sum, I[2] A non-zero count, I[3] B non-zero count, I[4..7] = I[0..3] divided by the
    // frame's pixel count, I[8] delta sum, I[9] delta non-zero count, I[10] = I[8] and I[11] = I[9] divided
    // by the pixel count.
    float integrals[12] = {};
    AuraStatBlock a;
    AuraStatBlock b;
    // Column and row projections of the A result plane, then of the B result plane.
    CMXEngineXHist columnA;
    CMXEngineXHist rowA;
    CMXEngineXHist columnB;
    CMXEngineXHist rowB;
    // Set by clearing, taken away by the next accumulation: a switched-off slot is not cleared again.
    bool cleared = false;
};
