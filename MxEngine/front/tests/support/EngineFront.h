// A front over the real engine builds beside the test program, with its engine in reach of the test. Its
// owner part stops the engine before the front goes, as the system's owners do.
#pragma once

#include "MxEngine/front/CMxEngine21.h"

class EngineFront : public CMxEngine21 {
public:
    using CMxEngine21::CMxEngine21;
    ~EngineFront() override { Stop(false); }

    CMXEngineBaseRef* Engine() const { return engine; }
};
