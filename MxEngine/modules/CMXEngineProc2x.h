// The frame-pair record of one aura group and its processor step: each new grey frame is compared with the
// group's previous one and the result becomes the group's frame-pair variables (mean delta, share of changed
// pixels, their changes) and, when the host asks for them, two false-colour images.
#pragma once

#include "MxEngine/base/mmx_array.h"

class CMXEngineBaseRef;
class CMXEngineProcDT;
class CStatFFTW_Pack;
class Process2xRowRunner;
namespace mx {
class CriticalSection;
}

class CMXEngineProc2x {
public:
    virtual ~CMXEngineProc2x() = default;

    // One frame of the group (the caller runs it for group 0 with one aura group, else for the groups that
    // hold a face). frame is the float grey frame of width x height. While the host's result buffers 32 and
    // 8192 are written, resultBufferLock is held. The group's new changed share goes on to the period
    // statistic, stamped with frameTime; the group's spectrum of it in spectra gives its band share.
    // runner, when given, shares the rows of the pixel step out. False when the step is switched off (or the
    // macro levels replace it) and nothing was measured.
    bool Process(CMXEngineBaseRef* engine, int group, const float* frame, int width, int height,
                 mx::CriticalSection& resultBufferLock, CMXEngineProcDT& periods, CStatFFTW_Pack& spectra,
                 double frameTime, Process2xRowRunner* runner = nullptr);

    CMXEngineBaseRef* engine = nullptr;
    // The previous frame; empty until the first step and after a reset.
    mmx_array2<float> plane;
    float deltaSumA = 0.0f;
    float changedCountB = 0.0f;
    float meanDeltaA = 0.0f;
    float changedShareB = 0.0f;
    int group = -1;
};
