// What the statistics histogram object asks of the engine: these calls of the engine front and no others.
// The object reaches them through its host's GetEngine; tests script them in place of an engine.
#pragma once

#include "platform/base/WinTypes.h"

class CMxEngine21;

class StatHistEngine {
public:
    virtual ~StatHistEngine() = default;
    virtual int GetI1(int id) = 0;
    virtual void PutF1(int id, float value) = 0;
    // 256 counts and the histogram's frame rate; 0 when the histogram is not available.
    virtual int GetStatHist(int id, int* bins, float* rate) = 0;
    virtual int GetStatHistFFT(int id, float* bins, float* rate) = 0;
    // 256 entries owned by the engine.
    virtual const mx::RGBQUAD* GetPal() = 0;
    virtual const wchar_t* Tag(int id) = 0;
};

// The calls on an engine front.
class FrontEngine final : public StatHistEngine {
public:
    explicit FrontEngine(CMxEngine21& front) : front_(front) {}
    int GetI1(int id) override;
    void PutF1(int id, float value) override;
    int GetStatHist(int id, int* bins, float* rate) override;
    int GetStatHistFFT(int id, float* bins, float* rate) override;
    const mx::RGBQUAD* GetPal() override;
    const wchar_t* Tag(int id) override;

private:
    CMxEngine21& front_;
};
