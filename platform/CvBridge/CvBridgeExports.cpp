// The two exports of libCvBridge.so: the engine and its host make and release detectors through them after
// loading the library by name.
#include <new>

#include "platform/CvBridge/CCascadeFaceDetector.h"

#define CVBRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

// Null when the detector cannot be made; nothing throws out.
CVBRIDGE_EXPORT COCV_Face* CvBridgeCreateFace() noexcept {
    try {
        return new mx::CCascadeFaceDetector();
    } catch (...) {
        return nullptr;
    }
}

// Null is ignored.
CVBRIDGE_EXPORT void CvBridgeDestroyFace(COCV_Face* face) noexcept {
    delete face;
}
