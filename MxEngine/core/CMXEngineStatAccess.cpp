// Statistics accessors (slots 0-23) and the face bridge (slots 160, 161).
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"

// Placeholder: the LD statistics behind slots 0-6 and 9-15 are built with the statistics modules; until then
// they answer as a statistic that has not been computed.
bool CMXEngineBaseCPU::GetStat(int, float*, float*, float*, float*, float*, int*) {
    return false;
}
bool CMXEngineBaseCPU::GetStatCalc(int) {
    return false;
}
float CMXEngineBaseCPU::GetStatRate1(int) {
    return 0.0f;
}
float CMXEngineBaseCPU::GetStatRate2(int) {
    return 0.0f;
}
float CMXEngineBaseCPU::GetStatRate1v(int) {
    return 0.0f;
}
float CMXEngineBaseCPU::GetStatRate2v(int) {
    return 0.0f;
}
float CMXEngineBaseCPU::GetStatLevel(int) {
    return 0.0f;
}
float CMXEngineBaseCPU::GetStatRate1def(int) {
    return 1.0f;
}
float CMXEngineBaseCPU::GetStatRate2def(int) {
    return 2.0f;
}
float CMXEngineBaseCPU::GetStatLevelDef(int) {
    return 0.0f;
}
void CMXEngineBaseCPU::PutStatCalc(int, bool) {}
void CMXEngineBaseCPU::PutStatRate1(int, float) {}
void CMXEngineBaseCPU::PutStatRate2(int, float) {}
void CMXEngineBaseCPU::PutStatRate1v(int, float) {}
void CMXEngineBaseCPU::PutStatRate2v(int, float) {}
void CMXEngineBaseCPU::PutStatLevel(int, float) {}

// Placeholder: spectra, histograms and averages come with the statistics modules.
int CMXEngineBaseCPU::GetStatHistFFT(int, float*, float*, int) {
    return 0;
}
int CMXEngineBaseCPU::GetStatHist(int, int*, float*, int) {
    return 0;
}
float CMXEngineBaseCPU::GetAVG(int, int* window, int) {
    if (window != nullptr)
        *window = 0;
    return 0.0f;
}
void CMXEngineBaseCPU::PutAVG(int, int, float) {}
void CMXEngineBaseCPU::PutAVG(int, int) {}

float CMXEngineBaseCPU::GetCorrelation(int a, int b, float* pairs, int* count, int capacity) {
    return core_->correlation->GetPairResult(a, b, pairs, count, capacity);
}

// Placeholder: the face library bridge is built with face detection.
void* CMXEngineBaseCPU::CreateFaceEngine(const wchar_t*) {
    return nullptr;
}
int CMXEngineBaseCPU::FaceDetect(void*, int*, int*, int*, int*, int*, unsigned char*, int, int, int) {
    return 0;
}
