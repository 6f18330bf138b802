// Pieces of the engine's histogram slots that stand on their own, so that they are reached without an engine
// object: the line symmetry of slot 99 over per-row aura statistic records, and slot 73 over the period
// statistics module.
#pragma once

#include <span>

#include "MxEngine/modules/AuraStatBlock.h"

class CMXEngineProcDT;

// 1 for rows whose two sides agree in mean and colour, falling towards 0 as they differ; a row with one side
// only counts as fully asymmetric, a row with neither is ignored. 0 when no row counts.
// Reads the rounded means (fields 24, 25) and colour indexes (fields 18, 19) of each row.
float LineSymmetryOf(std::span<const tagAURA_STAT_LINE> rows);

// Slot 73: *step (when step is not null) receives 1/68. For MX_VAR_HIST_F6 the histogram of the group's ring
// of running mean periods, for MX_VAR_HIST_F8 that of its period ring, goes into out (256 entries), its range
// replaces *step and the group's push count is returned; any other id, a null out or a group outside 0 .. 10
// gives 0 and leaves out as it was.
int SpecialHistogram(CMXEngineProcDT& periods, int id, int* out, float* step, int group);
