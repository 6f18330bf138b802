#include "MxEngine/core/CMXEngineProcCore.h"

#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/modules/CBWTFilterPack.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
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
      avgPack(std::make_unique<CStatAVG_Pack>(engine)), fftPack(std::make_unique<CStatFFTW_Pack>(engine)),
      store(std::make_shared<CMXEngineConfigCPU>(engine)),
      filterPack(std::make_shared<CBWTFilterPack>(store.get())) {
#if MX_ENGINE_GPU
    cuda = std::make_unique<CMXEngineCuda>();
#endif
}

CMXEngineProcCore::~CMXEngineProcCore() = default;
