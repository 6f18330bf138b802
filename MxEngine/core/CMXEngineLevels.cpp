// State levels, motion and source set-up.
// Placeholder: built with the frame road and the statistics modules.
#include "MxEngine/core/CMXEngineBaseCPU.h"

void CMXEngineBaseCPU::ApplyContour(int, const int*, bool) {}
bool CMXEngineBaseCPU::ApplySettings(int, int) {
    return false;
}
void CMXEngineBaseCPU::TestSignal() {}
void CMXEngineBaseCPU::CheckFilterDisable(int) {}
int CMXEngineBaseCPU::UpdateMotion(bool) {
    return 0;
}
void CMXEngineBaseCPU::MotionAutoReset() {}
float CMXEngineBaseCPU::CombineLevels(float, float, float) {
    return 0.0f;
}
float CMXEngineBaseCPU::UpdateState(int) {
    return 0.0f;
}
float CMXEngineBaseCPU::UpdateMacroLevels(int) {
    return 0.0f;
}
void CMXEngineBaseCPU::NewSource() {}
void CMXEngineBaseCPU::UpdateStatResults(int) {}
bool CMXEngineBaseCPU::CheckFaceInRect(const unsigned char*, int, int, int, const mx::RECT&) {
    return false;
}
