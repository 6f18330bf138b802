// The processing core of one engine object: the variable store and the analysis modules the store and the
// engine reach. Members are built in declaration order and destroyed in reverse.
#pragma once

#include <memory>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/modules/CMXEngineAura6.h"
#include "platform/base/Sync.h"

class CMXEngineBaseRef;
class CMXEngineConfigCPU;
class CBWTFilterPack;
class CStatLDF_Pack;
class CStatFN_Pack;
class CStatAVG_Pack;
class CStatFFTW_Pack;
class CMXEngineCorrelation;
class CMXEngineFace;
class CMXEngineStab;
class CMXEngineDistortion;
class CMXEngineProcF;
class CMXEngineCuda;

class CMXEngineProcCore {
public:
    explicit CMXEngineProcCore(CMXEngineBaseRef* engine);
    ~CMXEngineProcCore();
    CMXEngineProcCore(const CMXEngineProcCore&) = delete;
    CMXEngineProcCore& operator=(const CMXEngineProcCore&) = delete;

    // Filled by the engine object once it is fully built (the pack reads the engine while it makes its
    // entries).
    std::shared_ptr<CStatLDF_Pack> ldPack;
    std::unique_ptr<CStatFN_Pack> formulaPack;
    std::unique_ptr<CMXEngineCorrelation> correlation;
    // Stabilisation of incoming frames, on the frame thread (and the workers' events 11 and 12).
    std::unique_ptr<CMXEngineStab> stab;
    // Distortion of the result pictures, under the result-buffer lock.
    std::unique_ptr<CMXEngineDistortion> distortion;
    // The per-pixel frequency module of the threaded FFT road.
    std::unique_ptr<CMXEngineProcF> procF;

    // Guards the face modules' slots below.
    mx::CriticalSection coreLock;
    std::shared_ptr<CMXEngineFace> faceMain;
    std::shared_ptr<CMXEngineFace> faceSecond;

    std::unique_ptr<CStatAVG_Pack> avgPack;
    std::unique_ptr<CStatFFTW_Pack> fftPack;
    std::shared_ptr<CMXEngineConfigCPU> store;
    // The head outline objects of the A and the B halves: outer index aura group, inner index source slot.
    // Resized and bound by the contour set-up under the engine's per-group and ring locks; the workers' aura
    // step uses them while the emission holds the ring lock.
    std::vector<std::vector<CMXEngineAura6>> auraA;
    std::vector<std::vector<CMXEngineAura6>> auraB;
    // Scratch frame for shrinking oversized frames on intake.
    mmx_array<unsigned char> resizeBuffer;
    std::shared_ptr<CBWTFilterPack> filterPack;
#if MX_ENGINE_GPU
    // The GPU build's CUDA context.
    std::unique_ptr<CMXEngineCuda> cuda;
#endif
};
