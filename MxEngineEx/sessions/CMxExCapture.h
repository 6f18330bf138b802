// The hub's automatic face capture.
// Placeholder: automatic capture comes with the sessions subsystem; until then it answers as the interface's
// defaults do.
#pragma once

#include "MxEngineEx/include/CMxEngineExInterfaces.h"

class CMxExCapture : public CMxEngineExNS::CMxEngineExAutoCaptureInterface {
public:
    CMxExCapture() = default;
};
