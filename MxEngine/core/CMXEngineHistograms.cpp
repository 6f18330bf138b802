// Histogram measures and distributions.
// Placeholder: built with the statistics modules.
#include "MxEngine/core/CMXEngineBaseCPU.h"

int CMXEngineBaseCPU::GetHist1(int, int*, float*, int) {
    return 0;
}
int CMXEngineBaseCPU::GetHist2(int, int*, float*, int) {
    return 0;
}
int CMXEngineBaseCPU::GetHist3(int, int*, float*, int) {
    return 0;
}
int CMXEngineBaseCPU::GetHistSpecial(int, int*, float*, int) {
    return 0;
}
void CMXEngineBaseCPU::CalcSpreadValue(bool) {}
void CMXEngineBaseCPU::CalcSpreadValues() {}
void CMXEngineBaseCPU::CalcAsymmetryValue(bool) {}
void CMXEngineBaseCPU::CalcAsymmetryValues() {}
float CMXEngineBaseCPU::HistMeanLow(const int*, int) {
    return 0.0f;
}
float CMXEngineBaseCPU::HistSpreadRatio(const int*, int) {
    return 0.0f;
}
float CMXEngineBaseCPU::HistEntropyDiff(const int*, int) {
    return 0.0f;
}
float CMXEngineBaseCPU::HistGeoScale(const int*, int) {
    return 0.0f;
}
float CMXEngineBaseCPU::HistModeSpread(const int*, int) {
    return 0.0f;
}
float CMXEngineBaseCPU::HistGaussFit(const int*, int) {
    return 0.0f;
}
float CMXEngineBaseCPU::LineSymmetry(const AuraStatBlock*) {
    return 0.0f;
}
int CMXEngineBaseCPU::SortedCopyMedian(const int*, int*, unsigned) {
    return 0;
}
