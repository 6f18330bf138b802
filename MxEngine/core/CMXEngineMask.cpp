// Source mask.
// Placeholder: the mask files are built with the frame road's image codecs.
#include "MxEngine/core/CMXEngineBaseCPU.h"

bool CMXEngineBaseCPU::SrcMaskLoad(const wchar_t*) {
    return false;
}
bool CMXEngineBaseCPU::SrcMaskSave(const wchar_t*) {
    return false;
}
bool CMXEngineBaseCPU::SrcMaskLoad() {
    return false;
}
bool CMXEngineBaseCPU::SrcMaskErase(int, int) {
    return false;
}
void CMXEngineBaseCPU::RebuildMask() {}
