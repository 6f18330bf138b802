#include "MxEngine/core/CMXEngineProcCore.h"

#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/modules/CBWTFilterPack.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
#include "MxEngine/modules/CMXEngineDistortion.h"
#include "MxEngine/modules/CMXEngineStab.h"
#include "MxEngine/modules/CStatAVG_Pack.h"
#include "MxEngine/modules/CStatFFTW_Pack.h"
#include "MxEngine/modules/CStatFN_Pack.h"
#include "MxEngine/modules/CStatLDF_Pack.h"

CMXEngineProcCore::CMXEngineProcCore(CMXEngineBaseRef* engine)
    : formulaPack(std::make_unique<CStatFN_Pack>(engine)),
      correlation(std::make_unique<CMXEngineCorrelation>(engine)),
      stab(std::make_unique<CMXEngineStab>(engine)),
      distortion(std::make_unique<CMXEngineDistortion>(engine)),
      avgPack(std::make_unique<CStatAVG_Pack>(engine)), fftPack(std::make_unique<CStatFFTW_Pack>(engine)),
      store(std::make_shared<CMXEngineConfigCPU>(engine)),
      filterPack(std::make_shared<CBWTFilterPack>(store.get())) {}

CMXEngineProcCore::~CMXEngineProcCore() = default;
