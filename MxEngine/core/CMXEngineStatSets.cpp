// Statistic sets and per-group result variables.
// Placeholder: built with the statistics modules.
#include "MxEngine/core/CMXEngineBaseCPU.h"

void CMXEngineBaseCPU::UpdateDerivedVars(int, int, int) {}
void CMXEngineBaseCPU::SelectBestGroup() {}
void CMXEngineBaseCPU::AccumulateStatSets() {}
void CMXEngineBaseCPU::ClearStatSet(StatLineSet*) {}
void CMXEngineBaseCPU::ClearStatSetGroup(StatLineSet*) {}
void CMXEngineBaseCPU::ClearAllStatSets() {}
void CMXEngineBaseCPU::UpdateGroupResults() {}
