/*
 * Forwards the calls of StatHistEngine to the CMxEngine21 held by reference, which must outlive
 * this object; Tag is a static call on that class, so it does not depend on the instance.
 */
#include "charts/MxStatHist/StatHistEngine.h"

#include "MxEngine/front/CMxEngine21.h"

int FrontEngine::GetI1(int id) {
    return front_.GetI1(id);
}

void FrontEngine::PutF1(int id, float value) {
    front_.PutF1(id, value);
}

// The flag argument of both histogram calls is always 0.
int FrontEngine::GetStatHist(int id, int* bins, float* rate) {
    return front_.GetStatHist(id, bins, rate, 0);
}

int FrontEngine::GetStatHistFFT(int id, float* bins, float* rate) {
    return front_.GetStatHistFFT(id, bins, rate, 0);
}

const mx::RGBQUAD* FrontEngine::GetPal() {
    return front_.GetPal();
}

const wchar_t* FrontEngine::Tag(int id) {
    return CMxEngine21::Tag(id);
}
