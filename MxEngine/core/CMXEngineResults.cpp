// Result images, overlays and source lines.
// Placeholder: built with the frame road's result drawing.
#include "MxEngine/core/CMXEngineBaseCPU.h"

bool CMXEngineBaseCPU::GetSrcLine(int, int, float*, float*) {
    return false;
}
bool CMXEngineBaseCPU::GetSrcLineGrey(int, int, float*, float*) {
    return false;
}
bool CMXEngineBaseCPU::GetSumHist(int, float*, float*, int) {
    return false;
}
void CMXEngineBaseCPU::RenderSourceResults() {}
void CMXEngineBaseCPU::DrawGroupAuras(int) {}
void CMXEngineBaseCPU::DrawAllAuras() {}
void CMXEngineBaseCPU::DrawGuideLines(int*) {}
void CMXEngineBaseCPU::DrawGuideLinesAll() {}
bool CMXEngineBaseCPU::GetAura(int*, int*, int*, int*, int, bool, int) {
    return false;
}
void CMXEngineBaseCPU::FeedBlankFrames() {}
