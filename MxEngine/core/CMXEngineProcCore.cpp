#include "MxEngine/core/CMXEngineProcCore.h"

#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/modules/CBWTFilterPack.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
#include "MxEngine/modules/CMXEngineDistortion.h"
#include "MxEngine/modules/CMXEngineFace.h"
#include "MxEngine/modules/CMXEngineProcF.h"
#include "MxEngine/modules/CMXEngineStab.h"
#include "MxEngine/modules/CStatAVG_Pack.h"
#include "MxEngine/modules/CStatFFTW_Pack.h"
#include "MxEngine/modules/CStatFN_Pack.h"
#include "MxEngine/modules/CStatLDF_Pack.h"
#if MX_ENGINE_GPU
#include "MxEngine/cuda/CMXEngineCuda.h"
#endif

CMXEngineProcCore::CMXEngineProcCore(CMXEngineBaseRef* engine)
    : formulaPack(std::make_unique<CStatFN_Pack>(engine)),
      correlation(std::make_unique<CMXEngineCorrelation>(engine)),
      stab(std::make_unique<CMXEngineStab>(engine)),
      distortion(std::make_unique<CMXEngineDistortion>(engine)),
      procF(std::make_unique<CMXEngineProcF>(engine)), avgPack(std::make_unique<CStatAVG_Pack>(engine)),
      fftPack(std::make_unique<CStatFFTW_Pack>(engine)), store(std::make_shared<CMXEngineConfigCPU>(engine)),
      filterPack(std::make_shared<CBWTFilterPack>(store.get())) {
#if MX_ENGINE_GPU
    // Before the correlation borrows the filter pack: a failure here unwinds the members in reverse order,
    // and the pack would go before the correlation that returns its stages to it.
    cuda = std::make_unique<CMXEngineCuda>();
#endif
    correlation->SetFilterPack(filterPack.get());
}

// The modules with threads of their own go first, while the store and the filter pack they use are there.
CMXEngineProcCore::~CMXEngineProcCore() {
    correlation.reset();
    procF.reset();
    // Their threads read the store.
    faceMain.reset();
    faceSecond.reset();
}
