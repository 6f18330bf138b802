// Pieces of the engine's histogram slots that stand on their own, so that they are reached without an engine
// object: the arithmetic of slot 99 over the four fields it reads from each per-row aura statistic record,
// and slot 73 over the period statistics module.
#pragma once

#include <span>

class CMXEngineProcDT;

// The fields of one per-row aura statistic record that the line symmetry reads.
struct AuraLineSides {
    int leftMean;    // left rounded mean (record field 24)
    int rightMean;   // right rounded mean (field 25)
    int leftColour;  // left colour index (field 18)
    int rightColour; // right colour index (field 19)
};

// 1 for rows whose two sides agree in mean and colour, falling towards 0 as they differ; a row with one side
// only counts as fully asymmetric, a row with neither is ignored. 0 when no row counts.
float LineSymmetryOf(std::span<const AuraLineSides> rows);

// Slot 73: *step (when step is not null) receives 1/68. For MX_VAR_HIST_F6 the histogram of the group's ring
// of running mean periods, for MX_VAR_HIST_F8 that of its period ring, goes into out (256 entries), its range
// replaces *step and the group's push count is returned; any other id, a null out or a group outside 0 .. 10
// gives 0 and leaves out as it was.
int SpecialHistogram(CMXEngineProcDT& periods, int id, int* out, float* step, int group);
