// Statistics accessors: spectra, histograms, averages and correlation (slots 16, 17, 20-23), and the face
// bridge (slots 160, 161).
#include "MxEngine/base/CallGuard.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
#include "MxEngine/modules/CStatAVG_Pack.h"
#include "MxEngine/modules/CStatFFTW_Pack.h"
#include "MxEngine/modules/FaceLibrary.h"

int CMXEngineBaseCPU::GetStatHistFFT(int id, float* spectrum, float* maxFreq, int bank) {
    return core_->fftPack->GetHist(id, nullptr, spectrum, maxFreq, bank);
}

// The histogram variables name the histogram they stand for; every other id asks for the integer spectrum of
// that variable, with arg as its bank.
int CMXEngineBaseCPU::GetStatHist(int type, int* hist, float* scale, int arg) {
    if (!IsHistAvailable())
        return 0;
    auto spectrumForC = [this] { return store_->I1(MX_VAR_HIST_C_A0_FFTP) != 0; };
    switch (type) {
    case -1:
        return 0;
    case MX_VAR_HIST_N_A0:
        return GetHist1(MX_RESULT_MX0_A, hist, scale, arg);
    case MX_VAR_HIST_N_B0:
        return GetHist1(MX_RESULT_MX0_B, hist, scale, arg);
    case MX_VAR_HIST_N_A1:
        return GetHist1(MX_RESULT_MX1_A, hist, scale, arg);
    case MX_VAR_HIST_N_B1:
        return GetHist1(MX_RESULT_MX1_B, hist, scale, arg);
    case MX_VAR_HIST_N_A2:
        return GetHist1(MX_RESULT_MX2_A, hist, scale, arg);
    case MX_VAR_HIST_N_B2:
        return GetHist1(MX_RESULT_MX2_B, hist, scale, arg);
    case MX_VAR_HIST_C_A0:
        if (spectrumForC())
            return core_->fftPack->GetHist(MX_VAR_STAT_RES_IP, hist, nullptr, scale, arg);
        return GetHist2(MX_RESULT_MX0_A, hist, scale, arg);
    case MX_VAR_HIST_C_B0:
        if (spectrumForC())
            return 0;
        return GetHist2(MX_RESULT_MX0_B, hist, scale, arg);
    case MX_VAR_HIST_C_A1:
        return GetHist2(MX_RESULT_MX1_A, hist, scale, arg);
    case MX_VAR_HIST_C_B1:
        return GetHist2(MX_RESULT_MX1_B, hist, scale, arg);
    case MX_VAR_HIST_C_A2:
        return GetHist2(MX_RESULT_MX2_A, hist, scale, arg);
    case MX_VAR_HIST_C_B2:
        return GetHist2(MX_RESULT_MX2_B, hist, scale, arg);
    case MX_VAR_HIST_F_A0:
        return GetHist3(MX_RESULT_MX0_A, hist, scale, arg);
    case MX_VAR_HIST_F_B0:
        return GetHist3(MX_RESULT_MX0_B, hist, scale, arg);
    case MX_VAR_HIST_F_A1:
        return GetHist3(MX_RESULT_MX1_A, hist, scale, arg);
    case MX_VAR_HIST_F_B1:
        return GetHist3(MX_RESULT_MX1_B, hist, scale, arg);
    case MX_VAR_HIST_F_A2:
        return GetHist3(MX_RESULT_MX2_A, hist, scale, arg);
    case MX_VAR_HIST_F_B2:
        return GetHist3(MX_RESULT_MX2_B, hist, scale, arg);
    case MX_VAR_HIST_F6:
    case MX_VAR_HIST_F8:
        return GetHistSpecial(type, hist, scale, arg);
    default:
        return core_->fftPack->GetHist(type, hist, nullptr, scale, arg);
    }
}

float CMXEngineBaseCPU::GetAVG(int id, int* window, int bank) {
    return core_->avgPack->GetAVG(id, window, bank);
}

// The value is part of the host's call but carries nothing the window needs.
void CMXEngineBaseCPU::PutAVG(int id, int window, float) {
    PutAVG(id, window);
}

void CMXEngineBaseCPU::PutAVG(int id, int window) {
    WithoutThrowing([&] { core_->avgPack->PutAVG(id, window); });
}

float CMXEngineBaseCPU::GetCorrelation(int a, int b, float* pairs, int* count, int capacity) {
    return core_->correlation->GetPairResult(a, b, pairs, count, capacity);
}

// The face bridge: the host runs the face library through the engine. The detector belongs to the caller, who
// releases it with delete (it is a COCV_Face of the face library).
void* CMXEngineBaseCPU::CreateFaceEngine(const wchar_t* cascadePath) {
    CFaceLibrary* library = cascadePath != nullptr ? GetFaceLibrary() : nullptr;
    if (library == nullptr)
        return nullptr;
    std::unique_ptr<COCV_Face> detector = library->CreateDetector();
    if (!detector || !detector->SetPath(cascadePath))
        return nullptr;
    return detector.release();
}

// Faces the detector reports beyond the caller's capacity are left out; one it cannot give is skipped.
int CMXEngineBaseCPU::FaceDetect(void* faceEngine, int* x, int* y, int* w, int* h, int* key,
                                 unsigned char* pixels, int width, int height, int bpp, int capacity) {
    if (faceEngine == nullptr || pixels == nullptr || width <= 0 || height <= 0 || capacity <= 0 ||
        x == nullptr || y == nullptr || w == nullptr || h == nullptr || key == nullptr)
        return 0;
    auto* detector = static_cast<COCV_Face*>(faceEngine);
    if (!detector->SetImage(pixels, width, height, bpp))
        return 0;
    const int found = detector->Process(0);
    int n = 0;
    for (int i = 0; i < found && n < capacity; ++i)
        if (detector->GetFace(i, x[n], y[n], w[n], h[n], key[n]))
            ++n;
    return n;
}
