/*
 * Holds one process-wide library pointer, replaced and read atomically without a lock.
 */
#include "MxEngine/modules/COCV_Face.h"

#include <atomic>

namespace {
std::atomic<CFaceLibrary*> g_faceLibrary{nullptr};
}

void SetFaceLibrary(CFaceLibrary* library) { g_faceLibrary.store(library); }

CFaceLibrary* GetFaceLibrary() { return g_faceLibrary.load(); }
