// The one export of an engine build.
#include <new>

#include "MxEngine/core/CMXEngineBaseCPU.h"

// Nothing throws across the library boundary: a construction that fails leaves no engine and the caller a
// null.
extern "C" __attribute__((visibility("default"))) CMXEngineBaseRef* engineCreateBase(void* host,
                                                                                     int threadHint) {
    try {
        return new CMXEngineBaseCPU(static_cast<CMxEngineHost*>(host), threadHint);
    } catch (...) {
        return nullptr;
    }
}
